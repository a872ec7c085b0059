// Local calendar time and seconds since 1970 UTC, both ways.
#pragma once

#include <cstdint>

#include "platform/os/clock.h"

namespace kx::os {

LocalDateTime LocalFromEpochSeconds(int64_t seconds);
// False when the fields do not name a time the C library can represent.
bool EpochSecondsFromLocal(const LocalDateTime& local, int64_t* seconds);

}  // namespace kx::os
