// The data link's field descriptions and its switch of the active record.
#include "components/kxdatalink.h"

namespace kx {

char TKxDataLink::D3FieldType() const {
  const char type = GetDBaseType(field_);
  TKxDataSet* dataset = KxDataSet();
  if (type != ' ' || dataset == nullptr || field_ == nullptr) return type;
  return dataset->D3FieldType(*field_, ' ');
}

int TKxDataLink::D3FieldDec() const {
  TKxDataSet* dataset = KxDataSet();
  return dataset != nullptr && field_ != nullptr ? dataset->D3FieldDec(*field_, 0) : 0;
}

int TKxDataLink::D3FieldLen() const {
  if (field_ == nullptr) return 0;
  TKxDataSet* dataset = KxDataSet();
  return dataset != nullptr ? dataset->D3FieldLen(*field_, field_->DisplayWidth()) : field_->DisplayWidth();
}

int TKxDataLink::D3EditLen() const {
  TKxDataSet* dataset = KxDataSet();
  return dataset != nullptr && field_ != nullptr ? dataset->D3EditLen(*field_, 0) : 0;
}

void TKxDataLink::SwitchActiveRecord(int row) {
  // A row outside the window holds no record to give the engine.
  if (row == ActiveRecord() || row < 0 || row >= RecordCount()) return;
  SetActiveRecord(row);
  // The engine's native record follows the record now active.
  if (TKxDataSet* dataset = KxDataSet()) dataset->ToRecordBuffer(dataset->ActiveBuffer(), -1);
}

}  // namespace kx
