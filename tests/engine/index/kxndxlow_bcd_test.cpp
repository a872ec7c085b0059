// Numeric keys: exact key bytes of number texts and doubles, the order of
// bcdcmp across signs, zero and magnitudes, and damaged keys.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "engine/common/pascal.h"
#include "engine/index/kxndxlow.h"

namespace kx {
namespace {

std::string Hex(const BCDType& key) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : key.Bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

std::string HexOf(std::string_view text, uint8_t decimals) { return Hex(NumericKey(text, decimals)); }

constexpr const char* kZeroKey = "34 01 00 00 00 00 00 00 00 00 00 00";

TEST(NumericKeyTest, TextsEncodeToExactBytes) {
  struct Case {
    const char* text;
    uint8_t decimals;
    const char* bytes;
  } cases[] = {
      {"100", 0, "37 29 10 00 00 00 00 00 00 00 00 00"},
      {"12.50", 2, "36 11 12 50 00 00 00 00 00 00 00 00"},
      {"0.05", 2, "33 05 50 00 00 00 00 00 00 00 00 00"},
      {"-3", 0, "35 A9 30 00 00 00 00 00 00 00 00 00"},
      {"0", 0, kZeroKey},
      {"-0", 0, kZeroKey},
      {"", 0, kZeroKey},
      {"abc", 0, kZeroKey},  // read only as far as it is a number
      {"  + 007", 0, "35 29 70 00 00 00 00 00 00 00 00 00"},
      {"12.5", 0, "36 29 12 50 00 00 00 00 00 00 00 00"},    // the minimum of 10 digits
      {"12.5x9", 2, "36 0D 12 50 00 00 00 00 00 00 00 00"},  // stops at 'x'
      {"1.2.3", 0, "35 29 12 00 00 00 00 00 00 00 00 00"},   // a second point ends it
      {"12345678901234567890", 0, "48 4D 12 34 56 78 90 12 34 56 78 90"},
      {"-0.000123", 4, "31 8D 12 30 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes, HexOf(c.text, c.decimals)) << '"' << c.text << '"';
}

TEST(NumericKeyTest, DoublesEncodeTheirFixedPointText) {
  EXPECT_EQ(HexOf("12.50", 2), Hex(NumericKey(12.5, 2)));
  EXPECT_EQ(HexOf("-3", 0), Hex(NumericKey(-3.0, 0)));
  EXPECT_EQ(HexOf("3", 0), Hex(NumericKey(2.5, 0)));  // half away from zero
  EXPECT_EQ(HexOf("0.13", 2), Hex(NumericKey(0.125, 2)));
  EXPECT_EQ(kZeroKey, Hex(NumericKey(-0.0, 2)));
  EXPECT_EQ(kZeroKey, Hex(NumericKey(-0.001, 2)));  // rounds to a zero
  EXPECT_EQ(kZeroKey, Hex(NumericKey(std::nan(""), 2)));
}

// The key of a double is the key of its fixed text, whichever way it is
// built: integers, fractions, values at a rounding tie, both signs, large and
// tiny magnitudes, with every count of places a field may have.
TEST(NumericKeyTest, DoublesGiveTheKeyOfTheirTextForRandomValues) {
  std::mt19937_64 random(20261224);
  std::uniform_int_distribution<int> places(0, 15);
  std::uniform_int_distribution<int> power(-20, 22);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int64_t> whole(-1'000'000'000'000'000, 1'000'000'000'000'000);
  for (int i = 0; i < 400'000; ++i) {
    const int decimals = places(random);
    double value = 0;
    switch (i % 5) {
      case 0:
        value = static_cast<double>(whole(random) >> (i % 60));
        break;
      case 1:
        value = (unit(random) - 0.5) * std::pow(10.0, power(random));
        break;
      case 2:
        value = static_cast<double>(whole(random) % 2'000'000) / std::pow(10.0, decimals + 1) +
                0.5 * std::pow(10.0, -decimals);
        break;
      case 3:
        value = std::nextafter(std::round(unit(random) * 1e6) / 100.0, i % 2 ? 1e30 : -1e30);
        break;
      default:
        value = std::bit_cast<double>(random());
        break;
    }
    if (!std::isfinite(value)) continue;
    BCDType through_text;
    chars2bcd(through_text.Bytes, PascalStr(value, 0, decimals), static_cast<uint8_t>(decimals));
    ASSERT_EQ(Hex(through_text), Hex(NumericKey(value, static_cast<uint8_t>(decimals))))
        << std::hexfloat << value << " with " << decimals << " places";
  }
}

// Twelve bytes exactly on the heap, so that a read past them is caught by
// the address sanitizer.
std::unique_ptr<uint8_t[]> HeapKey(const BCDType& key) {
  auto bytes = std::make_unique<uint8_t[]>(kBcdLength);
  std::copy(std::begin(key.Bytes), std::end(key.Bytes), bytes.get());
  return bytes;
}

int Compare(std::string_view a, std::string_view b) {
  auto x = HeapKey(NumericKey(a, 0));
  auto y = HeapKey(NumericKey(b, 0));
  const int r = bcdcmp(x.get(), y.get(), kBcdLength);
  return (r > 0) - (r < 0);
}

TEST(NumericKeyTest, BcdcmpOrdersSignsZeroAndMagnitudes) {
  const char* ascending[] = {
      "-1"
      "00000000000000000000000000000",  // -1e29
      "-200000000000000000000",         // -2e20
      "-50",
      "-5",
      "-0.05",
      "0",
      "0.00000000000000000000000000000000000000000000000000001",  // 52 zeros

      "0.05",
      "0.5",
      "5",
      "12.34",
      "12.5",
      "50",
      "100000000000000000000",  // 1e20: more than 20 integer digits
      "200000000000000000000",
      "10000000000000000000000000"};
  const size_t n = std::size(ascending);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      const int expected = (i > j) - (i < j);
      EXPECT_EQ(expected, Compare(ascending[i], ascending[j])) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(NumericKeyTest, EncodingsOfOneValueCompareEqual) {
  const BCDType from_text = NumericKey("12.5", 0);
  const BCDType from_double = NumericKey(12.5, 2);
  EXPECT_NE(Hex(from_text), Hex(from_double));  // digit counts 10 and 4
  EXPECT_EQ(0, bcdcmp(from_text.Bytes, from_double.Bytes, kBcdLength));
  EXPECT_EQ(0, Compare("0", "-0.000"));
  EXPECT_EQ(0, Compare("7", "7.000000000000000000000000"));
}

// The digit past the twentieth is not stored; when it is a zero it must
// not count as a trailing zero of the kept digits.
TEST(NumericKeyTest, UnkeptZeroDigitDoesNotShortenTheKey) {
  EXPECT_EQ(HexOf("1", 0), HexOf("1.00000000000000000000", 0));  // not a zero key
  EXPECT_EQ(1, Compare("1.00000000000000000000", "0"));
  EXPECT_EQ(1, Compare("1234567890123456789.00", "1234567890123456780"));
  // A kept nonzero twentieth digit with an unkept nonzero digit after it.
  EXPECT_EQ("3B 51 12 34 56 78 90 12 34 56 78 91", HexOf("1234567.89012345678912", 0));
}

TEST(NumericKeyTest, HugeAndTinyBeyondTheExponentByte) {
  // 203 integer digits still fit the exponent; 204 and more are the
  // largest key of their sign.
  const std::string fits = "9" + std::string(202, '0');
  const std::string beyond = "1" + std::string(203, '0');
  EXPECT_EQ("FF 29 90 00 00 00 00 00 00 00 00 00", HexOf(fits, 0));
  EXPECT_EQ("FF 51 99 99 99 99 99 99 99 99 99 99", HexOf(beyond, 0));
  EXPECT_EQ("FF D1 99 99 99 99 99 99 99 99 99 99", HexOf("-" + beyond, 0));
  EXPECT_EQ(-1, Compare(fits, beyond));
  EXPECT_EQ(1, Compare(fits, "-" + beyond));
  // 52 zeros after the point is exponent 0; 53 is below what it holds.
  EXPECT_EQ("00 29 10 00 00 00 00 00 00 00 00 00", HexOf("0." + std::string(52, '0') + "1", 0));
  EXPECT_EQ(kZeroKey, HexOf("0." + std::string(53, '0') + "1", 0));
  EXPECT_EQ(kZeroKey, HexOf("-0." + std::string(60, '0') + "1", 0));
  // Infinities sit at the ends.
  EXPECT_EQ(HexOf(beyond, 0), Hex(NumericKey(std::numeric_limits<double>::infinity(), 0)));
  EXPECT_EQ(HexOf("-" + beyond, 0), Hex(NumericKey(-std::numeric_limits<double>::infinity(), 0)));
}

TEST(NumericKeyTest, DoublesAboveFiftyCharactersKeepTheirMagnitude) {
  const BCDType small = NumericKey(2e52, 0);
  const BCDType large = NumericKey(1e55, 0);
  EXPECT_LT(bcdcmp(small.Bytes, large.Bytes, kBcdLength), 0);
  EXPECT_EQ(52 + 58, NumericKey(std::ldexp(1.0, 190), 2).Bytes[0]);  // 58 integer digits
}

TEST(NumericKeyTest, DamagedDigitCountStaysInsideTheKey) {
  BCDType a = NumericKey("123", 0);
  BCDType b = NumericKey("124", 0);
  a.Bytes[1] = 0x7D;  // 31 digits
  b.Bytes[1] = 0x7D;
  auto x = HeapKey(a);
  auto y = HeapKey(b);
  EXPECT_LT(bcdcmp(x.get(), y.get(), kBcdLength), 0);
  EXPECT_EQ(0, bcdcmp(x.get(), x.get(), kBcdLength));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(BcdCompareTest, TheNibbleAfterAnOddDigitCountIsNotADigit) {
  // 3 as another writer stores it (a stray 1 after the digit) and as ours.
  const uint8_t theirs[12] = {0x35, 0x05, 0x31};
  const uint8_t ours[12] = {0x35, 0x05, 0x30};
  EXPECT_EQ(0, bcdcmp(theirs, ours, 12));
  const uint8_t four[12] = {0x35, 0x05, 0x40};
  EXPECT_LT(bcdcmp(theirs, four, 12), 0);
  EXPECT_GT(bcdcmp(four, theirs, 12), 0);
}

}  // namespace
}  // namespace kx
