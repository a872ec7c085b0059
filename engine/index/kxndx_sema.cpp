// The index semaphore file: login and logout of programs, the reader count
// and the writer's lock, and the update counter that tells the others
// their anchors are stale.
#include "engine/index/kxndx_sema.h"

#include "engine/common/kxcommon.h"
#include "engine/common/pascal.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "platform/os/clock.h"

namespace kx {

std::string SemaphoreDir;
uint16_t SemaphoreTimeOut = 1820;

namespace {

constexpr uint8_t kLastSemaphoreArea = 34;
constexpr int kLockAttempts = 1001;
// Between lock attempts and polls: short enough to feel immediate, long
// enough that 1001 attempts span the ten seconds the messages speak of and
// a waiting writer leaves the lock to the readers it waits for.
constexpr uint32_t kPauseMillis = 10;
constexpr uint64_t kLockOffset = 1;
constexpr uint64_t kLockLength = 4;
constexpr uint8_t kMaxReaders = 127;

constexpr uint16_t kShared = os::kModeReadWrite | os::kShareDenyNone;
constexpr uint16_t kNotShared = os::kModeReadWrite | os::kShareDenyAll;

// Records the error and, unless a halt has already ended the program,
// raises it, so the operation never goes on after it.
void Fatal(int32_t code, const std::string& detail) {
  SetError(code, detail);
  if (!AutoHalt) throw EKestrixError(KxLastErrorMessage());
}

// The record as this area holds the semaphore lock: no other program can
// hold a lock over it then, so there is none to test for.
int ReadHeldRecord(const IndexSemaphore& s, SemaphoreFileRecord* rec) {
  uint8_t bytes[4];
  const int rc = s.File.ReadAtMapped(0, bytes, 4);
  if (rc != 0) return rc;
  rec->Users = bytes[0];
  rec->Activity = bytes[1];
  rec->Updates = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
  return 0;
}

// Another program's lock over the record stands for the read failure a
// mandatory lock would give.
int ReadRecord(const IndexSemaphore& s, SemaphoreFileRecord* rec) {
  const int rc = s.File.TestRange(0, 4);
  return rc != 0 ? rc : ReadHeldRecord(s, rec);
}

int WriteRecord(IndexSemaphore& s, const SemaphoreFileRecord& rec) {
  const uint8_t bytes[4] = {rec.Users, rec.Activity, static_cast<uint8_t>(rec.Updates & 0xFF),
                            static_cast<uint8_t>(rec.Updates >> 8)};
  int rc = s.File.WriteAtMapped(0, bytes, 4);
  if (rc == 0) s.Last = rec;
  return rc;
}

void ReportLockFailure(const std::string& file_name, ActionType action, uint16_t rc) {
  Fatal(1202, "10 second timeout: Cannot lock index semaphore file: " + file_name + " " + ActionName(action) +
                  "\r\nPossible cause: Network lock limit exceeded\r\n" + " Lock result code: " + IntToStr(rc));
}

uint16_t TryTakeLock(IndexSemaphore& s) {
  uint16_t rc = 0;
  for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
    rc = LockUnlock(false, s.File, kLockOffset, kLockLength);
    if (rc == 0) return 0;
    if (attempt < kLockAttempts) os::WaitMillis(kPauseMillis);
  }
  return rc;
}

void ReportLockFailure(IndexSemaphore& s, ActionType action, uint16_t rc) {
  s.LockHeld = false;
  ReportLockFailure(s.FileName, action, rc);
}

// Releases the lock, reporting a failure.
bool ReleaseLock(IndexSemaphore& s, ActionType action) {
  uint16_t rc = LockUnlock(true, s.File, kLockOffset, kLockLength);
  if (rc == 0) return true;
  s.LockHeld = false;
  Fatal(rc, "Cannot unlock index semaphore file: " + s.FileName + " " + ActionName(action) +
                " Reason code: " + IntToStr(LockUnlockReason));
  return false;
}

// Releases the lock on the way to reporting another failure.
void DropLock(IndexSemaphore& s) { IgnoreError(LockUnlock(true, s.File, kLockOffset, kLockLength)); }

void ReadTimeout(const IndexSemaphore& s) {
  Fatal(1202, IntToStr(SemaphoreTimeOut / 18) + " second timeout, cannot read: " + s.FileName + "\r\n" +
                  "Possible cause: Other user's program has terminated abnormally." + "\r\n" +
                  "Cure: Log all users of this application off the network," + "\r\n" + "then delete " + s.FileName);
}

// The table's semaphore byte, which serialises logins and logouts.
bool TakeTableLock(const std::string& file_name, ActionType action) {
  for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
    if (SLockDbfFile()) return true;
    if (DBFError != 0) return false;  // no table: already reported
    if (attempt < kLockAttempts) os::WaitMillis(kPauseMillis);
  }
  Fatal(1202, "Cannot lock database for: " + file_name + " Action=" + ActionName(action) + " [Database Semaphore]");
  return false;
}

