// Pack and zap: removing deleted records, and emptying a table.
// Both need the table to themselves: a shared table is reopened exclusively
// for the work and shared again on every way out.
#include <algorithm>

#include "engine/table/dbf4_internal.h"
#include "engine/table/dbf4_locks.h"

namespace kx {

namespace {

// The packed (or, for a zap, emptied) table is written beside the table
// and renamed over it in one step: whenever the work stops (an I/O error, a
// halt, a crash) the table is the old one or the new one, never a header
// counting records the file no longer holds. The copy's descriptor then
// carries on, so the table is never without its exclusive open and the
// area's locks are taken again on it; `lost_lock` is the code of a lock
// that could not be (the work itself is done and is finished regardless).
int RebuildIntoCopy(WorkAreaType& area, bool keep_records, uint16_t* lost_lock) {
  dbfRecord& t = area.Dbf;
  TableCopy copy;
  int rc = copy.Begin(t, PackedTableName(t.FileName));
  if (rc == 0 && keep_records) rc = copy.CopyRecords(t, true);
  if (rc == 0) rc = copy.Finish();
  if (rc == 0) rc = copy.Replace(t);
  if (rc == 0) *lost_lock = RetakeLocks(area);
  return rc;
}

int PackIntoCopy(WorkAreaType& area, int32_t* kept, uint16_t* lost_lock) {
  dbfRecord& t = area.Dbf;
  // Records other programs appended before the table became ours.
  int32_t on_disk = 0;
  if (int rc = CountRecordsOnDisk(t, &on_disk); rc != 0) return rc;
  t.RecordCount = std::max(t.RecordCount, on_disk);
  if (int rc = RebuildIntoCopy(area, true, lost_lock); rc != 0) return rc;
  *kept = t.RecordCount;
  return 0;
}

bool WillReindex() { return detail::IndexIsActive() && IndexRoutines.Reindex != nullptr; }

// The keys describe the old record numbers from the moment the table
// changes until the rebuild is in place: a program ending between the two
// must leave the index marked, so the next open rebuilds it.
bool MarkIndexStale() {
  if (WillReindex()) detail::Call(IndexRoutines.MarkIndexStale);
  return DBFError == 0;
}

bool Reindex() {
  if (WillReindex()) {
    SaveAndRestore<bool> override_exclusive(&ExclusiveOverride, true);
    IndexRoutines.Reindex();
  }
  return DBFError == 0;
}

// Told after the work, which must not stop half-way for it.
bool ReportLostLock(uint16_t lost_lock, const dbfRecord& t) {
  if (lost_lock != 0 && DBFError == 0) SetError(lost_lock, "Lock lost on reopening " + t.FileName);
  return DBFError == 0;
}

void PositionAfterPack(WorkAreaType& area) {
  dbfRecord& t = area.Dbf;
  if (t.RecordCount == 0) {
    ClearRecord();
    t.BeginningOfFile = t.EndOfFile = true;
    t.CurrentRecord = 0;
    return;
  }
  GetDbfRecord(t, 1);
  if (DBFError != 0) return;
  ExportData(area);
  t.CurrentRecord = 1;
  t.BeginningOfFile = t.EndOfFile = false;
}

bool PackWork(WorkAreaType& area) {
  dbfRecord& t = area.Dbf;
  SaveAndRestore<bool> keep_flush(&FlushEnabled, false);
  SaveAndRestore<Proc> keep_relation(&area.RelationRoutine, nullptr);
  const int32_t before = t.RecordCount;
  int32_t kept = 0;
  uint16_t lost_lock = 0;
  if (!MarkIndexStale()) return false;
  if (int rc = PackIntoCopy(area, &kept, &lost_lock); rc != 0) {
    SetError(rc, "Error packing " + t.FileName);
    return false;
  }
  if (kept != before) FreePeekCacheOf(area.AliasName);
  PositionAfterPack(area);
  if (DBFError != 0) return false;
  if (t.HasMemo && MemoRoutines.PackMemo != nullptr) {
    MemoRoutines.PackMemo();
    if (DBFError != 0) return false;
  }
  return Reindex() && ReportLostLock(lost_lock, t);
}

bool ZapWork(WorkAreaType& area) {
  dbfRecord& t = area.Dbf;
  uint16_t lost_lock = 0;
  if (!MarkIndexStale()) return false;
  if (int rc = RebuildIntoCopy(area, false, &lost_lock); rc != 0) {
    SetError(rc, "Error zapping " + t.FileName);
    return false;
  }
  FreePeekCacheOf(area.AliasName);
  ClearRecord();
  t.CurrentRecord = 0;
  t.BeginningOfFile = t.EndOfFile = true;
  if (t.HasMemo) {
    if (MemoRoutines.RecreateMemoFile == nullptr) {
      SetError(220, NotLinkedIn("Memo unit", "ZAP " + t.FileName));
      return false;
    }
    MemoRoutines.RecreateMemoFile();
    if (DBFError != 0) return false;
  }
  return Reindex() && ReportLostLock(lost_lock, t);
}

// The frame both commands share.
bool RunExclusive(const char* command, const char* prompt, LLActionType list_action, bool (*work)(WorkAreaType&)) {
  WorkAreaType& area = *CurrentWorkArea();
  ExclusiveForCommand exclusive;
  if (exclusive.Take() != 0) return false;
  bool result = false;
  if (SafetyConfirm(prompt + area.Dbf.FileName)) {
    if (area.Dbf.IsLinkedList) {
      CallListManager(area.Dbf, list_action, 0);
      if (DBFError == 0) PositionAfterPack(area);
      return DBFError == 0;
    }
    result = work(area);
  }
  KeepFirstError work_error;
  if (const int32_t rc = exclusive.Finish(); rc != 0)
    SetError(rc, "Cannot re-open database sharable. " + area.Dbf.FileName + " [" + command + "]");
  else
    RunRelation();
  return result;
}

}  // namespace

bool Pack() {
  EngineCall call("Pack");
  if (NotInUseError(call.tag())) return false;
  if (CurrentWorkArea()->Dbf.RecordCount == 0) return false;
  return RunExclusive(call.tag(), "PACK ", doPackLL, &PackWork);
}

bool Zap() {
  EngineCall call("Zap");
  if (NotInUseError(call.tag())) return false;
  return RunExclusive(call.tag(), "ZAP ", doZapLL, &ZapWork);
}

void CopyStruTo(const std::string& name) {
  EngineCall call("CopyStruTo");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  if (area.Dbf.IsLinkedList && area.Dbf.FieldCount == 0) {
    SetError(1100, "Virtual file has no structure to copy. [CopyStruTo(" + name + ")]");
    return;
  }
  const std::string target = AddExt(FExpand(Trim(name)), "DBF");
  if (os::FileExists(target) && !SafetyConfirm("Overwrite " + target)) return;
  dbfRecord work;
  CreateDbf(work, target, area.Dbf.FieldCount, area.Dbf.Fields.data());
}

}  // namespace kx
