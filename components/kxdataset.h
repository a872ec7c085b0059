// TKxDataSet: the dataset's record-buffer protocol on one engine work area.
// The engine keeps one current record per area and its typed copy, the
// native record; the dataset copies between that and its record buffers
// and, after every scroll, puts the engine back on the active record so
// that xBase calls made in between act on the record the user sees.
//
// A record buffer holds, in order: the record area (deleted flag, then
// each engine field's slot in table order), the calculated-fields area,
// the extra info (engine record number, bookmark flag; 8 bytes) and the
// bookmark (the record number; 4 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/ucommon.h"
#include "engine/common/kxcommon.h"
#include "platform/dataset/dataset.h"
#include "platform/os/codepage.h"

namespace kx {

using dataset::TDataSetNotifyEvent;
using dataset::TField;
using dataset::TFieldType;
using dataset::TRecordBuffer;

class TKxDataSet;
class TKxBlobStream;

// One field of the open table: its offset counts from field 0's address.
struct TDTField {
  std::string Name;
  char Type = ' ';
  int Len = 0;
  int Dec = 0;
  int Offset = 0;
};

// The field map: the table's fields and the native record they live in,
// the work area's own or a private copy while the table is not alive.
class TDbfFieldProps {
 public:
  explicit TDbfFieldProps(TKxDataSet& dataset);
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Field numbers are 1-based.
  const std::string& Field(int i) const { return At(i).Name; }
  char FieldType(int i) const { return At(i).Type; }
  int FieldLen(int i) const { return At(i).Len; }
  int FieldDec(int i) const { return At(i).Dec; }
  int FieldOff(int i) const { return At(i).Offset; }
  // Field 0 is the native record itself.
  uint8_t* FieldAddress(int i) { return buffer_ + (i == 0 ? 0 : FieldOff(i)); }
  // 0 when no field has that name (compared without regard to case).
  int FindDTField(const std::string& name) const;

 private:
  const TDTField& At(int i) const { return fields_.at(static_cast<size_t>(i - 1)); }
  uint8_t* buffer_ = nullptr;
  std::vector<uint8_t> private_copy_;
  std::vector<TDTField> fields_;
};

// The date field that shows and reads dates as the engine's date texts.
class TKxDateField : public dataset::TDateField {
 public:
  std::string GetText(bool display) const override;
  void SetAsString(const std::string& text) override;
};

// The DBF type letter of a field; ' ' for none.
char GetDBaseType(const TField* field);

class TKxDataSet : public dataset::TDataSet {
 public:
  explicit TKxDataSet(dataset::TComponent* owner = nullptr);
  ~TKxDataSet() override;

  // ---- Properties --------------------------------------------------------
  const std::string& DbfFileName() const { return dbf_file_name_; }
  void SetDbfFileNameValue(const std::string& name) { dbf_file_name_ = name; }
  bool HideDeletedRecs() const { return hide_deleted_recs_; }
  void SetHideDeletedRecs(bool on) { hide_deleted_recs_ = on; }
  bool ShowProgress() const { return show_progress_; }
  void SetShowProgress(bool on) { show_progress_ = on; }
  TKxTableLanguage TableLanguage() const { return table_language_; }
  void SetTableLanguage(TKxTableLanguage language) { table_language_ = language; }
  // The code page the table's text is stored in: the one its language byte
  // names, else the one TableLanguage says.
  os::TextPage TablePage() const;
  dataset::TStringList& DbfFields() { return dbf_fields_; }
  TDataSetNotifyEvent BeforeRestore, AfterRestore;

  uint8_t WorkArea() const { return work_area_; }
  TDbfFieldProps* FieldProps() const { return field_props_.get(); }
  uint16_t RecordSize() const { return record_size_; }
  uint16_t CalcOfs() const { return calc_ofs_; }
  uint16_t ExtraOfs() const { return extra_ofs_; }
  uint16_t BookmarkOfs() const { return bookmark_ofs_; }
  uint16_t RecBufSize() const { return rec_buf_size_; }
  // Offset of engine field n's slot in the record area.
  int FieldOffset(int n) const { return field_offsets_.at(static_cast<size_t>(n - 1)); }

  // ---- New virtual methods -----------------------------------------------
  virtual void DoBeforeRestore() { Fire(BeforeRestore); }
  virtual void DoAfterRestore() { Fire(AfterRestore); }
  // Makes this dataset's work area the engine's selected one; false (after
  // error 1103 and a request to end the application) when there is none,
  // and the caller must then leave the engine alone.
  virtual bool SelectThisArea(const std::string& caller);
  virtual bool VirtualFile() { return false; }
  virtual void VirtualFileModified() {}
  virtual void CloseDbfRunTime() { ClearPushPopList(); }
  virtual void SetVFileModes() {}
  virtual bool OpenDbfRunTime(const std::string& file_name) = 0;
  // Each writes under its lock; false when the change was not made.
  virtual bool s_AppendWithLock() = 0;
  virtual bool s_DeleteWithLock() = 0;
  virtual bool s_RestoreWithLock() = 0;
  virtual bool s_ReplaceWithLock() = 0;
  virtual bool IsTableAlive() { return !InState(dataset::csDesigning); }
  // Called on the open table, still selected, at the end of every open.
  virtual void UpdateStoredFieldList() {}

