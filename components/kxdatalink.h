// TKxDataLink: the data link of controls that want the xBase shape of the
// field they show, and that keep the engine's native record on the record
// they make active.
#pragma once

#include "components/kxdataset.h"
#include "platform/dataset/datasource.h"

namespace kx {

class TKxDataLink : public dataset::TDataLink {
 public:
  TField* GetKxField() const { return field_; }
  virtual void SetKxField(TField* field) { field_ = field; }

  char D3FieldType() const;
  int D3FieldDec() const;
  int D3FieldLen() const;
  int D3EditLen() const;
  void SwitchActiveRecord(int row);

 private:
  TKxDataSet* KxDataSet() const { return dynamic_cast<TKxDataSet*>(DataSet()); }
  TField* field_ = nullptr;
};

}  // namespace kx
