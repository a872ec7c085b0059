// TKxCDataSet: the engine's xBase commands as methods of a dataset, so a
// program can mix grid navigation with xBase-style work on the same table.
// Every method selects the dataset's area first and does nothing (getters
// answer their empty value) when there is none to select. Methods that move
// the cursor or change the table bring the controls along afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "components/kxdataset.h"
#include "engine/table/dbf4_transfer.h"

namespace kx {

class TKxCDataSet : public TKxDataSet {
 public:
  explicit TKxCDataSet(dataset::TComponent* owner = nullptr) : TKxDataSet(owner) {}

  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on) { read_only_ = on; }

  bool Locate(const std::string& key_fields, const std::string& key_values, dataset::TLocateOptions options) override;

  // ---- Changing records ----------------------------------------------------
  void AppendBlank();
  void AppendRec();
  void ReplaceRec();
  void Replace() { ReplaceRec(); }
  void DeleteRec();
  void RecallRec();
  bool Pack();
  bool Zap();

  // ---- Import and export ------------------------------------------------------
  void AppendFrom(const std::string& file_name);
  int32_t AppendFromDelimited(const std::string& file_name);
  void AppendFromSDF(const std::string& file_name, BoolFunc condition);
  void CopyStruTo(const std::string& file_name);
  void CopyTo(const std::string& file_name, BoolFunc condition);
  void CopyToMerge(const std::string& file_name, WordProcessorType kind, Proc routine);
  void CopyToSDF(const std::string& file_name);

  // ---- Moving and searching --------------------------------------------------
  void Go(int32_t rec_no);
  void GoTop() { First(); }
  void GoBottom() { Last(); }
  int Skip(int n) { return MoveBy(n); }
  bool dBOF() const { return BOF(); }
  bool dEOF() const { return Eof(); }
  // `field_words` and `value` as the engine's Locate takes them.
  void LocateRec(const std::string& field_words, const void* value);
  void Continue();
  void Search(const std::string& text, uint8_t& field, bool from_top);
  void SetFilterTo(const std::string& expr);
  void SetFilterToCB(BoolFunc routine);
  void SetWhileTo(const std::string& expr);
  void SetWhileToCB(BoolFunc routine);
  void SetRelationTo(Proc routine);

  // ---- Information -------------------------------------------------------------
  std::string Alias();
  bool Deleted();
  std::string Field(int n);
  uint8_t* FieldAddress(int n);
  int FieldCount();
  int FieldDec(int n);
  int FieldLen(int n);
  char FieldType(int n);
  int FieldNo(const std::string& name);
  std::string SField(int n);
  int32_t RecCount();
  uint16_t RecSize();
  bool IsFilterOn();
  bool IsWhileOn();
  int32_t Count(const std::string& field_words, const void* value);
  double Sum(const std::string& field_words);
  bool ValidLogicalExpr(const std::string& expr);
  std::string Evaluate(const std::string& expr);

  // ---- Record state and the native record ----------------------------------------
  void PushRecord() { PushState(); }
  void PopRecord() { PopState(); }
  int PushedRecordCount() const { return PushedStateCount(); }
  void ClearRecord();
  // `pointer` becomes the native record's address when `size` is its size.
  void AssignUserPointer(void*& pointer, uint16_t size);

  // ---- Typed field access ------------------------------------------------------------
  // The number of the field when it exists and fits `expected` ('C', 'D',
  // 'L', 'M', 'N' without decimals, 'R' with, 'E' numeric; others any
  // field); else 0 after error 220.
  int SelectAndGetFNo(const std::string& caller, const std::string& field_name, char expected);
  std::string GetField(const std::string& name);
  std::string GetCField(const std::string& name);
  bool GetLField(const std::string& name);
  std::string GetDField(const std::string& name);
  int32_t GetLongField(const std::string& name);
  double GetRealField(const std::string& name);
  long double GetExtField(const std::string& name);
  void SetCField(const std::string& name, const std::string& value);
  void SetLField(const std::string& name, bool value);
  void SetDField(const std::string& name, const std::string& value);
  void SetLongField(const std::string& name, int32_t value);
  void SetRealField(const std::string& name, double value);
  void SetExtField(const std::string& name, long double value);

 protected:
  bool GetCanModify() override { return !read_only_; }

 private:
  // Brings the controls along after a change of the table.
  void AfterChange();
  // After a locate: the last record when nothing matched.
  void AfterLocate();
  // Removes the new while scope again when the current record is outside it.
  void KeepWhileIfInRange(void (*remove)());
  // Writes field n of the native record inside a refresh of the controls.
  template <class Write>
  void RefreshingWrite(int n, Write write);

  bool read_only_ = false;
};

}  // namespace kx
