// Record, append and file locks on shared tables. Locks are byte-range
// locks far beyond the data, so they never block reading:
//   index semaphore byte   LockOffset            1
//   file lock              LockOffset + 1        FLockSize
//   append lock            LockOffset + 1        1
//   record n               LockOffset + header + (n - 1) * record length
// Exclusive tables, and all tables while MultiUser is off, are never
// locked; the area's lock state is kept all the same.
#pragma once

#include <cstdint>

#include "engine/table/dbf4.h"

namespace kx {

struct LockListRec {
  int32_t RecNo = 0;
  LockListRec* Next = nullptr;
};

extern uint32_t LockOffset;
extern uint32_t FLockSize;
extern uint16_t MaxRecordLocks;

using NetErrorFunc = bool (*)();

// Contracts: the lock routines act on the selected area and give false,
// reporting nothing of their own, when another program holds the lock after
// every retry (Set_Retry_To, then the Set_NetError_To handler); a free area
// reports 215.

// One lock or unlock of a byte range, never waiting: 0 or the DOS number
// (33 while another program holds the range); 0 with MultiUser off. The
// primitive of every lock.
uint16_t LockUnlock(bool unlock, os::File& file, uint32_t offset, uint32_t length);
// Locks the current record; false while the file or append lock is held,
// 212 past MaxRecordLocks. Locking the same record again adds nothing.
bool RLock();
// Locks the whole file; true when held already, false while a record or
// the append lock is held.
bool FLock();
// Locks the append position, as FLock.
bool ALock();
// Releases record n, or -1 the earliest, -2 the latest, -3 all record
// locks; false, with 220 and no halt, for a record not locked here.
bool UnlockRec(int32_t n);
void Unlock();             // releases every lock the area holds
bool IsLocked(int32_t n);  // record n is covered by a lock of this area
// The area's lock state; OtherRecordsAreLocked when records are locked but
// not the current one.
LockType LockStatus();
uint16_t LockCount();  // record locks held
// The n-th record locked (1 the earliest; -1 the earliest, -2 the latest),
// 0 when there is none.
int32_t LockList(int32_t n);
// Takes the index semaphore byte, with retries (true when MultiUser is off);
// its release reports a failed unlock.
bool SLockDbfFile();
void SUnLockDbfFile();
// Takes the locks the area holds again, on a descriptor that replaced the
// one they were held on (a table rebuilt and put in its place). A lock
// that cannot be taken again is dropped from the area; the first such
// failure's code is the result (0 when all were taken).
uint16_t RetakeLocks(WorkAreaType& area);
// While a shared area holds the append or file lock no other program
// appends, so its appends go through reserved room; Unlock takes the room
// back before it releases the lock.
void ReserveUnderLock(WorkAreaType& area);
// Retries after a refused lock: count more attempts, seconds apart.
void Set_Retry_To(uint8_t count, uint8_t seconds);
// Asked once the retries are spent; true starts them again.
void Set_NetError_To(NetErrorFunc handler);
void Set_DosRetry_To(int32_t, int32_t);  // kept for callers; no effect
// The drive (0 the current one, 1 A:, ...) is a network drive.
bool DriveIsRemote(uint8_t drive);

// Holds the append lock, unless the area holds it or the file lock already,
// while the header and end-of-file byte of a shared table are written: the
// end-of-file byte must not land on a record another program is appending.
// When the lock cannot be had within a short wait, the header is written
// and the end-of-file byte left to the program that is appending.
class HeaderWriteBracket {
 public:
  explicit HeaderWriteBracket(WorkAreaType& area);
  ~HeaderWriteBracket();
  HeaderWriteBracket(const HeaderWriteBracket&) = delete;
  HeaderWriteBracket& operator=(const HeaderWriteBracket&) = delete;

 private:
  WorkAreaType& area_;
  bool locked_ = false;
};

}  // namespace kx
