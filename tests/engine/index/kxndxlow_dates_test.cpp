// Day numbers of keys: the calendar against a day-by-day walk over the
// whole range, the range ends, and the table and display forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/common/kxcommon.h"
#include "engine/index/kxndxlow.h"

namespace kx {
namespace {

// DateFormat, CenturyOn and Epoch are globals that the conversions read, so they are set to format
// 0, century off and epoch 1929 around each test. A setting left behind would change the results
// of the next one.
class KeyDatesTest : public ::testing::Test {
 protected:
  void SetUp() override { Use(0, false); }
  void TearDown() override { Use(0, false); }
  // Leaving out the epoch sets it back to 1929; it does not keep the last one.
  static void Use(uint8_t format, bool century, uint16_t epoch = 1929) {
    DateFormat = format;
    CenturyOn = century;
    Epoch = epoch;
  }
};

// Pads with zeros on the left: 7 at width 4 gives "0007". The number must fit the width, because
// the subtraction is unsigned and would wrap to a huge count.
std::string Digits(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(width - text.size(), '0') + text;
}

// These years take the century rule from both sides (1900 and 2100 are common, 1600 and 2000 leap)
// and include both ends of the range.
bool FullyChecked(int year) {
  for (int y : {1, 2, 3, 4, 5, 100, 400, 1582, 1600, 1899, 1900, 2000, 2001, 2100, 9996, 9999})
    if (year == y) return true;
  return false;
}

// Every day from 0001-01-01 to 9999-12-31, walked one at a time. Each
// day's number is checked; the table form both ways on every day of the
// years around the leap rules and on every 13th day elsewhere.
TEST_F(KeyDatesTest, EveryDayOfTheRangeConvertsBothWays) {
  const int month_length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  double day_number = kFirstDayNumber;
  int64_t walked = 0;
  for (int year = 1; year <= 9999; ++year) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const bool full = FullyChecked(year);
    for (int month = 1; month <= 12; ++month) {
      const int days = month_length[month - 1] + (month == 2 && leap ? 1 : 0);
      for (int day = 1; day <= days; ++day, ++day_number, ++walked) {
        ASSERT_EQ(day_number, IntsToInternal(year, month, day)) << year << "-" << month << "-" << day;
        // A common year has 28 * 13 + 1 days, so the sampled days shift by one from year to year
        // and do not keep hitting the same dates.
        if (!full && walked % 13 != 0) continue;
        const std::string text = Digits(year, 4) + Digits(month, 2) + Digits(day, 2);
        ASSERT_EQ(text, Internal2DBF(day_number)) << static_cast<int64_t>(day_number);
        ASSERT_EQ(day_number, DBFtoInternal(text)) << text;
      }
    }
  }
  // The counter now stands one past 9999-12-31, so a walk a day shorter or longer than the range
  // constants fails here.
  EXPECT_EQ(kLastDayNumber + 1, day_number);
}

TEST_F(KeyDatesTest, InvalidDatesAreBlank) {
  EXPECT_EQ(2451604, IntsToInternal(2000, 2, 29));
  EXPECT_EQ(kBlankDate, IntsToInternal(1900, 2, 29));
  EXPECT_EQ(kBlankDate, IntsToInternal(2001, 13, 1));
  EXPECT_EQ(kBlankDate, IntsToInternal(2001, 4, 31));
  EXPECT_EQ(kBlankDate, IntsToInternal(2001, 1, 0));
  EXPECT_EQ(kBlankDate, IntsToInternal(-1, 1, 1));
  EXPECT_EQ(kFirstDayNumber, IntsToInternal(0, 1, 1));  // year 0 falls on year 1
  EXPECT_EQ(kBlankDate, DBFtoInternal("        "));
  EXPECT_EQ(kBlankDate, DBFtoInternal(""));
  EXPECT_EQ(kBlankDate, DBFtoInternal("2000AB29"));  // month 0
  EXPECT_EQ(2451604, DBFtoInternal("20000229trailing"));
}

TEST_F(KeyDatesTest, TableFormOutsideTheRangeIsBlank) {
  const std::string blank(8, ' ');
  EXPECT_EQ("20000229", Internal2DBF(2451604));
  EXPECT_EQ("20000229", Internal2DBF(2451604.75));
  EXPECT_EQ("00010101", Internal2DBF(1721426));
  EXPECT_EQ("99991231", Internal2DBF(5373484));
  // The range applies to the value with its fraction: 5373484.5 is blank although cutting the
  // fraction would give the last day, and 1721425.5 is not rounded up to the first.
  for (double x :
       {1721425.0, 1721425.5, 5373484.5, 5373485.0, kBlankDate, -1e300, 0.0, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(blank, Internal2DBF(x)) << x;
}

TEST_F(KeyDatesTest, DisplayFormFollowsTheDateSetting) {
  // A blank date keeps its separators, and the century only widens the year from two spaces to
  // four. Format 9 gives an empty text for dates and blanks alike.
  struct Case {
    uint8_t format;
    const char* date;
    const char* date_century;
    const char* blank;
    const char* blank_century;
  } cases[] = {
      {0, "02/29/00", "02/29/2000", "  /  /  ", "  /  /    "}, {1, "00.02.29", "2000.02.29", "  .  .  ", "    .  .  "},
      {2, "29/02/00", "29/02/2000", "  /  /  ", "  /  /    "}, {3, "29-02-00", "29-02-2000", "  -  -  ", "  -  -    "},
      {4, "29.02.00", "29.02.2000", "  .  .  ", "  .  .    "}, {7, "29.02.00", "29.02.2000", "  .  .  ", "  .  .    "},
      {8, "29/02/00", "29/02/2000", "  /  /  ", "  /  /    "}, {9, "", "", "", ""},
  };
  for (const auto& c : cases) {
    Use(c.format, false);
    EXPECT_EQ(c.date, InternalToDate(2451604)) << int(c.format);
    EXPECT_EQ(c.blank, InternalToDate(kBlankDate)) << int(c.format);
    EXPECT_EQ(c.blank, InternalToDate(1721425)) << int(c.format);  // the day before 0001-01-01
    Use(c.format, true);
    EXPECT_EQ(c.date_century, InternalToDate(2451604)) << int(c.format);
    EXPECT_EQ(c.blank_century, InternalToDate(std::nan(""))) << int(c.format);
  }
  Use(0, true);
  EXPECT_EQ("01/01/0001", InternalToDate(1721426));
  EXPECT_EQ("12/31/9999", InternalToDate(5373484));
  EXPECT_EQ("  /  /    ", InternalToDate(5373485));
}

TEST_F(KeyDatesTest, DisplayTextsReadWithTheCenturyOn) {
  Use(0, false);
  EXPECT_EQ(2451604, CtoDInternal("02/29/2000"));
  EXPECT_EQ(2451604, CtoDInternal("02/29/00"));  // 00 falls in 2000 under epoch 1929
  EXPECT_EQ(kBlankDate, CtoDInternal("  /  /  "));
  EXPECT_EQ(kBlankDate, CtoDInternal("02/30/2000"));
  // Reading must leave the caller's setting as it was, also after a blank or impossible date. The
  // same is checked below with the century on.
  EXPECT_FALSE(CenturyOn);
  Use(4, true);
  EXPECT_EQ(2451604, CtoDInternal("29.02.2000 and more"));  // first 10 characters
  EXPECT_TRUE(CenturyOn);
  // Under epoch 1950 the years 50 to 99 mean 1950 to 1999 and 00 to 49 mean 2000 to 2049, so 49
  // and 50 lie on either side of the turn.
  Use(1, false, 1950);
  EXPECT_EQ("20490228", CtoDDBF("49.02.28"));
  EXPECT_EQ("19500228", CtoDDBF("50.02.28"));
  EXPECT_FALSE(CenturyOn);
}

TEST_F(KeyDatesTest, TableFormOfADisplayTextIsNotValidated) {
  Use(2, false);
  // Format 2 puts the day first, so the parts are only reordered into year 2000, month 13, day 45.
  EXPECT_EQ("20001345", CtoDDBF("45/13/2000"));
  EXPECT_EQ("        ", CtoDDBF("  /  /  "));
  EXPECT_EQ("        ", CtoDDBF("00/00/0000"));
  EXPECT_EQ("        ", CtoDDBF(""));
}

}  // namespace
}  // namespace kx
