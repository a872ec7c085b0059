// RFC 4180 records: fields separated by commas, quoted ones may hold
// commas, doubled quotes and line breaks; lines end in CR LF or LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::tool {

struct CsvRecord {
  int line = 0;  // where the record starts, from 1
  std::vector<std::string> fields;
};

// False with *error (naming the line) for a quote left open or text
// after a closing quote.
bool ReadCsv(std::string_view text, std::vector<CsvRecord>* records, std::string* error);

}  // namespace kx::tool
