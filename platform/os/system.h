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

std::optional<std::string> EnvironmentVariable(const std::string& name);

// Free bytes available to the user on the file system holding `path`, or
// -1 when it cannot be read.
int64_t DiskFreeBytes(const std::string& path);

struct OsVersion {
  int major = 7, minor = 0;  // 7.0 when unreadable
};
OsVersion KernelVersion();

uint64_t PhysicalMemoryBytes();
int CountParallelPorts();
int CountSerialPorts();
int CountFloppyDrives();

std::string CurrentDirectory();

// Modification time of a file, seconds since 1970 UTC; 0 or a DOS number.
int GetFileTime(const std::string& path, int64_t* seconds);
int SetFileTime(const std::string& path, int64_t seconds);

}  // namespace kx::os
