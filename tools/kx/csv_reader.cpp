/*
 * Splits CSV text into records of fields in one pass, with quoted fields that may hold commas,
 * doubled quotes and line breaks. Records are appended to the caller's list, so those read before
 * an error stay there, and each carries the line it starts on.
 */
#include "tools/kx/csv_reader.h"

namespace kx::tool {

bool ReadCsv(std::string_view text, std::vector<CsvRecord>* records, std::string* error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    CsvRecord record;
    record.line = line;
    // A comma promises another field, even at the end of the text: "a," gives two fields, and a
    // blank line gives one empty field.
    for (bool more = true; more;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        // An unclosed quote is reported where it opened, not at the end of the text.
        const int opened = line;
        for (++i;; ++i) {
          if (i >= text.size()) {
            *error = "line " + std::to_string(opened) + ": quote not closed";
            return false;
          }
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              ++i;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i];
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text.substr(i, 2) != "\r\n") {
          *error = "line " + std::to_string(line) + ": text after a closing quote";
          return false;
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text.substr(i, 2) != "\r\n") field += text[i++];
      }
      record.fields.push_back(std::move(field));
      more = i < text.size() && text[i] == ',';
      if (more) ++i;
    }
    if (text.substr(i, 2) == "\r\n") ++i;
    if (i < text.size()) ++i;  // the line feed
    ++line;
    records->push_back(std::move(record));
  }
  return true;
}

}  // namespace kx::tool
