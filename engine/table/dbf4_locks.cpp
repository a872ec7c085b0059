// Locking with retries, and the bookkeeping of what each area holds.
#include "engine/table/dbf4_locks.h"

#include "platform/os/clock.h"
#include "platform/os/system.h"

namespace kx {

uint32_t LockOffset = 0x40000000u;
uint32_t FLockSize = 0x3FFFFFFFu;
uint16_t MaxRecordLocks = 0;

namespace {

uint8_t retry_count = 0;
uint8_t retry_seconds = 0;
NetErrorFunc net_error_handler = nullptr;

bool Unlocked(const WorkAreaType& area) { return !MultiUser || area.Exclusive; }

uint64_t RecordRegion(const dbfRecord& t, int32_t n) {
  return uint64_t{LockOffset} + t.HeaderLength + static_cast<uint64_t>(n - 1) * t.RecordLength;
}

// The platform's lock of a region beyond 32 bits, with the same result
// codes as LockUnlock.
uint16_t LockRegion(bool unlock, os::File& file, uint64_t offset, uint64_t length) {
  if (!MultiUser) return 0;
  int rc = unlock ? file.UnlockRange(offset, length) : file.TryLockRange(offset, length);
  if (rc != 0) LockUnlockReason = static_cast<uint16_t>(rc);
  return static_cast<uint16_t>(rc);
}

// Tries, waits and tries again as the retry settings say; the network-error
// handler may start the attempts over.
bool LockWithRetries(os::File& file, uint64_t offset, uint64_t length) {
  uint32_t attempt = 0;
  do {
    AdvanceRotor();
    if (LockRegion(false, file, offset, length) == 0) return true;
    if (attempt < retry_count) os::WaitMillis(uint32_t{retry_seconds} * 1000);
    ++attempt;
    if (attempt > retry_count && net_error_handler != nullptr && net_error_handler()) attempt = 0;
  } while (attempt <= retry_count);
  return false;
}

LockListRec* Find(WorkAreaType& area, int32_t n) {
  for (LockListRec* e = area.LockList; e != nullptr; e = e->Next)
    if (e->RecNo == n) return e;
  return nullptr;
}

// Releases one entry: the region unlocked (its result in DBFError), the
// entry removed whatever the result.
bool Release(WorkAreaType& area, LockListRec* entry) {
  bool ok = true;
  if (!Unlocked(area)) {
    uint16_t rc = LockRegion(true, area.Dbf.File, RecordRegion(area.Dbf, entry->RecNo), area.Dbf.RecordLength);
    if (rc != 0) {
      RecordCode(rc);
      ok = false;
    }
  }
  for (LockListRec** link = &area.LockList; *link != nullptr; link = &(*link)->Next) {
    if (*link == entry) {
      *link = entry->Next;
      break;
    }
  }
  delete entry;
  if (area.LockCount > 0) --area.LockCount;
  if (area.LockCount == 0) area.LockState = NotLocked;
  return ok;
}

LockListRec* Earliest(WorkAreaType& area) {
  LockListRec* e = area.LockList;
  while (e != nullptr && e->Next != nullptr) e = e->Next;
  return e;
}

// An append or file lock over its region; `state` is the one it gives.
bool LockWhole(const char* routine, LockType state, uint64_t offset, uint64_t length) {
  if (NotInUseError(routine)) return false;
  WorkAreaType& area = *CurrentWorkArea();
  if (area.Dbf.IsLinkedList) {
    SetError(1100, std::string(" [") + routine + "]");
    return false;
  }
  if (area.LockState == state) return true;
  if (area.LockState != NotLocked) return false;
  if (!Unlocked(area) && !LockWithRetries(area.Dbf.File, offset, length)) return false;
  area.LockState = state;
  // From here on only this area appends: the count asked now stays true
  // until the unlock, and appends need not ask again.
  RefreshRecCount(area);
  area.Dbf.EndMarkAt = 0;
  ReserveUnderLock(area);
  return true;
}

void NotLockedError(int32_t n) { RecordError(220, "Record not locked. [UnlockRec(" + IntToStr(n) + ")]"); }

}  // namespace

WorkAreaType::~WorkAreaType() {
  while (LockList != nullptr) {
    LockListRec* next = LockList->Next;
    delete LockList;
    LockList = next;
  }
}

uint16_t LockUnlock(bool unlock, os::File& file, uint32_t offset, uint32_t length) {
  return LockRegion(unlock, file, offset, length);
}

bool RLock() {
  if (NotInUseError("RLock")) return false;
  WorkAreaType& area = *CurrentWorkArea();
  dbfRecord& t = area.Dbf;
  if (t.IsLinkedList) {
    SetError(1100, " [RLock]");
    return false;
  }
  if (MaxRecordLocks != 0 && area.LockCount >= MaxRecordLocks) {
    SetError(212, "Kestrix record lock limit exceeded [RLock]");
    return false;
  }
  if (area.LockState == RecordLocked && Find(area, t.CurrentRecord) != nullptr) return true;
  if (area.LockState == FileLocked || area.LockState == AppendLocked) return false;
  // Without a current record the region would start before the first
  // record and cover the append lock and the index semaphore byte.
  if (t.CurrentRecord < 1) return false;
  if (!Unlocked(area) && !LockWithRetries(t.File, RecordRegion(t, t.CurrentRecord), t.RecordLength)) return false;
  area.LockList = new LockListRec{t.CurrentRecord, area.LockList};
  area.LockState = RecordLocked;
  ++area.LockCount;
  return true;
}

bool FLock() { return LockWhole("FLock", FileLocked, uint64_t{LockOffset} + 1, FLockSize); }
bool ALock() { return LockWhole("ALock", AppendLocked, uint64_t{LockOffset} + 1, 1); }

bool UnlockRec(int32_t n) {
  EngineCall call("UnlockRec");
  if (NotInUseError(call.tag())) return true;
  WorkAreaType& area = *CurrentWorkArea();
  if (n >= 1) {
    LockListRec* entry = Find(area, n);
    if (entry == nullptr) {
      NotLockedError(n);
      return false;
    }
    return Release(area, entry);
  }
  if (n == -1 || n == -2) {
    LockListRec* entry = n == -2 ? area.LockList : Earliest(area);
    if (entry == nullptr) {
      NotLockedError(n);
      return false;
    }
    return Release(area, entry);
  }
  if (n == -3) {
    bool ok = true;
    uint16_t failure = 0;
    while (area.LockList != nullptr) {
      if (!Release(area, area.LockList)) {
        ok = false;
        failure = DBFError;
      }
    }
    if (!ok) RecordCode(failure);
    return ok;
  }
  RecordError(220, "[UnlockRec(" + IntToStr(n) + ")]");
  return false;
}

void Unlock() {
  EngineCall call("Unlock");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  if (area.Dbf.IsLinkedList || area.LockState == NotLocked) return;
  if (area.LockState == RecordLocked) {
    UnlockRec(-3);
  } else if (!Unlocked(area)) {
    // While the lock is still held no other program appends, so the count
    // and the end-of-file byte written now are the file's; programs that
    // read only the header see this program's appends from here on.
    UpdateHeader(area.Dbf, true);
    KeepFirstError keep;
    // The room goes first: once the lock is down another program appends
    // at the file's end, which must then be the records' end.
    if (int rc = area.Dbf.File.EndReservedAppends(); rc != 0) RecordCode(static_cast<uint16_t>(rc));
    keep.Collect();
    const uint64_t length = area.LockState == FileLocked ? FLockSize : 1;
    if (uint16_t rc = LockRegion(true, area.Dbf.File, uint64_t{LockOffset} + 1, length); rc != 0) RecordCode(rc);
  }
  area.LockState = NotLocked;
}

void ReserveUnderLock(WorkAreaType& area) {
  if (Unlocked(area) || (area.LockState != FileLocked && area.LockState != AppendLocked)) return;
  IgnoreError(static_cast<uint16_t>(area.Dbf.File.BeginReservedAppends()));
}

uint16_t RetakeLocks(WorkAreaType& area) {
  // A table reopened exclusively for a while holds the locks it took shared.
  if (!MultiUser || (area.Exclusive && !area.ReopenedExclusive)) return 0;
  // A lock that cannot be taken again is forgotten: the area must never
  // believe it holds a lock that no longer guards its writes.
  os::File& file = area.Dbf.File;
  uint16_t lost = 0;
  if (area.LockState == FileLocked || area.LockState == AppendLocked) {
    const uint64_t length = area.LockState == FileLocked ? FLockSize : 1;
    if (uint16_t rc = LockRegion(false, file, uint64_t{LockOffset} + 1, length); rc != 0) {
      lost = rc;
      area.LockState = NotLocked;
      // Others may append now: this open must see the file's own size.
      if (!area.Exclusive) IgnoreError(static_cast<uint16_t>(file.EndReservedAppends()));
    }
  }
  for (LockListRec** link = &area.LockList; *link != nullptr;) {
    LockListRec* entry = *link;
    const uint16_t rc = LockRegion(false, file, RecordRegion(area.Dbf, entry->RecNo), area.Dbf.RecordLength);
    if (rc == 0) {
      link = &entry->Next;
      continue;
    }
    if (lost == 0) lost = rc;
    *link = entry->Next;
    delete entry;
    if (area.LockCount > 0) --area.LockCount;
    if (area.LockCount == 0) area.LockState = NotLocked;
  }
  // Others may have appended while the locks were down.
  RefreshRecCount(area);
  ReserveUnderLock(area);
  return lost;
}

bool IsLocked(int32_t n) {
  if (NotInUseError("IsLocked")) return false;
  WorkAreaType& area = *CurrentWorkArea();
  if (area.Dbf.IsLinkedList) {
    SetError(1100, "[IsLocked]");
    return false;
  }
  if (area.LockState == FileLocked) return true;
  return Find(area, n) != nullptr;
}

LockType LockStatus() {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr) return NotLocked;
  if (area->LockState == RecordLocked && Find(*area, area->Dbf.CurrentRecord) == nullptr) return OtherRecordsAreLocked;
  return area->LockState;
}

