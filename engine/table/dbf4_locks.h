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
void Set_Retry_To(uint8_t count, uint8_t seconds);
void Set_NetError_To(NetErrorFunc handler);
void Set_DosRetry_To(int32_t, int32_t);
bool DriveIsRemote(uint8_t drive);

}  // namespace kx
