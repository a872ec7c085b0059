// Directory probes and exclusive creates over mkdir, rmdir, access and
// O_EXCL opens.
#include "platform/os/directory_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/os/retry.h"
#include "platform/os/system.h"

namespace kx::os {

// Resolves a path without regard to case, makes the system call on the result and turns a failure
// into a DOS number, or into false for the probes. Only the temporary file skips the resolver, as
// its path is built here. New files are closed again at once, so callers open them by name.
bool CanEnterDirectory(const std::string& path) {
  const std::string os_path = ResolvePath(path);
  struct stat st {};
  return stat(os_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(os_path.c_str(), X_OK) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeDirectory(const std::string& path) {
  const std::string os_path = ResolvePath(path);
  // With /a missing, making /a/b fails with ENOENT and gives 3.
  if (RetryOnInterrupt([&] { return mkdir(os_path.c_str(), 0777); }) != 0) return DosErrorForPath(os_path, errno);
  return 0;
}

int RemoveDirectory(const std::string& path) {
  const std::string os_path = ResolvePath(path);
  if (RetryOnInterrupt([&] { return rmdir(os_path.c_str()); }) != 0) return DosErrorForPath(os_path, errno);
  return 0;
}

int CreateNewFile(const std::string& path) {
  const std::string os_path = ResolvePath(path);
  // O_EXCL joins check and creation in one step, so only one of two racing creators succeeds.
  const int fd =
      RetryOnInterrupt([&] { return open(os_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); });
  if (fd < 0) return errno == EEXIST ? kErrAlreadyExists : DosErrorForPath(os_path, errno);
  close(fd);
  return 0;
}

int CreateTempFile(const std::string& prefix, const std::string& suffix, std::string* path) {
  path->clear();
  std::string directory = EnvironmentVariable("TMPDIR").value_or("");
  if (directory.empty()) directory = "/tmp";
  if (directory.back() != '/') directory += '/';
  std::string name = directory + prefix + "XXXXXX" + suffix;
  // mkostemps writes the chosen characters over the six X's, so it needs a writable, terminated
  // copy.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // The suffix length, 4 for ".tmp", tells it where the X's end.
  const int fd = mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  // The trailing slash makes the parent check test the temporary directory itself.
  if (fd < 0) return DosErrorForPath(directory, errno);
  close(fd);
  *path = buffer.data();
  return 0;
}

}  // namespace kx::os