uint16_t LockCount() {
  WorkAreaType* area = CurrentWorkArea();
  return area == nullptr ? 0 : area->LockCount;
}

int32_t LockList(int32_t n) {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr) return 0;
  if (n == -2) return area->LockList != nullptr ? area->LockList->RecNo : 0;
  if (n == -1) {
    LockListRec* e = Earliest(*area);
    return e != nullptr ? e->RecNo : 0;
  }
  if (n < 1 || n > area->LockCount) return 0;
  // The list is newest first: the n-th in locking order is count - n from the head.
  LockListRec* e = area->LockList;
  for (int32_t i = 0; i < area->LockCount - n && e != nullptr; ++i) e = e->Next;
  return e != nullptr ? e->RecNo : 0;
}

bool SLockDbfFile() {
  if (!MultiUser) return true;
  if (NotInUseError("SLockDbfFile")) return false;
  return LockWithRetries(CurrentWorkArea()->Dbf.File, LockOffset, 1);
}

void SUnLockDbfFile() {
  EngineCall call("SUnLockDbfFile");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  uint16_t rc = LockRegion(true, area.Dbf.File, LockOffset, 1);
  if (rc != 0)
    SetError(rc, "Error attempting to UNLOCK file " + area.Dbf.FileName + " in Workarea " + IntToStr(Selected));
}

