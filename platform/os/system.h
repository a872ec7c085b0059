// Facts about the machine, the locale environment and the disks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kx::os {

// Language of the user from the locale environment (LC_ALL, then
// LC_MESSAGES or LC_TIME, then LANG), mapped to the engine's country codes:
// de 5, en_US 0, other en 2, es 6, fr_CA 7, other fr 4, it 3, ru 8,
// anything else (C, POSIX, unset) 0.
int CountryFromLocaleName(const std::string& locale_name);
std::string LocaleNameFromEnvironment();

// The regional formats a user of a locale gets: the short date pattern
// (d, M and y letters), the date separator and the number separators. The
// C and POSIX locales, and locales not known here, get the American ones.
struct RegionalSettings {
  std::string short_date_format;
  char date_separator = '/';
  char decimal_separator = '.';
  char thousand_separator = ',';
};
RegionalSettings RegionalSettingsOf(const std::string& locale_name);
// The locale that rules dates: LC_ALL, then LC_TIME, then LANG.
std::string DateLocaleNameFromEnvironment();

std::optional<std::string> EnvironmentVariable(const std::string& name);

// Free bytes available to the user on the file system holding `path` (an
// engine path; empty for the current directory), or -1 when it cannot be
// read.
int64_t DiskFreeBytes(const std::string& path);

struct OsVersion {
  int major = 7, minor = 0;  // 7.0 when unreadable
};
OsVersion KernelVersion();

uint64_t PhysicalMemoryBytes();
// Printer ports (/dev/lpN), serial ports COM1 to COM9 that have hardware
// behind them (ttyS0 to ttyS8 with a known port type), floppy drives
// (fd0, fd1).
int CountParallelPorts();
int CountSerialPorts();
int CountFloppyDrives();

std::string CurrentDirectory();

// 1 when the file system holding `path` is a network one (NFS, SMB/CIFS,
// 9P, Ceph, AFS), 0 when it is local, -1 when it cannot be told.
int IsRemoteFileSystem(const std::string& path);

// Modification time of a file, seconds since 1970 UTC; 0 or a DOS number
// (*seconds is 0 on failure). A negative time is refused with 5.
int GetFileTime(const std::string& path, int64_t* seconds);
int SetFileTime(const std::string& path, int64_t seconds);

}  // namespace kx::os
