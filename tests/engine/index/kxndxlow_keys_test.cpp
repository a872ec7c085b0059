// Key order equals value order: random numbers, number texts, dates and
// texts, encoded as keys and sorted with the tag's comparison, in both
// directions; plus the byte images and comparisons themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/common/pascal.h"
#include "engine/index/kxndxlow.h"
#include "platform/os/codepage.h"

namespace kx {
namespace {

// KX_KEY_SEED=n repeats a failing run.
uint32_t Seed() {
  uint32_t seed = 20240611u;
  // from_chars leaves the seed untouched when the variable does not start with a number or the
  // number does not fit, so the default then stays in force.
  if (const char* text = std::getenv("KX_KEY_SEED")) std::from_chars(text, text + std::strlen(text), seed);
  return seed;
}

// to_chars without a format gives the shortest text that reads back as the same double, so a value
// in a failure message can be pasted into a test unchanged. That text is far shorter than the
// buffer.
std::string Exact(double x) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, r.ptr);
}

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (i) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Comparisons may return any magnitude (memCmp returns byte differences), so results are reduced
// to -1, 0 or 1 before they are compared or negated.
int Sign(int r) { return (r > 0) - (r < 0); }

// ---- Numbers from doubles ----------------------------------------------------

// Integers, fractions, huge and tiny values of either sign, ties and
// zeros, and runs of neighbouring doubles.
class RandomNumbers {
 public:
  explicit RandomNumbers(uint32_t seed) : rng_(seed) {}
  std::mt19937& rng() { return rng_; }

  double Next() {
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    const double sign = std::bernoulli_distribution(0.5)(rng_) ? -1.0 : 1.0;
    switch (std::uniform_int_distribution<int>(0, 6)(rng_)) {
      case 0:
        return static_cast<double>(std::uniform_int_distribution<int64_t>(-1000000000000, 1000000000000)(rng_));
      case 1:
        return std::uniform_real_distribution<double>(-1000.0, 1000.0)(rng_);
      case 2:
        // The mantissa stays below 10, so even the power 307 gives less than 1e308 and the value
        // is finite.
        return sign * mantissa(rng_) * std::pow(10.0, std::uniform_int_distribution<int>(12, 307)(rng_));
      case 3:
        // Powers down to -80 go well past the 52 zeros a key can hold, so some of these values
        // have to collapse to the zero key.
        return sign * mantissa(rng_) * std::pow(10.0, -std::uniform_int_distribution<int>(1, 80)(rng_));
      case 4:
        // Quarters from -0.75 to 0.75 include zero and, at 0 decimals, the rounding ties at -0.5
        // and 0.5.
        return static_cast<double>(std::uniform_int_distribution<int>(-3, 3)(rng_)) / 4;
      case 5:
        return -0.0;
      default:
        // One time in five a run starts again near 1e15 to 1e16; otherwise the last value moves up
        // to the very next double. At that size the step is between 0.125 and 2, so neighbours
        // differ only in their last digits or, with few decimals, not at all in their text.
        neighbour_ =
            std::bernoulli_distribution(0.2)(rng_) ? sign * mantissa(rng_) * 1e15 : std::nextafter(neighbour_, 1e308);
        return neighbour_;
    }
  }

 private:
  std::mt19937 rng_;
  double neighbour_ = 1.0;
};

// A value the key cannot tell from its neighbours in the same band: the
// exponent byte holds at most 203 integer digits and 52 zeros after the
// point.
int CollapsedBand(double x) {
  // 9.9e202 has 203 integer digits and 1e203 has 204, so the limit lies just inside the last value
  // that fits. The bands have different numbers so that a tie is excused only between two values
  // of the same band, never between a huge positive and a huge negative one.
  if (x >= 9.9e202) return 1;
  if (x <= -9.9e202) return -1;
  if (std::fabs(x) < 1.1e-53) return 2;
  return 0;
}

class NumericOrderTest : public ::testing::TestWithParam<int> {};

