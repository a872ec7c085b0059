// The index semaphore: a 4-byte file beside the table through which the
// programs sharing an index count themselves, their active readers and
// the updates made, so a writer waits for readers and the others learn
// that their tag anchors are stale.
//
// Record: [0] programs logged in, [1] active readers (at most 127) or 1
// while a writer holds the semaphore, [2..3] update counter (wraps).
// The semaphore lock covers bytes 1 to 4; a writer holds it for its whole
// update. The table-file semaphore byte serialises logins and logouts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/file.h"

namespace kx {

extern std::string SemaphoreDir;   // empty: the table's own folder
extern uint16_t SemaphoreTimeOut;  // 18.2 Hz ticks; 0 waits without limit

enum ActionType : uint8_t { Login, Logout, IncRead, DecRead, LockSemaphore, UnlockSemaphore };
std::string ActionName(ActionType action);  // "LOGIN", "LOGOUT", ...

struct SemaphoreFileRecord {
  uint8_t Users = 0;
  uint8_t Activity = 0;
  uint16_t Updates = 0;
};

// One work area's semaphore, embedded in the area's index record.
struct IndexSemaphore {
  bool LoggedIn = false;
  std::string FileName;
  os::File File;
  SemaphoreFileRecord Last;  // as last read or written
  uint8_t UsersAtLogin = 0;
  uint16_t LastSeenUpdate = 0;   // the counter the anchors in memory belong to
  bool LockHeld = false;         // this area is the writer
  bool CountedAsReader = false;  // this area's reading is in the activity count
  int16_t ReadNesting = 0;       // of IncRead/DecRead
  int16_t LockNesting = 0;       // of LockSemaphore/UnlockSemaphore
  int16_t ReadBrackets = 0;      // of the read bracket's true/false calls
  int16_t LockBrackets = 0;      // of the write bracket's true/false calls
  uint16_t NodesUpdate = 0;      // the counter the nodes kept in memory belong to
  uint32_t ForeignChanges = 0;   // times the counter moved without this area
};

// The semaphore file of a table: its name with the extension ".@S@", in
// SemaphoreDir when that is set.
std::string SemaphoreFilenameFor(const std::string& table_name);
// ... of the selected area's table (empty when the area is free).
std::string SemaphoreFilename();

uint8_t UserCount(const IndexSemaphore& sema);  // 0 without a semaphore

// Performs one action for the selected area. Exclusive tables use no
// semaphore (Logout still undoes a Login made while shared). Failures are
// fatal reports: recorded, and raised as EKestrixError when AutoHalt is
// off. A successful action leaves the error state as it found it, so a
// bracket closing on the way out of a failed operation keeps its error.
void HandleSemafore(IndexSemaphore& sema, ActionType action);

// The brackets behind IndexRoutines' SetReadSemaphoreProc and
// SetLockSemaphoreProc: nested calls count, the first true performs
// IncRead (LockSemaphore), the matching last false DecRead
// (UnlockSemaphore); a false without a true is error 254.
void SemaphoreReadBracket(IndexSemaphore& sema, bool on);
void SemaphoreLockBracket(IndexSemaphore& sema, bool on);

// True when another program updated the index since this area's anchors
// were read. Current after every IncRead and LockSemaphore: the index unit
// re-reads its anchors when this holds, before moving and before writing
// inside a write bracket, then calls MarkAnchorsCurrent.
bool AnchorsStale(const IndexSemaphore& sema);
void MarkAnchorsCurrent(IndexSemaphore& sema);

// The epoch of the index nodes an area may keep in memory (for
// MdxFile::KeepNodes): one for the whole of an exclusive open; inside a
// counted read or a write bracket of a shared one, the number of changes
// other programs were seen to make; outside them -1, as another program
// may be changing the file.
int64_t NodeEpoch(const IndexSemaphore& sema, bool exclusive);

}  // namespace kx
