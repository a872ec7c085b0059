// Moving from record to record: top, bottom, skip and go, in natural order
// or, while an index is open, in the order the index engine gives. Records
// deleted under SET DELETED and records the filter rejects are passed over;
// the while scope stops a skip.
#include "engine/table/dbf4_internal.h"

namespace kx {

using detail::Call;
using detail::IndexSection;

namespace {

// Reads record n and mirrors it into the native record.
void ReadRecord(WorkAreaType& area, int32_t n) {
  // An index move that failed gives no record; its error is the one to keep.
  if (n <= 0 && DBFError != 0) return;
  AdvanceRotor();
  GetDbfRecord(area.Dbf, n);
  // Exported after a good read alone, so a failed one leaves the native record as it was. Callers
  // test DBFError afterwards, as nothing is returned.
  if (DBFError == 0) ExportData(area);
}

// Clears the raw buffer and the native record together so the two agree. Position and flags are
// left to the caller.
void BlankRecord(WorkAreaType& area) {
  // An in-memory record is in native form, where zeros are the empty values.
  const char blank = area.Dbf.IsLinkedList ? '\0' : ' ';
  std::fill(area.Dbf.RecordBuffer.begin(), area.Dbf.RecordBuffer.end(), blank);
  detail::ExportBlankData(area);
}

// The position for "no record qualifies": one past the last, with both flags set. In a table of 10
// records CurrentRecord becomes 11.
void TakeEndPosition(WorkAreaType& area) {
  BlankRecord(area);
  area.Dbf.CurrentRecord = area.Dbf.RecordCount + 1;
  area.Dbf.BeginningOfFile = true;
  area.Dbf.EndOfFile = true;
}

void Finish(bool indexed) {
  if (indexed) Call(IndexRoutines.StoreCurrentKey);
  RunRelation();
}

// The first byte of a record is its deletion mark: '*' in a table on disk, any non-zero byte in an
// in-memory one. An empty buffer counts as not deleted.
bool IsDeletedRecord(const WorkAreaType& area) {
  if (area.Dbf.RecordBuffer.empty()) return false;
  return area.Dbf.IsLinkedList ? area.Dbf.RecordBuffer[0] != 0 : area.Dbf.RecordBuffer[0] == '*';
}

bool InScope(WorkAreaType& area) {
  if (area.WhileRoutine == nullptr && area.WhileExpr == nullptr) return true;
  // The scope routine or expression may select another work area; the selection is put back on
  // return.
  SaveAndRestore<uint8_t> keep_area(&Selected);
  bool in_scope = true;
  if (area.WhileRoutine != nullptr) in_scope = area.WhileRoutine();
  if (area.WhileExpr != nullptr && ParserRoutines.EvaluateExpr != nullptr) {
    const void* result = ParserRoutines.EvaluateExpr(area.WhileExpr);
    // A null result ends the scope, as does any value but 1. With no evaluator installed the
    // expression is ignored and the record stays in scope.
    in_scope = result != nullptr && *static_cast<const uint8_t*>(result) == 1;
  }
  return in_scope;
}

// Most walks pass over nothing (no filter, deleted records shown): that
// answer needs no call. `area` is the selected one.
bool PassesEveryRecord(const WorkAreaType& area) {
  return !IgnoreDel && area.FilterRoutine == nullptr && area.FilterExpr == nullptr;
}

bool IsValidRecord(const WorkAreaType& area) { return PassesEveryRecord(area) || Dbf4ValidRecFunc(); }

// The common step of a walk, one record on in natural order with nothing
// to pass over, no scope and the next record known, without the general
// loop's set-up; false, having done nothing, in every other case.
bool SkipToNextKnownRecord(WorkAreaType& area) {
  dbfRecord& t = area.Dbf;
  // On the last known record the general loop must take over, since it asks the disk for newer
  // ones. With 10 records known, the step from 9 to 10 is made here and the one from 10 is not.
  if (UsersSkipFunc != nullptr || !PassesEveryRecord(area) || area.WhileRoutine != nullptr ||
      area.WhileExpr != nullptr || t.CurrentRecord >= t.RecordCount)
    return false;
  t.BeginningOfFile = t.EndOfFile = false;
  ReadRecord(area, t.CurrentRecord + 1);
  if (DBFError == 0) RunRelation();
  // True even when the read failed: the step was tried and its error stands in DBFError, so the
  // general loop must not try it again.
  return true;
}

void SkipPastEofError(const WorkAreaType& area, const char* what) {
  SetError(212, "Database \"" + area.Dbf.FileName + "\" " + what + " [SKIP]");
}

// Every other step of a skip: backwards, several records, in an index's
// order, past records it passes over, within a scope. Out of line, so that
// the common step sets up nothing of it.
[[gnu::noinline]] void SkipRecords(WorkAreaType& area, int32_t count, bool indexed) {
  dbfRecord& t = area.Dbf;
  IndexSection section(IndexSection::kRead, indexed);
  if (section.failed()) return;
  t.BeginningOfFile = t.EndOfFile = false;
  int32_t n = t.CurrentRecord;
  int32_t moved = 0;
  bool at_end = false, in_scope = true;
  // One past the last record means that no acceptable record has been seen yet; the scope handling
  // after the loop tests for it.
  int32_t last_valid = t.RecordCount + 1;
  if (UsersSkipFunc != nullptr) {
    // The user's function takes over the whole walk: it gets the full count and reports the end
    // through at_end. The filter and the while scope are not consulted, so in_scope stays true.
    n = UsersSkipFunc(count, at_end);
    ReadRecord(area, n);
    if (DBFError != 0) return;
  } else {
    do {
      if (count < 0) {
        // Noted before stepping back, so that a skip leaving the scope can return here. Skipping
        // -3 from record 8, with 7 in scope and 6 outside it, notes 8, then 7, and ends on 7.
        if (Dbf4ValidRecFunc()) last_valid = t.CurrentRecord;
        if (indexed) {
          int32_t before = n;
          n = Call(IndexRoutines.PriorIndexRec);
          // The index engine shows that it has no further record by giving the same number again.
          at_end = n == before;
        } else {
          // The step counts from CurrentRecord, which this loop does not write itself: it relies
          // on the read to leave it at the record just fetched.
          n = t.CurrentRecord - 1;
          if (n <= 0) {
            at_end = true;
            n = 1;
          }
        }
        ReadRecord(area, n);
        if (DBFError != 0) return;
        if (IsValidRecord(area)) --moved;
      } else {
        if (indexed) {
          int32_t before = n;
          n = Call(IndexRoutines.NextIndexRec);
          at_end = n == before;
        } else {
          n = t.CurrentRecord + 1;
          // Other programs only ever add records: the count needs asking
          // only past the last one known.
          if (n > t.RecordCount) RefreshRecCount(area);
        }
        // The last record is read again so that the filter and scope tests see real data; the end
        // branch below then blanks it. Skipping 1 from record 10 of 10 reads 10 again and ends at
        // 11.
        if (n > t.RecordCount) {
          at_end = true;
          n = t.RecordCount;
        }
        ReadRecord(area, n);
        if (DBFError != 0) return;
        if (IsValidRecord(area)) ++moved;
      }
      // Tested on each record reached, including those the filter rejects, so a rejected record
      // outside the scope also stops the walk.
      in_scope = InScope(area);
    } while (moved != count && !at_end && in_scope);
  }
  // Running out of records is handled before leaving the scope, so it decides the final position
  // when both happen on the same step.
  if (at_end && count > 0) {
    t.CurrentRecord = t.RecordCount + 1;
    t.EndOfFile = true;
    BlankRecord(area);
    if (indexed) Call(IndexRoutines.SyncIndex);
  } else if (at_end && count < 0) {
    // Lands on the first acceptable record. The flag is set after the move, which takes up a new
    // position; if no record qualified, GoTop has set EndOfFile and the record is blanked.
    GoTop();
    t.BeginningOfFile = true;
    if (indexed) Call(IndexRoutines.SetIndexBOF);
    if (t.EndOfFile) BlankRecord(area);
  } else if (!in_scope && count > 0) {
    // The position stays on the first record outside the scope, with its data loaded; just the end
    // flag tells the caller to stop.
    t.EndOfFile = true;
    if (indexed) Call(IndexRoutines.SetIndexEOF);
  } else if (!in_scope && count < 0) {
    if (last_valid > t.RecordCount) {
      t.CurrentRecord = t.RecordCount + 1;
      t.BeginningOfFile = true;
      BlankRecord(area);
    } else {
      // The loop has already loaded the record outside the scope, so the last acceptable one must
      // be fetched again.
      ReadRecord(area, last_valid);
      t.BeginningOfFile = true;
    }
    if (indexed) Call(IndexRoutines.SyncIndex);
  }
  Finish(indexed);
}

}  // namespace

void RefreshRecCount(WorkAreaType& area) {
  // No other program can add records to an exclusive or in-memory table, so the known count holds.
  // If counting fails, the old count is kept and no error is raised here.
  if (area.Exclusive || area.Dbf.IsLinkedList || area.Dbf.RecordLength == 0) return;
  int32_t count = 0;
  if (CountRecordsOnDisk(area.Dbf, &count) == 0) area.Dbf.RecordCount = count;
}

// Judges the record now in the buffer, so it must be read first. Deletion is tested before the
// filter, and a filter routine takes precedence over a filter expression, which is then not
// evaluated.
bool Dbf4ValidRecFunc() {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr) return false;
  if (IgnoreDel && IsDeletedRecord(*area)) return false;
  SaveAndRestore<uint8_t> keep_area(&Selected);
  if (area->FilterRoutine != nullptr) return area->FilterRoutine();
  if (area->FilterExpr != nullptr && ParserRoutines.EvaluateExpr != nullptr) {
    const void* result = ParserRoutines.EvaluateExpr(area->FilterExpr);
    return result != nullptr && *static_cast<const uint8_t*>(result) == 1;
  }
  return true;
}