TEST_P(NumericOrderTest, KeysOfDoublesSortInValueOrder) {
  const uint8_t decimals = static_cast<uint8_t>(GetParam());
  // Adding the decimals gives each parameter its own numbers. The failure message prints this sum,
  // while KX_KEY_SEED takes the seed before the addition.
  const uint32_t seed = Seed() + decimals;
  RandomNumbers random(seed);
  std::vector<double> values(4000);
  for (double& v : values) v = random.Next();
  // Random draws would hardly hit the edges of the collapsed bands, both zeros and the smallest
  // double, so they are added by hand.
  values.insert(values.end(), {0.0, -0.0, 1e-53, -1e-53, 9.9e202, 1e203, 1e300, -1e300, 5e-324});

  std::vector<BCDType> keys(values.size());
  for (size_t i = 0; i < values.size(); ++i) keys[i] = NumericKey(values[i], decimals);

  // Neighbours in value order: equal text, equal key; else the key is
  // strictly before, except inside a collapsed band.
  std::vector<size_t> by_value(values.size());
  std::iota(by_value.begin(), by_value.end(), 0);
  std::sort(by_value.begin(), by_value.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  // Checking neighbours is enough to show that the keys rise along the whole sorted list, without
  // comparing every pair.
  for (size_t j = 0; j + 1 < by_value.size(); ++j) {
    const size_t a = by_value[j], b = by_value[j + 1];
    const int r = Sign(bcdcmp(keys[a].Bytes, keys[b].Bytes, kBcdLength));
    // The key keeps only the value rounded to its decimals, so the fixed text decides whether two
    // keys must be equal. At 0 decimals 2.6 and 3.1 both read "3" and must give one key, though
    // the doubles differ.
    const bool same_text = PascalStr(values[a], 0, decimals) == PascalStr(values[b], 0, decimals);
    const int band = CollapsedBand(values[a]);
    bool ok = r < 0;
    if (same_text)
      ok = r == 0;
    else if (band != 0 && band == CollapsedBand(values[b]))
      ok = r <= 0;
    ASSERT_TRUE(ok) << "seed " << seed << ", decimals " << int(decimals) << ": " << Exact(values[a]) << " ["
                    << Hex(keys[a].Bytes, kBcdLength) << "] vs " << Exact(values[b]) << " ["
                    << Hex(keys[b].Bytes, kBcdLength) << "] gave " << r;
    // The descending comparison must be the exact mirror of bcdcmp, with equal keys still giving
    // 0. This line asks for type 'N' and the sort below for 'F', so both letters are covered.
    ASSERT_EQ(-r, Sign(KeyCompareFor('N', true)(keys[a].Bytes, keys[b].Bytes, kBcdLength)));
  }

  // Sorting the keys (ties by value) gives the value order, both ways.
  for (bool descending : {false, true}) {
    const KeyCompareFunc compare = KeyCompareFor('F', descending);
    std::vector<size_t> by_key(values.size());
    std::iota(by_key.begin(), by_key.end(), 0);
    // The indexes are shuffled so that the sort cannot profit from the order in which the values
    // were made.
    std::shuffle(by_key.begin(), by_key.end(), random.rng());
    std::sort(by_key.begin(), by_key.end(), [&](size_t a, size_t b) {
      const int r = compare(keys[a].Bytes, keys[b].Bytes, kBcdLength);
      if (r != 0) return r < 0;
      // Equal keys can hide different values, such as 2.6 and 3.1 at 0 decimals. Without this
      // tie-break they could come out in either order, and the check below would fail although the
      // keys are right.
      return descending ? values[a] > values[b] : values[a] < values[b];
    });
    for (size_t j = 0; j + 1 < by_key.size(); ++j) {
      const double a = values[by_key[j]], b = values[by_key[j + 1]];
      ASSERT_TRUE(descending ? a >= b : a <= b)
          << "seed " << seed << ", decimals " << int(decimals) << (descending ? ", descending: " : ": ") << Exact(a)
          << " sorted before " << Exact(b);
    }
  }
}

// 60 places are more than the 52 zeros a key can hold, so tiny values keep distinct texts while
// their keys collapse. That is the case the low band exists for.
INSTANTIATE_TEST_SUITE_P(Decimals, NumericOrderTest, ::testing::Values(0, 2, 5, 15, 60));

// ---- Numbers from texts ----------------------------------------------------------

// A number text of at most 20 significant digits (so that nothing is cut)
// and its value as sign, decimal exponent and digits, for exact comparison.
struct NumberText {
  std::string text;
  int sign = 0;  // 0 for zero
  int exponent = 0;
  std::string digits;  // no trailing zeros
};

NumberText RandomNumberText(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  NumberText n;
  const int sign_kind = pick(0, 2);
  const std::string sign_text = sign_kind == 0 ? "" : sign_kind == 1 ? "-" : "+";
  // About one text in sixteen is a zero, possibly with a sign or with no digits at all. The sign
  // field stays 0 even after a minus, because all these forms must compare equal.
  if (pick(0, 15) == 0) {
    const char* zeros[] = {"0", "0.000", "", "00", ".0"};
    n.text = std::string(pick(0, 2), ' ') + sign_text + zeros[pick(0, 4)];
    return n;
  }
  // The first digit is never 0; otherwise the exponent would not tell the magnitude.
  std::string significant(1, static_cast<char>('1' + pick(0, 8)));
  const int length = pick(1, 20);
  while (static_cast<int>(significant.size()) < length) significant += static_cast<char>('0' + pick(0, 9));
  // The lower end gives 52 zeros after the point, the most a key can hold, so no number here
  // collapses to zero.
  const int exponent = pick(-52, 45);  // value = 0.significant * 10^exponent
  std::string body;
  // The point is placed by the exponent. The digits 125 give "12500" at exponent 5, "1.25" at
  // exponent 1 and "0.00125" at exponent -2. Zeros added behind the point or in front of the
  // number change the text but not the value.
  if (exponent >= length) {
    body = significant + std::string(exponent - length, '0');
    if (pick(0, 1)) body += "." + std::string(pick(0, 6), '0');
  } else if (exponent > 0) {
    body = significant.substr(0, exponent) + "." + significant.substr(exponent) + std::string(pick(0, 6), '0');
  } else {
    body = (pick(0, 1) ? "0." : ".") + std::string(-exponent, '0') + significant + std::string(pick(0, 6), '0');
  }
  if (pick(0, 3) == 0) body = std::string(pick(1, 3), '0') + body;
  n.text = std::string(pick(0, 2), ' ') + sign_text + body;
  n.sign = sign_kind == 1 ? -1 : 1;
  n.exponent = exponent;
  // Digits such as 120 and 12 at the same exponent are one value, so trailing zeros are removed.
  // The nonzero first digit guarantees that something remains.
  n.digits = significant.substr(0, significant.find_last_not_of('0') + 1);
  return n;
}

int CompareExact(const NumberText& a, const NumberText& b) {
  if (a.sign != b.sign) return a.sign < b.sign ? -1 : 1;
  if (a.sign == 0) return 0;
  // Digits stand behind the point, so plain text order is value order: "125" comes before "13" as
  // 0.125 comes before 0.13. Multiplying by the sign turns the result round for negatives: -5 has
  // the smaller exponent but is greater than -50.
  int magnitude = a.exponent != b.exponent ? (a.exponent < b.exponent ? -1 : 1) : Sign(a.digits.compare(b.digits));
  return a.sign * magnitude;
}

TEST(NumericTextOrderTest, KeysOfNumberTextsCompareAsTheirValues) {
  const uint32_t seed = Seed();
  std::mt19937 rng(seed);
  std::vector<NumberText> numbers(600);
  std::vector<BCDType> keys(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    numbers[i] = RandomNumberText(rng);
    // Each key gets its own number of decimals. That may change the digit count stored in the key,
    // as it does for 12.5 with 0 and with 2 decimals, but must not change how it compares.
    keys[i] = NumericKey(numbers[i].text, static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 6)(rng)));
  }
  const KeyCompareFunc descending = KeyCompareFor('N', true);
  for (size_t i = 0; i < numbers.size(); ++i) {
    // The full square also compares each key with itself and each pair both ways round.
    for (size_t j = 0; j < numbers.size(); ++j) {
      const int expected = CompareExact(numbers[i], numbers[j]);
      const int got = Sign(bcdcmp(keys[i].Bytes, keys[j].Bytes, kBcdLength));
      ASSERT_EQ(expected, got) << "seed " << seed << ": \"" << numbers[i].text << "\" ["
                               << Hex(keys[i].Bytes, kBcdLength) << "] vs \"" << numbers[j].text << "\" ["
                               << Hex(keys[j].Bytes, kBcdLength) << "]";
      ASSERT_EQ(-expected, Sign(descending(keys[i].Bytes, keys[j].Bytes, kBcdLength)));
    }
  }
}

