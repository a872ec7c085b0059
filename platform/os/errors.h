// One mapping from errno to the DOS numbers of the engine's error table, so
// that no raw errno value ever reaches the engine's error state.
#pragma once

#include <string>

namespace kx::os {

enum class IoDirection { kRead, kWrite, kOther };

// ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4; EACCES, EPERM,
// EROFS, EISDIR 5; EBADF 6; ENOMEM 8; EBUSY, ETXTBSY 32; EXDEV 17;
// EEXIST 80; EIO 101 on write, else 100; ENOSPC, EDQUOT 101;
// ENOLCK 36; 0 stays 0; anything else 31 (general failure).
int DosErrorFromErrno(int err, IoDirection direction = IoDirection::kOther);

// The same for a failed operation on a path, except that ENOENT gives 3
// ("path not found") when the path's directory is missing, as DOS tells it.
int DosErrorForPath(const std::string& os_path, int err);

}  // namespace kx::os
