// Tests of the clocks and of waiting with the UI service pumped.
#include "platform/os/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/os/ui.h"

namespace kx::os {
namespace {

uint32_t TicksAt(uint64_t millis) {
  return static_cast<uint32_t>(
      static_cast<uint64_t>(std::nearbyint(static_cast<double>(millis) / 1000.0 * 18.20648193)));
}

TEST(ClockTest, TimerTicksFollowTheMonotonicClock) {
  const uint64_t before = MonotonicMillis();
  const uint32_t ticks = BiosTimerTicks();
  const uint64_t after = MonotonicMillis();
  EXPECT_LE(before, after);
  // Unsigned differences, as callers compare them.
  EXPECT_LE(static_cast<uint32_t>(ticks - TicksAt(before)), static_cast<uint32_t>(TicksAt(after) - TicksAt(before)));
}

// Counts the pumps and can ask for the end at a given one.
class CountingUi : public HeadlessUiService {
 public:
  void ProcessMessages() override {
    ++pumps;
    if (pumps == terminate_at) Terminate();
  }
  int pumps = 0;
  int terminate_at = -1;
};

class WaitTest : public testing::Test {
 protected:
  void SetUp() override { SetUiService(&ui_); }
  void TearDown() override { SetUiService(nullptr); }
  CountingUi ui_;
};

TEST_F(WaitTest, WaitsAtLeastTheTimeAndPumpsMessages) {
  const uint64_t start = MonotonicMillis();
  WaitMillis(60);
  EXPECT_GE(MonotonicMillis() - start, 60u);
  EXPECT_GE(ui_.pumps, 1);
  EXPECT_EQ(&ui_, &Ui());
}

TEST_F(WaitTest, EndsWhenTheApplicationTerminates) {
  ui_.terminate_at = 2;
  WaitMillis(24 * 3600 * 1000);  // would hang without the check
  EXPECT_EQ(2, ui_.pumps);

  CountingUi already_ended;
  already_ended.Terminate();
  SetUiService(&already_ended);
  WaitMillis(24 * 3600 * 1000);
  EXPECT_EQ(0, already_ended.pumps);
}

TEST(ClockTest, LocalNowIsTheLocalCalendarTime) {
  // Not time(): it may read a coarser clock that lags a few milliseconds.
  auto wall_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
  };
  const time_t before = wall_seconds();
  const LocalDateTime now = LocalNow();
  const time_t after = wall_seconds();
  bool matched = false;
  for (time_t t = before; t <= after; ++t) {
    tm parts{};
    localtime_r(&t, &parts);
    matched |= now.year == parts.tm_year + 1900 && now.month == parts.tm_mon + 1 && now.day == parts.tm_mday &&
               now.hour == parts.tm_hour && now.minute == parts.tm_min && now.second == parts.tm_sec &&
               now.day_of_week == parts.tm_wday;
  }
  EXPECT_TRUE(matched);
}

}  // namespace
}  // namespace kx::os
