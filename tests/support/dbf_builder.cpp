// A DBF file image for tests: the dBASE III header, descriptors, records.
#include "support/dbf_builder.h"

namespace kx::test {

// Builds a table file in memory: a 32-byte header, a 32-byte descriptor for each field, a 0x0D
// byte, the records and an optional 0x1A. Bytes derives both header lengths from the fields but
// appends the records as they stand, so Record must have padded them to match.
uint16_t DbfImage::RecordLength() const {
  uint16_t length = 1;
  for (const auto& f : fields) length = static_cast<uint16_t>(length + f.length);
  return length;
}

// Two fields give 32 + 64 + 1 = 97, the offset of the first record.
uint16_t DbfImage::HeaderLength() const { return static_cast<uint16_t>(32 + 32 * fields.size() + 1); }

std::string DbfImage::Record(const std::vector<std::string>& values, bool deleted) const {
  std::string record(1, deleted ? '*' : ' ');
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string v = i < values.size() ? values[i] : "";
    v.resize(std::min<size_t>(v.size(), fields[i].length));
    std::string pad(fields[i].length - v.size(), ' ');
    // D and L are left-aligned like C. Otherwise the padding comes first: "12" in a width of 4
    // gets two leading spaces.
    record += (fields[i].type == 'C' || fields[i].type == 'D' || fields[i].type == 'L') ? v + pad : pad + v;
  }
  return record;
}

std::string DbfImage::Bytes() const {
  std::string out(32, '\0');
  auto put16 = [&](size_t at, uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
  };
  out[0] = static_cast<char>(version);
  out[1] = static_cast<char>(124);  // 2024
  out[2] = 5;
  out[3] = 17;
  uint32_t count = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(count >> (8 * i));
  put16(8, HeaderLength());
  put16(10, RecordLength());
  for (const auto& f : fields) {
    std::string d(32, '\0');
    // Cutting the name to 10 bytes keeps byte 10 zero, which ends the name.
    d.replace(0, std::min<size_t>(f.name.size(), 10), f.name.substr(0, 10));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    out += d;
  }
  out += '\x0D';
  for (const auto& r : records) out += r;
  if (end_of_file_byte) out += '\x1A';
  return out;
}

}  // namespace kx::test