void ReleaseTableLock() {
  SUnLockDbfFile();
  DropError();
}

// Back to "no semaphore"; the bracket counts belong to the callers.
void ForgetSemaphore(IndexSemaphore& s) {
  IgnoreError(static_cast<uint16_t>(s.File.Close()));
  const int16_t read_brackets = s.ReadBrackets, lock_brackets = s.LockBrackets;
  // Kept on, so no epoch of nodes kept before comes round again.
  const uint32_t foreign = s.ForeignChanges + 1;
  s = IndexSemaphore{};
  s.ReadBrackets = read_brackets;
  s.LockBrackets = lock_brackets;
  s.ForeignChanges = foreign;
}

// The counter as read under the lock: a move this area did not make means
// another program changed the index.
void NoteUpdates(IndexSemaphore& s, const SemaphoreFileRecord& rec) {
  if (rec.Updates == s.NodesUpdate) return;
  s.NodesUpdate = rec.Updates;
  ++s.ForeignChanges;
}

bool IsHeldByOthers(int rc) { return rc == 3 || rc == 5 || rc == 32 || rc == 150 || rc == 162 || rc == 163; }

void DoLogin(IndexSemaphore& s, WorkAreaType& area) {
  if (s.LoggedIn) return;  // a second login would count this program twice
  const std::string name = SemaphoreFilenameFor(area.Dbf.FileName);
  const std::string action = ActionName(Login);
  if (!TakeTableLock(name, Login)) return;

  auto fail = [&](int rc, const std::string& detail) {
    ForgetSemaphore(s);
    ReleaseTableLock();
    Fatal(rc, detail);
  };
  ForgetSemaphore(s);
  s.FileName = name;
  SemaphoreFileRecord rec;
  int rc = s.File.Create(name, kNotShared);
  if (rc == 0) {
    // Nobody else has it open: counts left by a program that ended
    // abnormally are discarded.
    rc = WriteRecord(s, rec);
    if (rc != 0) return fail(rc, "Cannot write to: " + name + " Action=" + action + " [Database Semaphore]");
    // Shared in place, so no erase can slip in between closing and opening.
    rc = s.File.ChangeMode(kShared);
    if (rc != 0) return fail(rc, "Cannot open: " + name + " Action=" + action + " [Database Semaphore]");
    if (uint16_t lock_rc = TryTakeLock(s); lock_rc != 0) {
      ForgetSemaphore(s);
      ReleaseTableLock();
      return ReportLockFailure(name, Login, lock_rc);
    }
  } else if (IsHeldByOthers(rc)) {
    rc = s.File.Open(name, kShared);
    if (rc != 0) return fail(rc, "Cannot open: " + name + " " + action);
    if (uint16_t lock_rc = TryTakeLock(s); lock_rc != 0) {
      ForgetSemaphore(s);
      ReleaseTableLock();
      return ReportLockFailure(name, Login, lock_rc);
    }
    rc = ReadHeldRecord(s, &rec);
    if (rc != 0) return fail(rc, "Cannot read: " + name + " " + action);
  } else {
    return fail(rc, "Cannot open/create: " + name + " " + action);
  }

  ++rec.Users;
  s.UsersAtLogin = rec.Users;
  rc = WriteRecord(s, rec);
  if (rc != 0) return fail(rc, "Cannot write to: " + name + " " + action);
  s.LoggedIn = true;
  s.LastSeenUpdate = rec.Updates;
  NoteUpdates(s, rec);
  ++s.ForeignChanges;
  if (!ReleaseLock(s, Login)) {
    ReleaseTableLock();
    return;
  }
  ReleaseTableLock();
}