void Set_Retry_To(uint8_t count, uint8_t seconds) {
  retry_count = count;
  retry_seconds = seconds;
}

void Set_NetError_To(NetErrorFunc handler) { net_error_handler = handler; }
void Set_DosRetry_To(int32_t, int32_t) {}

// Linux has no drive letters: only the current directory's file system
// (drive 0) can be asked about.
bool DriveIsRemote(uint8_t drive) {
  int remote = drive == 0 ? os::IsRemoteFileSystem(os::CurrentDirectory()) : -1;
  if (remote < 0) {
    SetError(3, "Error determining location of device: [DriveIsRemote(" + IntToStr(drive) + ")]");
    return false;
  }
  return remote == 1;
}

namespace {
constexpr int kHeaderLockTries = 100;
constexpr uint32_t kHeaderLockSliceMillis = 20;
}  // namespace

HeaderWriteBracket::HeaderWriteBracket(WorkAreaType& area) : area_(area) {
  dbfRecord& t = area.Dbf;
  t.MayWriteEndMark = true;
  if (Unlocked(area) || t.IsLinkedList || !t.File.IsOpen()) return;
  if (area.LockState == FileLocked || area.LockState == AppendLocked) return;
  if (t.Status != Updated && t.Status != Appended) return;
  for (int attempt = 0; attempt < kHeaderLockTries; ++attempt) {
    if (t.File.TryLockRange(uint64_t{LockOffset} + 1, 1) == 0) {
      locked_ = true;
      return;
    }
    os::WaitMillis(kHeaderLockSliceMillis);
  }
  t.MayWriteEndMark = false;
}

HeaderWriteBracket::~HeaderWriteBracket() {
  if (locked_) IgnoreError(static_cast<uint16_t>(area_.Dbf.File.UnlockRange(uint64_t{LockOffset} + 1, 1)));
  area_.Dbf.MayWriteEndMark = true;
}

}  // namespace kx
