// Kxutils number texts: writing with the engine's separators, fractions,
// reading typed numbers, and the same results under a decimal-comma C
// locale.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>

#include "engine/common/kxutils.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

// Checks number texts in both directions with tables of inputs and exact results. Writing and
// reading depend on the globals DecimalSymbol and ThousandsSeparator, so most tables run with
// point and comma in both roles. The last test collects the results of many routines in one list
// and compares the list made under the C locale with the one made under a German locale.
class KxutilsNumbersTest : public test::EngineTest {
 protected:
  // The two symbols are set as a pair, because a reader drops one and stops or splits at the
  // other; they must differ.
  void UseSeparators(char decimal, char thousands) {
    DecimalSymbol = decimal;
    ThousandsSeparator = thousands;
  }
};

TEST_F(KxutilsNumbersTest, SRealRoundsHalfAwayAndUsesTheDecimalSymbol) {
  // 0.125 and 2.5 are exact in binary, so they are true ties and show rounding away from zero:
  // 0.13, 3 and -3. A value that rounds to zero loses its minus sign, as -0.001 does. The width is
  // a minimum: 1234.5 in width 3 is not cut.
  struct Case {
    double x;
    int32_t width, decimals;
    const char *point, *comma;
  } cases[] = {
      {0.125, 0, 2, "0.13", "0,13"},      {2.5, 0, 0, "3", "3"},
      {-2.5, 0, 0, "-3", "-3"},           {-0.0, 0, 2, "0.00", "0,00"},
      {-0.001, 0, 2, "0.00", "0,00"},     {3.14159, 8, 2, "    3.14", "    3,14"},
      {1234.5, 3, 1, "1234.5", "1234,5"}, {-7.25, 7, 1, "   -7.3", "   -7,3"},
  };
  for (const auto& c : cases) {
    UseSeparators('.', ',');
    EXPECT_EQ(c.point, SReal(c.x, c.width, c.decimals)) << c.x;
    UseSeparators(',', '.');
    EXPECT_EQ(c.comma, SReal(c.x, c.width, c.decimals)) << c.x;
  }
  EXPECT_EQ("   42", SInteger(42, 5));
  EXPECT_EQ("-42", SInteger(-42, 0));
  EXPECT_EQ('Y', SBoolean(true));
  EXPECT_EQ('N', SBoolean(false));
}

TEST_F(KxutilsNumbersTest, CommasGroupsTheWholePartAndKeepsTheWidth) {
  // Commas takes an address and a type tag, so the tag has to match the variable behind the
  // pointer; a wrong tag would read the wrong number of bytes. These variables cover the accepted
  // tags, and _r reads a double just as _Double does.
  const double big = 1234567.891;
  const double negative = -1234.5;
  const float single = 1234.5f;
  const long double extended = 9876543.21L;
  const int32_t integer = -1234567;
  const uint8_t byte = 255;
  const uint16_t word = 65535;
  const std::string text = "1234567.5";
  EXPECT_EQ("1,234,567.89", Commas(&big, _Double, 0, 2));
  EXPECT_EQ("1,234,567.89", Commas(&big, _r, 0, 2));
  // The text 1,234,567.89 has 12 characters, so width 15 puts three spaces before it. The
  // separators count towards the width.
  EXPECT_EQ("   1,234,567.89", Commas(&big, _Double, 15, 2));
  // A wide field keeps all of its digits.
  EXPECT_EQ(std::string(18, ' ') + "1,234,567.89", Commas(&big, _Double, 30, 2));
  EXPECT_EQ("-1,234.50", Commas(&negative, _Double, 0, 2));
  EXPECT_EQ("1,234.5", Commas(&single, _Single, 0, 1));
  EXPECT_EQ("9,876,543.21", Commas(&extended, _Extended, 0, 2));
  EXPECT_EQ("-1,234,567", Commas(&integer, _li, 10, 0));
  EXPECT_EQ("255", Commas(&byte, _b, 0, 0));
  EXPECT_EQ("65,535", Commas(&word, _w, 0, 0));
  // A text keeps its own decimals: 0 is passed, yet the .5 stays.
  EXPECT_EQ("1,234,567.5", Commas(&text, _s, 0, 0));
  UseSeparators(',', '.');
  EXPECT_EQ("1.234.567,89", Commas(&big, _Double, 0, 2));
  EXPECT_EQ(0, DBFError);
}

TEST_F(KxutilsNumbersTest, CommasRefusesOtherTypes) {
  const double value = 1;
  for (VarTypes type : {_Undefined, _c, _d, _l, _Comp}) {
    // Cleared in each round, so that the 220 from one type cannot hide a missing error for the
    // next.
    DBFError = 0;
    EXPECT_EQ("", Commas(&value, type, 0, 0));
    EXPECT_EQ(220, DBFError);
    EXPECT_EQ("Invalid type specified. [Commas()]", ErrorMessage);
  }
}

