// Builds DBF files byte by byte, independent of the engine, so tests can
// make well-formed tables and damage them at known offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::test {

struct FieldSpec {
  std::string name;
  char type;
  uint8_t length;
  uint8_t decimals = 0;
};

struct DbfImage {
  uint8_t version = 3;
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;  // each: deletion flag + field texts
  bool end_of_file_byte = true;

  uint16_t RecordLength() const;
  uint16_t HeaderLength() const;
  // Field texts padded to their lengths (C left-aligned, others right).
  std::string Record(const std::vector<std::string>& values, bool deleted = false) const;
  std::string Bytes() const;  // the whole file
};

}  // namespace kx::test
