// The dataset's writes, bookmarks and record numbers, and the stack of
// saved records.
#include <cstring>
#include <new>

#include "components/kxdataset.h"
#include "components/kxmsg.h"
#include "engine/table/dbf4.h"
#include "platform/os/ui.h"

namespace kx {

using namespace dataset;

namespace {

int32_t ReadNumber(const void* at) {
  int32_t number = 0;
  std::memcpy(&number, at, 4);
  return number;
}

}  // namespace

// ---- Buffers and bookmarks ---------------------------------------------------------

TRecordBuffer TKxDataSet::AllocRecordBuffer() { return new uint8_t[rec_buf_size_](); }

void TKxDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TKxDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) { std::memcpy(data, buffer + bookmark_ofs_, 4); }
void TKxDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + bookmark_ofs_, data, 4);
}
TBookmarkFlag TKxDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  // The extra part of a buffer holds the record number in its first four bytes and this flag in
  // the fifth.
  return static_cast<TBookmarkFlag>(buffer[extra_ofs_ + 4]);
}
void TKxDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { buffer[extra_ofs_ + 4] = flag; }

void TKxDataSet::InternalGotoBookmark(const void* bookmark) {
  // A bookmark is simply the record number. Going through s_Go means a record outside the while
  // range is not kept as the position.
  if (IsTableAlive()) s_Go(ReadNumber(bookmark));
}

void TKxDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + bookmark_ofs_); }

bool TKxDataSet::BookmarkValid(const void* bookmark) {
  if (bookmark == nullptr) return false;
  const int32_t number = ReadNumber(bookmark);
  if (number <= 0 || number > GetRecordCount()) return false;
  try {
    CursorPosChanged();
    // The test is made by moving the engine to the record, and it is not moved back.
    // CursorPosChanged comes first so that the base class does not rely on the old position.
    s_Go(number);
    if (!hide_deleted_recs_) return true;
    return SelectThisArea("BookmarkValid") && !Deleted();
  } catch (const std::exception&) {
    // A vanished record is only an invalid bookmark.
    return false;
  }
}

int TKxDataSet::CompareBookmarks(const void* first, const void* second) {
  if (first == second) return 0;
  if (first == nullptr || second == nullptr) return 1;
  // Bookmarks are tested for equality only; 1 means different and says nothing about which record
  // comes first.
  return ReadNumber(first) == ReadNumber(second) ? 0 : 1;
}

int TKxDataSet::GetRecNo() {
  if (!Active()) return -1;
  // With controls disabled SyncControls postpones the resync, so the active buffer's number may
  // lag behind and the engine is asked instead.
  if (ControlsDisabled()) return s_RecNo();
  return BufferRecNo(ActiveBuffer());
}

void TKxDataSet::SetRecNo(int number) {
  // The number itself serves as the four bookmark bytes: 7 becomes the bookmark of record 7.
  const int32_t bookmark = number;
  GotoBookmark(&bookmark);
}

int TKxDataSet::GetRecordCount() {
  // Matches GetRecord, which supplies a single record numbered 1 when the table is not alive.
  if (!IsTableAlive()) return 1;
  return work_area_ == 0 ? 0 : s_RecCount();
}

bool TKxDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (IsEmpty()) return false;
  std::memcpy(buffer, ActiveBuffer(), record_size_);
  return true;
}

void TKxDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + calc_ofs_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TKxDataSet::InternalHandleException(std::exception_ptr error) {
  try {
    // EAbort is caught before std::exception and dropped, so the Abort calls after a refused lock
    // end without a message.
    std::rethrow_exception(error);
  } catch (const EAbort&) {
  } catch (const std::exception& shown) {
    os::Ui().ShowMessage(shown.what());
  }
}

// ---- Writing ---------------------------------------------------------------------

void TKxDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, rec_buf_size_);
  s_ClearRecord();
}

void TKxDataSet::InternalEdit() {
  if (IsTableAlive()) s_Skip(0);
}

