// Directory listing over opendir and fstatat.
#include "platform/os/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/os/errors.h"
#include "platform/os/file.h"

namespace kx::os {

// Walks one directory stream and pairs each name with its stat data. Entries keep readdir's order,
// and those read before a failure stay in the vector.
int ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  const std::string path = ResolvePath(directory.empty() ? std::string(".") : directory);
  DIR* dir = opendir(path.c_str());
  // A missing directory thus gives 3, not 2.
  if (dir == nullptr) return DosErrorFromErrno(errno == ENOENT ? ENOTDIR : errno);
  const int dir_fd = dirfd(dir);
  for (;;) {
    // readdir returns null at the end and on error alike; only a cleared errno tells them apart.
    errno = 0;
    dirent* d = readdir(dir);
    if (d == nullptr) break;
    DirectoryEntry entry;
    entry.name = d->d_name;
    struct stat st {};
    // A dangling link fails here and is listed with default fields.
    if (fstatat(dir_fd, d->d_name, &st, 0) == 0) {
      entry.is_directory = S_ISDIR(st.st_mode);
      entry.is_regular = S_ISREG(st.st_mode);
      entry.writable = (st.st_mode & S_IWUSR) != 0;
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.modified = st.st_mtim.tv_sec;
    }
    entries->push_back(std::move(entry));
  }
  int err = errno;
  closedir(dir);
  return err == 0 ? 0 : DosErrorFromErrno(err);
}

}  // namespace kx::os
