// Facts about the machine, the locale environment and the disks.
#include "platform/os/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/os/retry.h"

namespace kx::os {
namespace {

// Only A to Z change, whatever locale the process has set.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// A stat that fails for any reason, a denied directory included, counts as not existing.
bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool IsAllDigits(std::string_view text) {
  // Without this an empty text would pass, and a bare "lp" would count as a port.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The first line of a small sysfs file, or empty.
std::string ReadSmallFile(const std::string& path) {
  const int fd = RetryOnInterrupt([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return {};
  char buffer[64];
  // One read of at most 64 bytes; anything longer is cut there.
  const ssize_t n = RetryOnInterrupt([&] { return read(fd, buffer, sizeof buffer); });
  close(fd);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<size_t>(n));
  if (const size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

}  // namespace

// The language decides first, and the territory matters only for English and French. Names without
// an entry here, such as "C", give 0.
int CountryFromLocaleName(const std::string& locale_name) {
  // language[_territory][.codeset][@modifier]
  const std::string_view name(locale_name);
  // For "fr_CA.UTF-8" this stops at the underscore, giving "fr" and then "CA". With no separator
  // it is npos, and substr takes the whole name.
  const size_t language_end = name.find_first_of("_.@");
  const std::string_view language = name.substr(0, language_end);
  std::string_view territory;
  if (language_end != std::string_view::npos && name[language_end] == '_') {
    territory = name.substr(language_end + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
  }
  if (EqualsIgnoringAsciiCase(language, "de")) return 5;
  // A bare "en" has an empty territory, which is not "US", so it gives 2.
  if (EqualsIgnoringAsciiCase(language, "en")) return EqualsIgnoringAsciiCase(territory, "US") ? 0 : 2;
  if (EqualsIgnoringAsciiCase(language, "es")) return 6;
  if (EqualsIgnoringAsciiCase(language, "fr")) return EqualsIgnoringAsciiCase(territory, "CA") ? 7 : 4;
  if (EqualsIgnoringAsciiCase(language, "it")) return 3;
  if (EqualsIgnoringAsciiCase(language, "ru")) return 8;
  return 0;
}

RegionalSettings RegionalSettingsOf(const std::string& locale_name) {
  const std::string_view name(locale_name);
  const std::string_view language = name.substr(0, name.find_first_of("_.@"));
  const int country = CountryFromLocaleName(locale_name);
  // Dutch has no country number of its own: CountryFromLocaleName gives 0 for it, which would end
  // in the default case below, so it is caught first.
  if (EqualsIgnoringAsciiCase(language, "nl")) return {"d-M-yyyy", '-', ',', '.'};
  switch (country) {
    case 2:
      return {"dd/MM/yyyy", '/', '.', ','};  // English outside the US
    case 3:
    case 6:
      return {"dd/MM/yyyy", '/', ',', '.'};
    case 4:
      return {"dd/MM/yyyy", '/', ',', ' '};
    case 5:
      return {"dd.MM.yyyy", '.', ',', '.'};
    case 7:
      return {"yyyy-MM-dd", '-', ',', ' '};
    case 8:
      return {"dd.MM.yyyy", '.', ',', ' '};
    default:
      return {"M/d/yy", '/', '.', ','};
  }
}

// The first variable that is set and not empty wins, in the order the C library uses for its time
// category.
std::string DateLocaleNameFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// As above, but LC_MESSAGES goes ahead of LC_TIME, so the two can differ: with LC_ALL unset,
// LC_MESSAGES=de_DE and LC_TIME=fr_FR, this gives de_DE and the date locale is fr_FR.
std::string LocaleNameFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Unlike the locale lookups, a variable set to an empty value is returned as an empty string; only
// an unset one gives nullopt.
std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Gives -1 when the file system cannot be queried, so a full disk (0) stays distinct from a
// failure.
int64_t DiskFreeBytes(const std::string& path) {
  const std::string os_path = path.empty() ? "." : ResolvePath(path);
  struct statvfs fs {};
  if (RetryOnInterrupt([&] { return statvfs(os_path.c_str(), &fs); }) != 0) return -1;
  // statvfs counts its blocks in f_frsize units; f_bsize stands in only where that is zero.
  const uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  // f_bavail leaves out the blocks kept back for privileged users.
  const uint64_t blocks = fs.f_bavail;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Dividing first tests for overflow without causing it; a product past the int64_t range is
  // reported as the largest value.
  if (unit != 0 && blocks > kMax / unit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(blocks * unit);
}

// Parses the leading "major.minor" of the release: "6.8.0-45-generic" gives 6 and 8. Both numbers
// are stored only once both have parsed, so a release in another form leaves the default version
// whole.
OsVersion KernelVersion() {
  OsVersion version;
  utsname names{};
  if (uname(&names) != 0) return version;
  const std::string_view release(names.release);
  const char* begin = release.data();
  const char* end = begin + release.size();
  int major = 0, minor = 0;
  auto [after_major, major_error] = std::from_chars(begin, end, major);
  if (major_error != std::errc() || after_major == end || *after_major != '.') return version;
  auto [after_minor, minor_error] = std::from_chars(after_major + 1, end, minor);
  if (minor_error != std::errc()) return version;
  version.major = major;
  version.minor = minor;
  return version;
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell, which must not reach the unsigned product below.
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

int CountParallelPorts() {
  DIR* devices = opendir("/dev");
  if (devices == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = readdir(devices)) {
    const std::string_view name(entry->d_name);
    // Counts names such as lp0 and lp12, and passes over others that merely begin with lp.
    if (name.substr(0, 2) == "lp" && IsAllDigits(name.substr(2))) ++count;
  }
  closedir(devices);
  return count;
}

int CountSerialPorts() {
  // COM1 to COM9. The serial driver lists placeholder ports as well; their
  // type is 0 (unknown), so only ports with a known type count.
  int count = 0;
  for (int port = 0; port < 9; ++port) {
    const std::string base = "/sys/class/tty/ttyS" + std::to_string(port);
    if (!PathExists(base + "/device")) continue;
    const std::string type = ReadSmallFile(base + "/type");
    // A port whose type cannot be read is counted; only an explicit 0 rules it out.
    if (type.empty() || type != "0") ++count;
  }
  return count;
}

int CountFloppyDrives() {
  int count = 0;
  for (const char* drive : {"/sys/block/fd0", "/sys/block/fd1"})
    if (PathExists(drive)) ++count;
  return count;
}

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  // The buffer doubles while getcwd reports ERANGE. The last size tried is 2 MiB, since 1 MiB is
  // not yet above the limit; after that, or on any other error, the result is empty.
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      // Cuts the string at the terminator getcwd wrote, dropping the unused rest of the buffer.
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// On failure the time is left at 0 and the DOS number is returned.
int GetFileTime(const std::string& path, int64_t* seconds) {
  *seconds = 0;
  const std::string os_path = ResolvePath(path);
  struct stat st {};
  if (stat(os_path.c_str(), &st) != 0) return DosErrorForPath(os_path, errno);
  *seconds = st.st_mtim.tv_sec;
  return 0;
}

int SetFileTime(const std::string& path, int64_t seconds) {
  // Times before 1970 are refused with 5, the same rule File::SetModifyTime follows.
  if (seconds < 0) return kErrAccessDenied;
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time, set to a whole second.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  const std::string os_path = ResolvePath(path);
  if (RetryOnInterrupt([&] { return utimensat(AT_FDCWD, os_path.c_str(), times, 0); }) != 0)
    return DosErrorForPath(os_path, errno);
  return 0;
}

// Gives 1 for a network file system, 0 for any other and -1 when the path cannot be queried, so
// callers must not treat the result as a plain bool.
int IsRemoteFileSystem(const std::string& path) {
  struct statfs st {};
  if (statfs(ResolvePath(path.empty() ? std::string(".") : path).c_str(), &st) != 0) return -1;
  // f_type can be a signed type, and its width varies by platform. Keeping the low 32 bits lets a
  // value with the top bit set, such as 0xFF534D42, match its case even after sign extension.
  switch (static_cast<uint64_t>(st.f_type) & 0xFFFFFFFFu) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x01021997u:  // 9P
    case 0x00C36400u:  // Ceph
    case 0x5346414Fu:  // AFS
      return 1;
    default:
      return 0;
  }
}

}  // namespace kx::os