// A write the lock refused ends the operation silently: the state and the
// user's values stay for another try.
void TKxDataSet::InternalPost() {
  if (State() == dsEdit) {
    if (!s_ReplaceWithLock()) Abort();
    s_HandleWhileAfterPost();
  } else if (State() == dsInsert) {
    // Byte 0 marks a deleted record and must be zero before the buffer is copied to the engine,
    // which appends from its own record area.
    ActiveBuffer()[0] = 0;
    ToRecordBuffer(ActiveBuffer(), -1);
    if (!s_AppendWithLock()) Abort();
    s_HandleWhileAfterInsert();
  }
}

void TKxDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  (void)append;  // new records always go to the end
  buffer[0] = 0;
  ToRecordBuffer(buffer, -1);
  if (!s_AppendWithLock()) Abort();
  s_HandleWhileAfterInsert();
}

void TKxDataSet::InternalDelete() {
  if (!s_DeleteWithLock()) Abort();
}

void TKxDataSet::Post() {
  if (InEditStates()) TDataSet::Post();
}

void TKxDataSet::DoBeforeCancel() {
  TDataSet::DoBeforeCancel();
  // The state still tells which operation is being cancelled. An edit looks for a neighbour inside
  // the range, an insert returns to the last record seen there.
  if (State() == dsEdit) {
    s_HandleWhileAfterPost();
  } else {
    s_HandleWhileAfterInsert();
  }
}

void TKxDataSet::DoAfterDelete() {
  if (IsEmpty()) s_GoBottomWhile();
  TDataSet::DoAfterDelete();
}

bool TKxDataSet::GetActiveDeleted() {
  return Active() && !InState(csDesigning) && ActiveBuffer() != nullptr && ActiveBuffer()[0] != 0;
}

void TKxDataSet::SetActiveDeleted(bool deleted) {
  if (deleted == GetActiveDeleted()) return;
  if (deleted) {
    if (!IsEmpty()) Delete();
    return;
  }
  CheckActive();
  // A record not yet written has nothing to restore in the table, so the insert is cancelled
  // instead.
  if (State() == dsInsert || State() == dsSetKey) {
    Cancel();
    return;
  }
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeRestore();
  if (!s_RestoreWithLock()) Abort();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterRestore();
}

// ---- Saved records ----------------------------------------------------------------

void TKxDataSet::PushState() {
  try {
    // The entry, with its record bytes, is allocated before SetTempState, so running out of memory
    // leaves the dataset's state unchanged.
    push_list_.reserve(push_list_.size() + 1);
    push_list_.push_back(PushEntry{Modified(), State(), 0, std::vector<uint8_t>(record_size_)});
  } catch (const std::bad_alloc&) {
    ReportError(217, kxLoadStr(57369) + " [PushState]\r\n" + Name());
    return;
  }
  PushEntry& entry = push_list_.back();
  entry.rec_no = s_RecNo();
  entry.state = SetTempState(State());
  std::memcpy(entry.record.data(), ActiveBuffer(), record_size_);
}

void TKxDataSet::PopState() {
  if (push_list_.empty()) {
    ReportError(1103, kxLoadStr(57368) + " [PopState]\r\n" + Name());
    return;
  }
  PushEntry entry = std::move(push_list_.back());
  push_list_.pop_back();
  // The move comes first because it loads the stored record. The saved bytes are laid over the
  // active buffer afterwards, and unsaved changes are also copied back to the engine. A saved
  // number beyond the table's end leads past the last record.
  s_SafeGo(entry.rec_no);
  std::memcpy(ActiveBuffer(), entry.record.data(), record_size_);
  RestoreState(entry.state);
  SetModified(entry.modified);
  if (entry.modified) ToRecordBuffer(ActiveBuffer(), -1);
}

void TKxDataSet::ClearPushPopList() {
  // Every pushed entry took one SetTempState, so the list is dropped with one RestoreState for
  // each; the saved records are not copied back.
  for (size_t i = 0; i < push_list_.size(); ++i) RestoreState(State());
  push_list_.clear();
  push_list_.shrink_to_fit();
}

}  // namespace kx
