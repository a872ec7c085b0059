// Pascal-style helpers: clamping copies and number text from exact values.
#include "engine/common/pascal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kx {
namespace {

// Checks the string helpers at and past the ends of their text, then the conversions between
// numbers and text. PascalStr is held against hand-picked values and against a reference built
// from the C library's exact decimal expansion, over fixed and random numbers. Positions count
// from 1, and PPos returns 0 when nothing is found. The last test changes the process-wide C
// locale and must put it back, because the reference looks for a '.' in printf output.
TEST(PascalTest, CopyAndPosClamp) {
  EXPECT_EQ("bc", PCopy("abcd", 2, 2));
  EXPECT_EQ("abcd", PCopy("abcd", 0, 99));
  EXPECT_EQ("", PCopy("abcd", 9, 1));
  EXPECT_EQ("", PCopy("abcd", 2, -1));
  EXPECT_EQ(3u, PPos("cd", "abcd"));
  EXPECT_EQ(0u, PPos("x", "abcd"));
  std::string s = "abcdef";
  PDelete(s, 5, 10);
  EXPECT_EQ("abcd", s);
  PInsert("XY", s, 99);
  EXPECT_EQ("abcdXY", s);
  PInsert("_", s, 1);
  EXPECT_EQ("_abcdXY", s);
}

// 0.125 is an exact tie and goes up to 0.13, where printf's ties-to-even would give 0.12. The
// width only pads and never cuts, so 123456 in width 3 keeps all six digits. 1e20 is beyond
// int64_t, and a result of zero carries no minus sign.
TEST(PascalTest, StrRoundsExactValuesHalfAwayFromZero) {
  struct Case {
    double x;
    int width, decimals;
    const char* text;
  } cases[] = {
      {0.125, 0, 2, "0.13"},
      {2.5, 0, 0, "3"},
      {-2.5, 0, 0, "-3"},
      {1.005, 0, 2, "1.00"},  // 1.005 is just below 1.005 in binary
      {-0.0, 0, 2, "0.00"},
      {-0.001, 0, 2, "0.00"},
      {1234.5, 8, 2, " 1234.50"},
      {99.995, 0, 2, "100.00"},
      {9.5, 0, 0, "10"},
      {123456.0, 3, 0, "123456"},
      {1e20, 0, 1, "100000000000000000000.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, PascalStr(c.x, c.width, c.decimals)) << c.x;
  EXPECT_EQ("   -42", PascalStr(int64_t{-42}, 6));
}

// The C library prints the exact value, rounding a tie to even: away from
// ties its digits are the reference; a tie found in the expansion is
// rounded up by hand.
std::string HalfAwayReference(double x, int decimals) {
  // A double has at most 1074 decimals, so 1100 show its exact value. The buffer leaves room for
  // 98 digits before the point; the values used here stay below 2^62, which is 19 digits.
  char exact[1200];
  std::snprintf(exact, sizeof exact, "%.1100f", std::fabs(x));
  const std::string expansion = exact;
  const size_t point = expansion.find('.');
  // Index of the first digit dropped. For 0.125 at two decimals the point is at 1 and cut is 4,
  // the '5' with only zeros after it, hence a tie.
  const size_t cut = point + 1 + static_cast<size_t>(decimals);
  const bool tie = expansion[cut] == '5' && expansion.find_first_not_of('0', cut + 1) == std::string::npos;
  std::string result;
  if (tie) {
    result = expansion.substr(0, decimals > 0 ? cut : point);
    size_t i = result.size();
    // Carries the round-up leftwards through nines: 9.5 at no decimals starts as "9", turns to
    // "0", and the '1' put in front gives "10".
    while (i > 0 && (result[i - 1] == '9' || result[i - 1] == '.')) {
      if (result[i - 1] == '9') result[i - 1] = '0';
      --i;
    }
    if (i == 0)
      result.insert(0, 1, '1');
    else
      ++result[i - 1];
  } else {
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(x));
    result = text;
  }
  if (std::signbit(x) && result.find_first_not_of("0.") != std::string::npos) result.insert(0, 1, '-');
  return result;
}

TEST(PascalTest, StrAgreesWithTheExactExpansionOverMagnitudesAndPlaces) {
  // The fixed seed brings a failing value back on the next run.
  std::mt19937_64 random(20261224);
  std::vector<double> values = {0.0,
                                5e-324,
                                1e-300,
                                0.5,
                                1.5,
                                0.005,
                                0.015,
                                0.045,
                                4503599627370495.5,
                                9007199254740993.0,
                                999999999.9999999,
                                1e17,
                                9.999999999999998e16,
                                123456789.125};
  for (int i = 0; i < 3000; ++i) {
    const double mantissa = static_cast<double>(random() >> 11);
    // The cast to int comes before the subtraction, which would wrap in unsigned arithmetic.
    // Exponents run from -110 to 9.
    values.push_back(std::ldexp(mantissa, static_cast<int>(random() % 120) - 110));
    values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) / 100.0);
    // Fractions with at most 11 binary places, which often end in an exact tie, such as 5/8 at two
    // decimals.
    values.push_back(std::ldexp(static_cast<double>(random() % 4096), -static_cast<int>(random() % 12)));
  }
  for (const double x : values) {
    for (int decimals = 0; decimals <= 10; ++decimals) {
      ASSERT_EQ(HalfAwayReference(x, decimals), PascalStr(x, 0, decimals)) << x << " " << decimals;
      ASSERT_EQ(HalfAwayReference(-x, decimals), PascalStr(-x, 0, decimals)) << -x << " " << decimals;
    }
  }
}

TEST(PascalTest, ValAcceptsOnlyWholeNumbers) {
  double d = 0;
  EXPECT_TRUE(PascalVal("  12.5", &d));
  EXPECT_EQ(12.5, d);
  EXPECT_TRUE(PascalVal("-3e2", &d));
  EXPECT_EQ(-300, d);
  EXPECT_FALSE(PascalVal("12,5", &d));
  // d held -300 before this call, so a refused text sets the result to 0.
  EXPECT_EQ(0, d);
  EXPECT_FALSE(PascalVal("", &d));
  EXPECT_FALSE(PascalVal("1.5 ", &d));
  int64_t n = 0;
  EXPECT_TRUE(PascalVal("+17", &n));
  EXPECT_EQ(17, n);
  EXPECT_FALSE(PascalVal("1.5", &n));
}

// PascalRound sends ties to the even neighbour, so 2.5 gives 2 although PascalStr writes "3".
// PascalTrunc cuts towards zero. 1e30 and NaN have no int64_t value and are refused.
TEST(PascalTest, RoundAndTruncCheckTheRange) {
  int64_t n = 0;
  EXPECT_TRUE(PascalRound(2.5, &n));
  EXPECT_EQ(2, n);
  EXPECT_TRUE(PascalRound(3.5, &n));
  EXPECT_EQ(4, n);
  EXPECT_TRUE(PascalTrunc(-2.7, &n));
  EXPECT_EQ(-2, n);
  EXPECT_FALSE(PascalRound(1e30, &n));
  EXPECT_FALSE(PascalTrunc(NAN, &n));
}

TEST(PascalTest, NumberTextIgnoresTheCLocale) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  std::string text = PascalStr(1.5, 0, 2);
  double d = 0;
  bool ok = PascalVal("2.25", &d);
  // Restored before the expectations, so that later tests run in the "C" locale whatever the
  // outcome here.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ("1.50", text);
  EXPECT_TRUE(ok);
  EXPECT_EQ(2.25, d);
}

}  // namespace
}  // namespace kx
