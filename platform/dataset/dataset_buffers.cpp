// The dataset's opening and closing, its window of record buffers, and
// navigation: what keeps the window, the links and the subclass's cursor
// in step.
#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/datasource.h"

namespace kx::dataset {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

// The subclass is gone by now, so the sources are let go without asking
// it anything.
TDataSet::~TDataSet() {
  FreeBuffers();
  // Walks a copy, so the loop holds even if a source takes itself off data_sources_ while it lets
  // go.
  for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) source->DataSetGone();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!streamed_active_) return;
  try {
    // csReading is already off on the whole group when LoadingScope::Finish gets here, so this
    // really opens instead of being remembered again.
    SetActive(true);
  } catch (...) {
    if (!InState(csDesigning)) throw;
    InternalHandleException(std::current_exception());
  }
}

void TDataSet::SetActive(bool on) {
  if (InState(csReading)) {
    streamed_active_ = on;
    return;
  }
  if (on == Active()) return;
  if (on) {
    Fire(BeforeOpen);
    // The state is still dsInactive during the open, so a failure here needs no state put back;
    // OpenCursor does its own cleanup.
    OpenCursor();
    SetState(dsBrowse);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
    return;
  }
  const bool destroying = InState(csDestroying);
  if (!destroying) Fire(BeforeClose);
  // The links hear of the closed state before the buffers are freed, not after.
  SetState(dsInactive);
  CloseCursor();
  if (!destroying) Fire(AfterClose);
}

// A failed open closes what the subclass opened, so nothing it holds leaks.
void TDataSet::OpenCursor() {
  // Decided before InternalOpen, which reads it: fields added beforehand with AddField are kept,
  // and only an empty list asks for fields made from the definitions.
  default_fields_ = fields_.empty();
  try {
    InternalOpen();
    // Allocates the window and makes the first fill, so it must follow InternalOpen, which settles
    // what a buffer has to hold.
    UpdateBufferCount();
  } catch (...) {
    CloseCursor();
    throw;
  }
  // The first successful fetch cleared both flags, yet the cursor does stand at the top. Eof stays
  // true only when nothing was fetched.
  bof_ = true;
}

void TDataSet::CloseCursor() {
  ClearBuffers();
  FreeBuffers();
  // Runs after the buffers are freed but before default_fields_ is reset, because the subclass
  // still needs that flag to know whether to destroy the fields.
  InternalClose();
  buffer_count_ = 0;
  buffer_count_pending_ = false;
  default_fields_ = false;
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed);
}

TRecordBuffer TDataSet::AllocRecordBuffer() {
  // The trailing parentheses zero the bytes, and a record size of 0 still gets one byte.
  return new uint8_t[static_cast<size_t>(std::max<int32_t>(GetRecordSize(), 1))]();
}

void TDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TDataSet::AllocateBuffers(int count) {
  while (static_cast<int>(buffers_.size()) < count) buffers_.push_back(AllocRecordBuffer());
  while (static_cast<int>(buffers_.size()) > count) {
    FreeRecordBuffer(buffers_.back());
    buffers_.pop_back();
  }
}

void TDataSet::FreeBuffers() { AllocateBuffers(0); }

TRecordBuffer TDataSet::ActiveBuffer() const {
  // Null only while no buffers are allocated; on an empty window this is row 0, which holds no
  // fetched record.
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(active_record_)];
}

void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = eof_ = false;
}

void TDataSet::UpdateBufferCount() {
  // Asks for the cursor rather than Active(), since OpenCursor calls this while the state is still
  // dsInactive.
  if (!IsCursorOpen()) return;
  int wanted = 1;
  for (TDataSource* source : data_sources_)
    for (TDataLink* link : source->links_) wanted = std::max(wanted, link->buffer_count_);
  SetBufferCount(wanted);
}

// A refill in an edit state would re-read the record under the user's
// edits, so a new size waits for the return to dsBrowse.
void TDataSet::SetBufferCount(int count) {
  if (count == buffer_count_ && !buffers_.empty()) return;
  if (state_ != dsInactive && state_ != dsBrowse) {
    buffer_count_pending_ = true;
    return;
  }
  buffer_count_pending_ = false;
  if (count < record_count_) {
    // Keep the active row: drop the rows after it first, then those before.
    const int keep_from = std::max(0, active_record_ - (count - 1));
    std::rotate(buffers_.begin(), buffers_.begin() + keep_from, buffers_.begin() + record_count_);
    active_record_ -= keep_from;
    record_count_ = count;
    CursorPosChanged();
    ShiftLinks(-keep_from);
  }
  // One more than the window, for the spare. Shrinking frees from the back, which is why the kept
  // rows were rotated to the front first.
  AllocateBuffers(count + 1);
  buffer_count_ = count;
  GetNextRecords();
  // Rows are added below first, then above if the end was reached; rows added above push the
  // others down, so the links' first rows follow by that number.
  ShiftLinks(GetPriorRecords());
}

void TDataSet::ShiftLinks(int delta) {
  if (delta == 0) return;
  for (TDataSource* source : data_sources_)
    for (TDataLink* link : source->links_)
      if (link->active_) link->first_record_ = std::max(0, link->first_record_ + delta);
}

