// File time stamps, the local date and free disk space.
//
// A packed time stamp is the file's modification time in seconds since
// 1970 UTC, good to 2106; unlike the old two-second form it keeps odd
// seconds, so packing and unpacking are inverse.
#include "engine/common/kxcommon.h"
#include "platform/os/clock.h"
#include "platform/os/localtime.h"
#include "platform/os/system.h"

namespace kx {

void GetFTime(const std::string& file, uint32_t& time) {
  int64_t seconds = 0;
  DOSError = os::GetFileTime(file, &seconds);
  time = (DOSError == 0 && seconds >= 0 && seconds <= 0xFFFFFFFFll) ? static_cast<uint32_t>(seconds) : 0;
}

void SetFTime(const std::string& file, uint32_t time) { DOSError = os::SetFileTime(file, time); }

void UnpackTime(uint32_t time, TKxDateTime& dt) {
  os::LocalDateTime local = os::LocalFromEpochSeconds(time);
  dt.Year = static_cast<uint16_t>(local.year);
  dt.Month = static_cast<uint16_t>(local.month);
  dt.Day = static_cast<uint16_t>(local.day);
  dt.Hour = static_cast<uint16_t>(local.hour);
  dt.Min = static_cast<uint16_t>(local.minute);
  dt.Sec = static_cast<uint16_t>(local.second);
}

void PackTime(const TKxDateTime& dt, uint32_t& time) {
  os::LocalDateTime local;
  local.year = dt.Year;
  local.month = dt.Month;
  local.day = dt.Day;
  local.hour = dt.Hour;
  local.minute = dt.Min;
  local.second = dt.Sec;
  int64_t seconds = 0;
  bool ok = os::EpochSecondsFromLocal(local, &seconds);
  time = (ok && seconds >= 0 && seconds <= 0xFFFFFFFFll) ? static_cast<uint32_t>(seconds) : 0;
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& day_of_week) {
  os::LocalDateTime now = os::LocalNow();
  year = static_cast<uint16_t>(now.year);
  month = static_cast<uint16_t>(now.month);
  day = static_cast<uint16_t>(now.day);
  day_of_week = static_cast<uint16_t>(now.day_of_week);
}

// Drive 0 is the current directory's file system; Linux has no drive
// letters, so every other drive does not exist.
int32_t SecureDiskFree(uint8_t drive) {
  if (drive != 0) return -1;
  int64_t free_bytes = os::DiskFreeBytes(os::CurrentDirectory());
  if (free_bytes < 0) return -1;
  return free_bytes > 2147483647 ? 2147483647 : static_cast<int32_t>(free_bytes);
}

}  // namespace kx
