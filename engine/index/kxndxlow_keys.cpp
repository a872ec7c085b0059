// Key images of character and date keys, the byte and day-number
// comparisons, and the choice of a tag's comparison by type and direction.
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/common/coding.h"
#include "engine/index/kxndxlow.h"

namespace kx {

int memCmp(const void* a, const void* b, uint16_t length) { return std::memcmp(a, b, length); }

namespace {
// Other programs key a blank date as a number of their own past the last
// date, or as NaN: any of them reads as our blank date, so that a blank
// finds its entry whoever wrote it, and comparisons stay a total order.
double OrderedDayNumber(const void* key) {
  const double x = DateKeyValue(static_cast<const uint8_t*>(key));
  return std::isnan(x) || x > kLastDayNumber ? kBlankDate : x;
}
}  // namespace

int double_compare(const void* a, const void* b, uint16_t) {
  const double x = OrderedDayNumber(a);
  const double y = OrderedDayNumber(b);
  if (x == y) return 0;
  return x > y ? 1 : -1;
}

namespace {

int memCmpDescending(const void* a, const void* b, uint16_t length) { return memCmp(b, a, length); }
int bcdcmpDescending(const void* a, const void* b, uint16_t length) { return bcdcmp(b, a, length); }
int double_compareDescending(const void* a, const void* b, uint16_t length) { return double_compare(b, a, length); }

}  // namespace

KeyCompareFunc KeyCompareFor(char key_type, bool descending) {
  switch (key_type) {
    case 'C':
      return descending ? memCmpDescending : memCmp;
    case 'N':
    case 'F':
      return descending ? bcdcmpDescending : bcdcmp;
    case 'D':
      return descending ? double_compareDescending : double_compare;
    default:
      return nullptr;
  }
}

std::string CharKeyImage(std::string_view text, bool oem_table) {
  return oem_table ? kxAnsiToOem(text) : std::string(text);
}

void DateKeyImage(uint8_t* dest, double day_number) {
  // NaN equals nothing, itself included; a key of it would break every
  // search and sort of the tag.
  if (std::isnan(day_number)) day_number = kBlankDate;
  const auto bits = std::bit_cast<uint64_t>(day_number);
  PutU32LE(dest, 0, static_cast<uint32_t>(bits));
  PutU32LE(dest, 4, static_cast<uint32_t>(bits >> 32));
}

double DateKeyValue(const uint8_t* key) {
  const uint64_t bits = GetU32LE(key, 0) | (static_cast<uint64_t>(GetU32LE(key, 4)) << 32);
  return std::bit_cast<double>(bits);
}

}  // namespace kx