// Always undoes a login, also while the table is open exclusively (a pack
// reopens it so) and after a write bracket an exception left open.
void DoLogout(IndexSemaphore& s, WorkAreaType* area) {
  if (!s.LoggedIn) return;
  const std::string name = s.FileName;
  const std::string action = ActionName(Logout);
  if (area != nullptr && !TakeTableLock(name, Logout)) return;
  auto finish = [&] {
    ForgetSemaphore(s);
    if (area != nullptr) ReleaseTableLock();
  };

  if (uint16_t lock_rc = TryTakeLock(s); lock_rc != 0) {
    finish();
    return ReportLockFailure(name, Logout, lock_rc);
  }
  SemaphoreFileRecord rec;
  int rc = ReadHeldRecord(s, &rec);
  if (rc != 0) {
    finish();
    return Fatal(rc, "Cannot read: " + name + " " + action);
  }
  if (s.LockHeld) {
    ++rec.Updates;
    rec.Activity = 0;
  } else if (s.CountedAsReader && rec.Activity > 0) {
    --rec.Activity;
  }
  if (rec.Users > 0) --rec.Users;
  rc = WriteRecord(s, rec);
  if (rc != 0) {
    finish();
    return Fatal(rc, "Cannot write to: " + name + " " + action);
  }
  DropLock(s);
  ForgetSemaphore(s);
  // The erase is refused while another program still holds the file.
  if (rec.Users == 0) IgnoreError(static_cast<uint16_t>(os::EraseFile(name)));
  if (area != nullptr) ReleaseTableLock();
}

void DoIncRead(IndexSemaphore& s) {
  ++s.ReadNesting;
  if (s.ReadNesting > 1 || s.LockHeld || s.CountedAsReader) return;
  if (uint16_t lock_rc = TryTakeLock(s); lock_rc != 0) {
    --s.ReadNesting;
    return ReportLockFailure(s, IncRead, lock_rc);
  }
  SemaphoreFileRecord rec;
  int rc = ReadHeldRecord(s, &rec);
  if (rc != 0) {
    DropLock(s);
    --s.ReadNesting;
    return Fatal(rc, "Cannot read: " + s.FileName + " " + ActionName(IncRead));
  }
  NoteUpdates(s, rec);
  // At the cap this reading is not counted, so DecRead must not uncount it.
  const bool counted = rec.Activity != kMaxReaders;
  if (counted) ++rec.Activity;
  rc = WriteRecord(s, rec);
  if (rc != 0) {
    DropLock(s);
    --s.ReadNesting;
    return Fatal(rc, "Cannot write to: " + s.FileName + " " + ActionName(IncRead));
  }
  s.CountedAsReader = counted;
  ReleaseLock(s, IncRead);
}

void DoDecRead(IndexSemaphore& s) {
  --s.ReadNesting;
  if (s.ReadNesting < 0) {
    s.ReadNesting = 0;
    return Fatal(254, "Unbalanced IncRead/DecRead for semaphore file: " + s.FileName + " " + ActionName(DecRead));
  }
  if (s.ReadNesting > 0 || s.LockHeld || !s.CountedAsReader) return;
  if (uint16_t lock_rc = TryTakeLock(s); lock_rc != 0) return ReportLockFailure(s, DecRead, lock_rc);
  SemaphoreFileRecord rec;
  int rc = ReadHeldRecord(s, &rec);
  if (rc != 0) {
    DropLock(s);
    return Fatal(rc, "Cannot read: " + s.FileName + " " + ActionName(DecRead));
  }
  if (rec.Activity > 0) --rec.Activity;
  rc = WriteRecord(s, rec);
  if (rc != 0) {
    DropLock(s);
    return Fatal(rc, "Cannot write to: " + s.FileName + " " + ActionName(DecRead));
  }
  s.CountedAsReader = false;
  ReleaseLock(s, DecRead);
}

