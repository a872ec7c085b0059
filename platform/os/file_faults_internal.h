// The file layer's fault seam, for tests of the failure paths above it;
// not installed with the public headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::os {

// Test seam for the failure paths above this layer. While a hook is set it
// is asked before each operation below, with the file's OS path (resolved);
// a non-zero answer is the DOS number the operation then fails with, and
// the operation does nothing: a failed open or create leaves the File
// closed and the disk as it was, a failed lock holds nothing, a failed
// rename or erase leaves both names alone. Offsets and lengths are those
// of the call (0 where an operation has none). The hook runs in the caller's
// thread and must not call back into this layer.
enum class FaultOp {
  kOpen,        // Open and Create (the share lock taken on open included)
  kRead,        // ReadAt, ReadSomeAt
  kWrite,       // WriteAt
  kTruncate,    // Truncate; offset is the new size
  kSync,        // Sync
  kLock,        // TryLockRange
  kChangeMode,  // ChangeMode: the share lock changed in place
  kRename,      // RenameFile, ReplaceFile: the path is the source
  kErase,       // EraseFile
};
struct FaultSite {
  FaultOp op;
  const std::string& os_path;
  uint64_t offset;
  uint64_t length;
};
using FaultHook = int (*)(const FaultSite& site);
void SetFaultHook(FaultHook hook);

// The same seam for writes and truncation only, as older tests use it.
using WriteFaultHook = int (*)(const std::string& os_path, uint64_t offset, size_t length);
void SetWriteFaultHook(WriteFaultHook hook);

}  // namespace kx::os
