// Date texts in the nine formats: one table of format x century x window
// cases through validation, storage form and back, the blank dates, the
// two-digit year window and the American-form conversions.
#include <gtest/gtest.h>

#include "dates_fixture.h"

namespace kx::test {
namespace {

// Takes date texts through validation, the YYYYMMDD storage form and the American month/day/year
// form, under each of the nine format codes. The functions under test read the format, the century
// switch and the epoch from shared settings, so each test calls UseDates or Set_Epoch_To first or
// relies on the fixture's defaults. The validating and converting functions rewrite their string
// argument in place, which is why the tests hand them a copy. The table covers texts that survive
// the whole trip, and the tests after it take blank dates, the year window and malformed input.
struct FormCase {
  uint8_t code;
  bool century;
  uint16_t epoch;
  const char* typed;   // as a user may type it
  // Serves both as an expected result and as the input of the later steps, so it has to be exactly
  // what DTOC writes under the row's settings.
  const char* shown;   // the normalised display form
  // Holds the full year even when the century is off. In such a row the year must lie inside the
  // epoch's window, or the two digits shown could not lead back to it.
  const char* stored;  // YYYYMMDD
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormCase; without it a failing case is shown as raw bytes. The code is widened to int because a
// uint8_t would print as a character.
void PrintTo(const FormCase& c, std::ostream* os) {
  *os << "code " << int{c.code} << (c.century ? " century on" : " century off") << " epoch " << c.epoch << " \""
      << c.typed << "\"";
}

// TEST_P needs a fixture that carries a parameter. DatesTest still resets the settings before and
// after each row, so no row sees the format or epoch of another.
class DateForms : public DatesTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(DateForms, TypedDateNormalisesStoresAndComesBack) {
  const FormCase& c = GetParam();
  UseDates(c.code, c.century, c.epoch);
  std::string date = c.typed;
  // Rewrites date: under code 5 with the century on, "5.1.28" becomes "05.01.2028", with padded
  // fields, the format's own separator and the year taken from the window.
  ASSERT_TRUE(KxValidateDate(date));
  EXPECT_EQ(c.shown, date);
  // From here on the steps start from c.shown and not from date, so a wrong normalisation does not
  // spill over into the checks of the conversions.
  EXPECT_TRUE(ValidDate(c.shown));
  // A two-digit year gets its century from the window here: "01/05/28" is stored as 20280105 under
  // epoch 1929 and as 19280105 under 1900.
  EXPECT_EQ(c.stored, CTOD(c.shown));
  EXPECT_EQ(c.shown, DTOC(c.stored));
  std::string american = c.shown;
  // Goes through the American form and back under the same settings; for code 0 both forms have
  // the same order and separator, so only the other codes move fields.
  Convert2American(american);
  ConvertFromAmerican(american);
  EXPECT_EQ(c.shown, american);
}

// 5 January of a year typed as "28": 2028 in the window from 1929, 1928 in
// the window from 1900.
INSTANTIATE_TEST_SUITE_P(EveryFormat, DateForms,
                         ::testing::Values(FormCase{0, false, 1929, "1/5/28", "01/05/28", "20280105"},
                                           FormCase{0, true, 1929, "1/5/28", "01/05/2028", "20280105"},
                                           FormCase{0, false, 1900, "1/5/28", "01/05/28", "19280105"},
                                           FormCase{0, true, 1900, "1/5/28", "01/05/1928", "19280105"},
                                           FormCase{1, false, 1929, "28.1.5", "28.01.05", "20280105"},
                                           FormCase{1, true, 1929, "28.1.5", "2028.01.05", "20280105"},
                                           FormCase{1, false, 1900, "28.1.5", "28.01.05", "19280105"},
                                           FormCase{1, true, 1900, "28.1.5", "1928.01.05", "19280105"},
                                           FormCase{2, false, 1929, "5/1/28", "05/01/28", "20280105"},
                                           FormCase{2, true, 1929, "5/1/28", "05/01/2028", "20280105"},
                                           FormCase{2, false, 1900, "5/1/28", "05/01/28", "19280105"},
                                           FormCase{2, true, 1900, "5/1/28", "05/01/1928", "19280105"},
                                           FormCase{3, false, 1929, "5-1-28", "05-01-28", "20280105"},
                                           FormCase{3, true, 1929, "5-1-28", "05-01-2028", "20280105"},
                                           FormCase{3, false, 1900, "5-1-28", "05-01-28", "19280105"},
                                           FormCase{3, true, 1900, "5-1-28", "05-01-1928", "19280105"},
                                           FormCase{4, false, 1929, "5.1.28", "05.01.28", "20280105"},
                                           FormCase{4, true, 1929, "5.1.28", "05.01.2028", "20280105"},
                                           FormCase{4, false, 1900, "5.1.28", "05.01.28", "19280105"},
                                           FormCase{4, true, 1900, "5.1.28", "05.01.1928", "19280105"},
                                           FormCase{5, false, 1929, "5.1.28", "05.01.28", "20280105"},
                                           FormCase{5, true, 1929, "5.1.28", "05.01.2028", "20280105"},
                                           FormCase{5, false, 1900, "5.1.28", "05.01.28", "19280105"},
                                           FormCase{5, true, 1900, "5.1.28", "05.01.1928", "19280105"},
                                           FormCase{6, false, 1929, "5.1.28", "05.01.28", "20280105"},
                                           FormCase{6, true, 1929, "5.1.28", "05.01.2028", "20280105"},
                                           FormCase{6, false, 1900, "5.1.28", "05.01.28", "19280105"},
                                           FormCase{6, true, 1900, "5.1.28", "05.01.1928", "19280105"},
                                           FormCase{7, false, 1929, "5.1.28", "05.01.28", "20280105"},
                                           FormCase{7, true, 1929, "5.1.28", "05.01.2028", "20280105"},
                                           FormCase{7, false, 1900, "5.1.28", "05.01.28", "19280105"},
                                           FormCase{7, true, 1900, "5.1.28", "05.01.1928", "19280105"},
                                           FormCase{8, false, 1929, "5.1.28", "05.01.28", "20280105"},
                                           FormCase{8, true, 1929, "5.1.28", "05.01.2028", "20280105"},
                                           FormCase{8, false, 1900, "5.1.28", "05.01.28", "19280105"},
                                           FormCase{8, true, 1900, "5.1.28", "05.01.1928", "19280105"},
                                           // The separator typed does not decide the order of the fields.
                                           FormCase{0, false, 1929, "1-5-99", "01/05/99", "19990105"},
                                           FormCase{0, true, 1929, "1-5-99", "01/05/1999", "19990105"},
                                           FormCase{2, false, 1929, "05-01-99", "05/01/99", "19990105"},
                                           FormCase{5, false, 1929, "5/1/99", "05.01.99", "19990105"},
                                           FormCase{1, false, 1929, "99/12/31", "99.12.31", "19991231"},
                                           FormCase{2, false, 1929, "31/12/99", "31/12/99", "19991231"},
                                           FormCase{1, false, 1929, "99.12.31", "99.12.31", "19991231"},
                                           // The edges of the window.
                                           FormCase{0, false, 1929, "1/1/29", "01/01/29", "19290101"},
                                           FormCase{0, false, 1929, "12/31/28", "12/31/28", "20281231"},
                                           FormCase{0, true, 1950, "1/1/49", "01/01/2049", "20490101"},
                                           FormCase{0, true, 1950, "1/1/50", "01/01/1950", "19500101"},
                                           FormCase{0, true, 2000, "1/1/99", "01/01/2099", "20990101"},
                                           FormCase{0, true, 2000, "1/1/00", "01/01/2000", "20000101"},
                                           // Blanks and control characters around the fields.
                                           FormCase{0, false, 1929, " 1/ 5 /\t99", "01/05/99", "19990105"},
                                           FormCase{5, true, 1929, "1.2.3", "01.02.2003", "20030201"},
                                           FormCase{0, true, 1929, "1/1/999", "01/01/0999", "09990101"}));

// Validation keeps a typed four-digit year, while DTOC cuts the year to two digits when the
// century is off. The text therefore does not come back as typed, and the case cannot be a row of
// the table above.
TEST_F(DatesTest, FourDigitYearStaysWithTheCenturyOff) {
  std::string date = "1/15/1999";
  ASSERT_TRUE(KxValidateDate(date));
  EXPECT_EQ("01/15/1999", date);
  EXPECT_EQ("19990115", CTOD(date));
  EXPECT_EQ("01/15/99", DTOC("19990115"));
}

TEST_F(DatesTest, EmptyDateOfEveryFormat) {
  // Indexed by format code. Code 1 puts the year first, so with the century on its four blanks
  // stand in front instead of at the end.
  const char* off[9] = {"  /  /  ", "  .  .  ", "  /  /  ", "  -  -  ", "  .  .  ",
                        "  .  .  ", "  .  .  ", "  .  .  ", "  .  .  "};
  const char* on[9] = {"  /  /    ", "    .  .  ", "  /  /    ", "  -  -    ", "  .  .    ",
                       "  .  .    ", "  .  .    ", "  .  .    ", "  .  .    "};
  for (uint8_t code = 0; code <= 8; ++code) {
    for (bool century : {false, true}) {
      // EmptyDate is given the code but takes the century from the settings, and the validation
      // and conversion below depend on both.
      UseDates(code, century);
      const std::string blank = century ? on[code] : off[code];
      EXPECT_EQ(blank, EmptyDate(code));
      // Validation keeps a blank date blank; ValidDate does not count it.
      std::string date = blank;
      EXPECT_TRUE(KxValidateDate(date));
      EXPECT_EQ(blank, date);
      EXPECT_FALSE(ValidDate(blank));
      // The American blank has a two-character year here in both passes; with the century on, the
      // conversion has to widen it to four blanks.
      std::string from_american = "  /  /  ";
      ConvertFromAmerican(from_american);
      EXPECT_EQ(blank, from_american);
    }
  }
  // The loop ends with code 8 and the century on, so both are put back first. Code 12 is outside
  // the nine formats and still yields a blank date, here the slash form.
  UseDates(0, false);
  EXPECT_EQ("  /  /  ", EmptyDate(12));
}

// A year at or above the epoch's last two digits belongs to the epoch's own century, a lower one
// to the next. Under 1955, "55" gives 1900 and "54" gives 2000. "285" is read as 28 and so falls
// below 29; read whole, it would land in 1900.
TEST_F(DatesTest, ThisCenturyFollowsTheEpochWindow) {
  struct Case {
    uint16_t epoch;
    const char* year;
    int32_t century;
    // The same century as two digits of text with a leading zero: 100 becomes "01" and 0 becomes
    // "00".
    const char* default_century;
  };
  const Case cases[] = {
      {1929, "29", 1900, "19"}, {1929, "99", 1900, "19"}, {1929, "28", 2000, "20"},
      {1929, "00", 2000, "20"}, {1929, "ab", 2000, "20"},  // not a number counts as 0
      {1929, "", 2000, "20"},   {1900, "00", 1900, "19"}, {1900, "99", 1900, "19"},
      {2000, "99", 2000, "20"}, {1955, "54", 2000, "20"}, {1955, "55", 1900, "19"},
      {50, "49", 100, "01"},    {50, "50", 0, "00"},      {1929, "285", 2000, "20"},  // only two characters count
  };
  for (const Case& c : cases) {
    Set_Epoch_To(c.epoch);
    EXPECT_EQ(c.century, ThisCentury(c.year)) << c.epoch << " " << c.year;
    EXPECT_EQ(c.default_century, DefaultCentury(c.year)) << c.epoch << " " << c.year;
  }
}

// The fields are split at one separator, put in month/day/year order and padded. "123456/1/99" is
// first cut to "123456/1/9", then its first field to "1234", which gives "1234/01/09". A missing
// year counts as "00" and passes through the window, so it becomes 2000 with the century on, while
// the three digits of "123" are only padded to "0123". A field of blanks stays blank.
TEST_F(DatesTest, Convert2AmericanReadsTheFieldsByFormat) {
  struct Case {
    uint8_t code;
    bool century;
    // A std::string with an explicit length keeps the characters after an embedded NUL; a plain C
    // string would end there and the two NUL rows would test nothing.
    std::string in, out;
  };
  const Case cases[] = {
      {0, false, "1.5.99", "01/05/99"},
      {1, false, "99-1-5", "01/05/99"},
      {2, false, "5.1.99", "01/05/99"},
      {8, true, "5/1/99", "01/05/1999"},
      // "/" wins over "-", and "-" over ".", wherever they occur.
      {0, false, "1-5/99", "1-5/99/00"},
      {0, false, "1.5-99", "1.5/99/00"},
      // The text ends at its first NUL.
      {0, false, std::string("01/05/99\0/7", 11), "01/05/99"},
      {0, false, std::string("01/05\0/99", 9), "01/05/00"},
      // No separator: left as it is.
      {0, false, "19990105", "19990105"},
      // Dates are cut to ten characters, fields to four; missing fields
      // become "00".
      {0, false, "12345/1/99", "1234/01/99"},
      {0, false, "123456/1/99", "1234/01/09"},
      {0, false, "1/5", "01/05/00"},
      {0, true, "1/5", "01/05/2000"},
      {0, true, "1/5/123", "01/05/0123"},
      {0, false, " / / ", "  /  /  "},
      {5, true, " . . ", "  /  /    "},
  };
  for (const Case& c : cases) {
    UseDates(c.code, c.century);
    std::string date = c.in;
    Convert2American(date);
    EXPECT_EQ(c.out, date) << "code " << int{c.code} << " \"" << c.in << "\"";
  }
}

// The reverse direction: month/day/year goes in, and the order, separator and year width of the
// current format come out. The input "1/5/99" is unpadded on purpose, so each format also has to
// fill its fields to two digits.
TEST_F(DatesTest, ConvertFromAmericanWritesEachFormat) {
  const char* forms[9] = {"01/05/99", "99.01.05", "05/01/99", "05-01-99", "05.01.99",
                          "05.01.99", "05.01.99", "05.01.99", "05.01.99"};
  for (uint8_t code = 0; code <= 8; ++code) {
    UseDates(code, false);
    std::string date = "1/5/99";
    ConvertFromAmerican(date);
    EXPECT_EQ(forms[code], date);
  }
  // With the century on, the two-digit year is widened through the window from 1929, so 99 becomes
  // 1999.
  UseDates(1, true);
  std::string date = "01/05/99";
  ConvertFromAmerican(date);
  EXPECT_EQ("1999.01.05", date);
  // Without a "/" all of the text is the year.
  UseDates(0, false);
  date = "99";
  ConvertFromAmerican(date);
  EXPECT_EQ("00/00/99", date);
  UseDates(3, false);
  // An empty text gives the blank date of the format, not the "00" fields that a missing month and
  // day get above.
  date = "";
  ConvertFromAmerican(date);
  EXPECT_EQ("  -  -  ", date);
}

}  // namespace
}  // namespace kx::test