void ClearRecord() {
  if (NotInUseError("ClearRecord")) return;
  BlankRecord(*CurrentWorkArea());
}

void GoTop() {
  EngineCall call("GoTop");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  if (area.Dbf.RecordCount == 0) return;
  const bool indexed = detail::IndexIsActive();
  IndexSection section(IndexSection::kRead, indexed);
  if (section.failed()) return;
  int32_t n = indexed ? Call(IndexRoutines.TopIndexRec) : 1;
  // One past the last record is the index engine's answer when it has no record to give.
  if (indexed && n == area.Dbf.RecordCount + 1) {
    TakeEndPosition(area);
    Finish(indexed);
    return;
  }
  ReadRecord(area, n);
  if (call.failed()) return;
  while (!Dbf4ValidRecFunc() && !area.Dbf.EndOfFile && !call.failed()) {
    if (indexed) {
      n = Call(IndexRoutines.NextIndexRec);
      // Turned into one past the last record, so that both orders share the end test below. With 3
      // records all rejected, natural order tries 1, 2 and 3, then stops at 4.
      if (Call(IndexRoutines.IndexEOF)) n = area.Dbf.RecordCount + 1;
    } else {
      ++n;
    }
    if (n > area.Dbf.RecordCount) {
      TakeEndPosition(area);
      if (indexed) Call(IndexRoutines.SyncIndex);
      break;
    }
    ReadRecord(area, n);
  }
  if (call.failed()) return;
  Finish(indexed);
}