// ---- Dates --------------------------------------------------------------------------

TEST(DateOrderTest, KeysOfDatesSortInDateOrderBlankLast) {
  const uint32_t seed = Seed();
  std::mt19937 rng(seed);
  using Date = std::tuple<int, int, int>;  // year 10000 stands for blank
  std::vector<Date> dates;
  std::vector<std::array<uint8_t, kDateKeyLength>> keys;
  const int days_in[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  while (dates.size() < 5000) {
    Date date{std::uniform_int_distribution<int>(1, 9999)(rng), std::uniform_int_distribution<int>(1, 12)(rng), 0};
    std::get<2>(date) = std::uniform_int_distribution<int>(1, days_in[std::get<1>(date) - 1])(rng);
    // Every 97th entry is a blank. Its year 10000 is above any real year, so the tuple order
    // itself expects blanks after all dates when ascending and before them when descending.
    if (dates.size() % 97 == 0) date = {10000, 0, 0};
    double day = std::get<0>(date) == 10000 ? DBFtoInternal("        ")
                                            : IntsToInternal(std::get<0>(date), std::get<1>(date), std::get<2>(date));
    // The table of month lengths allows 29 February in every year, and IntsToInternal sorts out
    // the impossible ones. Skipping them keeps a real date from being paired with a blank key.
    if (day == kBlankDate && std::get<0>(date) != 10000) continue;  // 29 February of a common year
    std::array<uint8_t, kDateKeyLength> key;
    DateKeyImage(key.data(), day);
    dates.push_back(date);
    keys.push_back(key);
  }
  for (bool descending : {false, true}) {
    const KeyCompareFunc compare = KeyCompareFor('D', descending);
    std::vector<size_t> order(dates.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return compare(keys[a].data(), keys[b].data(), kDateKeyLength) < 0; });
    for (size_t j = 0; j + 1 < order.size(); ++j) {
      const Date& a = dates[order[j]];
      const Date& b = dates[order[j + 1]];
      ASSERT_TRUE(descending ? a >= b : a <= b)
          << "seed " << seed << (descending ? ", descending: " : ": ") << std::get<0>(a) << "-" << std::get<1>(a) << "-"
          << std::get<2>(a) << " sorted before " << std::get<0>(b) << "-" << std::get<1>(b) << "-" << std::get<2>(b);
    }
  }
}

