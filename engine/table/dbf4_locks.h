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

uint16_t LockUnlock(bool unlock, os::File& file, uint32_t offset, uint32_t length);
bool RLock();
bool FLock();
bool ALock();
bool UnlockRec(int32_t n);
void Unlock();
bool IsLocked(int32_t n);
LockType LockStatus();
uint16_t LockCount();
int32_t LockList(int32_t n);
bool SLockDbfFile();
void SUnLockDbfFile();
// Takes the locks the area holds again, on a descriptor that replaced the
// one they were held on (a table rebuilt and put in its place).
void RetakeLocks(WorkAreaType& area);
void Set_Retry_To(uint8_t count, uint8_t seconds);
void Set_NetError_To(NetErrorFunc handler);
void Set_DosRetry_To(int32_t, int32_t);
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