void GoBottom() {
  EngineCall call("GoBottom");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  // Asked before choosing the start, so that records appended by other programs count towards the
  // bottom.
  RefreshRecCount(area);
  if (area.Dbf.RecordCount == 0) return;
  const bool indexed = detail::IndexIsActive();
  IndexSection section(IndexSection::kRead, indexed);
  if (section.failed()) return;
  int32_t n = indexed ? Call(IndexRoutines.BottomIndexRec) : area.Dbf.RecordCount;
  if (indexed && n == area.Dbf.RecordCount + 1) {
    TakeEndPosition(area);
    Finish(indexed);
    return;
  }
  ReadRecord(area, n);
  if (call.failed()) return;
  while (!Dbf4ValidRecFunc() && !call.failed()) {
    bool stop;
    if (indexed) {
      n = Call(IndexRoutines.PriorIndexRec);
      stop = Call(IndexRoutines.IndexBOF);
    } else {
      n = n - 1;
      stop = area.Dbf.BeginningOfFile;
    }
    if (n <= 0 || stop) {
      TakeEndPosition(area);
      if (indexed) {
        Call(IndexRoutines.SyncIndex);
        // While an index is open dBOF and dEOF answer from the index engine, so it must carry both
        // marks too.
        Call(IndexRoutines.SetIndexBOF);
        Call(IndexRoutines.SetIndexEOF);
      }
      break;
    }
    ReadRecord(area, n);
    if (indexed ? Call(IndexRoutines.IndexBOF) : area.Dbf.BeginningOfFile) break;
  }
  if (call.failed()) return;
  Finish(indexed);
}

void Skip(int32_t count) {
  EngineCall call("SKIP()");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  dbfRecord& t = area.Dbf;
  // A skip of zero reloads the current record and runs the relation, without testing filter or
  // scope.
  if (count == 0) {
    if (t.RecordCount == 0 || t.CurrentRecord > t.RecordCount) {
      BlankRecord(area);
    } else {
      ReadRecord(area, t.CurrentRecord);
    }
    RunRelation();
    return;
  }
  if (count > 0 && t.EndOfFile) {
    SkipPastEofError(area, "is past EOF.");
    return;
  }
  if (t.RecordCount == 0) {
    t.BeginningOfFile = t.EndOfFile = true;
    SkipPastEofError(area, "is empty.");
    return;
  }
  // Stepping back from the beginning is quietly ignored, whereas stepping on from the end raises
  // error 212.
  if (count < 0 && dBOF()) return;
  // The walk judges each read by DBFError, so an error left from earlier must not be mistaken for
  // its own.
  DropError();
  const bool indexed = detail::IndexIsActive();
  if (count == 1 && !indexed && SkipToNextKnownRecord(area)) return;
  SkipRecords(area, count, indexed);
}

