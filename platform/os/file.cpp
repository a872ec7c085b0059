// Files over one descriptor each: share modes and byte-range locks as
// open-file-description locks, positioned I/O, erase and rename that respect
// other opens, and the case-insensitive path resolver.
#include "platform/os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/os/errors.h"
#include "platform/os/file_faults_internal.h"
#include "platform/os/mapped_copy_internal.h"
#include "platform/os/retry.h"

namespace kx::os {
namespace {

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

// Far past any data or record lock (those end near 2^47), yet a valid off_t.
constexpr uint64_t kSentinelOffset = uint64_t{1} << 62;
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
// How often an open starts again when the path was replaced under it.
constexpr int kMaxOpenAttempts = 8;
// Room reserved ahead of appends at a time: few reserves, little to cut.
constexpr uint64_t kAppendRoom = uint64_t{8} << 20;

std::atomic<FaultHook> g_fault_hook{nullptr};
std::atomic<WriteFaultHook> g_write_fault_hook{nullptr};

// The test seam's answer for one operation: 0 lets it run.
int InjectedFault(FaultOp op, const std::string& os_path, uint64_t offset = 0, uint64_t length = 0) {
  if (FaultHook hook = g_fault_hook.load()) {
    if (const int fault = hook(FaultSite{op, os_path, offset, length}); fault != 0) return fault;
  }
  if (op == FaultOp::kWrite || op == FaultOp::kTruncate) {
    if (WriteFaultHook hook = g_write_fault_hook.load()) return hook(os_path, offset, static_cast<size_t>(length));
  }
  return 0;
}

// While a test hook is set every write goes through pwrite, beside the hook.
bool FaultSeamSet() { return g_fault_hook.load() != nullptr || g_write_fault_hook.load() != nullptr; }

// 0, or the errno of the failed fcntl.
int SetOfdLock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  return RetryOnInterrupt([&] { return fcntl(fd, F_OFD_SETLK, &lock); }) == 0 ? 0 : errno;
}

// Whether another open file description holds a lock that would conflict
// with `type` over the range; 0 or the errno.
int QueryOfdLock(int fd, short type, uint64_t offset, uint64_t length, bool* held) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  if (RetryOnInterrupt([&] { return fcntl(fd, F_OFD_GETLK, &lock); }) != 0) return errno;
  *held = lock.l_type != F_UNLCK;
  return 0;
}

bool IsLockConflict(int err) { return err == EAGAIN || err == EACCES; }

bool ModeIsValid(uint16_t mode) { return (mode & kAccessMask) != 3 && (mode & kShareMask) <= kShareDenyNone; }
bool ModeWrites(uint16_t mode) { return (mode & kAccessMask) != kModeRead; }
bool ModeReads(uint16_t mode) { return (mode & kAccessMask) != kModeWrite; }

// Deny-none opens share the sentinel; every other sharing mode excludes.
short SentinelLockType(uint16_t mode) { return (mode & kShareMask) == kShareDenyNone ? F_RDLCK : F_WRLCK; }

// Cuts a range at the sentinel, which no byte-range operation may touch;
// false when nothing of it lies below.
bool ClipBelowSentinel(uint64_t offset, uint64_t* length) {
  if (offset >= kSentinelOffset) return false;
  if (*length > kSentinelOffset - offset) *length = kSentinelOffset - offset;
  return true;
}

// Whether the descriptor still is the file at the path: a file erased and
// made again between open and lock would leave this open alone on a file
// nobody else can find.
int CheckStillAtPath(int fd, const std::string& os_path, bool* replaced) {
  struct stat by_fd {
  }, by_path{};
  if (fstat(fd, &by_fd) != 0) return DosErrorFromErrno(errno);
  if (stat(os_path.c_str(), &by_path) != 0) {
    if (errno != ENOENT) return DosErrorFromErrno(errno);
    *replaced = true;
    return 0;
  }
  *replaced = by_fd.st_dev != by_path.st_dev || by_fd.st_ino != by_path.st_ino;
  return 0;
}

