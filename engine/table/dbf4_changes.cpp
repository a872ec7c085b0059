// Record changes: replace, append, delete and recall, the header flush and
// commit, rewriting every record, and the date of last update. A shared
// table is written only under the lock each change needs; these routines
// never lock by themselves.
#include <cstring>

#include "engine/table/dbf4_internal.h"
#include "engine/table/dbf4_locks.h"

namespace kx {

using detail::Call;
using detail::IndexSection;

namespace {

bool index_update_on = true;

bool CurrentRecordLocked(const WorkAreaType& area) {
  for (const LockListRec* e = area.LockList; e != nullptr; e = e->Next)
    if (e->RecNo == area.Dbf.CurrentRecord) return true;
  return false;
}

bool MayReplace(const WorkAreaType& a) { return a.Exclusive || a.LockState == FileLocked || CurrentRecordLocked(a); }
bool MayAppend(const WorkAreaType& a) {
  return a.Exclusive || !MultiUser || a.LockState == FileLocked || a.LockState == AppendLocked;
}
bool MayFlag(const WorkAreaType& a) {
  return a.Exclusive || a.LockState == FileLocked || (a.LockState != AppendLocked && CurrentRecordLocked(a));
}

void HaltOnIoError() {
  if (DBFError != 0 && AutoHalt) OnErrorHalt();
}

void SetDeletionFlag(const char* routine, bool deleted) {
  EngineCall call(routine);
  if (NotInUseError(routine)) return;
  WorkAreaType& area = *CurrentWorkArea();
  dbfRecord& t = area.Dbf;
  if (!MayFlag(area)) {
    SetError(1200, deleted ? t.FileName + " " + "Record not locked " + "[DeleteRec]"
                           : std::string("Record not locked [RecallRec]"));
    return;
  }
  if (!deleted) RefreshRecCount(area);
  if (t.CurrentRecord <= 0 || t.CurrentRecord > t.RecordCount) {
    SetError(1103, t.FileName + " at EOF [" + routine + "]");
    return;
  }
  if (t.IsLinkedList) {
    CallListManager(t, deleted ? doDeleteLL : doRecallLL, t.CurrentRecord);
    if (!call.failed() && area.UserBuffer != nullptr) area.UserBuffer[0] = static_cast<uint8_t>(t.RecordBuffer[0]);
    return;
  }
  if (area.UserBuffer != nullptr) area.UserBuffer[0] = deleted ? 1 : 0;
  t.RecordBuffer[0] = deleted ? '*' : ' ';
  PutDbfField(t, t.CurrentRecord, 0);
  if (DBFError == 0) RefreshPeekCache(area);
}

}  // namespace

void Replace() {
  EngineCall call("Replace");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  dbfRecord& t = area.Dbf;
  if (t.CurrentRecord <= 0 || t.CurrentRecord > t.RecordCount) {
    SetError(212,
             "Database \"" + t.FileName + "\"" + (t.CurrentRecord <= 0 ? " is empty." : " is at EOF.") + " [REPLACE]");
    return;
  }
  const bool indexed = index_update_on && detail::IndexIsActive();
  if (!MayReplace(area)) {
    SetError(1200, "Record #" + IntToStr(t.CurrentRecord) + " in " + t.FileName + " [REPLACE]");
    return;
  }
  const bool keyed = indexed && !t.IsLinkedList;
  IndexSection section(IndexSection::kWrite, keyed);
  // Without the index's lock the keys could not follow: nothing is written.
  if (section.failed()) return;
  if (keyed) {
    if (area.BeforeImage.size() < area.UserBufferSize) {
      SetError(254, t.FileName + " " + "Swap-buffer NIL." + " [REPLACE]");
      return;
    }
    // The keys of the stored record are taken before it changes.
    std::copy(area.UserBuffer, area.UserBuffer + area.UserBufferSize, area.BeforeImage.begin());
    GetDbfRecord(t, t.CurrentRecord);
    if (call.failed()) return;
    ExportData(area);
    Call(IndexRoutines.StoreKeys);
    std::copy(area.BeforeImage.begin(), area.BeforeImage.begin() + area.UserBufferSize, area.UserBuffer);
    // Without the stored keys the tags could not follow: nothing is written.
    if (call.failed()) return;
  }
  ImportData(area, true);
  PutDbfRecord(t, t.CurrentRecord);
  if (!call.failed()) RefreshPeekCache(area);
  ExportData(area);
  // Keys follow only a record that was written.
  if (keyed && !call.failed()) Call(IndexRoutines.UpdateKeys);
  section.Leave();
  HaltOnIoError();
  RunRelation();
}

void ReplaceRec() { Replace(); }

void ReplaceNoUpdate() {
  SaveAndRestore<bool> no_update(&index_update_on, false);
  Replace();
}

namespace {

void AppendRecord(bool keep_untouched) {
  EngineCall call("Append");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  dbfRecord& t = area.Dbf;
  if (!MayAppend(area)) {
    SetError(5, "File must be locked to append: " + t.FileName + " [APPEND]");
    return;
  }
  // Under an append or file lock the count was asked when the lock was
  // taken and only this area has appended since.
  if (area.LockState != AppendLocked && area.LockState != FileLocked) RefreshRecCount(area);
  const bool indexed = detail::IndexIsActive();
  IndexSection section(IndexSection::kWrite, indexed);
  // Nothing is written: the native record stays as the caller left it.
  if (section.failed()) return;
  if (detail::StoresRecordAsItStands(t)) {
    detail::ImportDataAsStored(area, keep_untouched);
    AppendDbf(t);
  } else {
    ImportData(area, keep_untouched);
    AppendDbf(t);
    ExportData(area);
  }
  if (indexed && !call.failed()) Call(IndexRoutines.AppendNewKey);
  section.Leave();
  t.BeginningOfFile = t.EndOfFile = false;
  HaltOnIoError();
  RunRelation();
}

}  // namespace

void Append() { AppendRecord(false); }
void AppendRec() { Append(); }

namespace detail {
void AppendKeepingText() { AppendRecord(true); }
}  // namespace detail

void DeleteRec() { SetDeletionFlag("DeleteRec", true); }
void RecallRec() { SetDeletionFlag("RecallRec", false); }

void FlushDbf() {
  EngineCall call("FlushDbf");
  if (NotInUseError(call.tag())) return;
  HeaderWriteBracket header(*CurrentWorkArea());
  FlushAfterAppend(CurrentWorkArea()->Dbf);
}

// The header and end-of-file byte are written and the file forced to disk;
// the descriptor is kept, so the share mode in force (an exclusive reopen
// included) stays as it is and no other program can slip in between.
void CommitDbf() {
  EngineCall call("CommitDbf");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  dbfRecord& t = area.Dbf;
  if ((t.Status == Updated || t.Status == Appended) && !FlushEnabled) {
    if (!MayAppend(area)) {
      call.fail(5, "File must be locked " + t.FileName);
      return;
    }
    FlushAfterAppend(t);
    if (call.failed()) return;
  }
  Unlock();
  if (call.failed()) return;
  // The file is kept open rather than reopened, so the only failure left
  // is the flush: say so, not that an open failed.
  if (int rc = t.File.Sync(); rc != 0) call.fail(rc, "Unable to flush file " + t.FileName);
}

void ReplaceAllRecords() {
  EngineCall call("ReplaceAllRecords");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  if (area.Dbf.IsLinkedList && area.Dbf.FieldCount == 0) {
    SetError(1100, " [ReplaceAllRecords()]");
    return;
  }
  if (area.Dbf.HasMemo && MemoRoutines.CopyMemoInPlace == nullptr) {
    SetError(220, NotLinkedIn("Memo unit", "ReplaceAllRecords()"));
    return;
  }
  ExclusiveForCommand exclusive;
  if (exclusive.Take() != 0) {
    SetError(225, " " + area.Dbf.FileName + " [ReplaceAllRecords]");
    return;
  }
  const int32_t position = area.Dbf.CurrentRecord;
  GoTop();
  while (!call.failed() && !dEOF()) {
    if (area.Dbf.HasMemo) {
      for (int n = 1; n <= area.Dbf.FieldCount; ++n) {
        if (area.Dbf.Fields[static_cast<size_t>(n - 1)].FieldType != 'M') continue;
        uint8_t* at = FieldAddress(n);
        int32_t block;
        std::memcpy(&block, at, sizeof block);
        block = MemoRoutines.CopyMemoInPlace(Selected, block);
        std::memcpy(at, &block, sizeof block);
      }
    }
    Replace();
    if (call.failed()) break;
    Skip(1);
  }
  {
    KeepFirstError walk_error;
    if (int32_t rc = exclusive.Finish(); rc != 0)
      SetError(rc, "Cannot re-open database sharable. " + area.Dbf.FileName + " [ReplaceAllRecords]");
  }
  if (call.failed()) return;
  if (position >= 1 && position <= RecCount()) Go(position);
}

std::string LUpdate() {
  if (NotInUseError("LUpdate")) return {};
  const dbfRecord& t = CurrentWorkArea()->Dbf;
  const std::string& text = t.LastUpdate;  // MM/DD/YY
  std::string month = PCopy(text, 1, 2), day = PCopy(text, 4, 2), year = PCopy(text, 7, 2);
  if (CenturyOn)
    year = IntToStr(1900 + (IsDbase2File(t) ? t.HeaderProlog[kDbase2UpdateYearAt] : t.HeaderProlog[kDbfUpdateYearAt]));
  return DateLayout(year, month, day);
}

void Set_Flush_On() { FlushEnabled = true; }
void Set_Flush_Off() { FlushEnabled = false; }

}  // namespace kx
