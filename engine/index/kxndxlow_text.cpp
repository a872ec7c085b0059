// Pointer and text helpers of the index engine: offsets on raw pointers,
// zero-terminated texts, zero-padded numbers and swapping adjacent blocks.
#include <algorithm>
#include <cstring>

#include "engine/common/pascal.h"
#include "engine/index/kxndxlow.h"

namespace kx {

void* PtrPlus(void* p, int32_t offset) { return static_cast<uint8_t*>(p) + offset; }

const void* PtrPlus(const void* p, int32_t offset) { return static_cast<const uint8_t*>(p) + offset; }

// Stops counting at 65535, so the 16-bit count cannot wrap on a longer text.
uint16_t strLen(const char* text) {
  uint16_t n = 0;
  while (n < UINT16_MAX && text[n] != '\0') ++n;
  return n;
}

// The count n + 1 carries the ending zero along, and memmove lets the two texts overlap.
void strCpy(char* dest, const char* source) {
  const size_t n = std::strlen(source);
  std::memmove(dest, source, n + 1);
}

// The text needs no ending zero when max_length bytes of it can be read.
void CopyC2String(std::string& out, const char* text, uint8_t max_length) {
  size_t n = 0;
  while (n < max_length && text[n] != '\0') ++n;
  out.assign(text, n);
}

// dest must hold s.size() + 1 bytes and must not overlap s.
void CopyString2C(char* dest, std::string_view s) {
  std::memcpy(dest, s.data(), s.size());
  dest[s.size()] = '\0';
}

std::string LeadingZeros(uint16_t value, uint16_t width) {
  std::string text = IntToStr(value);
  // 7 at width 3 gives "007"; 1234 at width 3 stays whole.
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Swaps in place by three reversals: "abCDE" with 2 and 3 becomes "baCDE", "baEDC", then "CDEab".
void aswap(void* buf, uint16_t first, uint16_t second) {
  if (first == 0 || second == 0) return;
  auto* bytes = static_cast<uint8_t*>(buf);
  std::reverse(bytes, bytes + first);
  std::reverse(bytes + first, bytes + first + second);
  std::reverse(bytes, bytes + first + second);
}

}  // namespace kx