// 0 when nothing holds the file open, 32 when anything does.
int ProbeOpenHolders(const std::string& os_path) {
  int fd = RetryOnInterrupt([&] { return open(os_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return DosErrorForPath(os_path, errno);
  bool held = false;
  int err = QueryOfdLock(fd, F_WRLCK, kSentinelOffset, 1, &held);
  close(fd);
  if (err != 0) return DosErrorFromErrno(err);
  return held ? kErrSharingViolation : 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (RetryOnInterrupt([&] { return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); }) == 0)
    return 0;
  int err = errno;
  if (err == EEXIST) return kErrAccessDenied;
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return DosErrorForPath(to, err);
  // Without the flag, a hard link refuses an existing target just as atomically.
  if (RetryOnInterrupt([&] { return link(from.c_str(), to.c_str()); }) == 0) {
    if (RetryOnInterrupt([&] { return unlink(from.c_str()); }) == 0) return 0;
    err = errno;
    unlink(to.c_str());
    return DosErrorFromErrno(err);
  }
  err = errno;
  if (err == EEXIST) return kErrAccessDenied;
  if (err != EPERM && err != EOPNOTSUPP && err != EMLINK) return DosErrorForPath(to, err);
  // No hard links either (a directory, or such a file system): look first.
  struct stat target {};
  if (lstat(to.c_str(), &target) == 0) return kErrAccessDenied;
  if (RetryOnInterrupt([&] { return rename(from.c_str(), to.c_str()); }) != 0) return DosErrorForPath(to, errno);
  return 0;
}

// Path resolution.

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string NormalizeSeparators(const std::string& engine_path) {
  std::string path = engine_path;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) path.erase(0, 2);
  return path;
}

// 0 when the entry exists (a dangling link counts), else the errno.
int EntryError(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(static_cast<uint8_t>(a[i])) != UpperChar(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

// The entries of `dir` that equal `name` but for case, bytewise sorted.
// `dir` is empty for the current directory.
std::vector<std::string> MatchesInDirectory(const std::string& dir, const std::string& name) {
  std::vector<std::string> matches;
  DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
  if (listing == nullptr) return matches;
  while (const dirent* entry = readdir(listing)) {
    std::string_view entry_name(entry->d_name);
    if (entry_name == "." || entry_name == "..") continue;
    if (FoldedEqual(entry_name, name)) matches.emplace_back(entry_name);
  }
  closedir(listing);
  std::sort(matches.begin(), matches.end());
  return matches;
}

// What resolving a path found: the path to use, and at the first component
// that matched several entries but for case (the path keeps the component
// as given there), the full paths of those entries.
struct Resolution {
  std::string path;
  std::vector<std::string> ambiguous;
};

// Resolves each component as ResolvePath does; the last one only when
// `resolve_last`.
Resolution ResolveComponents(const std::string& engine_path, bool resolve_last) {
  Resolution result;
  const std::string path = NormalizeSeparators(engine_path);
  if (path.empty() || (resolve_last && EntryError(path) == 0)) {
    result.path = path;
    return result;
  }

  std::string resolved;
  resolved.reserve(path.size());
  size_t start = 0;
  if (path[0] == '/') {
    resolved += '/';
    start = 1;
  }
  // Once a component is missing, nothing below it can exist.
  bool resolving = true;
  for (;;) {
    const size_t slash = path.find('/', start);
    const bool last = slash == std::string::npos;
    std::string component = path.substr(start, last ? std::string::npos : slash - start);
    if (resolving && (resolve_last || !last) && !component.empty() && component != "." && component != "..") {
      const int err = EntryError(resolved + component);
      if (err == ENOENT) {
        std::vector<std::string> matches = MatchesInDirectory(resolved, component);
        if (matches.size() == 1) {
          component = std::move(matches.front());
        } else {
          resolving = false;
          for (const std::string& match : matches) result.ambiguous.push_back(resolved + match);
        }
      } else if (err != 0) {
        resolving = false;
      }
    }
    resolved += component;
    if (last) break;
    resolved += '/';
    start = slash + 1;
  }
  result.path = std::move(resolved);
  return result;
}

// The path to use on disk, or kErrAmbiguousName.
int ResolveChecked(const std::string& engine_path, std::string* os_path) {
  Resolution resolution = ResolveComponents(engine_path, true);
  *os_path = std::move(resolution.path);
  return resolution.ambiguous.empty() ? 0 : kErrAmbiguousName;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mode_(std::exchange(other.mode_, 0)),
      physically_writable_(std::exchange(other.physically_writable_, false)),
      os_path_(std::move(other.os_path_)) {
  other.os_path_.clear();
  mapped_ = std::exchange(other.mapped_, nullptr);
  mapped_size_ = std::exchange(other.mapped_size_, 0);
  mapped_reach_ = std::exchange(other.mapped_reach_, 0);
  unmappable_ = std::exchange(other.unmappable_, false);
  TakeReserveOf(other);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    mode_ = std::exchange(other.mode_, 0);
    physically_writable_ = std::exchange(other.physically_writable_, false);
    os_path_ = std::move(other.os_path_);
    other.os_path_.clear();
    mapped_ = std::exchange(other.mapped_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    mapped_reach_ = std::exchange(other.mapped_reach_, 0);
    unmappable_ = std::exchange(other.unmappable_, false);
    TakeReserveOf(other);
  }
  return *this;
}

void File::TakeReserveOf(File& other) {
  reserving_ = std::exchange(other.reserving_, false);
  logical_size_ = std::exchange(other.logical_size_, 0);
  reserved_end_ = std::exchange(other.reserved_end_, 0);
  reserve_unmappable_ = std::exchange(other.reserve_unmappable_, false);
}

int File::Open(const std::string& path, uint16_t mode) {
  Close();
  std::string os_path;
  if (const int err = ResolveChecked(path, &os_path); err != 0) return err;
  return OpenResolved(os_path, mode, false);
}

int File::Create(const std::string& path, uint16_t mode) {
  Close();
  std::string os_path;
  if (const int err = ResolveChecked(path, &os_path); err != 0) return err;
  return OpenResolved(os_path, mode, true);
}

int File::OpenResolved(const std::string& os_path, uint16_t mode, bool create) {
  if (!ModeIsValid(mode)) return kErrInvalidAccessCode;
  if (const int fault = InjectedFault(FaultOp::kOpen, os_path); fault != 0) return fault;
  const short share_lock = SentinelLockType(mode);
  // A create empties the file, so it first holds it alone, whatever the mode.
  const short first_lock = create ? F_WRLCK : share_lock;

  for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
    bool writable = true;
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0);
    int fd = RetryOnInterrupt([&] { return open(os_path.c_str(), flags, 0666); });
    if (fd < 0 && !create && !ModeWrites(mode) && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      writable = false;
      fd = RetryOnInterrupt([&] { return open(os_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    }
    if (fd < 0) return DosErrorForPath(os_path, errno);

    // A write lock cannot be taken through a read-only descriptor.
    if (first_lock == F_WRLCK && !writable) {
      close(fd);
      return kErrAccessDenied;
    }
    int err = SetOfdLock(fd, first_lock, kSentinelOffset, 1);
    if (err != 0) {
      close(fd);
      return IsLockConflict(err) ? kErrSharingViolation : DosErrorFromErrno(err);
    }
    bool replaced = false;
    int result = CheckStillAtPath(fd, os_path, &replaced);
    if (result != 0 || replaced) {
      close(fd);
      if (result != 0) return result;
      continue;
    }
    if (create) {
      if (RetryOnInterrupt([&] { return ftruncate(fd, 0); }) != 0) {
        err = errno;
        close(fd);
        return DosErrorFromErrno(err, IoDirection::kWrite);
      }
      // Giving up exclusion never conflicts.
      if (share_lock != first_lock && (err = SetOfdLock(fd, share_lock, kSentinelOffset, 1)) != 0) {
        close(fd);
        return DosErrorFromErrno(err);
      }
    }
    fd_ = fd;
    mode_ = mode;
    physically_writable_ = writable;
    os_path_ = os_path;
    return 0;
  }
  return kErrSharingViolation;
}

int File::Close() {
  if (fd_ < 0) return 0;
  const int cut = CutBackReserve();
  // A mapping holds the open file description, and with it the share
  // lock, beyond close(): it goes first.
  Unmap();
  unmappable_ = false;
  reserving_ = false;
  reserve_unmappable_ = false;
  const int fd = std::exchange(fd_, -1);
  mode_ = 0;
  physically_writable_ = false;
  os_path_.clear();
  // No retry on EINTR: Linux has released the descriptor either way.
  if (close(fd) != 0 && errno != EINTR && cut == 0) return DosErrorFromErrno(errno, IoDirection::kWrite);
  return cut;
}

int File::ReadAt(uint64_t offset, void* into, size_t length) const {
  size_t got = 0;
  const int err = ReadSomeAt(offset, into, length, &got);
  if (err != 0) return err;
  return got == length ? 0 : kErrReadFault;
}

int File::ReadSomeAt(uint64_t offset, void* into, size_t length, size_t* got) const {
  *got = 0;
  if (fd_ < 0) return kErrFileNotOpen;
  if (!ModeReads(mode_)) return kErrAccessDenied;
  if (const int fault = InjectedFault(FaultOp::kRead, os_path_, offset, length); fault != 0) return fault;
  const uint64_t end = reserving_ ? logical_size_ : kMaxOffset;
  if (offset >= end) return 0;
  if (length > end - offset) length = static_cast<size_t>(end - offset);
  char* bytes = static_cast<char*>(into);
  while (*got < length) {
    const ssize_t n =
        RetryOnInterrupt([&] { return pread(fd_, bytes + *got, length - *got, static_cast<off_t>(offset + *got)); });
    if (n < 0) return DosErrorFromErrno(errno, IoDirection::kRead);
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return 0;
}

void File::Unmap() const {
  if (mapped_ != nullptr) munmap(mapped_, mapped_reach_);
  mapped_ = nullptr;
  mapped_size_ = 0;
  mapped_reach_ = 0;
}

// Whether the mapping covers the range, looking at the file's size again
// when it does not (the file may have grown since) and mapping it anew
// when that reaches past the mapping. A fault seam in force keeps every
// read and write on the calls where the seam sits.
bool File::Maps(uint64_t offset, size_t length, bool writing) const {
  if (g_fault_hook.load() != nullptr || (writing && g_write_fault_hook.load() != nullptr)) return false;
  if (fd_ < 0 || !(writing ? ModeWrites(mode_) && physically_writable_ : ModeReads(mode_))) return false;
  auto covers = [&] { return offset <= mapped_size_ && length <= mapped_size_ - offset; };
  if (covers()) return true;
  if (unmappable_) return false;
  uint64_t size = 0;  // in reserve mode, the records' end, not the room's
  if (Size(&size) != 0 || size <= mapped_size_) return false;
  if (size <= mapped_reach_) {
    mapped_size_ = size;
    return covers();
  }
  if (!MapAnew(size, size)) {
    unmappable_ = true;  // this open reads with pread from now on
    return false;
  }
  return covers();
}

// One mapping of the first `size` bytes that reaches at least `least`
// (room reserved ahead), with room to grow by half again so a growing file
// is seldom mapped anew.
bool File::MapAnew(uint64_t size, uint64_t least) const {
  Unmap();
  constexpr uint64_t kMinGrowth = uint64_t{1} << 20;
  const int protection = physically_writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
  uint64_t reach = std::max(size + std::max(size / 2, kMinGrowth), least);
  void* at = mmap(nullptr, reach, protection, MAP_SHARED, fd_, 0);
  if (at == MAP_FAILED) {  // no address space for the room: what must be mapped alone
    reach = std::max(size, least);
    at = mmap(nullptr, reach, protection, MAP_SHARED, fd_, 0);
  }
  if (at == MAP_FAILED) return false;
  mapped_ = static_cast<unsigned char*>(at);
  mapped_size_ = size;
  mapped_reach_ = reach;
  return true;
}

int File::ReadSomeAtMapped(uint64_t offset, void* into, size_t length, size_t* got) {
  // A record read by every move: the range the mapping covers is asked
  // first, without the call to Maps; a mapping exists only for an open
  // descriptor, and the seam and the mode are asked as Maps would.
  const bool covered = offset <= mapped_size_ && length <= mapped_size_ - offset;
  if ((covered && g_fault_hook.load() == nullptr && ModeReads(mode_)) || Maps(offset, length)) {
    if (CopyFromMapping(into, mapped_ + offset, length, mapped_, mapped_reach_)) {
      *got = length;
      return 0;
    }
    // The file was cut short under the mapping: pread tells how much is left.
    Unmap();
  }
  return ReadSomeAt(offset, into, length, got);
}

int File::ReadSlotsAtMapped(uint64_t offset, void* into, size_t length, size_t slot, size_t* got) {
  if (slot != 0 && Maps(offset, length)) {
    if (CopySlotsFromMapping(into, mapped_ + offset, length, slot, mapped_, mapped_reach_)) {
      *got = length;
      return 0;
    }
    Unmap();
  }
  const int rc = ReadSomeAt(offset, into, length, got);
  // pread's loads of the first bytes come before every later read here too.
  std::atomic_thread_fence(std::memory_order_acquire);
  return rc;
}

int File::ReadAtMapped(uint64_t offset, void* into, size_t length) const {
  if (Maps(offset, length)) {
    if (CopyFromMapping(into, mapped_ + offset, length, mapped_, mapped_reach_)) return 0;
    Unmap();  // the file was cut short under the mapping: pread tells what is left
  }
  return ReadAt(offset, into, length);
}

int File::WriteAtMapped(uint64_t offset, const void* from, size_t length) {
  // Past the known end the write goes to pwrite without asking the size:
  // it is either growth, or a part another program grew, which a read
  // through the mapping will take in.
  const bool inside = mapped_ == nullptr || (offset <= mapped_size_ && length <= mapped_size_ - offset);
  if (length != 0 && inside && Maps(offset, length, true)) {
    if (CopyIntoMapping(mapped_ + offset, from, length, mapped_, mapped_reach_)) return 0;
    Unmap();  // the file was cut short under the mapping
  }
  const int rc = WriteAt(offset, from, length);
  // A write past the end grew the file into the mapping's room, or past
  // it: then the next write maps the file anew.
  if (rc == 0 && mapped_ != nullptr && offset + length > mapped_size_) {
    if (offset + length <= mapped_reach_)
      mapped_size_ = offset + length;
    else
      Unmap();
  }
  return rc;
}

int File::WriteAt(uint64_t offset, const void* from, size_t length) {
  if (fd_ < 0) return kErrFileNotOpen;
  if (!ModeWrites(mode_)) return kErrAccessDenied;
  if (const int fault = InjectedFault(FaultOp::kWrite, os_path_, offset, length); fault != 0) return fault;
  if (offset > kMaxOffset || length > kMaxOffset - offset) return kErrWriteFault;
  if (reserving_ && !FaultSeamSet() && StoresInReserve(offset, from, length)) return 0;
  const char* bytes = static_cast<const char*>(from);
  size_t done = 0;
  while (done < length) {
    const ssize_t n =
        RetryOnInterrupt([&] { return pwrite(fd_, bytes + done, length - done, static_cast<off_t>(offset + done)); });
    if (n < 0) return DosErrorFromErrno(errno, IoDirection::kWrite);
    if (n == 0) return kErrWriteFault;
    done += static_cast<size_t>(n);
    if (reserving_) {
      logical_size_ = std::max(logical_size_, offset + done);
      reserved_end_ = std::max(reserved_end_, offset + done);
    }
  }
  return 0;
}

int File::BeginReservedAppends() {
  if (fd_ < 0) return kErrFileNotOpen;
  if (!ModeWrites(mode_)) return kErrAccessDenied;
  if (reserving_) return 0;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  // A device or pipe has no room to reserve: it keeps plain writes.
  if (!S_ISREG(st.st_mode)) return 0;
  logical_size_ = reserved_end_ = static_cast<uint64_t>(st.st_size);
  reserving_ = true;
  return 0;
}

int File::EndReservedAppends() {
  // Even when the cut fails the mode ends, as Size must answer the file's
  // own size again once others may append: the room's zeros stay after the
  // data, as after a crash.
  const int cut = CutBackReserve();
  reserving_ = false;
  reserve_unmappable_ = false;
  return cut;
}

// The store into the room, reserving more first where the write reaches
// past it; false leaves the write to pwrite.
bool File::StoresInReserve(uint64_t offset, const void* from, size_t length) {
  if (length == 0) return true;  // as pwrite, which would not grow the file
  const uint64_t end = offset + length;
  if (end > reserved_end_ && !ReservesRoomTo(end)) return false;
  if (end > mapped_reach_ && (reserve_unmappable_ || !MapAnew(logical_size_, reserved_end_))) {
    reserve_unmappable_ = true;
    return false;
  }
  // A program that ignores our share lock may cut the file under the
  // mapping: the store then fails instead of killing us, and pwrite says
  // what became of the file.
  if (!CopyIntoMappingLeadLast(mapped_ + offset, from, length, mapped_, mapped_reach_)) {
    Unmap();
    reserve_unmappable_ = true;
    return false;
  }
  logical_size_ = std::max(logical_size_, end);
  return true;
}

bool File::ReservesRoomTo(uint64_t end) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t room = (end + kAppendRoom + page - 1) / page * page;
  if (room > kMaxOffset) return false;
  // The blocks are allocated now, so no store can meet a full disk.
  if (posix_fallocate(fd_, static_cast<off_t>(reserved_end_), static_cast<off_t>(room - reserved_end_)) != 0) {
    // Whatever part of the room it made goes again.
    if (RetryOnInterrupt([&] { return ftruncate(fd_, static_cast<off_t>(reserved_end_)); }) != 0) {
      struct stat st {};
      if (fstat(fd_, &st) == 0) reserved_end_ = static_cast<uint64_t>(st.st_size);
    }
    return false;
  }
  reserved_end_ = room;
  return true;
}

// The room goes; the mapping may stay, as no store reaches past the logical
// size until room is reserved again.
int File::CutBackReserve() {
  if (!reserving_ || reserved_end_ <= logical_size_) return 0;
  if (RetryOnInterrupt([&] { return ftruncate(fd_, static_cast<off_t>(logical_size_)); }) != 0)
    return DosErrorFromErrno(errno, IoDirection::kWrite);
  reserved_end_ = logical_size_;
  return 0;
}

int File::Size(uint64_t* size) const {
  *size = 0;
  if (fd_ < 0) return kErrFileNotOpen;
  if (reserving_) {
    *size = logical_size_;
    return 0;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int File::Truncate(uint64_t size) {
  if (fd_ < 0) return kErrFileNotOpen;
  if (!ModeWrites(mode_)) return kErrAccessDenied;
  if (const int fault = InjectedFault(FaultOp::kTruncate, os_path_, size); fault != 0) return fault;
  if (size > kMaxOffset) return kErrWriteFault;
  Unmap();  // no mapping may reach past the new end
  if (RetryOnInterrupt([&] { return ftruncate(fd_, static_cast<off_t>(size)); }) != 0)
    return DosErrorFromErrno(errno, IoDirection::kWrite);
  logical_size_ = reserved_end_ = size;
  return 0;
}

int File::Sync() {
  if (fd_ < 0) return kErrFileNotOpen;
  if (const int fault = InjectedFault(FaultOp::kSync, os_path_); fault != 0) return fault;
  // fsync also writes what was stored through the mapping.
  if (const int rc = CutBackReserve(); rc != 0) return rc;
  // Devices and pipes (a printer file may be one) have nothing to flush.
  if (RetryOnInterrupt([&] { return fsync(fd_); }) != 0 && errno != EINVAL)
    return DosErrorFromErrno(errno, IoDirection::kWrite);
  return 0;
}

int File::ModifyTime(int64_t* seconds) const {
  *seconds = 0;
  if (fd_ < 0) return kErrFileNotOpen;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  *seconds = st.st_mtim.tv_sec;
  return 0;
}

int File::SetModifyTime(int64_t seconds) {
  if (fd_ < 0) return kErrFileNotOpen;
  if (seconds < 0) return kErrAccessDenied;
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (RetryOnInterrupt([&] { return futimens(fd_, times); }) != 0) return DosErrorFromErrno(errno);
  return 0;
}

int File::ChangeMode(uint16_t mode) {
  if (fd_ < 0) return kErrFileNotOpen;
  if (!ModeIsValid(mode)) return kErrInvalidAccessCode;
  const short share_lock = SentinelLockType(mode);
  if (!physically_writable_ && (ModeWrites(mode) || share_lock == F_WRLCK)) return kErrAccessDenied;
  if (const int fault = InjectedFault(FaultOp::kChangeMode, os_path_); fault != 0) return fault;
  // Another open may come in as soon as the mode allows it.
  if (const int rc = EndReservedAppends(); rc != 0) return rc;
  // One call converts the lock in place; a refused conversion keeps the old one.
  const int err = SetOfdLock(fd_, share_lock, kSentinelOffset, 1);
  if (err != 0) return IsLockConflict(err) ? kErrSharingViolation : DosErrorFromErrno(err);
  mode_ = mode;
  return 0;
}

int File::TryLockRange(uint64_t offset, uint64_t length) {
  if (fd_ < 0) return kErrFileNotOpen;
  // POSIX reads length 0 as "to the end of all offsets".
  if (length == 0) return 0;
  if (offset >= kSentinelOffset || length > kSentinelOffset - offset) return kErrLockViolation;
  if (const int fault = InjectedFault(FaultOp::kLock, os_path_, offset, length); fault != 0) return fault;
  // A read-only descriptor can hold only a shared lock; it still keeps out
  // every writable open.
  const short type = physically_writable_ ? F_WRLCK : F_RDLCK;
  const int err = SetOfdLock(fd_, type, offset, length);
  if (err != 0) return IsLockConflict(err) ? kErrLockViolation : DosErrorFromErrno(err);
  return 0;
}

int File::UnlockRange(uint64_t offset, uint64_t length) {
  if (fd_ < 0) return kErrFileNotOpen;
  if (length == 0 || !ClipBelowSentinel(offset, &length)) return 0;
  const int err = SetOfdLock(fd_, F_UNLCK, offset, length);
  return err == 0 ? 0 : DosErrorFromErrno(err);
}

int File::TestRange(uint64_t offset, uint64_t length) const {
  if (fd_ < 0) return kErrFileNotOpen;
  if (length == 0 || !ClipBelowSentinel(offset, &length)) return 0;
  bool held = false;
  const int err = QueryOfdLock(fd_, F_WRLCK, offset, length, &held);
  if (err != 0) return DosErrorFromErrno(err);
  return held ? kErrLockViolation : 0;
}

int File::Identity(FileIdentity* identity) const {
  *identity = {};
  if (fd_ < 0) return kErrFileNotOpen;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  return 0;
}

std::string ResolvePath(const std::string& engine_path) { return ResolveComponents(engine_path, true).path; }

std::vector<std::string> AmbiguousMatches(const std::string& engine_path) {
  return ResolveComponents(engine_path, true).ambiguous;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(ResolvePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int FileIdentityOf(const std::string& path, FileIdentity* identity) {
  *identity = {};
  struct stat st {};
  std::string os_path;
  if (const int err = ResolveChecked(path, &os_path); err != 0) return err;
  if (stat(os_path.c_str(), &st) != 0) return DosErrorForPath(os_path, errno);
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  return 0;
}

int EraseFile(const std::string& path) {
  std::string os_path;
  if (const int err = ResolveChecked(path, &os_path); err != 0) return err;
  if (const int fault = InjectedFault(FaultOp::kErase, os_path); fault != 0) return fault;
  if (const int err = ProbeOpenHolders(os_path); err != 0) return err;
  if (RetryOnInterrupt([&] { return unlink(os_path.c_str()); }) != 0) return DosErrorFromErrno(errno);
  return 0;
}

int RenameFile(const std::string& from, const std::string& to) {
  std::string from_os, to_os;
  if (const int err = ResolveChecked(from, &from_os); err != 0) return err;
  if (const int err = ResolveChecked(to, &to_os); err != 0) return err;
  if (const int fault = InjectedFault(FaultOp::kRename, from_os); fault != 0) return fault;
  if (const int err = ProbeOpenHolders(from_os); err != 0) return err;
  if (to_os == from_os) {
    // The target names the source but for case: a change of spelling.
    to_os = ResolveComponents(to, false).path;
    if (to_os == from_os) return 0;
  }
  return RenameNoReplace(from_os, to_os);
}

void SetFaultHook(FaultHook hook) { g_fault_hook.store(hook); }
void SetWriteFaultHook(WriteFaultHook hook) { g_write_fault_hook.store(hook); }

namespace {

// Forces a directory's entries to disk, so that a rename made in it
// survives a power failure as well as a crash. Best effort: the rename has
// happened either way.
void SyncDirectoryOf(const std::string& os_path) {
  const size_t slash = os_path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : os_path.substr(0, slash);
  const int fd = RetryOnInterrupt([&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  RetryOnInterrupt([&] { return fsync(fd); });
  close(fd);
}

}  // namespace

int ReplaceFile(const std::string& from, const std::string& to) {
  std::string from_os, to_os;
  if (const int err = ResolveChecked(from, &from_os); err != 0) return err;
  if (const int err = ResolveChecked(to, &to_os); err != 0) return err;
  if (const int fault = InjectedFault(FaultOp::kRename, from_os); fault != 0) return fault;
  struct stat target {};
  if (stat(to_os.c_str(), &target) == 0) {
    if (RetryOnInterrupt([&] { return chmod(from_os.c_str(), target.st_mode & 07777); }) != 0)
      return DosErrorForPath(from_os, errno);
  }
  if (RetryOnInterrupt([&] { return rename(from_os.c_str(), to_os.c_str()); }) != 0)
    return DosErrorForPath(to_os, errno);
  SyncDirectoryOf(to_os);
  return 0;
}

int File::ReplaceOver(const std::string& to) {
  const std::string to_os = ResolvePath(to);
  if (const int rc = CutBackReserve(); rc != 0) return rc;
  if (const int rc = ReplaceFile(os_path_, to_os); rc != 0) return rc;
  os_path_ = to_os;
  return 0;
}

}  // namespace kx::os
