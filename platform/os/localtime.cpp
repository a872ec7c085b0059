// Local calendar time conversions over localtime_r and mktime.
#include "platform/os/localtime.h"

#include <ctime>

namespace kx::os {

// Converts in the zone that the C library holds for the process, through localtime_r, so no static
// buffer is shared.
LocalDateTime LocalFromEpochSeconds(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  tm parts{};
  localtime_r(&t, &parts);
  LocalDateTime local;
  // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.day_of_week = parts.tm_wday;
  return local;
}

// Fields out of range are normalised by mktime, not refused: 31 April comes back as 1 May.
bool EpochSecondsFromLocal(const LocalDateTime& local, int64_t* seconds) {
  tm parts{};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  // -1 lets the zone's rules decide whether summer time applies.
  parts.tm_isdst = -1;
  time_t t = mktime(&parts);
  // -1 is both mktime's error value and the second before the epoch, hence the exception for
  // December 1969.
  if (t == static_cast<time_t>(-1) && !(local.year == 1969 && local.month == 12)) return false;
  *seconds = static_cast<int64_t>(t);
  return true;
}

}  // namespace kx::os
