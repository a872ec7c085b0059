// The dataset: a cursor over records that keeps a window of record buffers
// for its data links, and the protocol through which a subclass supplies
// the records.
//
// The window holds BufferCount buffers (the largest BufferCount of the
// links, at least 1) plus one spare that each fetch fills before it is
// rotated in. RecordCount buffers are filled; ActiveRecord is the user's
// record; the current index is the buffer the subclass's cursor stands on,
// −1 when unknown. ClearBuffers empties the window and sets both BOF and
// EOF, which a subclass's GetRecord(gmNext) reads as "start at the top";
// the first successful fetch clears both.
//
// Every fetch first puts the subclass's cursor on the border buffer
// (InternalSetToRecord, when the current index differs), then fetches into
// the spare buffer. Every refill of the window goes through the virtual
// GetNextRecords/GetPriorRecords.
//
// Protocol for a subclass (the base calls these, never the user):
//   AllocRecordBuffer / FreeRecordBuffer  a whole record buffer; the
//       base's default is GetRecordSize zero bytes from new[].
//   GetRecordSize       size of the record area (the default allocator's).
//   InternalOpen        opens the source, fills FieldDefs, makes or binds
//       the fields (CreateFields when DefaultFields, then BindFields, which
//       lays out the calculated fields and so sets CalcFieldsSize) and sets
//       BookmarkSize; buffers are allocated only after it. If it raises,
//       the base calls InternalClose and stays dsInactive.
//   InternalClose       closes the source, also after a partial open;
//       DestroyFields when DefaultFields.
//   IsCursorOpen        whether the source is open.
//   InternalInitFieldDefs  fills FieldDefs.
//   GetRecord(buffer, mode, check)  fetches the current (gmCurrent), next
//       or prior record into buffer and moves the cursor there; grOK, or
//       grBOF/grEOF at the ends, grError when there is no current record.
//       It fills the bookmark and the flag bfCurrent, and calls
//       GetCalcFields(buffer).
//   InternalFirst / InternalLast  put the cursor before the first / after
//       the last record, so that gmNext / gmPrior fetches it.
//   InternalSetToRecord(buffer)  puts the cursor on the buffer's record.
//   InternalGotoBookmark(bookmark)  puts the cursor on that record.
//   Get/SetBookmarkData, Get/SetBookmarkFlag  the bookmark (BookmarkSize
//       bytes) and the flag kept in a buffer.
//   InternalInitRecord(buffer)  a blank record for Insert/Append.
//   InternalEdit        prepares the current record for editing.
//   InternalPost        writes the active buffer (State tells dsEdit from
//       dsInsert); InternalAddRecord(buffer, append) writes a new record.
//   InternalDelete      deletes the current record.
//   InternalCancel      drops an edit. InternalRefresh re-reads the source.
//   InternalHandleException(error)  shows an exception instead of raising
//       it: one OnCalcFields raised during a fetch, or, at design time, a
//       failed open in Loaded.
//   GetFieldData(field, buffer) / SetFieldData(field, buffer)  the field's
//       data form (fields.h) from or to the active buffer, or CalcBuffer in
//       dsCalcFields; a null buffer asks for or writes "no value". A data
//       field's SetFieldData ends with DataEvent(deFieldChange, field).
//   ClearCalcFields(buffer)  empties the calculated-fields area.
//   GetRecordCount, GetRecNo, SetRecNo, IsSequenced  counts and numbers.
//   BookmarkValid, CompareBookmarks, GetCurrentRecord, GetCanModify,
//   Locate, CreateBlobStream  as their names say; the base's answers are
//   "no" or nothing.
//   GetFieldClass(type)  the field kind CreateFields makes for a type.
// Hooks a subclass may extend, calling the inherited method:
//   GetNextRecords / GetPriorRecords  every refill; DoAfterScroll after
//       every move of the active record; DoBeforeCancel, DoAfterDelete;
//       DataEvent, which every notification passes; Post.
//
// An exception from any step of Edit, Post, Cancel or Delete leaves the
// state as it was, so the user's values survive a failed write.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/fields.h"
#include "platform/dataset/strings.h"