uint64_t TimeOutMillis() { return static_cast<uint64_t>(SemaphoreTimeOut * 1000.0 / 18.20648193 + 0.5); }

void DoLockSemaphore(IndexSemaphore& s) {
  ++s.LockNesting;
  if (s.LockNesting > 1 || s.LockHeld) return;
  // This program's own reading is left out of the wait, else a write inside
  // a read bracket would wait for itself until the timeout.
  const uint8_t own_readers = s.CountedAsReader ? 1 : 0;
  const uint64_t limit = SemaphoreTimeOut == 0 ? 0 : TimeOutMillis();
  auto expired = [&](uint64_t since) { return limit != 0 && os::MonotonicMillis() - since > limit; };
  auto give_up = [&] {
    --s.LockNesting;
    ReadTimeout(s);
  };

  SemaphoreFileRecord rec;
  const uint64_t t0 = os::MonotonicMillis();
  // A lock free at once needs no wait for a writer: the usual case, without
  // the poll's test and read.
  bool held = LockUnlock(false, s.File, kLockOffset, kLockLength) == 0;
  for (;;) {
    if (!held) {
      // A writer holds the lock for its whole update; wait for it here.
      const uint64_t t1 = os::MonotonicMillis();
      while (ReadRecord(s, &rec) != 0) {
        if (expired(t1)) return give_up();
        os::WaitMillis(kPauseMillis);
      }
      if (uint16_t lock_rc = TryTakeLock(s); lock_rc != 0) {
        --s.LockNesting;
        return ReportLockFailure(s, LockSemaphore, lock_rc);
      }
    }
    held = false;
    int rc = ReadHeldRecord(s, &rec);
    if (rc != 0) {
      DropLock(s);
      --s.LockNesting;
      return Fatal(rc, "Cannot read: " + s.FileName + " " + ActionName(LockSemaphore));
    }
    NoteUpdates(s, rec);
    if (rec.Activity <= own_readers) break;
    if (!ReleaseLock(s, LockSemaphore)) {
      --s.LockNesting;
      return;
    }
    if (expired(t0)) return give_up();
    // Leave the lock to the readers long enough for them to finish.
    os::WaitMillis(kPauseMillis);
  }
  rec.Activity = 1;
  int rc = WriteRecord(s, rec);
  if (rc != 0) {
    DropLock(s);
    --s.LockNesting;
    return Fatal(rc, "Cannot write to: " + s.FileName + " " + ActionName(LockSemaphore));
  }
  s.LockHeld = true;
}

void DoUnlockSemaphore(IndexSemaphore& s) {
  --s.LockNesting;
  if (s.LockNesting < 0) {
    s.LockNesting = 0;
    if (s.LockHeld) DropLock(s);
    s.LockHeld = false;
    return Fatal(254, "Unbalanced Lock/Unlock for semaphore file: " + s.FileName + " " + ActionName(UnlockSemaphore));
  }
  if (s.LockNesting > 0 || !s.LockHeld) return;
  auto fail = [&](int rc, const std::string& what) {
    DropLock(s);
    s.LockHeld = false;
    Fatal(rc, what + s.FileName + " " + ActionName(UnlockSemaphore));
  };
  // Held since LockSemaphore wrote it, the record is as written then: no
  // other program can take the lock to change it.
  SemaphoreFileRecord rec = s.Last;
  const uint16_t before = rec.Updates;
  ++rec.Updates;
  rec.Activity = s.CountedAsReader ? 1 : 0;
  const int rc = WriteRecord(s, rec);
  if (rc != 0) return fail(rc, "Cannot write to: ");
  s.LockHeld = false;
  ReleaseLock(s, UnlockSemaphore);
  // Only this program's own update is taken as seen: anchors that were
  // stale before it stay marked stale.
  if (s.LastSeenUpdate == before) s.LastSeenUpdate = rec.Updates;
  if (s.NodesUpdate == before) s.NodesUpdate = rec.Updates;
}

}  // namespace

std::string ActionName(ActionType action) {
  switch (action) {
    case Login:
      return "LOGIN";
    case Logout:
      return "LOGOUT";
    case IncRead:
      return "INCREAD";
    case DecRead:
      return "DECREAD";
    case LockSemaphore:
      return "LOCKSEMAPHORE";
    case UnlockSemaphore:
      return "UNLOCKSEMAPHORE";
  }
  return {};
}

