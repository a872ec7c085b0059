// Clocks and waits.
#pragma once

#include <cstdint>

namespace kx::os {

// Milliseconds on the monotonic clock (never jumps with the wall clock).
uint64_t MonotonicMillis();

// Ticks of the classic 18.2 Hz PC timer derived from the monotonic clock:
// nearbyint(ms / 1000 * 18.20648193), wrapping in 32 bits. Compare two
// readings by their unsigned difference.
uint32_t BiosTimerTicks();

// Sleeps on the monotonic clock in short slices, calling the UI service's
// ProcessMessages between them, so a waiting program stays responsive.
void WaitMillis(uint32_t millis);

struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  int day_of_week = 0;  // 0 is Sunday
};
LocalDateTime LocalNow();  // the wall clock in local time

}  // namespace kx::os