  // ---- Saved records -----------------------------------------------------
  void PushState();
  void PopState();
  int PushedStateCount() const { return static_cast<int>(push_list_.size()); }
  void ClearPushPopList();

  // ---- Following the engine ----------------------------------------------
  // Brings the controls to where other code moved the engine's cursor.
  void SyncControls();
  // Bracket engine calls that change the native record directly.
  void BeginRefreshingControls();
  void EndRefreshingControls();
  void DirectOpenClose(bool open);
  std::string DBF();
  bool GetActiveDeleted();
  void SetActiveDeleted(bool deleted);
  bool GetIsEmptySet() const { return BOF() && Eof(); }
  uint8_t NumberOfDbfFields() const { return field_props_ ? static_cast<uint8_t>(field_props_->FieldCount()) : 0; }
  void MaskFields();
  void FromRecordBuffer(TRecordBuffer buffer);
  // field_no 0: the deleted flag only; −1: every field.
  void ToRecordBuffer(TRecordBuffer buffer, int field_no);
  void UpdateCursorPos();
  void FreeFieldProps() { field_props_.reset(); }
  bool OpenDbfPrim(const std::string& file_name);
  void CloseDbfPrim();
  Proc PushSyncProc();
  void PopSyncProc(Proc proc);

  // ---- Field descriptions --------------------------------------------------
  char D3FieldType(const TField& field, char fallback);
  int D3FieldDec(const TField& field, int fallback);
  int D3FieldLen(const TField& field, int fallback);
  int D3EditLen(const TField& field, int fallback);

  // ---- Engine calls on this dataset's area ----------------------------------
  void s_ClearRecord();
  void s_Skip(int32_t n);
  void s_Go(int32_t n);
  void s_SafeGo(int32_t n);
  bool s_InWhileRange();
  bool s_IsEmpty();
  void s_ClearActive();
  void s_GoTopWhile();
  void s_GoBottomWhile();
  int32_t s_RecNo();
  int32_t s_RecCount();
  bool s_dBOF();
  bool s_dEOF();
  void s_UpdateCursorPos();
  void s_HandleWhileAfterInsert();
  void s_HandleWhileAfterPost();

  using TDataSet::ActiveBuffer;
  bool GetFieldData(const TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;
  bool BookmarkValid(const void* bookmark) override;
  int CompareBookmarks(const void* first, const void* second) override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  bool IsSequenced() override;
  void Post() override;
  void DataEvent(dataset::TDataEvent event, intptr_t info) override;

 protected:
  void ClearCalcFields(TRecordBuffer buffer) override;
  void DoAfterDelete() override;
  void DoAfterScroll() override;
  void DoBeforeCancel() override;
  dataset::TFieldClass GetFieldClass(TFieldType type) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNo(int number) override;
  void InternalEdit() override;
  void InternalRefresh() override {}
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  dataset::TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, dataset::TBookmarkFlag flag) override;
  dataset::TGetResult GetRecord(TRecordBuffer buffer, dataset::TGetMode mode, bool check) override;
  int32_t GetRecordSize() override { return record_size_; }
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalHandleException(std::exception_ptr error) override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalLast() override;
  void InternalOpen() override;
  void InternalPost() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  bool IsCursorOpen() override { return cursor_open_; }

  void ReportError(int code, const std::string& text);
  // For the most-derived destructor: closes while every override is reachable.
  void CloseBeforeDestroy();

 private:
  // Its destructor shows a failed field-change notification as the dataset would.
  friend class TKxBlobStream;
  struct PushEntry {
    bool modified = false;
    dataset::TDataSetState state = dataset::dsInactive;
    int32_t rec_no = 0;
    std::vector<uint8_t> record;
  };
  int32_t BufferRecNo(TRecordBuffer buffer) const;
  bool InEditStates() const;
  dataset::TGetResult FetchCurrent(TRecordBuffer buffer);
  dataset::TGetResult FetchNext(TRecordBuffer buffer, bool first_pass);
  dataset::TGetResult FetchPrior(TRecordBuffer buffer);
  void WalkToScopeEnd(bool top);
  void FieldToNative(TRecordBuffer buffer, int n);
  void FieldFromNative(TRecordBuffer buffer, int n);
  void StoreDate(int n, double value);
  // The field's number in the field map; 0 when it has none.
  int MapIndexOf(const TField& field) const;

  uint16_t bookmark_ofs_ = 0, calc_ofs_ = 0, record_size_ = 0, rec_buf_size_ = 0, extra_ofs_ = 0;
  bool cursor_open_ = false;
  std::string dbf_file_name_;
  uint8_t work_area_ = 0;
  bool syncing_ = false;
  dataset::TStringList dbf_fields_;
  std::unique_ptr<TDbfFieldProps> field_props_;
  bool hide_deleted_recs_ = false, show_progress_ = true;
  int32_t last_while_rec_no_ = 0;
  TKxTableLanguage table_language_ = tlOem;
  bool sync_pending_ = false;
  std::vector<PushEntry> push_list_;
  bool force_sync_ = false, in_update_cursor_pos_ = false;
  std::vector<int> field_offsets_;
};

}  // namespace kx
