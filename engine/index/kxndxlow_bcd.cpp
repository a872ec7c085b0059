// Numeric keys: number text and doubles packed into the 12-byte decimal
// key, and the comparison that orders such keys.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/common/pascal.h"
#include "engine/index/kxndxlow.h"

namespace kx {

namespace {

constexpr int kZeroExponent = 52;
constexpr int kLargestExponent = 255;
constexpr int kMaxDigits = 20;
constexpr int kMinimumDigits = 10;
constexpr uint8_t kSignBit = 0x80;
constexpr uint8_t kMarkerBit = 0x01;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void PutNibble(uint8_t* dest, int index, int digit) {
  uint8_t& byte = dest[2 + index / 2];
  byte = static_cast<uint8_t>(byte | (index % 2 == 0 ? digit << 4 : digit));
}

void PutZero(uint8_t* dest) {
  std::memset(dest, 0, kBcdLength);
  dest[0] = kZeroExponent;
  dest[1] = kMarkerBit;
}

// Beyond what the exponent byte can say: every such value gets the one
// outermost key of its sign, so the order of keys never contradicts the
// order of values (they only tie).
void PutLargest(uint8_t* dest, bool negative) {
  dest[0] = kLargestExponent;
  dest[1] = static_cast<uint8_t>((negative ? kSignBit : 0) | (kMaxDigits << 2) | kMarkerBit);
  std::memset(dest + 2, 0x99, kBcdLength - 2);
}

// The key chars2bcd makes of the fixed text of units·10^-decimals, built
// from the digits without writing the text: at most 19 digits, so neither
// the digit cap nor the exponent's range is reached.
void PutFixedUnits(uint8_t* dest, uint64_t units, uint8_t decimals, bool negative) {
  if (units == 0) return PutZero(dest);
  std::memset(dest, 0, kBcdLength);
  char digits[24];
  const int length = static_cast<int>(std::to_chars(digits, digits + sizeof digits, units).ptr - digits);
  int trailing_zeros = 0;
  while (digits[length - 1 - trailing_zeros] == '0') ++trailing_zeros;
  for (int i = 0; i < length; ++i) PutNibble(dest, i, digits[i] - '0');
  // As in chars2bcd: trailing zeros count while the places are not all zero.
  const int significant = decimals > trailing_zeros ? length : std::max(length - trailing_zeros, kMinimumDigits);
  dest[0] = static_cast<uint8_t>(kZeroExponent + length - decimals);
  dest[1] = static_cast<uint8_t>(kMarkerBit | (significant << 2) | (negative ? kSignBit : 0));
}

int DigitCount(const uint8_t* key) { return std::min((key[1] >> 2) & 0x1F, kMaxDigits); }

}  // namespace

void chars2bcd(uint8_t* dest, const char* text, size_t length, uint8_t decimals) {
  std::memset(dest, 0, kBcdLength);
  size_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && text[i] == '+') {
    ++i;
  } else if (i < length && text[i] == '-') {
    negative = true;
    ++i;
  }
  while (i < length && (text[i] == ' ' || text[i] == '0')) ++i;

  int exponent = kZeroExponent;
  bool point_seen = false;
  if (i < length && text[i] == '.') {
    point_seen = true;
    ++i;
    int zeros = 0;
    while (i < length && text[i] == '0') {
      ++zeros;
      ++i;
    }
    if (i < length) exponent -= zeros;
  }

  int digits = 0;
  int trailing_zeros = 0;
  for (; i < length; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      if (digits == kMaxDigits) {
        // Integer digits past the kept ones still tell the magnitude.
        if (!point_seen) {
          if (exponent <= kLargestExponent) ++exponent;
          continue;
        }
        // A zero that is not kept is no trailing zero of the key: counting
        // it would drop the last kept digit from the digit count.
        if (c != '0') trailing_zeros = 0;
        break;
      }
      trailing_zeros = c == '0' ? trailing_zeros + 1 : 0;
      PutNibble(dest, digits, c - '0');
      if (!point_seen) ++exponent;
      ++digits;
    } else if (c == '.' && !point_seen) {
      point_seen = true;
    } else {
      break;
    }
  }

  if (exponent < 0) return PutZero(dest);  // more zeros after the point than the byte holds
  if (exponent > kLargestExponent) return PutLargest(dest, negative);

  int minimum = kMinimumDigits;
  if (point_seen && decimals > trailing_zeros) {
    minimum = 0;
    trailing_zeros = 0;
  }
  int significant = digits - trailing_zeros;
  if (significant != 0 && significant < minimum) significant = minimum;
  if (significant > kMaxDigits) significant = kMaxDigits;

  dest[0] = static_cast<uint8_t>(exponent);
  dest[1] = kMarkerBit;
  if (significant != 0) dest[1] = static_cast<uint8_t>(dest[1] | (significant << 2) | (negative ? kSignBit : 0));
}

void chars2bcd(uint8_t* dest, std::string_view text, uint8_t decimals) {
  chars2bcd(dest, text.data(), text.size(), decimals);
}

// The whole fixed-point text is read, not only its first 50 characters:
// past 50 the exponent would stop growing and keys of values above 1e49
// would sort by their leading digits alone.
void doubl2bcd(uint8_t* dest, double value, uint8_t decimals) {
  if (std::isnan(value)) return PutZero(dest);
  if (std::isinf(value)) return PutLargest(dest, value < 0);
  if (uint64_t units = 0; FixedUnits(std::fabs(value), decimals, &units))
    return PutFixedUnits(dest, units, decimals, std::signbit(value));
  const std::string text = PascalStr(value, 0, decimals);
  chars2bcd(dest, text, decimals);
}

BCDType NumericKey(double value, uint8_t decimals) {
  BCDType key;
  doubl2bcd(key.Bytes, value, decimals);
  return key;
}

BCDType NumericKey(std::string_view text, uint8_t decimals) {
  BCDType key;
  chars2bcd(key.Bytes, text, decimals);
  return key;
}

namespace {
// Digit i (from 0) of the packed digits after the two leading bytes.
int Digit(const uint8_t* key, int i) {
  const uint8_t byte = key[2 + i / 2];
  return i % 2 == 0 ? byte >> 4 : byte & 0x0F;
}
}  // namespace

int bcdcmp(const void* a, const void* b, uint16_t) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  const int sign_x = (x[1] & kSignBit) ? -1 : 1;
  const int sign_y = (y[1] & kSignBit) ? -1 : 1;
  if (sign_x != sign_y) return sign_x;
  // A count from a damaged key is held to 20 so the digits read stay
  // inside the 12 bytes.
  const int count_x = DigitCount(x);
  const int count_y = DigitCount(y);
  const int exponent_x = count_x == 0 ? 0 : x[0];
  const int exponent_y = count_y == 0 ? 0 : y[0];
  if (exponent_x != exponent_y) return exponent_x < exponent_y ? -sign_x : sign_x;
  // Digit by digit up to the longer count: a digit past a key's own count
  // is 0 whatever its byte holds, since other writers leave the nibble after
  // an odd count unset.
  const int digits = std::max(count_x, count_y);
  for (int i = 0; i < digits; ++i) {
    const int dx = i < count_x ? Digit(x, i) : 0;
    const int dy = i < count_y ? Digit(y, i) : 0;
    if (dx != dy) return dx < dy ? -sign_x : sign_x;
  }
  return 0;
}

}  // namespace kx
