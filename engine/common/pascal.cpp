// Pascal-style strings and numbers: clamping copies, 1-based positions, and
// number text written from the exact binary value, whatever the C locale.
#include "engine/common/pascal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kx {

std::string PCopy(std::string_view s, int64_t index, int64_t count) {
  // An index below 1 moves to 1 without shortening count, so PCopy("abc", -1, 2) is "ab".
  if (index < 1) index = 1;
  if (count <= 0 || index > static_cast<int64_t>(s.size())) return {};
  size_t start = static_cast<size_t>(index - 1);
  // Limiting count to what remains avoids adding index and count, which could overflow for a huge
  // count.
  size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(s.size() - start)));
  return std::string(s.substr(start, n));
}

size_t PPos(std::string_view sub, std::string_view s) {
  // find would report an empty sub at the start; here it counts as not found, and Before, After
  // and Between rely on that.
  if (sub.empty()) return 0;
  size_t at = s.find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

void PDelete(std::string& s, int64_t index, int64_t count) {
  // Unlike PCopy, an index below 1 is not moved to 1: nothing is deleted.
  if (index < 1 || count <= 0 || index > static_cast<int64_t>(s.size())) return;
  size_t start = static_cast<size_t>(index - 1);
  s.erase(start, static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(s.size() - start))));
}

void PInsert(std::string_view sub, std::string& s, int64_t index) {
  if (index < 1) index = 1;
  // An index past the end appends.
  size_t at = std::min(static_cast<size_t>(index - 1), s.size());
  s.insert(at, sub);
}

namespace {

std::string PadLeft(std::string text, int width) {
  if (width > 0 && text.size() < static_cast<size_t>(width))
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

constexpr int kMaxShortDecimals = 9;
constexpr uint64_t kPowersOfTen[kMaxShortDecimals + 1] = {1,       10,        100,        1'000,       10'000,
                                                          100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};

}  // namespace

// A double is m·2^e with m below 2^53, so m·10^decimals fits 128 bits and
// the dropped bits decide the rounding exactly.
bool FixedUnits(double magnitude, int decimals, uint64_t* units) {
  // Written as a negated comparison so that NaN is refused too. The bound keeps the scaled result
  // near 1e18 at most, within uint64_t; with 2 decimals magnitude must be below 1e16.
  if (decimals < 0 || decimals > kMaxShortDecimals || !(magnitude < 1e18 / static_cast<double>(kPowersOfTen[decimals])))
    return false;
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);
  // frexp returns a fraction from 0.5 up to 1, or 0 for zero. Scaling it by 2^53 gives a whole
  // number, so no bit is lost and magnitude equals mantissa / 2^shift.
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;
  // Stays below 2^83, so once shift reaches 128 the value is far under half a unit and the result
  // remains 0.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowersOfTen[decimals];
  *units = 0;
  // From 2^52 up the value has no fraction bits, so nothing is rounded.
  if (shift <= 0) {
    *units = static_cast<uint64_t>(scaled << -shift);
  } else if (shift < 128) {
    const unsigned __int128 kept = scaled >> shift;
    // At least half of 2^shift rounds up. For 0.125 with 2 decimals, kept is 12 and dropped is
    // exactly half, giving 13.
    const unsigned __int128 dropped = scaled - (kept << shift);
    *units = static_cast<uint64_t>(kept) + (dropped >= (static_cast<unsigned __int128>(1) << (shift - 1)) ? 1 : 0);
  }
  return true;
}

namespace {

// The common case without the text expansions.
bool ShortFixedHalfAway(double magnitude, int decimals, std::string* digits) {
  uint64_t units = 0;
  if (!FixedUnits(magnitude, decimals, &units)) return false;
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, units);
  const size_t length = static_cast<size_t>(r.ptr - buffer);
  const size_t places = static_cast<size_t>(decimals);
  // At least one digit before the point.
  const size_t leading_zeros = length <= places ? places + 1 - length : 0;
  std::string& text = *digits;
  // Zeros go in before the point is placed: 0.05 with 2 places has units 5, becomes "005" and then
  // "0.05".
  text.assign(leading_zeros, '0');
  text.append(buffer, length);
  if (places > 0) text.insert(text.size() - places, 1, '.');
  return true;
}