TEST(DateKeyTest, ImageIsTheLittleEndianDouble) {
  uint8_t key[kDateKeyLength];
  DateKeyImage(key, 2451604.0);  // 2000-02-29
  // 2451604 is 0x256894, which lies between 2^21 and 2^22. Its exponent field is therefore 0x414
  // and the top bytes are 41 42 B4 4A, stored here lowest byte first.
  EXPECT_EQ("00 00 00 00 4A B4 42 41", Hex(key, sizeof key));
  EXPECT_EQ(2451604.0, DateKeyValue(key));
  // NaN is stored as the blank date, so it sorts last like one.
  DateKeyImage(key, std::nan(""));
  EXPECT_EQ(kBlankDate, DateKeyValue(key));
}

// Other programs key a blank date as NaN or as a number past the last
// date (one writes 00 00 00 F3 FF FF 13 42): one key with ours, after every
// date, in both directions.
TEST(DateKeyTest, EveryFormOfABlankDateIsOneKey) {
  // Copies the raw bits instead of calling DateKeyImage, which would turn a NaN into our own blank
  // before the comparison ever saw it.
  const auto key = [](double v) {
    std::array<uint8_t, kDateKeyLength> k;
    std::memcpy(k.data(), &v, sizeof v);
    return k;
  };
  const std::array<uint8_t, kDateKeyLength> others = {0x00, 0x00, 0x00, 0xF3, 0xFF, 0xFF, 0x13, 0x42};
  const std::vector<std::array<uint8_t, kDateKeyLength>> blanks = {key(kBlankDate), key(std::nan("")), others,
                                                                   key(kLastDayNumber + 1.0), key(HUGE_VAL)};
  const auto last_date = key(kLastDayNumber);
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    const KeyCompareFunc compare = KeyCompareFor('D', descending);
    // Blanks compare as greater than the last date, so in a descending tag they come first.
    const int after = descending ? -1 : 1;
    for (const auto& a : blanks) {
      EXPECT_EQ(after, compare(a.data(), last_date.data(), 8)) << Hex(a.data(), 8);
      EXPECT_EQ(-after, compare(last_date.data(), a.data(), 8)) << Hex(a.data(), 8);
      // A NaN is not equal even to itself in floating point, so the comparison has to recognise
      // blanks before it compares numbers. Otherwise a NaN key could not be found again.
      for (const auto& b : blanks) EXPECT_EQ(0, compare(a.data(), b.data(), 8)) << Hex(a.data(), 8);
    }
  }
  // Keys in a node are at offsets that are not 8-aligned.
  uint8_t date[kDateKeyLength], node[kDateKeyLength + 1];
  DateKeyImage(date, 2451604.0);
  // The key starts one byte into the buffer, so neither writing nor comparing may rely on the
  // alignment of a double.
  DateKeyImage(node + 1, 2451605.0);
  EXPECT_EQ(-1, double_compare(date, node + 1, 8));
}

