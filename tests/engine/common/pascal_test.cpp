// Pascal-style helpers: clamping copies and number text from exact values.
#include "engine/common/pascal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace kx {
namespace {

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

TEST(PascalTest, ValAcceptsOnlyWholeNumbers) {
  double d = 0;
  EXPECT_TRUE(PascalVal("  12.5", &d));
  EXPECT_EQ(12.5, d);
  EXPECT_TRUE(PascalVal("-3e2", &d));
  EXPECT_EQ(-300, d);
  EXPECT_FALSE(PascalVal("12,5", &d));
  EXPECT_EQ(0, d);
  EXPECT_FALSE(PascalVal("", &d));
  EXPECT_FALSE(PascalVal("1.5 ", &d));
  int64_t n = 0;
  EXPECT_TRUE(PascalVal("+17", &n));
  EXPECT_EQ(17, n);
  EXPECT_FALSE(PascalVal("1.5", &n));
}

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
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ("1.50", text);
  EXPECT_TRUE(ok);
  EXPECT_EQ(2.25, d);
}

}  // namespace
}  // namespace kx
