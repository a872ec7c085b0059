// Date validation, the storage and ANSI forms, and dates built from parts
// or from the clock.
#include <gtest/gtest.h>

#include "dates_fixture.h"
#include "platform/os/clock.h"

namespace kx::test {
namespace {

using DateTexts = DatesTest;

// One typed text under one format and century setting, and whether it names a real date.
struct ValidationCase {
  uint8_t code;
  bool century;
  const char* text;
  bool valid;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValidationCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ValidationCase& c, std::ostream* os) {
  *os << "code " << int{c.code} << (c.century ? " century on \"" : " century off \"") << c.text << "\"";
}

// Joins the engine setup of DatesTest with the parameter; each case runs on a fresh fixture
// object.
class Validation : public DatesTest, public ::testing::WithParamInterface<ValidationCase> {};

// A refused date is left as it was.
TEST_P(Validation, AcceptsOnlyCalendarDates) {
  const ValidationCase& c = GetParam();
  UseDates(c.code, c.century);
  // A copy, because KxValidateDate rewrites its argument when it accepts the date.
  std::string date = c.text;
  EXPECT_EQ(c.valid, KxValidateDate(date));
  // The check that takes the text without rewriting it must agree with the one that normalises.
  EXPECT_EQ(c.valid, ValidDate(c.text));
  if (!c.valid) {
    // Compared for refused dates only: an accepted one may come back in another form, as
    // ValidationNormalisesTheDate shows.
    EXPECT_EQ(c.text, date);
  }
}

// The leap years follow the 4/100/400 rule: 1900 and 1500 divide by 100 but not by 400, while
// 1600, 2000 and 4000 divide by 400. Other rows show that the format decides the order of the
// parts, so "12/31/99" fails under code 2, and that a year of three digits, a sign or a storage
// date without separators is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Validation,
    ::testing::Values(ValidationCase{0, true, "02/29/1900", false}, ValidationCase{0, true, "02/29/2000", true},
                      ValidationCase{0, true, "02/29/1500", false},  // Gregorian rule, also before 1582
                      ValidationCase{0, true, "02/29/1600", true}, ValidationCase{0, true, "02/29/4000", true},
                      ValidationCase{0, true, "04/31/1999", false}, ValidationCase{0, true, "06/31/1999", false},
                      ValidationCase{0, true, "09/31/1999", false}, ValidationCase{0, true, "11/31/1999", false},
                      ValidationCase{0, true, "12/31/1999", true}, ValidationCase{0, true, "02/30/2000", false},
                      ValidationCase{0, false, "02/29/00", true},  // 2000 under Epoch 1929
                      ValidationCase{0, false, "13/01/99", false}, ValidationCase{0, false, "00/10/99", false},
                      ValidationCase{0, false, "01/00/99", false}, ValidationCase{0, false, "01/32/99", false},
                      ValidationCase{0, false, "ab/01/99", false}, ValidationCase{0, false, "+1/01/99", false},
                      ValidationCase{0, false, "01/01/9x", false}, ValidationCase{0, false, "1/1/999", false},
                      ValidationCase{0, false, "123/1/99", false}, ValidationCase{0, false, "19990101", false},
                      ValidationCase{0, false, "", false}, ValidationCase{2, false, "31/12/99", true},
                      ValidationCase{2, false, "12/31/99", false}, ValidationCase{1, false, "99.12.31", true},
                      ValidationCase{1, false, "12.31.99", false}, ValidationCase{5, true, "29.02.2000", true},
                      ValidationCase{5, true, "31.04.2000", false},
                      // Years 1 to 9999 only: there is no year 0.
                      ValidationCase{0, true, "01/01/0001", true}, ValidationCase{0, true, "01/01/0000", false},
                      ValidationCase{0, false, "01/01/0000", false}));

TEST_F(DateTexts, ValidationNormalisesTheDate) {
  // Other separators and one-digit parts are accepted; the result has the separator and the widths
  // of the current format.
  std::string date = "1-5-99";
  EXPECT_TRUE(KxValidateDate(date));
  EXPECT_EQ("01/05/99", date);
  UseDates(0, true);
  date = "  1-5-99  ";
  EXPECT_TRUE(KxValidateDate(date));
  EXPECT_EQ("01/05/1999", date);
  date = "1/5/28";
  EXPECT_TRUE(KxValidateDate(date));
  EXPECT_EQ("01/05/2028", date);
  // A date is a text of ten characters: a longer one is cut before the
  // blanks are trimmed.
  date = "  01/05/1999";
  // Twelve characters are cut to "  01/05/19", and trimming leaves "01/05/19". The year 19 then
  // falls in the window as 2019, so the text is valid but names another year.
  EXPECT_TRUE(KxValidateDate(date));
  EXPECT_EQ("01/05/2019", date);
}

// The window has no year 0: with Epoch 0 "00" would name it.
TEST_F(DateTexts, ValidationRefusesYearZeroOfTheWindow) {
  // The window now covers the years 0 to 99, so "00" means year 0 and is refused, while "01" means
  // year 1.
  UseDates(0, false, 0);
  EXPECT_FALSE(ValidDate("01/01/00"));
  EXPECT_TRUE(ValidDate("01/01/01"));
  // Shows that "01" was taken as year 1 and not as 2001.
  EXPECT_EQ(JulianDayOf(1, 1, 1), JulianFromDate("01/01/01"));
}

// CTOD turns a display date into the eight storage digits YYYYMMDD and DTOC goes back; both read
// the current format and century setting.
TEST_F(DateTexts, StorageForm) {
  EXPECT_EQ("19990115", CTOD("01/15/99"));
  EXPECT_EQ("20280115", CTOD("1/15/28"));
  EXPECT_EQ("20      ", CTOD("  /  /  "));  // no validation: century digits and blanks
  EXPECT_EQ("01/15/99", DTOC("19990115"));
  EXPECT_EQ("  /  /  ", DTOC("        "));
  UseDates(5, false);
  EXPECT_EQ("15.01.99", DTOC("19990115"));
  EXPECT_EQ("19990115", CTOD("15.01.99"));
  UseDates(5, true);
  EXPECT_EQ("15.01.1999", DTOC("19990115"));
  // A blank date keeps its separators, and with the century on it has room for a four-digit year,
  // ten characters in all.
  EXPECT_EQ("  .  .    ", DTOC("        "));
  UseDates(1, true);
  EXPECT_EQ("1999.01.15", DTOC("19990115"));
  EXPECT_EQ("19990115", CTOD("1999.01.15"));
}

// The result is ordered year, month, day with points under every format tried here, and it keeps
// as many year digits as the date had.
TEST_F(DateTexts, AnsiForm) {
  EXPECT_EQ("99.01.15", AnsiDate("01/15/99"));
  UseDates(2, false);
  EXPECT_EQ("99.01.15", AnsiDate("15/01/99"));
  UseDates(5, true);
  EXPECT_EQ("1999.01.15", AnsiDate("15.01.1999"));
  UseDates(1, false);
  EXPECT_EQ("99.01.15", AnsiDate("99.01.15"));
}

// The arguments are always year, month, day; only the text follows the format.
TEST_F(DateTexts, DateFromParts) {
  EXPECT_EQ("01/15/99", DateFrom(99, 1, 15));
  EXPECT_EQ("01/15/28", DateFrom(28, 1, 15));
  EXPECT_EQ("01/15/1999", DateFrom(1999, 1, 15));  // a full year keeps four digits
  EXPECT_EQ("04/31/99", DateFrom(99, 4, 31));      // no month-length check
  EXPECT_EQ("no error", LastError());
  UseDates(0, true);
  EXPECT_EQ("01/15/1999", DateFrom(99, 1, 15));
  EXPECT_EQ("01/15/2028", DateFrom(28, 1, 15));
  // Only years below 100 go through the window; 150 stays as it is and is filled to four digits.
  EXPECT_EQ("01/01/0150", DateFrom(150, 1, 1));
  EXPECT_EQ("02/29/2000", DateFrom(2000, 2, 29));
  EXPECT_EQ("no error", LastError());
  UseDates(5, false);
  EXPECT_EQ("15.01.99", DateFrom(99, 1, 15));
}

// An impossible part sets error 220 but still gives back the text built from the parts. The
// message shows the arguments right-aligned in two places, hence the blank in "13, 1".
TEST_F(DateTexts, DateFromReportsImpossibleParts) {
  EXPECT_EQ("13/01/99", DateFrom(99, 13, 1));
  EXPECT_EQ("220 [DateFrom(99,13, 1)]", LastError());
  // 29 February is checked against the year, although 31 April passes without an error in
  // DateFromParts.
  EXPECT_EQ("02/29/1999", DateFrom(1999, 2, 29));
  EXPECT_EQ("220 [DateFrom(1999, 2,29)]", LastError());
  EXPECT_EQ("01/00/99", DateFrom(99, 1, 0));
  EXPECT_EQ("220 [DateFrom(99, 1, 0)]", LastError());
  // A year a date text cannot carry is refused, not cut silently.
  DateFrom(12345, 1, 1);
  EXPECT_EQ("220 [DateFrom(12345, 1, 1)]", LastError());
  DateFrom(-5000, 1, 1);  // "two-digit" -5000 + 2000: the result keeps "00"
  EXPECT_EQ("220 [DateFrom(00, 1, 1)]", LastError());
  ClearError();
  // An old error code is planted to show that a successful call sets it back to 0.
  DBFError = 7;
  DateFrom(99, 1, 1);
  EXPECT_EQ(0, DBFError);
}

TEST_F(DateTexts, SystemDateIsTodayInTheCurrentForm) {
  for (bool century : {false, true}) {
    // The window from 1950 reaches to 2049. Under the one from 1929 a two-digit "29" would mean
    // 1929, and the weekday check below would compare the wrong century.
    UseDates(5, century, 1950);
    // The clock is read on both sides of SystemDate; if midnight passes in between, the expected
    // day is uncertain and the test is skipped.
    const os::LocalDateTime before = os::LocalNow();
    const std::string today = SystemDate();
    const os::LocalDateTime after = os::LocalNow();
    if (before.day != after.day) GTEST_SKIP() << "the date changed while reading it";
    const int16_t year = static_cast<int16_t>(century ? before.year : before.year % 100);
    EXPECT_EQ(DateFrom(year, static_cast<uint8_t>(before.month), static_cast<uint8_t>(before.day)), today);
    EXPECT_EQ(century ? 10u : 8u, today.size());
    EXPECT_TRUE(ValidDate(today)) << today;
    // The clock counts weekdays from 0 for Sunday, DOW from 1.
    EXPECT_EQ(before.day_of_week + 1, DOW(today));
  }
}

}  // namespace
}  // namespace kx::test
