// Little- and big-endian numbers in byte arrays, for the on-disk formats.
// Structures are never overlaid on file bytes; every field goes through
// these helpers at its offset. Get reads and Put writes the number at byte
// `at` of p; the caller keeps all its bytes inside p. Nothing is reported.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx {

inline uint16_t GetU16LE(const uint8_t* p, size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
inline uint32_t GetU32LE(const uint8_t* p, size_t at) {
  return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
         (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}
inline uint32_t GetU32BE(const uint8_t* p, size_t at) {
  return (static_cast<uint32_t>(p[at]) << 24) | (static_cast<uint32_t>(p[at + 1]) << 16) |
         (static_cast<uint32_t>(p[at + 2]) << 8) | static_cast<uint32_t>(p[at + 3]);
}
inline uint16_t GetU16BE(const uint8_t* p, size_t at) { return static_cast<uint16_t>((p[at] << 8) | p[at + 1]); }
inline void PutU16LE(uint8_t* p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32LE(uint8_t* p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU16BE(uint8_t* p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}
inline void PutU32BE(uint8_t* p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

}  // namespace kx
