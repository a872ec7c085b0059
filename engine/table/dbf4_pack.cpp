// Pack and zap: removing deleted records in place, and emptying a table.
// Both need the table to themselves: a shared table is reopened exclusively
// for the work and shared again on every way out.
//
// Pack moves records down in runs. After each run the moved copies are
// forced to disk before the slots they came from are flagged deleted, so
// whenever the work stops (an I/O error, a halt, a crash) every active
// record is in the table, at most one run of them twice.
#include <vector>

#include "engine/table/dbf4_internal.h"
#include "engine/table/dbf4_locks.h"

namespace kx {

namespace {

constexpr int32_t kRunLength = 1024;

// Reopens a shared table exclusively for the command and shared again when
// it ends, whatever way it ends.
class ExclusiveBracket {
 public:
  explicit ExclusiveBracket(WorkAreaType& area) : area_(area) {
    if (!area.Exclusive) {
      ok_ = ReOpenDbf(true) == 0;
      reopened_ = ok_;
    }
  }
  ~ExclusiveBracket() {
    if (reopened_) {
      SaveAndRestore<bool> no_halt(&AutoHalt, false);
      IgnoreError(static_cast<uint16_t>(ReOpenDbf(false)));
    }
  }
  bool ok() const { return ok_; }
  // Reports a failed shared reopen; true when the table is shared again.
  bool Finish(const char* command) {
    if (!reopened_) return true;
    reopened_ = false;
    if (int32_t rc = ReOpenDbf(false); rc != 0) {
      SetError(rc, "Cannot re-open database sharable. " + area_.Dbf.FileName + " [" + command + "]");
      return false;
    }
    return true;
  }
  ExclusiveBracket(const ExclusiveBracket&) = delete;
  ExclusiveBracket& operator=(const ExclusiveBracket&) = delete;

 private:
  WorkAreaType& area_;
  bool ok_ = true;
  bool reopened_ = false;
};

uint64_t SlotOffset(const dbfRecord& t, int32_t n) {
  return uint64_t{t.HeaderLength} + static_cast<uint64_t>(n - 1) * t.RecordLength;
}

// Flags slots first..last deleted, where they are not already.
int FlagVacated(dbfRecord& t, int32_t first, int32_t last, std::vector<char>& record) {
  static const char kDeleted = '*';
  for (int32_t n = first; n <= last; ++n) {
    if (int rc = t.File.ReadAt(SlotOffset(t, n), record.data(), 1); rc != 0) return rc;
    if (record[0] == kDeleted) continue;
    if (int rc = t.File.WriteAt(SlotOffset(t, n), &kDeleted, 1); rc != 0) return rc;
  }
  return 0;
}

// Compacts the active records to the front; returns 0 or the DOS number,
// with the count of active records in *kept. Records move as stored bytes:
// no code-page round trip touches their text.
int Compact(dbfRecord& t, int32_t* kept) {
  std::vector<char> record(t.RecordLength);
  int32_t gap = 0;
  int32_t run_start = 1;
  *kept = 0;
  for (int32_t i = 1; i <= t.RecordCount; ++i) {
    if (int rc = t.File.ReadAt(SlotOffset(t, i), record.data(), record.size()); rc != 0) return rc;
    AdvanceRotor();
    if (record[0] != '*') {
      ++*kept;
      if (gap > 0) {
        if (int rc = t.File.WriteAt(SlotOffset(t, gap), record.data(), record.size()); rc != 0) return rc;
        AdvanceRotor();
        ++gap;
      }
    } else if (gap == 0) {
      gap = i;
    }
    const bool run_ends = i - run_start + 1 >= kRunLength || i == t.RecordCount;
    if (run_ends && gap > 0) {
      if (int rc = t.File.Sync(); rc != 0) return rc;
      if (int rc = FlagVacated(t, std::max(gap, run_start), i, record); rc != 0) return rc;
      run_start = i + 1;
    } else if (run_ends) {
      run_start = i + 1;
    }
  }
  return 0;
}

// Cuts the file after `count` records and writes the end-of-file byte.
int CutAfter(dbfRecord& t, int32_t count) {
  static const char kEndOfFile = 0x1A;
  const uint64_t end = SlotOffset(t, count + 1);
  if (int rc = t.File.Truncate(end); rc != 0) return rc;
  return t.File.WriteAt(end, &kEndOfFile, 1);
}

bool Reindex() {
  if (detail::IndexIsActive() && IndexRoutines.Reindex != nullptr) {
    SaveAndRestore<bool> override_exclusive(&ExclusiveOverride, true);
    IndexRoutines.Reindex();
  }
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
  int32_t kept = 0;
  if (int rc = Compact(t, &kept); rc != 0) {
    DBFError = static_cast<uint16_t>(rc);
    if (AutoHalt) OnErrorHalt();
    return false;
  }
  t.Status = Appended;
  if (int rc = CutAfter(t, kept); rc != 0) {
    SetError(rc, "Error packing " + t.FileName);
    return false;
  }
  if (kept != t.RecordCount) FreePeekCacheOf(area.AliasName);
  t.RecordCount = kept;
  FlushAfterAppend(t);
  if (DBFError != 0) return false;
  PositionAfterPack(area);
  if (DBFError != 0) return false;
  if (t.HasMemo && MemoRoutines.PackMemo != nullptr) {
    MemoRoutines.PackMemo();
    if (DBFError != 0) return false;
  }
  return Reindex();
}

bool ZapWork(WorkAreaType& area) {
  dbfRecord& t = area.Dbf;
  if (int rc = CutAfter(t, 0); rc != 0) {
    SetError(rc, "Error zapping " + t.FileName);
    return false;
  }
  t.Status = Appended;
  t.RecordCount = 0;
  FreePeekCacheOf(area.AliasName);
  FlushAfterAppend(t);
  if (DBFError != 0) return false;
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
  return Reindex();
}

// The frame both commands share.
bool RunExclusive(const char* command, const char* prompt, LLActionType list_action,
                  bool (*work)(WorkAreaType&)) {
  WorkAreaType& area = *CurrentWorkArea();
  ExclusiveBracket bracket(area);
  if (!bracket.ok()) return false;
  bool result = false;
  if (SafetyConfirm(prompt + area.Dbf.FileName)) {
    if (area.Dbf.IsLinkedList) {
      area.Dbf.LLAction = list_action;
      if (LLRoutines != nullptr) LLRoutines(area.Dbf);
      return DBFError == 0;
    }
    result = work(area);
  }
  const uint16_t error = DBFError;
  if (bracket.Finish(command)) RunRelation();
  if (DBFError == 0) DBFError = error;
  return result;
}

}  // namespace

bool Pack() {
  DBFError = 0;
  if (NotInUseError("Pack")) return false;
  if (CurrentWorkArea()->Dbf.RecordCount == 0) return false;
  return RunExclusive("Pack", "PACK ", doPackLL, &PackWork);
}

bool Zap() {
  DBFError = 0;
  if (NotInUseError("Zap")) return false;
  return RunExclusive("Zap", "ZAP ", doZapLL, &ZapWork);
}

void CopyStruTo(const std::string& name) {
  DBFError = 0;
  if (NotInUseError("CopyStruTo")) return;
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
