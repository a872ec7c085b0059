// Clocks and waits on the monotonic clock.
#include "platform/os/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/os/localtime.h"
#include "platform/os/ui.h"

namespace kx::os {
namespace {

constexpr double kTimerTicksPerSecond = 18.20648193;
// Short enough to keep a window responsive, long enough not to spin.
constexpr uint64_t kWaitSliceMillis = 15;

timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

uint64_t ToMillis(const timespec& t) {
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// Sleeps until `millis` on the monotonic clock; a signal only ends it early.
void SleepUntilMillis(uint64_t millis) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(millis / 1000);
  until.tv_nsec = static_cast<long>(millis % 1000) * 1000000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace

uint64_t MonotonicMillis() { return ToMillis(MonotonicNow()); }

uint32_t BiosTimerTicks() {
  const double ticks = std::nearbyint(static_cast<double>(MonotonicMillis()) / 1000.0 * kTimerTicksPerSecond);
  // Through 64 bits, so the count wraps rather than overflowing the conversion.
  return static_cast<uint32_t>(static_cast<uint64_t>(ticks));
}

void WaitMillis(uint32_t millis) {
  const uint64_t deadline = MonotonicMillis() + millis;
  for (;;) {
    if (Ui().Terminated()) return;
    const uint64_t now = MonotonicMillis();
    if (now >= deadline) return;
    SleepUntilMillis(std::min(deadline, now + kWaitSliceMillis));
    Ui().ProcessMessages();
  }
}

LocalDateTime LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalFromEpochSeconds(now.tv_sec);
}

}  // namespace kx::os