TEST_F(KxutilsNumbersTest, FractStringReducesTheFraction) {
  // The fraction is rounded to the nearest part and then reduced: 2.375 with 8 gives 3/8, and 0.5
  // with 4 gives 2/4, then 1/2. 1.9999 with 16 rounds to 16/16 and carries to 2, and 0.1 with 3
  // rounds to no fraction. With denominator 0 the value is rounded to a whole number, ties to
  // even: 2.5 gives 2 and 3.5 gives 4. The sign has the first column to itself.
  struct Case {
    double x;
    int32_t denominator;
    const char* text;
  } cases[] = {
      {2.375, 8, "    2 3/8"}, {-0.5, 4, "-   0 1/2"}, {0.75, 4, "    0 3/4"},     {2.0, 4, "    2"}, {2.5, 0, "    2"},
      {3.5, 0, "    4"},       {1.9999, 16, "    2"},  {12345.5, 2, " 12345 1/2"}, {0.1, 3, "    0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, FractString(c.x, c.denominator)) << c.x << "/" << c.denominator;
}

TEST_F(KxutilsNumbersTest, IntegerValReadsDigitsAndClamps) {
  // The result is held to 16 bits, so 99999 gives 32767. Thousands separators are skipped, and
  // reading stops at the first character that does not fit: "12 34" gives 12. A second sign
  // directly after the first gives 0.
  struct Case {
    char decimal;
    const char* text;
    int32_t value;
  } cases[] = {
      {'.', "  +1,234abc", 1234},
      {'.', "99999", 32767},
      {'.', "-99999", -32768},
      {'.', "", 0},
      {'.', "$12", 12},
      {'.', "12 34", 12},
      {'.', "5-3", 5},
      {'.', "--5", 0},
      {'.', "abc", 0},
      {'.', "99999999999999999999999", 32767},
      {'.', "-40", -40},
      {',', "1.234,5", 1234},
      {',', "12,75", 12},
  };
  for (const auto& c : cases) {
    UseSeparators(c.decimal, c.decimal == '.' ? ',' : '.');
    EXPECT_EQ(c.value, IntegerVal(c.text)) << c.text;
  }
}

TEST_F(KxutilsNumbersTest, LongValAndTheFloatReadersCleanTheText) {
  // LongVal cuts towards zero, so -12.75 gives -12, and clamps to 32 bits while the float readers
  // keep 99999999999. Exponents are not read: 1.5E3 gives 1.5. With a decimal comma the point is
  // only a separator, so "1.5" becomes 15.
  struct Case {
    char decimal;
    const char* text;
    int32_t long_value;
    double real_value;
  } cases[] = {
      {',', "-12,75", -12, -12.75},
      {'.', "$1,234.56", 1234, 1234.56},
      {'.', " + 42", 42, 42},
      {'.', "- -7.5", -7, -7.5},
      {'.', "-", 0, 0},
      {'.', "", 0, 0},
      {'.', ".5", 0, 0.5},
      {'.', "-.25", 0, -0.25},
      {'.', "1.5E3", 1, 1.5},
      {'.', "1.2.3", 1, 1.2},
      {'.', "12 34", 12, 12},
      {'.', "abc", 0, 0},
      {'.', "7.", 7, 7},
      {'.', "99999999999", 2147483647, 99999999999.0},
      {'.', "-99999999999", std::numeric_limits<int32_t>::min(), -99999999999.0},
      {',', "-1.234,5", -1234, -1234.5},
      {',', ",5", 0, 0.5},
      {',', "-,5", 0, -0.5},
      {',', "1.5", 15, 15},
  };
  for (const auto& c : cases) {
    UseSeparators(c.decimal, c.decimal == '.' ? ',' : '.');
    EXPECT_EQ(c.long_value, LongVal(c.text)) << c.text;
    EXPECT_EQ(c.real_value, RealVal(c.text)) << c.text;
    EXPECT_EQ(c.real_value, DoubleVal(c.text)) << c.text;
    // A float cannot hold every double in the table, so the expected value is narrowed first.
    EXPECT_FLOAT_EQ(static_cast<float>(c.real_value), SingleVal(c.text)) << c.text;
    EXPECT_DOUBLE_EQ(c.real_value, static_cast<double>(ExtendedVal(c.text))) << c.text;
  }
}

// Every number routine once, as text; doubles written exactly.
std::vector<std::string> NumberResults() {
  std::vector<std::string> out;
  auto exact = [](double x) {
    char buffer[64];
    // The hex form shows a difference in the last bit, and to_chars does not look at the locale,
    // so the helper cannot cause a difference itself.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::hex);
    return std::string(buffer, r.ptr);
  };
  const double big = 1234567.891;
  for (char decimal : {'.', ','}) {
    DecimalSymbol = decimal;
    ThousandsSeparator = decimal == '.' ? ',' : '.';
    out.push_back(SReal(3.14159, 10, 3));
    out.push_back(SReal(-0.125, 0, 2));
    out.push_back(Commas(&big, _Double, 20, 2));
    out.push_back(FractString(2.375, 8));
    out.push_back(exact(RealVal("1,234.5")));
    out.push_back(exact(RealVal("1.234,5")));
    out.push_back(exact(DoubleVal("-0,001")));
    out.push_back(exact(SingleVal("3.25")));
    out.push_back(exact(static_cast<double>(ExtendedVal("2,5"))));
    out.push_back(IntToStr(LongVal("-12,75")));
    out.push_back(IntToStr(IntegerVal("1.234,5")));
    for (uint8_t country : {0, 5}) {
      Country = country;
      out.push_back(Dollars(1234.56));
    }
    Country = 0;
  }
  return out;
}

// The GUI toolkit may switch the C locale to the user's; no number text may
// change with it.
TEST_F(KxutilsNumbersTest, ResultsDoNotDependOnTheCLocale) {
  const std::vector<std::string> under_c = NumberResults();
  // Copied into a string because the next setlocale call may overwrite the buffer that this
  // pointer refers to.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  // Makes sure the switch took effect; otherwise the test would compare the C locale with itself.
  ASSERT_EQ(',', *std::localeconv()->decimal_point);
  const std::vector<std::string> under_german = NumberResults();
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(under_c, under_german);
  EXPECT_EQ("     3.142", under_c[0]);
  // One pass over a decimal symbol adds 13 results, so index 15 is the third result of the comma
  // pass: Commas with width 20, which is 8 spaces and 12 characters.
  EXPECT_EQ(std::string(8, ' ') + "1.234.567,89", under_c[13 + 2]);
}

}  // namespace
}  // namespace kx