void TDataSet::SetCurrentRecord(int index) {
  // Saves a reposition when the cursor already stands there; code that moves the cursor by other
  // means must call CursorPosChanged, or this test would trust a stale index.
  if (current_record_ == index) return;
  const TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

// Moves the spare buffer to index, shifting the rows from index on.
void TDataSet::RotateSpareTo(int index) {
  // With 4 rows and index 1, the order 0 1 2 3 S becomes 0 S 1 2 3. The caller either raises
  // record_count_ or lets the last row become the new spare.
  std::rotate(buffers_.begin() + index, buffers_.begin() + record_count_, buffers_.begin() + record_count_ + 1);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    // Here the last row is the one being inserted, and the cursor stands on the record its
    // bookmark names; that record itself comes next, so stepping past it would skip it.
    if (state_ == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  if (GetRecord(buffers_[static_cast<size_t>(record_count_)], mode, true) != grOK) {
    // A failed fetch may have left the cursor beyond the end, so the next fetch has to position it
    // afresh.
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else if (record_count_ < buffer_count_) {
    ++record_count_;
  } else {
    // The top row drops out and becomes the spare. active_record_ is not adjusted here; MoveBy
    // sets it afterwards, and GetNextRecords never fetches into a full window.
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.begin() + record_count_ + 1);
  }
  current_record_ = record_count_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[static_cast<size_t>(record_count_)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else {
    RotateSpareTo(0);
    if (record_count_ < buffer_count_) {
      ++record_count_;
      // The new row went in above, so the active index moves down to stay on its record. In a full
      // window it is left alone and MoveBy sets it.
      ++active_record_;
    }
  }
  current_record_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int fetched = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++fetched;
  return fetched;
}

int TDataSet::GetPriorRecords() {
  int fetched = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++fetched;
  return fetched;
}

namespace {
// Runs body, then finish also when body raises (finish may raise itself).
template <class Body, class Finish>
void ThenAlways(Body body, Finish finish) {
  try {
    body();
  } catch (...) {
    finish();
    throw;
  }
  // Outside the try, so a raising finish is not run a second time.
  finish();
}
}  // namespace

void TDataSet::First() { FillFromAnEnd(true); }
void TDataSet::Last() { FillFromAnEnd(false); }

void TDataSet::FillFromAnEnd(bool top) {
  CheckBrowseMode();
  Fire(BeforeScroll);
  ClearBuffers();
  ThenAlways(
      [this, top] {
        if (top) {
          InternalFirst();
          GetNextRecord();
          GetNextRecords();
        } else {
          InternalLast();
          GetPriorRecord();
          // Each row goes in at the top and pushes the active one down, so with 3 buffers the
          // active row ends at 2, the last record.
          GetPriorRecords();
        }
      },
      [this, top] {
        (top ? bof_ : eof_) = true;
        DataEvent(deDataSetChange, 0);
        DoAfterScroll();
      });
}

// The links hear how far the rows moved within the window (scroll): each
// fetch that rotates the full window shifts every row by one.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  Fire(BeforeScroll);
  // At the end already, or on an empty window where both flags are set: BeforeScroll has fired,
  // but no AfterScroll follows.
  if (!((distance > 0 && !eof_) || (distance < 0 && !bof_))) return 0;
  bof_ = eof_ = false;
  int scroll = 0;
  ThenAlways(
      [&] {
        for (; distance > 0; --distance, ++moved) {
          if (active_record_ < record_count_ - 1) {
            ++active_record_;
            continue;
          }
          // Read before the fetch, which may itself fill the window. With 3 buffers, row 1 active
          // and a distance of 3, one step stays inside and two fetch: scroll is -2 and 3 is
          // returned.
          const bool full = record_count_ >= buffer_count_;
          if (!GetNextRecord()) {
            // Eof comes only from a fetch that fails, not from reaching the last row.
            eof_ = true;
            break;
          }
          if (full) --scroll;
          active_record_ = record_count_ - 1;
        }
        for (; distance < 0; ++distance, --moved) {
          if (active_record_ > 0) {
            --active_record_;
            continue;
          }
          const bool had_rows = record_count_ > 0;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          // Unlike a fetch at the bottom, this shifts the rows even when the window is not full,
          // since the new one goes in above them.
          if (had_rows) ++scroll;
          active_record_ = 0;
        }
      },
      [&] {
        DataEvent(deDataSetScroll, scroll);
        DoAfterScroll();
      });
  return moved;
}

void TDataSet::Resync(uint8_t mode) {
  // Reads from wherever the subclass's cursor stands, so callers must position it first, as
  // Refresh and GotoBookmark do.
  const TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  if (mode & rmExact) {
    // If the record is missing the old rows stay, but the cursor no longer matches a known one.
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Taken before ActivateBuffers resets the active row; with 10 buffers, rmCenter asks for 4 rows
  // above.
  int before = (mode & rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  RotateSpareTo(0);
  ActivateBuffers();
  ThenAlways(
      [&] {
        while (before > 0 && GetPriorRecord()) --before;
        GetNextRecords();
        // Fills from above whatever the rows below could not, when the end of the data is near.
        GetPriorRecords();
      },
      [this] { DataEvent(deDataSetChange, 0); });
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  // The window is rebuilt even when the refresh raises.
  ThenAlways([this] { InternalRefresh(); }, [this] { Resync(0); });
}

TBookmark TDataSet::GetBookmark() {
  TBookmark bookmark;
  // The empty result is harmless to hand back, as GotoBookmark ignores it.
  if (bookmark_size_ <= 0 || !Active() || record_count_ == 0 || state_ == dsSetKey ||
      GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
    return bookmark;
  bookmark.resize(static_cast<size_t>(bookmark_size_));
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const void* bookmark) {
  if (bookmark == nullptr) return;
  CheckBrowseMode();
  Fire(BeforeScroll);
  InternalGotoBookmark(bookmark);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const void*) { return false; }
int TDataSet::CompareBookmarks(const void*, const void*) { return 0; }
bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }
bool TDataSet::GetFieldData(const TField&, void*) { return false; }
void TDataSet::SetFieldData(TField&, const void*) {}
bool TDataSet::Locate(const std::string&, const std::string&, TLocateOptions) { return false; }
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) { return nullptr; }

}  // namespace kx::dataset
