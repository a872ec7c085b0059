// Day numbers and date arithmetic: the calendar's fixed points, the round
// trip over every day number, the year limits of date texts, and sums,
// differences and year facts of dates.
#include <gtest/gtest.h>

#include <algorithm>

#include "dates_fixture.h"

namespace kx::test {
namespace {

using DayNumbers = DatesTest;

TEST_F(DayNumbers, FixedPointsOfTheCalendar) {
  EXPECT_EQ(2451545, JulianDayOf(2000, 1, 1));
  EXPECT_EQ(1721424, JulianDayOf(1, 1, 1));
  EXPECT_EQ(kFirstDateDay, JulianDayOf(1, 1, 1));
  EXPECT_EQ(kLastDateDay, JulianDayOf(9999, 12, 31));
  // The Gregorian reform: 4 October 1582 is followed by 15 October.
  EXPECT_EQ(2299160, JulianDayOf(1582, 10, 4));
  EXPECT_EQ(2299161, JulianDayOf(1582, 10, 15));
  EXPECT_EQ((DateTriple{1582, 10, 4}), CalendarDateOf(2299160));
  EXPECT_EQ((DateTriple{1582, 10, 15}), CalendarDateOf(2299161));
  // The 4000-year rule: no 29 February 4000 in the day numbers.
  EXPECT_EQ(3182089, JulianDayOf(4000, 2, 29));
  EXPECT_EQ(3182089, JulianDayOf(4000, 3, 1));
  EXPECT_EQ((DateTriple{4000, 3, 1}), CalendarDateOf(3182089));
  EXPECT_EQ((DateTriple{-4713, 1, 1}), CalendarDateOf(0));
  EXPECT_EQ((DateTriple{-1, 12, 31}), CalendarDateOf(1721423));
  EXPECT_EQ((DateTriple{20000, 6, 3}), CalendarDateOf(kLastCalendarDay));
}

// Every day number comes back, and consecutive numbers are consecutive
// calendar days (a day later, or the first of the next month or year).
TEST_F(DayNumbers, CalendarRoundTripOverTheWholeSpan) {
  DateTriple previous = CalendarDateOf(0);
  for (int32_t j = 0; j <= kLastCalendarDay; ++j) {
    const DateTriple date = CalendarDateOf(j);
    ASSERT_EQ(j, JulianDayOf(date.Year, date.Month, date.Day))
        << date.Year << "-" << int{date.Month} << "-" << int{date.Day};
    if (j == 0) continue;
    const bool next_day = date.Year == previous.Year && date.Month == previous.Month && date.Day == previous.Day + 1;
    const bool next_month = date.Year == previous.Year && date.Month == previous.Month + 1 && date.Day == 1;
    const bool next_year = date.Month == 1 && date.Day == 1 && previous.Month == 12 && previous.Day == 31 &&
                           (date.Year == previous.Year + 1 || (previous.Year == -1 && date.Year == 1));
    const bool reform = j == 2299161;
    ASSERT_TRUE(next_day || next_month || next_year || reform) << "day " << j;
    previous = date;
  }
}

// Every date a text can carry survives day number -> text -> day number,
// one thousand years a case (in a different display form each). The
// exceptions are the Julian leap days of 100, 200, ... 1500: the day
// numbers have them, date validation (Gregorian leap rule) refuses them.
class DateTextRoundTrip : public DatesTest, public ::testing::WithParamInterface<int> {};

TEST_P(DateTextRoundTrip, EveryDayOfTheMillennium) {
  const int millennium = GetParam();
  const uint8_t code = static_cast<uint8_t>(millennium % 9);
  UseDates(code, true);
  const int32_t first = std::max(kFirstDateDay, JulianDayOf(millennium * 1000, 1, 1));
  const int32_t last = JulianDayOf(millennium * 1000 + 999, 12, 31);
  int refused = 0;
  for (int32_t j = first; j <= last; ++j) {
    const std::string text = DateFromJulian(j);
    const DateTriple date = CalendarDateOf(j);
    if (date.Month == 2 && date.Day == 29 && !IsGregorianLeap(date.Year)) {
      ASSERT_EQ(0, JulianFromDate(text)) << text;
      ASSERT_EQ("220 [DateToJulian(" + text + ")]", LastError());
      ++refused;
      continue;
    }
    ASSERT_EQ(j, JulianFromDate(text)) << "code " << int{code} << ": " << text << " " << LastError();
  }
  const int julian_only_leap_days[10] = {7, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(julian_only_leap_days[millennium], refused);
}

INSTANTIATE_TEST_SUITE_P(Years1To9999, DateTextRoundTrip, ::testing::Range(0, 10));

TEST_F(DayNumbers, DateFromJulianWritesTheCurrentForm) {
  UseDates(0, true);
  EXPECT_EQ("01/01/2000", DateFromJulian(2451545));
  EXPECT_EQ("01/01/0001", DateFromJulian(kFirstDateDay));
  EXPECT_EQ("12/31/9999", DateFromJulian(kLastDateDay));
  EXPECT_EQ("01/01/0005", DateFromJulian(JulianDayOf(5, 1, 1)));
  UseDates(0, false);
  EXPECT_EQ("01/01/00", DateFromJulian(2451545));
  UseDates(5, false);
  EXPECT_EQ("01.01.00", DateFromJulian(2451545));
  EXPECT_EQ("no error", LastError());
}

// Days outside the years 1 to 9999 have no date text: refused, never cut.
TEST_F(DayNumbers, DateFromJulianRefusesDaysOutsideTheYears1To9999) {
  UseDates(0, true);
  for (int32_t j : {-1, 0, kFirstDateDay - 1, kLastDateDay + 1, kLastCalendarDay, kLastCalendarDay + 1}) {
    ClearError();
    EXPECT_EQ("", DateFromJulian(j));
    EXPECT_EQ("220 [DateFromJulian(" + std::to_string(j) + ")]", LastError());
  }
}

TEST_F(DayNumbers, JulianFromDateOfAnInvalidDate) {
  UseDates(0, true);
  EXPECT_EQ(0, JulianFromDate("02/30/2000"));
  EXPECT_EQ("220 [DateToJulian(02/30/2000)]", LastError());
  EXPECT_EQ(0, JulianFromDate("  /  /    "));
  EXPECT_EQ("220 [DateToJulian(  /  /    )]", LastError());
  EXPECT_EQ(2451545, JulianFromDate("1/1/2000"));
  EXPECT_EQ("no error", LastError());
}

struct PlusCase {
  uint8_t code;
  bool century;
  const char* date;
  int32_t days;
  const char* result;
};

class DatePlusTable : public DatesTest, public ::testing::WithParamInterface<PlusCase> {};

TEST_P(DatePlusTable, MovesTheDate) {
  const PlusCase& c = GetParam();
  UseDates(c.code, c.century);
  EXPECT_EQ(c.result, DatePlus(c.date, c.days));
  EXPECT_EQ("no error", LastError());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatePlusTable,
    ::testing::Values(PlusCase{0, false, "12/31/99", 1, "01/01/00"},  //
                      PlusCase{0, false, "01/01/00", -1, "12/31/99"},
                      PlusCase{0, false, "10/04/1582", 1, "10/15/1582"},  // keeps its four digits
                      PlusCase{0, true, "10/15/1582", -1, "10/04/1582"},
                      PlusCase{0, true, "02/28/2000", 1, "02/29/2000"},
                      PlusCase{0, true, "02/28/1900", 1, "03/01/1900"},
                      PlusCase{0, true, "01/01/2000", 366, "01/01/2001"}, PlusCase{0, false, "  /  /  ", 0, "00/00/00"},
                      PlusCase{0, false, " 1/ 5/99", 0, "01/05/99"}, PlusCase{5, true, "31.12.1999", 1, "01.01.2000"},
                      PlusCase{5, false, "1.3.00", -1, "29.02.00"}, PlusCase{1, true, "2000.03.01", -1, "2000.02.29"},
                      PlusCase{3, false, "28-02-99", 1, "01-03-99"}, PlusCase{0, true, "12/30/9999", 1, "12/31/9999"},
                      PlusCase{0, true, "01/02/0001", -1, "01/01/0001"}));

TEST_F(DayNumbers, DatePlusReportsAnInvalidDate) {
  EXPECT_EQ("00/00/00", DatePlus("  /  /  ", 5));
  EXPECT_EQ("220 [DatePlus(00/00/00,5)]", LastError());
  EXPECT_EQ("02/30/99", DatePlus("02/30/99", -3));
  EXPECT_EQ("220 [DatePlus(02/30/99,-3)]", LastError());
}

// A sum past the years 1 to 9999 is refused with the routine's message.
TEST_F(DayNumbers, DatePlusRefusesYearsATextCannotCarry) {
  UseDates(0, true);
  EXPECT_EQ("12/31/9999", DatePlus("12/31/9999", 1));
  EXPECT_EQ("220 [DatePlus(12/31/9999,1)]", LastError());
  EXPECT_EQ("01/01/0001", DatePlus("01/01/0001", -1));
  EXPECT_EQ("220 [DatePlus(01/01/0001,-1)]", LastError());
  EXPECT_EQ("01/01/2000", DatePlus("01/01/2000", 2147483647));
  EXPECT_EQ("220 [DatePlus(01/01/2000,2147483647)]", LastError());
  EXPECT_EQ("01/01/2000", DatePlus("01/01/2000", -2147483647 - 1));
  EXPECT_EQ("220 [DatePlus(01/01/2000,-2147483648)]", LastError());
}

TEST_F(DayNumbers, DatePlusClearsAnEarlierError) {
  DBFError = 99;
  EXPECT_EQ("01/02/99", DatePlus("01/01/99", 1));
  EXPECT_EQ(0, DBFError);
}

TEST_F(DayNumbers, DateDiff) {
  EXPECT_EQ(1, DateDiff("10/15/1582", "10/04/1582"));
  EXPECT_EQ(-1, DateDiff("12/31/99", "01/01/00"));
  EXPECT_EQ(36524, DateDiff("01/01/2000", "01/01/1900"));
  EXPECT_EQ("no error", LastError());
  UseDates(2, false);
  EXPECT_EQ(30, DateDiff("31/01/99", "1/1/99"));
  EXPECT_EQ(0, DateDiff("13/13/99", "1/1/99"));
  EXPECT_EQ("220 [DateDiff(13/13/99,1/1/99)]", LastError());
  EXPECT_EQ(0, DateDiff("1/1/99", "  /  /  "));
  EXPECT_EQ("220 [DateDiff(1/1/99,  /  /  )]", LastError());
}

TEST_F(DayNumbers, YearFacts) {
  EXPECT_EQ(366, DayOfYear("12/31/2000"));
  EXPECT_EQ(365, DayOfYear("12/31/1999"));
  EXPECT_EQ(1, DayOfYear("01/01/99"));
  EXPECT_EQ(61, DayOfYear("03/01/00"));
  EXPECT_EQ(60, DayOfYear("03/01/99"));
  EXPECT_TRUE(IsLeapYear("06/15/2000"));
  EXPECT_TRUE(IsLeapYear("12/30/2000"));
  EXPECT_TRUE(IsLeapYear("12/31/2000"));
  // The day-number calendar: 1500 is a Julian leap year, 4000 is not one.
  EXPECT_TRUE(IsLeapYear("01/01/1500"));
  EXPECT_FALSE(IsLeapYear("01/01/1900"));
  EXPECT_FALSE(IsLeapYear("07/04/4000"));
  EXPECT_FALSE(IsLeapYear("12/31/1999"));
  EXPECT_EQ(366, DaysInYear("01/01/2000"));
  EXPECT_EQ(365, DaysInYear("01/01/2001"));
  UseDates(5, true);
  EXPECT_EQ(366, DayOfYear("31.12.2000"));
  EXPECT_TRUE(IsLeapYear("1.1.2004"));
}

TEST_F(DayNumbers, DaysInMonth) {
  EXPECT_EQ(31, DaysInMonth("01/15/99"));
  EXPECT_EQ(30, DaysInMonth("04/15/99"));
  EXPECT_EQ(28, DaysInMonth("02/15/1900"));
  EXPECT_EQ(29, DaysInMonth("02/15/2000"));
  EXPECT_EQ(29, DaysInMonth("02/15/4000"));  // Gregorian rule, unlike the day numbers
  EXPECT_EQ(29, DaysInMonth("02/15/00"));    // 2000 under Epoch 1929
  EXPECT_EQ(0, DaysInMonth("  /  /  "));
  EXPECT_EQ(0, DaysInMonth("13/15/99"));
  EXPECT_EQ(0, DaysInMonth("ab/15/99"));
}

// A two-digit year is read through the window, so February of 1900 has 28
// days when the window puts "00" there.
TEST_F(DayNumbers, DaysInMonthReadsTwoDigitYearsThroughTheWindow) {
  UseDates(0, false, 1850);
  EXPECT_EQ(28, DaysInMonth("02/15/00"));
  UseDates(0, false, 1990);
  EXPECT_EQ(29, DaysInMonth("02/15/00"));
}

}  // namespace
}  // namespace kx::test