// Digits of |x| in fixed notation with `decimals` places, rounded half away
// from zero. to_chars rounds ties to even, so a tie is detected from the
// exact expansion and rounded up by hand.
std::string FixedHalfAway(double magnitude, int decimals) {
  // The slower path below serves more than 9 decimals and magnitudes that FixedUnits refuses.
  if (std::string digits; ShortFixedHalfAway(magnitude, decimals, &digits)) return digits;
  // Enough for the 309 whole digits of the largest double, a point and the 301 places that
  // PascalStr's limit allows.
  char buffer[1200];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, decimals + 1);
  std::string probe(buffer, r.ptr);
  // A tie has 5 as its last nonzero digit, exactly one place beyond the wanted ones. Any other
  // digit here rules a tie out, so to_chars can round by itself.
  if (probe.back() != '5') {
    r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, decimals);
    return std::string(buffer, r.ptr);
  }
  // Exact expansion: a double has at most 1074 fraction digits.
  char exact[1500];
  r = std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::fixed, 1074);
  std::string digits(exact, r.ptr);
  size_t point = digits.find('.');
  size_t cut = point + 1 + static_cast<size_t>(decimals);  // index of the first dropped digit
  // The digits are exact, so the first dropped one decides: 5 or more means at least half.
  bool round_up = digits[cut] >= '5';
  // Without decimals the point is dropped as well.
  std::string kept = digits.substr(0, decimals > 0 ? cut : point);
  if (round_up) {
    // Carries from the right, skipping the point: each 9 turns to 0 until a smaller digit takes
    // the one. If none does, i ends below 0 and a leading 1 is added, as when "9.9" becomes
    // "10.0".
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0; --i) {
      if (kept[static_cast<size_t>(i)] == '.') continue;
      if (kept[static_cast<size_t>(i)] == '9') {
        kept[static_cast<size_t>(i)] = '0';
      } else {
        ++kept[static_cast<size_t>(i)];
        break;
      }
    }
    if (i < 0) kept.insert(0, 1, '1');
  }
  return kept;
}

}  // namespace

std::string PascalStr(double x, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  // The buffer in FixedHalfAway is sized for this limit; raise them together.
  if (decimals > 300) decimals = 300;
  if (!std::isfinite(x)) return PadLeft(std::isnan(x) ? "Nan" : (x < 0 ? "-Inf" : "+Inf"), width);
  std::string digits = FixedHalfAway(std::fabs(x), decimals);
  // Tested on the rounded digits, so -0.004 with 2 decimals prints as "0.00" without a minus.
  bool all_zero = digits.find_first_not_of("0.") == std::string::npos;
  // The sign goes in before padding, so it counts towards width.
  if (std::signbit(x) && !all_zero) digits.insert(0, 1, '-');
  return PadLeft(std::move(digits), width);
}

std::string PascalStr(int64_t n, int width) {
  // The longest value, the lowest int64_t, takes 20 characters with its sign.
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
  return PadLeft(std::string(buffer, r.ptr), width);
}

namespace {
std::string_view SkipLeadingBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(i);
}
}  // namespace

bool PascalVal(std::string_view text, double* value) {
  *value = 0;
  text = SkipLeadingBlanks(text);
  // from_chars accepts neither leading blanks nor a plus sign, so both are removed beforehand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double parsed = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  // Parsing must reach the end of the text: "12 " and "12x" fail, as does a number out of range,
  // and *value keeps the 0 set above.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

bool PascalVal(std::string_view text, int64_t* value) {
  *value = 0;
  text = SkipLeadingBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t parsed = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // A fraction stops the integer parse at the point, so "12.5" is refused rather than cut to 12.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *value = parsed;
  return true;
}

namespace {
// 2^63 is an exact double but one more than the largest int64_t, hence the strict upper
// comparison; the lower bound, -2^63, is itself valid.
bool FitsInt64(double x) { return std::isfinite(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0; }
}  // namespace

bool PascalRound(double x, int64_t* result) {
  // Follows the current rounding mode; under the default one 2.5 gives 2 and 3.5 gives 4. This
  // differs from PascalStr, which rounds halves away from zero.
  double r = std::nearbyint(x);
  // The range test must precede the cast, which is undefined for values that do not fit. On
  // failure *result is left untouched.
  if (!FitsInt64(r)) return false;
  *result = static_cast<int64_t>(r);
  return true;
}

bool PascalTrunc(double x, int64_t* result) {
  // Cuts towards zero, so -2.7 gives -2.
  double r = std::trunc(x);
  if (!FitsInt64(r)) return false;
  *result = static_cast<int64_t>(r);
  return true;
}

}  // namespace kx