std::string SemaphoreFilenameFor(const std::string& table_name) {
  // ".@S@" is a fixed mark other programs look for, not a type that
  // follows the table's case.
  if (SemaphoreDir.empty()) return RemoveExt(table_name) + ".@S@";
  SplitPath parts = FSplit(table_name);
  return SemaphoreDir + "\\" + parts.Name + ".@S@";
}

std::string SemaphoreFilename() {
  const WorkAreaType* area = CurrentWorkArea();
  return area == nullptr ? std::string() : SemaphoreFilenameFor(area->Dbf.FileName);
}

uint8_t UserCount(const IndexSemaphore& sema) { return sema.LoggedIn ? sema.Last.Users : 0; }

namespace {

void Perform(IndexSemaphore& sema, ActionType action) {
  if (Selected > kLastSemaphoreArea)
    return Fatal(254, "Work area [" + IntToStr(Selected) + "] out of range. [HandleSemafore]");
  WorkAreaType* area = CurrentWorkArea();
  if (action == Logout) return DoLogout(sema, area);
  if (area == nullptr) {
    if (action == Login && NotInUseError("HandleSemafore") && !AutoHalt) throw EKestrixError(KxLastErrorMessage());
    return;
  }
  if (area->Exclusive) return;
  if (action != Login && !sema.LoggedIn) return;
  switch (action) {
    case Login:
      return DoLogin(sema, *area);
    case IncRead:
      return DoIncRead(sema);
    case DecRead:
      return DoDecRead(sema);
    case LockSemaphore:
      return DoLockSemaphore(sema);
    case UnlockSemaphore:
      return DoUnlockSemaphore(sema);
    case Logout:
      break;
  }
}

// Performs the action; true when it succeeded. The brackets close on the
// way out of failed operations, so the error being reported stays the one
// reported, and a successful action leaves the error state it found.
bool PerformKeepingErrors(IndexSemaphore& sema, ActionType action) {
  KeepFirstError keep;
  Perform(sema, action);
  return DBFError == 0;
}

}  // namespace

void HandleSemafore(IndexSemaphore& sema, ActionType action) { PerformKeepingErrors(sema, action); }

namespace {

// Counts one bracket; the action runs for the outermost pair only, and a
// failed opening leaves the bracket closed.
void Bracket(IndexSemaphore& sema, bool on, int16_t& count, ActionType open, ActionType close, const char* place) {
  if (on) {
    if (++count != 1) return;
    bool done = false;
    try {
      done = PerformKeepingErrors(sema, open);
    } catch (...) {
      --count;
      throw;
    }
    if (!done) --count;
    return;
  }
  if (count <= 0) return Fatal(254, std::string("Non-symmetrical Lock-Unlock [") + place + "]");
  if (--count == 0) PerformKeepingErrors(sema, close);
}

}  // namespace

void SemaphoreReadBracket(IndexSemaphore& sema, bool on) {
  Bracket(sema, on, sema.ReadBrackets, IncRead, DecRead, "SetReadSemaphoreProc");
}

void SemaphoreLockBracket(IndexSemaphore& sema, bool on) {
  Bracket(sema, on, sema.LockBrackets, LockSemaphore, UnlockSemaphore, "SetLockSemaphoreProc");
}

bool AnchorsStale(const IndexSemaphore& sema) { return sema.LoggedIn && sema.Last.Updates != sema.LastSeenUpdate; }

void MarkAnchorsCurrent(IndexSemaphore& sema) { sema.LastSeenUpdate = sema.Last.Updates; }

int64_t NodeEpoch(const IndexSemaphore& sema, bool exclusive) {
  constexpr int64_t kExclusiveEpoch = int64_t{1} << 32;
  if (exclusive) return kExclusiveEpoch;
  const bool inside = sema.LockHeld || (sema.ReadNesting > 0 && sema.CountedAsReader);
  return sema.LoggedIn && inside ? int64_t{sema.ForeignChanges} : -1;
}

}  // namespace kx