namespace kx::dataset {

class TDataSource;
class TDataLink;
class TDataSet;

using TRecordBuffer = uint8_t*;
using TBookmark = std::vector<uint8_t>;
using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, const EDatabaseError&, TDataAction&)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  // A subclass open at destruction must call Destroying() and Close() in
  // its own destructor: from here its overrides are out of reach.
  ~TDataSet() override;

  // ---- Opening and state -------------------------------------------------
  bool Active() const { return state_ != dsInactive; }
  // While the stored definition is read, only remembered for Loaded().
  void SetActive(bool on);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  void CheckActive() const;
  void CheckBrowseMode();
  bool BOF() const { return bof_; }
  bool Eof() const { return eof_; }
  // True also while closed: there is no record to act on.
  bool IsEmpty() const { return record_count_ == 0 && state_ != dsInsert; }
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // ---- Navigation --------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves the active record; returns the distance moved.
  int MoveBy(int distance);
  enum TResyncFlag : uint8_t { rmExact = 1, rmCenter = 2 };
  // Re-reads the current record and refills the window around it, keeping
  // the active row (rmCenter: the window's middle). Without rmExact a lost
  // record gives way to the next, else the prior, else an empty window.
  void Resync(uint8_t mode);
  void Refresh();
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark.empty() ? nullptr : bookmark.data()); }
  void GotoBookmark(const void* bookmark);
  int RecNo() { return GetRecNo(); }
  void GoToRecNo(int number) { SetRecNo(number); }
  int RecordCount() { return GetRecordCount(); }

  // ---- Editing -----------------------------------------------------------
  // On an empty dataset Edit starts an insert.
  void Edit();
  void Insert();
  void Append();
  // Post does nothing outside dsEdit, dsInsert and dsSetKey.
  virtual void Post();
  void Cancel();
  void Delete();
  // Asks the links to commit their editors (deUpdateRecord).
  void UpdateRecord();

  // ---- Fields ------------------------------------------------------------
  TFieldDefs& FieldDefs() { return field_defs_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const { return *fields_.at(static_cast<size_t>(index)); }
  TField* FindField(const std::string& name) const;
  // Raises EDatabaseError when the field is missing.
  TField& FieldByName(const std::string& name) const;
  // Adds a field (persistent, or calculated with fkCalculated) before Open.
  TField& AddField(std::unique_ptr<TField> field);
  // True when the fields were made from the definitions at Open.
  bool DefaultFields() const { return default_fields_; }
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool on) { auto_calc_fields_ = on; }
  int32_t CalcFieldsSize() const { return calc_fields_size_; }

  // ---- Controls and links ------------------------------------------------
  // Holds back link notifications; the last EnableControls sends one
  // deDataSetChange (and deUpdateState when the state changed meanwhile).
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }
  // Sends an event to every data source; a subclass may add to it.
  virtual void DataEvent(TDataEvent event, intptr_t info);
  int BufferCount() const { return buffer_count_; }
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  int32_t BookmarkSize() const { return bookmark_size_; }

  // ---- Subclass entries others call -------------------------------------
  virtual bool BookmarkValid(const void* bookmark);
  // 0 when the bookmarks name the same record.
  virtual int CompareBookmarks(const void* first, const void* second);
  // Copies the active record area; false without a record.
  virtual bool GetCurrentRecord(TRecordBuffer buffer);
  virtual bool GetFieldData(const TField& field, void* buffer);
  virtual void SetFieldData(TField& field, const void* buffer);
  virtual bool IsSequenced() { return false; }
  virtual bool Locate(const std::string& key_fields, const std::string& key_values, TLocateOptions options);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // Puts the subclass's cursor on the active record.
  void UpdateCursorPos();
  // Forgets where the subclass's cursor stands.
  void CursorPosChanged() { current_record_ = -1; }

  // The 21 events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit, AfterEdit,
      BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll,
      OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  void Loaded() override;

  // ---- The protocol (see the file's head) --------------------------------
  virtual TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(TRecordBuffer& buffer);
  virtual int32_t GetRecordSize() { return 0; }
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool check) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalEdit() {}
  virtual void InternalPost() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalHandleException(std::exception_ptr error) = 0;
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNo(int number) { (void)number; }
  virtual bool GetCanModify() { return true; }
  virtual TFieldClass GetFieldClass(TFieldType type) { return DefaultFieldClass(type); }

  // Refills; overrides call the inherited method. Return records fetched.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }

  // ---- Helpers for subclasses --------------------------------------------
  void CreateFields();
  // Binds data fields to their definitions (FieldNo, and a check that the
  // definition exists) and lays out the calculated fields.
  void BindFields(bool binding);
  void DestroyFields();
  void SetBookmarkSize(int32_t size) { bookmark_size_ = size; }
  void ClearBuffers();
  // Fills the calculated fields of buffer under dsCalcFields.
  void GetCalcFields(TRecordBuffer buffer);
  void SetState(TDataSetState state);
  // A state change no link hears of (and, while in it, no notification).
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  void SetModified(bool on) { modified_ = on; }
  void FreeFieldBuffers() {}
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }

 private:
  friend class TDataLink;
  friend class TDataSource;
  friend class TField;

  void OpenCursor();
  void CloseCursor();
  void AllocateBuffers(int count);
  void FreeBuffers();
  void SetBufferCount(int count);
  void UpdateBufferCount();
  void SetCurrentRecord(int index);
  void ActivateBuffers();
  void FillFromAnEnd(bool top);
  void RotateSpareTo(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  void InitRecord(TRecordBuffer buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  void ReturnToBrowse();
  void CheckCanModify();
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& on_error);
  void CalculateFields(TRecordBuffer buffer);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void ShiftLinks(int delta);

  TDataSetState state_ = dsInactive;
  bool streamed_active_ = false;
  bool bof_ = true, eof_ = true, modified_ = false;
  bool default_fields_ = false, auto_calc_fields_ = true;
  bool buffer_count_pending_ = false;
  std::vector<TRecordBuffer> buffers_;  // the window, then the spare
  int buffer_count_ = 0, record_count_ = 0, active_record_ = 0, current_record_ = -1;
  TRecordBuffer calc_buffer_ = nullptr;
  int32_t calc_fields_size_ = 0, bookmark_size_ = 0;
  int disable_count_ = 0;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
  TFieldDefs field_defs_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TDataSource*> data_sources_;
};

}  // namespace kx::dataset