// ---- Character keys ------------------------------------------------------------------

TEST(CharKeyTest, MemCmpIsAnUnsignedByteDifference) {
  EXPECT_EQ(-1, memCmp("ab", "ac", 2));
  EXPECT_EQ(0, memCmp("ab", "ac", 1));
  EXPECT_EQ(0, memCmp("ab", "ac", 0));
  // As signed characters these bytes would give -1 - 1 = -2 and sort 0xFF before 0x01.
  EXPECT_EQ(254, memCmp("\xFF", "\x01", 1));
  EXPECT_EQ(-255, memCmp("\x00", "\xFF", 1));
  EXPECT_EQ(1, KeyCompareFor('C', true)("ab", "ac", 2));
  // A type letter without a key order gives a null pointer, so the result has to be tested before
  // it is called.
  EXPECT_EQ(nullptr, KeyCompareFor('L', false));
}

TEST(CharKeyTest, KeysOfTextsSortInByteOrderBothWays) {
  const uint32_t seed = Seed();
  std::mt19937 rng(seed);
  constexpr uint16_t kLength = 6;
  std::vector<std::string> texts(3000);
  // Few letters, so that long common prefixes occur, and bytes above 127.
  const std::string alphabet = "ABCD\x7F\x80\xC4\xE9\xFF";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (auto& text : texts) {
    text.resize(kLength);
    for (char& c : text) c = alphabet[pick(rng)];
  }
  for (bool descending : {false, true}) {
    const KeyCompareFunc compare = KeyCompareFor('C', descending);
    auto sorted = texts;
    std::sort(sorted.begin(), sorted.end(),
              [&](const std::string& a, const std::string& b) { return compare(a.data(), b.data(), kLength) < 0; });
    auto expected = texts;
    // std::string compares char_traits<char>, which orders bytes unsigned.
    std::sort(expected.begin(), expected.end());
    // Equal texts are identical, so reversing the ascending list gives the one possible descending
    // result, whatever the sort does with duplicates.
    if (descending) std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(expected, sorted) << "seed " << seed;
  }
}

TEST(CharKeyTest, OemTablesGetOemKeys) {
  // The OEM byte depends on the selected code pages, so they must be chosen before the key is
  // built.
  os::SelectCodePages(os::CodePagePair::kWestern);
  // The literals are split because a hex escape takes in all hex digits that follow, and B and C
  // would be read as part of it.
  EXPECT_EQ(
      "\x8E"
      "BC",
      CharKeyImage("\xC4"
                   "BC",
                   true));  // A umlaut
  EXPECT_EQ(
      "\xC4"
      "BC",
      CharKeyImage("\xC4"
                   "BC",
                   false));
}

}  // namespace
}  // namespace kx
