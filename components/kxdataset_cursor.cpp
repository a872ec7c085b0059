// The dataset's engine calls: selecting its area, moving within the while
// scope, fetching records and keeping the engine on the active record.
#include <algorithm>
#include <cstring>

#include "components/kxdataset.h"
#include "components/kxmsg.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_filters.h"
#include "platform/os/ui.h"

namespace kx {

using namespace dataset;

namespace {

// The area's relation procedure held back for one move of the dataset's own.
class RelationSuspended {
 public:
  // PushSyncProc's result goes back in the destructor, so an exception during the move still
  // restores it. While force_sync_ is set, the procedure stays in the area and the move runs with
  // it.
  explicit RelationSuspended(TKxDataSet& dataset) : dataset_(dataset), saved_(dataset.PushSyncProc()) {}
  ~RelationSuspended() { dataset_.PopSyncProc(saved_); }
  RelationSuspended(const RelationSuspended&) = delete;
  RelationSuspended& operator=(const RelationSuspended&) = delete;

 private:
  TKxDataSet& dataset_;
  Proc saved_;
};

// Sets a flag for a scope, cleared also when an exception passes.
class FlagScope {
 public:
  // The destructor writes false, not the former value, so scopes on one flag must not nest: the
  // inner one would clear it for the outer.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Engine calls work on the current area, so the s_ methods come through here first. With no area
// the program is told to terminate and false comes back; callers must then stop or return a
// neutral value.
bool TKxDataSet::SelectThisArea(const std::string& caller) {
  if (work_area_ == 0) {
    ReportError(1103, kxLoadStr(57364) + " [" + Name() + "." + caller + "]");
    os::Ui().Terminate();
    return false;
  }
  if (CurrentArea() != work_area_) Select(work_area_);
  // Set even when the area was already current, because these switches are the engine's and
  // another dataset may have left them differently.
  IgnoreDel = hide_deleted_recs_;
  UseAnsiTables = table_language_ == tlAnsi;
  return true;
}

Proc TKxDataSet::PushSyncProc() {
  WorkAreaType* area = work_area_ != 0 ? kx::WorkArea[work_area_] : nullptr;
  if (area == nullptr) return nullptr;
  const Proc saved = area->RelationRoutine;
  if (!force_sync_) area->RelationRoutine = nullptr;
  return saved;
}

void TKxDataSet::PopSyncProc(Proc proc) {
  WorkAreaType* area = work_area_ != 0 ? kx::WorkArea[work_area_] : nullptr;
  if (area != nullptr) area->RelationRoutine = proc;
}

bool TKxDataSet::InEditStates() const { return State() == dsEdit || State() == dsInsert || State() == dsSetKey; }

// ---- The s_ wrappers ------------------------------------------------------------

void TKxDataSet::s_ClearRecord() {
  if (SelectThisArea("s_ClearRecord")) ClearRecord();
}

void TKxDataSet::s_Skip(int32_t n) {
  if (s_IsEmpty()) return;
  RelationSuspended suspended(*this);
  Skip(n);
}

void TKxDataSet::s_Go(int32_t n) {
  if (!SelectThisArea("s_Go") || RecCount() == 0) return;
  // Under force_sync_ the move is repeated on the same record, since the relation procedure is
  // then left in place for it.
  if (n == kx::RecNo() && !force_sync_) return;
  {
    RelationSuspended suspended(*this);
    Go(n);
  }
  // A target outside the while range is not kept. If the record still reads as outside and no edit
  // is on, WalkToScopeEnd leaves the engine past the last record with a cleared active buffer.
  if (!RecordInWhileRange()) s_GoBottomWhile();
}

void TKxDataSet::s_SafeGo(int32_t n) {
  if (s_IsEmpty()) return;
  RelationSuspended suspended(*this);
  // With 10 records, both 0 and 11 lead past the last record, while 10 is reached by Go. Unlike
  // s_Go, this checks no while range.
  if (n <= 0 || n > RecCount()) {
    GoBottom();
    if (!dEOF()) Skip(1);
  } else {
    Go(n);
  }
}

bool TKxDataSet::s_InWhileRange() {
  // A record being edited counts as inside whatever its values say, so changing a field the range
  // depends on does not make FetchCurrent fail.
  if (InEditStates()) return true;
  return SelectThisArea("s_InWhileRange") && RecordInWhileRange();
}

bool TKxDataSet::s_IsEmpty() { return !SelectThisArea("s_IsEmpty") || RecCount() == 0; }

void TKxDataSet::s_ClearActive() {
  if (!SelectThisArea("s_ClearActive")) return;
  ClearRecord();
  ClearBuffers();
  FromRecordBuffer(ActiveBuffer());
}

int32_t TKxDataSet::s_RecNo() { return SelectThisArea("s_RecNo") ? kx::RecNo() : 0; }
int32_t TKxDataSet::s_RecCount() { return SelectThisArea("s_RecCount") ? RecCount() : 0; }
bool TKxDataSet::s_dBOF() { return !SelectThisArea("s_dBOF") || dBOF(); }
bool TKxDataSet::s_dEOF() { return !SelectThisArea("s_dEOF") || dEOF(); }

void TKxDataSet::s_GoTopWhile() { WalkToScopeEnd(true); }
void TKxDataSet::s_GoBottomWhile() { WalkToScopeEnd(false); }

// The first or last record of the while range is found by walking from a
// record inside it until the engine reports the range's border.
void TKxDataSet::WalkToScopeEnd(bool top) {
  if (!SelectThisArea(top ? "s_GoTopWhile" : "s_GoBottomWhile") || RecCount() == 0) return;
  const auto at_end = [top] { return top ? dBOF() : dEOF(); };
  bool clear = false;
  {
    RelationSuspended suspended(*this);
    // The range is judged on the record as stored: a blank record made for
    // an insert would read as outside it.
    if (IsWhileOn() && !dEOF() && !dBOF()) Skip(0);
    if (IsWhileOn() && (RecordInWhileRange() || InEditStates())) {
      int32_t remember = -1;
      while (!at_end()) {
        // With records 4, 5 and 6 in the range and 6 deleted and hidden, walking down from 4
        // leaves 5 remembered. If all are hidden, remember stays -1 and the cursor stays at the
        // border.
        if (!hide_deleted_recs_ || !Deleted()) remember = kx::RecNo();
        Skip(top ? -1 : 1);
      }
      if (remember != -1) Go(remember);
    } else if (IsWhileOn()) {
      // The start record is outside the range, so there is nothing to walk from; the engine goes
      // past the last record and the active buffer is blanked.
      GoBottom();
      Skip(1);
      clear = true;
    } else {
      if (top) {
        GoTop();
      } else {
        GoBottom();
      }
      clear = at_end();
    }
  }
  if (clear) s_ClearActive();
}

void TKxDataSet::s_HandleWhileAfterInsert() {
  if (!SelectThisArea("s_HandleWhileAfterInsert")) return;
  // last_while_rec_no_ is the last record s_UpdateCursorPos saw inside the range, 0 once the
  // dataset was empty. A new record outside the range sends the cursor back there, provided the
  // table still has that many records.
  if (RecordInWhileRange() || last_while_rec_no_ <= 0) return;
  if (RecCount() >= last_while_rec_no_) Go(last_while_rec_no_);
}

void TKxDataSet::s_HandleWhileAfterPost() {
  if (!SelectThisArea("s_HandleWhileAfterPost") || RecordInWhileRange()) return;
  if (!dBOF()) Skip(-1);
  if (RecordInWhileRange()) return;
  if (!dEOF()) Skip(1);
  if (!RecordInWhileRange()) s_GoBottomWhile();
}

// ---- Fetching -------------------------------------------------------------------

int32_t TKxDataSet::BufferRecNo(TRecordBuffer buffer) const {
  int32_t number = 0;
  std::memcpy(&number, buffer + extra_ofs_, 4);
  return number;
}

TGetResult TKxDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool check) {
  (void)check;
  TGetResult result = grOK;
  if (!IsTableAlive()) {
    FromRecordBuffer(buffer);
  } else if (mode == gmCurrent) {
    result = FetchCurrent(buffer);
  } else if (mode == gmNext || mode == gmPrior) {
    // A hidden deleted record is passed over.
    bool first_pass = true;
    do {
      result = mode == gmNext ? FetchNext(buffer, first_pass) : FetchPrior(buffer);
      // Without this a hidden deleted record at the top could repeat endlessly: BOF and Eof stay
      // set during the loop, and FetchNext would return to the top on every pass.
      first_pass = false;
    } while (result == grOK && buffer[0] != 0 && hide_deleted_recs_);
  } else {
    result = grError;
  }
  if (result != grOK) return result;
  GetCalcFields(buffer);
  // The inner max keeps the upper bound at 1 or more, as clamp requires. With 10 records, number
  // 11 becomes 10; with none, the result is 1.
  const int32_t number = IsTableAlive() ? std::clamp(s_RecNo(), 1, std::max(1, s_RecCount())) : 1;
  std::memcpy(buffer + extra_ofs_, &number, 4);
  SetBookmarkFlag(buffer, bfCurrent);
  SetBookmarkData(buffer, &number);
  return grOK;
}

TGetResult TKxDataSet::FetchCurrent(TRecordBuffer buffer) {
  if (s_IsEmpty() || (s_dEOF() && s_dBOF())) return grError;
  // Past the end, the step back reaches the last record. Otherwise Skip(0) stays on the record and
  // takes it as stored.
  s_Skip(s_dEOF() ? -1 : 0);
  FromRecordBuffer(buffer);
  if ((buffer[0] != 0 && hide_deleted_recs_) || !s_InWhileRange()) return grError;
  return grOK;
}

TGetResult TKxDataSet::FetchNext(TRecordBuffer buffer, bool first_pass) {
  if (s_IsEmpty()) return grEOF;
  // Both flags are set right after the window was emptied: start at the
  // top of the range, once; later passes step on.
  if (first_pass && BOF() && Eof()) {
    s_GoTopWhile();
  } else if (!s_dEOF()) {
    s_Skip(1);
  }
  if (s_dEOF()) return grEOF;
  FromRecordBuffer(buffer);
  return grOK;
}

TGetResult TKxDataSet::FetchPrior(TRecordBuffer buffer) {
  if (s_IsEmpty()) return grBOF;
  if (!s_dBOF()) s_Skip(-1);
  if (s_dBOF()) return grBOF;
  FromRecordBuffer(buffer);
  return grOK;
}

void TKxDataSet::InternalFirst() {
  if (!IsTableAlive()) return;
  s_GoTopWhile();
  // The fetch methods move before they read, so the cursor is left at the border in front of the
  // first record. InternalLast does the same at the other end.
  if (!s_dBOF()) s_Skip(-1);
}

void TKxDataSet::InternalLast() {
  if (!IsTableAlive()) return;
  s_GoBottomWhile();
  if (!s_dEOF()) s_Skip(1);
}

// ---- The engine on the active record ----------------------------------------------

void TKxDataSet::UpdateCursorPos() {
  // A call arriving while one is running returns here, which also keeps a second FlagScope from
  // clearing the flag early.
  if (in_update_cursor_pos_) return;
  FlagScope guard(in_update_cursor_pos_);
  TDataSet::UpdateCursorPos();
}

void TKxDataSet::s_UpdateCursorPos() {
  // While SyncControls runs, it places the engine itself, so calls that reach this method from its
  // Resync are ignored.
  if (syncing_ || !IsTableAlive() || InState(csDestroying)) return;
  if (IsEmpty()) last_while_rec_no_ = 0;
  if (!SelectThisArea("s_UpdateCursorPos") || (dEOF() && dBOF())) return;
  {
    // With force_sync_ on, s_Go moves even to the current record and the relation procedure stays
    // in place, so related areas follow the active record.
    FlagScope forcing(force_sync_);
    CursorPosChanged();
    UpdateCursorPos();
  }
  if (RecordInWhileRange()) last_while_rec_no_ = kx::RecNo();
}

void TKxDataSet::DoAfterScroll() {
  s_UpdateCursorPos();
  TDataSet::DoAfterScroll();
}

int TKxDataSet::GetNextRecords() {
  const int fetched = TDataSet::GetNextRecords();
  // Fetching ahead leaves the engine on the last record read, so it is brought back to the active
  // one.
  s_UpdateCursorPos();
  return fetched;
}

int TKxDataSet::GetPriorRecords() {
  const int fetched = TDataSet::GetPriorRecords();
  s_UpdateCursorPos();
  return fetched;
}

void TKxDataSet::SyncControls() {
  // Only the active buffer is refreshed now; sync_pending_ makes DataEvent do the rest at the next
  // deDataSetChange.
  if (ControlsDisabled() || DBFError != 0) {
    FromRecordBuffer(ActiveBuffer());
    sync_pending_ = true;
    return;
  }
  FlagScope syncing(syncing_);
  // Cleared before Resync, because a deDataSetChange sent during it would otherwise start
  // SyncControls again from DataEvent.
  sync_pending_ = false;
  RelationSuspended suspended(*this);
  if (s_dEOF() && s_dBOF()) {
    s_ClearActive();
    Resync(0);
    return;
  }
  if (InEditStates()) {
    Cancel();
  } else {
    Resync(0);
  }
  if (s_dEOF() && s_dBOF()) {
    s_ClearActive();
  } else {
    // The base method is called directly, since s_UpdateCursorPos returns at once while syncing_
    // is set.
    TDataSet::UpdateCursorPos();
  }
}

void TKxDataSet::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deDataSetChange && sync_pending_) SyncControls();
  TDataSet::DataEvent(event, info);
}

void TKxDataSet::BeginRefreshingControls() {
  Edit();
  ToRecordBuffer(ActiveBuffer(), -1);
}

void TKxDataSet::EndRefreshingControls() {
  FromRecordBuffer(ActiveBuffer());
  if (!ControlsDisabled()) {
    DataEvent(deLayoutChange, 0);
    SetModified(true);
  }
}

// Record numbers tell a row's position only in file order, so an open index makes the dataset
// unsequenced.
bool TKxDataSet::IsSequenced() { return SelectThisArea("IsSequenced") && !IsIndexOpen(); }

}  // namespace kx
