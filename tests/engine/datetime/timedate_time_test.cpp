// Times: parsing and normalising typed times, time amounts in each unit,
// sums and differences, twelve-hour display, and their error codes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dates_fixture.h"

namespace kx::test {
namespace {

using Times = DatesTest;

// One typed time with its normalised form and the TimeError that goes with it; 0 means accepted.
struct ParseCase {
  const char* text;
  const char* result;  // "" when refused
  int32_t error;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

// Runs each case through the lenient parser and then through KxValidateTime, which must agree with
// it.
class LenientTimes : public DatesTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(LenientTimes, Normalise) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(c.result, NormalizeTime(c.text, false));
  // Has to be read before KxValidateTime runs, since that call leaves TimeError at 0.
  EXPECT_EQ(c.error, TimeError);
  // Validation answers the same, rewrites only a valid time and leaves no
  // error behind.
  std::string time = c.text;
  EXPECT_EQ(c.error == 0, KxValidateTime(time));
  EXPECT_EQ(c.error == 0 ? std::string(c.result) : std::string(c.text), time);
  EXPECT_EQ(0, TimeError);
}

// The three codes: 239 for a text of the wrong shape ("abc" has no separator), 240 for a part that
// is no number, 241 for a value out of range. Seconds and minutes of 60 or more are carried: in
// "10:59:75" the 75 seconds give 15 and one minute, the 60 minutes give 0 and one hour, so
// 11:00:15. "99:59:60" would carry into 100 hours and is refused. A suffix is put in capitals with
// its spacing kept, and "N." or "M." goes with 12:00 only.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientTimes,
    ::testing::Values(ParseCase{"1:30 pm", "01:30 PM", 0}, ParseCase{"1:30pm", "01:30PM", 0},
                      ParseCase{"11:30  am", "11:30  AM", 0}, ParseCase{"12:30:15 AM", "12:30:15 AM", 0},
                      ParseCase{"13:00 PM", "", 241}, ParseCase{"10:59:75", "11:00:15", 0},
                      ParseCase{"10:75", "11:15", 0}, ParseCase{"12:00 N.", "12:00 N.", 0},
                      ParseCase{"12:00:00 m.", "12:00:00 M.", 0}, ParseCase{"12:01 N.", "", 241},
                      ParseCase{"11:60 M.", "12:00 M.", 0},  // after the carry
                      ParseCase{"abc", "", 239}, ParseCase{"ab:cd", "", 240}, ParseCase{"10:cd", "", 240},
                      ParseCase{"10:20:xy", "", 240}, ParseCase{":5", "00:05", 0}, ParseCase{"  :  :  ", "00:00:00", 0},
                      ParseCase{" 9:5:7 ", "09:05:07", 0},
                      ParseCase{"123:45", "12:45", 0},  // parts are cut to two characters
                      ParseCase{"10:305", "10:30", 0}, ParseCase{"10:20:30:40", "10:20:30", 0},
                      ParseCase{"10:123456", "", 239}, ParseCase{"-1:00", "", 241}, ParseCase{"10:-5", "", 241},
                      ParseCase{"99:59:59", "99:59:59", 0}, ParseCase{"99:59:60", "", 241}, ParseCase{"", "", 239}));

// The second argument selects strict mode. A time without seconds is refused with 239, and an
// empty part gives 240, where lenient mode reads ":5" as 00:05.
TEST_F(Times, StrictModeNeedsThreeParts) {
  EXPECT_EQ("10:30:00", NormalizeTime("10:30:00", true));
  EXPECT_EQ(0, TimeError);
  EXPECT_EQ("", NormalizeTime("10:30", true));
  EXPECT_EQ(239, TimeError);
  EXPECT_EQ("", NormalizeTime(":30:00", true));  // no empty part counts as 0
  EXPECT_EQ(240, TimeError);
  EXPECT_EQ("", NormalizeTime("10::00", true));
  EXPECT_EQ(240, TimeError);
  EXPECT_EQ("", NormalizeTime("1:30 pm", true));
  EXPECT_EQ(239, TimeError);
}

TEST_F(Times, AnotherTimeSymbol) {
  // The separator is a global setting for reading and writing alike, so a time typed with a colon
  // is refused at the end of this test.
  TimeSymbol = '.';
  std::string time = "1.30 pm";
  EXPECT_TRUE(KxValidateTime(time));
  EXPECT_EQ("01.30 PM", time);
  EXPECT_EQ("01.02.03", TimeFrom(1, 2, 3));
  EXPECT_EQ("01.30.00", Time(1.5, Hours));
  // The blank time that stands for a failed conversion uses the current separator too.
  EXPECT_EQ("  .  .  ", Time(-1, Hours));
  EXPECT_DOUBLE_EQ(1.5, InHours("01.30.00"));
  EXPECT_EQ("12.00.00 m.", AM_PM("00.00.00"));
  time = "1:30";
  EXPECT_FALSE(KxValidateTime(time));
}

// These functions need all three parts. On failure they return 0, which is also the amount of a
// real zero time, so only TimeError tells the two apart.
TEST_F(Times, AmountsOfATime) {
  EXPECT_DOUBLE_EQ(1.5, InHours("01:30:00"));
  EXPECT_DOUBLE_EQ(90.5, InMinutes("01:30:30"));
  EXPECT_DOUBLE_EQ(5430, InSeconds("01:30:30"));
  // The expected ticks are the 5430 seconds times the ticks in one second.
  EXPECT_DOUBLE_EQ(5430 * 18.20648193, InTicks("01:30:30"));
  // The 60 seconds carry into the minutes and those into the hours, which gives 01:00:00.
  EXPECT_DOUBLE_EQ(3600, InSeconds("00:59:60"));
  EXPECT_EQ(0, TimeError);
  EXPECT_EQ(0, InHours("01:30"));
  EXPECT_EQ(239, TimeError);
  EXPECT_EQ(0, InSeconds("aa:00:00"));
  EXPECT_EQ(240, TimeError);
  // 99 seconds are 1 minute and 39 seconds; 100 minutes are 1 hour and 40. That is 700 minutes and
  // 39/60, or 0.65, of another.
  EXPECT_DOUBLE_EQ(700.65, InMinutes("10:99:99"));  // carried into 11:40:39
  EXPECT_EQ(0, InTicks("99:59:60"));
  EXPECT_EQ(241, TimeError);
}

TEST_F(Times, TimeOfAnAmount) {
  struct Case {
    double amount;
    TimeUnits unit;
    const char* result;
    int32_t error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Amounts become whole seconds first: 91 ticks are about 4.998 seconds and show as 5. The
  // largest time is 359999 seconds, 99:59:59; half a second more rounds to the even 360000, which
  // is 100 hours and gives 241. Negative amounts give 242, minus infinity among them.
  const Case cases[] = {
      {1.5, Hours, "01:30:00", 0},
      {90, Minutes, "01:30:00", 0},
      {3725, Seconds, "01:02:05", 0},
      {91, Ticks, "00:00:05", 0},
      {0, Seconds, "00:00:00", 0},
      {0.5, Seconds, "00:00:00", 0},  // halves to even
      {1.5, Seconds, "00:00:02", 0},
      {2.5, Seconds, "00:00:02", 0},
      {359999, Seconds, "99:59:59", 0},
      {-1, Seconds, "  :  :  ", 242},
      {-0.001, Hours, "  :  :  ", 242},
      // No time text for 100 hours or more, nor for what is no number.
      {100, Hours, "  :  :  ", 241},
      {359999.5, Seconds, "  :  :  ", 241},
      {1e300, Hours, "  :  :  ", 241},
      {nan, Seconds, "  :  :  ", 241},
      {inf, Minutes, "  :  :  ", 241},
      {-inf, Minutes, "  :  :  ", 242},
  };
  for (const Case& c : cases) {
    // A value no case expects, so a successful call has to write the 0 itself.
    TimeError = 99;
    EXPECT_EQ(c.result, Time(c.amount, c.unit)) << c.amount << " unit " << int{c.unit};
    EXPECT_EQ(c.error, TimeError) << c.amount << " unit " << int{c.unit};
  }
}

TEST_F(Times, Difference) {
  // The difference has no sign and does not run over midnight. Error 243 only reports that the
  // first time is the earlier one; the result is still usable.
  EXPECT_EQ("02:30:00", TimeDiff("10:00:00", "12:30:00"));
  EXPECT_EQ(243, TimeError);
  EXPECT_EQ("02:30:00", TimeDiff("12:30:00", "10:00:00"));
  EXPECT_EQ(0, TimeError);
  EXPECT_EQ("00:00:00", TimeDiff("12:30:00", "12:30:00"));
  EXPECT_EQ("99:59:59", TimeDiff("99:59:59", "00:00:00"));
  EXPECT_EQ("  :  :  ", TimeDiff("10:00", "12:30:00"));
  EXPECT_EQ(239, TimeError);
  // A bad second operand is reported like a bad first one, with the blank time as result.
  EXPECT_EQ("  :  :  ", TimeDiff("10:00:00", "1x:30:00"));
  EXPECT_EQ(240, TimeError);
}

TEST_F(Times, Sum) {
  EXPECT_EQ("03:31:01", TimePlus("01:30:00", "02:01:01"));
  EXPECT_EQ("25:00:00", TimePlus("23:00:00", "02:00:00"));  // not reduced to a day
  EXPECT_EQ(0, TimeError);
  // A zero operand gives the other one as it is, unparsed.
  EXPECT_EQ("garbage", TimePlus("garbage", "00:00:00"));
  EXPECT_EQ("1:2", TimePlus("00:00:00", "1:2"));
  // Without a zero operand both times are parsed strictly, so "1:00" fails for its missing
  // seconds.
  EXPECT_EQ("  :  :  ", TimePlus("1:00", "00:00:01"));
  EXPECT_EQ(239, TimeError);
  EXPECT_EQ("  :  :  ", TimePlus("90:00:00", "10:00:00"));  // 100 hours
  EXPECT_EQ(241, TimeError);
}

TEST_F(Times, TwelveHourDisplay) {
  // Exact noon gets "n." and exact midnight "m.", the latter for both 00:00:00 and 24:00:00. From
  // 13:00 on 12 hours are taken off, so 13:05 shows as 01:05 pm, but 00:30 keeps its hour 00.
  // Anything past 24:00:00 stays as it is and is marked "**".
  const char* cases[][2] = {
      {"00:00:00", "12:00:00 m."},
      {"24:00:00", "12:00:00 m."},
      {"12:00:00", "12:00:00 n."},
      {"09:15:00", "09:15:00 am"},
      {"00:30:00", "00:30:00 am"},
      {"12:30:00", "12:30:00 pm"},
      {"13:05:00", "01:05:00 pm"},
      {"23:59:59", "11:59:59 pm"},
      {"24:00:01", "24:00:01 **"},
      {"25:00:00", "25:00:00 **"},
      {"xx", "xx am"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], AM_PM(c[0])) << c[0];
}

TEST_F(Times, TimeFromAndTheClock) {
  EXPECT_EQ("01:02:03", TimeFrom(1, 2, 3));
  EXPECT_EQ("23:59:59", TimeFrom(23, 59, 59));
  EXPECT_EQ("99:99:99", TimeFrom(99, 99, 99));  // no check
  const std::string now = SystemTime();
  // ASSERT, because the separators are then read at fixed places, which a shorter text would not
  // have.
  ASSERT_EQ(8u, now.size());
  EXPECT_EQ(':', now[2]);
  EXPECT_EQ(':', now[5]);
  // Reads the clock's text back through the strict parser; a time of day stays below 24 hours.
  EXPECT_LT(InHours(now), 24.0) << now;
}

}  // namespace
}  // namespace kx::test