// Goes by number alone: a deleted or filtered record can be reached, and the while scope is not
// consulted.
void Go(int32_t n) {
  EngineCall call("GO()");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  dbfRecord& t = area.Dbf;
  if (n > t.RecordCount) RefreshRecCount(area);
  const std::string error = "Invalid record number = " + IntToStr(n) + " Database \"" + t.FileName + "\" [GO]";
  if (t.RecordCount == 0) {
    t.BeginningOfFile = t.EndOfFile = true;
    BlankRecord(area);
    SetError(212, error);
    return;
  }
  // An invalid number still moves the position. Go(0) in a table of 10 records leaves
  // CurrentRecord at 11 with EndOfFile set, and raises error 212.
  if (n <= 0 || n > t.RecordCount) {
    t.BeginningOfFile = false;
    t.CurrentRecord = t.RecordCount + 1;
    t.EndOfFile = true;
    SetError(212, error);
    return;
  }
  const bool indexed = detail::IndexIsActive();
  IndexSection section(IndexSection::kRead, indexed);
  if (section.failed()) return;
  t.BeginningOfFile = t.EndOfFile = false;
  ReadRecord(area, n);
  if (indexed) {
    // The record was chosen by number, so the index must be brought to it before its key is
    // stored.
    Call(IndexRoutines.SyncIndex);
    Call(IndexRoutines.StoreCurrentKey);
  }
  if (DBFError != 0 && AutoHalt) OnErrorHalt();
  RunRelation();
}

// A bare move: the index is not synchronised and no relation is run. A number past the known count
// gives the end position without an error or a fresh count.
void Dbf4RawGoNoSync(int32_t n) {
  EngineCall call("Dbf4RawGo");
  WorkAreaType& area = *CurrentWorkArea();
  if (n > area.Dbf.RecordCount) {
    area.Dbf.CurrentRecord = area.Dbf.RecordCount + 1;
    area.Dbf.EndOfFile = true;
    BlankRecord(area);
  } else if (n <= 0) {
    RecordCode(212);
  } else {
    ReadRecord(area, n);
  }
  if (call.failed()) call.fail(DBFError, "");
}

void Dbf4RawGo(int32_t n) {
  Dbf4RawGoNoSync(n);
  if (CurrentWorkArea() != nullptr) RunRelation();
}

bool dEOF() {
  // With no table in use the answer is true, so a loop that runs until the end stops.
  if (NotInUseError("dEOF")) return true;
  WorkAreaType& area = *CurrentWorkArea();
  // Other programs may have appended since the end was reached, so the count is renewed before the
  // flag is set.
  if (area.Dbf.CurrentRecord > area.Dbf.RecordCount) RefreshRecCount(area);
  if (area.Dbf.CurrentRecord > area.Dbf.RecordCount) area.Dbf.EndOfFile = true;
  return detail::IndexIsActive() ? Call(IndexRoutines.IndexEOF) : area.Dbf.EndOfFile;
}

bool dBOF() {
  if (NotInUseError("dBOF")) return true;
  return detail::IndexIsActive() ? Call(IndexRoutines.IndexBOF) : CurrentWorkArea()->Dbf.BeginningOfFile;
}

int32_t RecCount() {
  if (NotInUseError("RecCount")) return 0;
  RefreshRecCount(*CurrentWorkArea());
  return CurrentWorkArea()->Dbf.RecordCount;
}

// Can lie outside the table: one past the last record at the end, or 0 after a zap.
int32_t RecNo() {
  if (NotInUseError("RecNo")) return 0;
  return CurrentWorkArea()->Dbf.CurrentRecord;
}

uint16_t RecSize() {
  WorkAreaType* area = CurrentWorkArea();
  return area == nullptr ? 0 : area->Dbf.RecordLength;
}

bool Deleted() {
  if (NotInUseError("Deleted")) return false;
  const WorkAreaType& area = *CurrentWorkArea();
  // Reads the native record, not the raw buffer, so it reflects what was last exported.
  return area.UserBuffer != nullptr && area.UserBuffer[0] != 0;
}

}  // namespace kx
