// The errno to DOS number mapping, the only place that knows both.
#include "platform/os/errors.h"

#include <sys/stat.h>

#include <cerrno>

namespace kx::os {

// Maps errno through one switch, where the direction matters only for EIO. The path variant looks
// at the disk first, and only for ENOENT, then falls back on the same switch.
int DosErrorFromErrno(int err, IoDirection direction) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EBUSY:
    case ETXTBSY:
      return 32;
    case EXDEV:
      return 17;
    case EEXIST:
      return 80;
    case EIO:
      return direction == IoDirection::kWrite ? 101 : 100;
    case ENOSPC:
    case EDQUOT:
      return 101;
    case ENOLCK:
      return 36;
    default:
      return 31;
  }
}

int DosErrorForPath(const std::string& os_path, int err) {
  if (err == ENOENT) {
    const size_t slash = os_path.find_last_of('/');
    // A bare name or one directly under the root has a parent taken to exist, so it keeps 2.
    if (slash != std::string::npos && slash > 0) {
      const std::string dir = os_path.substr(0, slash);
      struct stat parent {};
      // For /x/y/f this tests /x/y: missing or not a directory gives 3, otherwise 2.
      if (stat(dir.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) return 3;
    }
  }
  return DosErrorFromErrno(err);
}

}  // namespace kx::os
