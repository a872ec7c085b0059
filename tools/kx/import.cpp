// kx import: a record is appended only when every one of its values fits
// its field; memos, which go to the memo file first, are written last, so a
// refused record leaves nothing behind.
#include "tools/kx/import.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/common/kxcommon.h"
#include "kestrix.hpp"
#include "platform/os/codepage.h"
#include "platform/os/file.h"
#include "tools/kx/csv_reader.h"
#include "tools/kx/options.h"
#include "tools/kx/tool_output.h"

namespace kx::tool {

// Reads a whole CSV file, matches its header to the fields of a table and appends row after row
// under one file lock. The CSV form and the header names are checked before the first record is
// written. Inferred serves only --create: it looks at the values of a column to choose its field.
// Put converts one value by its field's type and throws when it does not fit; Import catches that
// per row, counts it and goes on.
const char* const kImportHelp =
    "usage: kx import FILE --from DATA.csv [--create]\n"
    "Appends the records of a CSV file (UTF-8, RFC 4180, a header row of field names) to\n"
    "the table, fields matched by name; a field the CSV lacks, or an empty value, stays\n"
    "blank. Dates are YYYY-MM-DD or YYYYMMDD, logicals true/false, T/F, Y/N. A record with a\n"
    "value that does not fit its field is left out whole and reported with its line on\n"
    "standard error; the exit status is then 1. --create makes a new table first, its field\n"
    "types inferred from the values (numbers, dates, logicals, else text; text longer than\n"
    "254 bytes a memo).\n";

namespace {

std::string Trimmed(const std::string& s) { return TrimAll(s); }

bool IsNumber(const std::string& s, int* length, int* decimals) {
  double value = 0;
  // The whole text must be consumed, and the fixed form refuses exponents such as 1e5. For -12.50
  // the length is 6, sign and point included, and the decimals are 2.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
  const size_t point = s.find('.');
  *length = static_cast<int>(s.size());
  *decimals = point == std::string::npos ? 0 : static_cast<int>(s.size() - point - 1);
  return true;
}

// YYYY-MM-DD or YYYYMMDD as YYYYMMDD; unchanged when neither.
std::string StoredDate(const std::string& s) {
  if (s.size() == 10 && s[4] == '-' && s[7] == '-') return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
  return s;
}

// The form of a date, valid or not: a wrong day is the record's fault,
// not the column's.
bool IsDate(const std::string& s) {
  const std::string d = StoredDate(s);
  return d.size() == 8 && d.find_first_not_of("0123456789") == std::string::npos;
}
bool IsIsoDate(const std::string& s) { return IsDate(s) && s.size() == 10; }

// 1 true, 0 false, -1 neither.
int LogicalOf(const std::string& s) {
  const std::string u = os::UpperCase(s);
  if (u == "TRUE" || u == "T" || u == "Y" || u == "YES" || u == ".T.") return 1;
  if (u == "FALSE" || u == "F" || u == "N" || u == "NO" || u == ".F.") return 0;
  return -1;
}

// The narrowest field every value of a column fits.
FieldDef Inferred(const std::string& name, const std::vector<CsvRecord>& rows, size_t column) {
  bool number = true, date = true, logical = true, iso = false;
  int whole = 1, decimals = 0;
  size_t longest = 1;
  bool any = false;
  for (size_t r = 1; r < rows.size(); ++r) {
    if (column >= rows[r].fields.size()) continue;
    const std::string v = Trimmed(rows[r].fields[column]);
    // Measured untrimmed, since Put stores text with its spaces.
    longest = std::max(longest, rows[r].fields[column].size());
    if (v.empty()) continue;
    any = true;
    int length = 0, places = 0;
    if (IsNumber(v, &length, &places)) {
      // whole is the width before the point, sign included. It is kept apart from the decimals
      // because the widest of each may come from different values: -12.5 and 3.25 give 3 and 2,
      // hence a field width of 3 + 1 + 2 = 6.
      whole = std::max(whole, length - (places > 0 ? places + 1 : 0));
      decimals = std::max(decimals, places);
    } else {
      number = false;
    }
    date = date && IsDate(v);
    iso = iso || IsIsoDate(v);
    logical = logical && LogicalOf(v) >= 0;
  }
  std::string field_name = os::UpperCase(name).substr(0, 10);
  if (any && logical && !number) return {field_name, 'L', 1, 0};
  // Tested before numbers, as 20240315 has the form of both. At least one hyphenated date is
  // needed to decide for a date; a column of bare eight-digit values becomes a number.
  if (any && date && iso) return {field_name, 'D', 8, 0};
  if (any && number)
    return {field_name, 'N', std::min(20, whole + (decimals > 0 ? decimals + 1 : 0)), std::min(decimals, 15)};
  // A column with nothing in it gets here too, and as longest starts at 1 it becomes text of
  // length 1.
  if (longest > 254) return {field_name, 'M', 10, 0};
  return {field_name, 'C', static_cast<int>(longest), 0};
}

// One CSV value into its field; throws kx::Error when it does not fit.
void Put(Table& table, int n, const FieldDef& f, const std::string& raw) {
  // Spaces belong to text but not to numbers, dates and logicals, so only the latter are trimmed.
  const std::string v = f.type == 'C' || f.type == 'M' ? raw : Trimmed(raw);
  // The field is left as Table::Blank made it.
  if (v.empty()) return;
  switch (f.type) {
    case 'N':
    case 'F': {
      int length = 0, places = 0;
      if (!IsNumber(v, &length, &places)) throw Refused("Not a number for field " + f.name + ": " + v, table.file());
      double value = 0;
      // IsNumber has parsed the same text in full, so the result needs no second check.
      std::from_chars(v.data(), v.data() + v.size(), value, std::chars_format::fixed);
      table.SetNumber(n, value);
      return;
    }
    case 'D':
      if (!IsDate(v)) throw Refused("Not a date (YYYY-MM-DD) for field " + f.name + ": " + v, table.file());
      table.SetDate(n, StoredDate(v));
      return;
    case 'L': {
      const int b = LogicalOf(v);
      if (b < 0) throw Refused("Not a logical for field " + f.name + ": " + v, table.file());
      table.SetLogical(n, b == 1);
      return;
    }
    default:
      table.SetText(n, v);
  }
}

struct Target {
  int number;  // 0: the column has no field
  FieldDef field;
};

}  // namespace

int Import(const std::vector<std::string>& words) {
  Options options;
  std::string error;
  if (!ParseOptions(words, {"from"}, {"create"}, &options, &error)) return Misuse(error, kImportHelp);
  if (options.Has("help")) return Help(kImportHelp);
  if (options.names.size() != 1 || options.Value("from").empty())
    return Misuse("Expected FILE and --from DATA.csv", kImportHelp);
  const std::string file = options.names[0];
  const std::string from = options.Value("from");
  // Outside the lambda because the exit status needs it after Guarded returns.
  int rejected = 0;
  const int status = Guarded([&] {
    std::ifstream in(from, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    // An empty file passes this test, since copying nothing sets the failure on read, not on in;
    // it goes on to the checks below.
    if (!in) throw Error(2, ErrorText(2) + " Cannot read " + from, from);
    const std::string text = read.str();
    std::vector<CsvRecord> rows;
    if (!ReadCsv(text, &rows, &error)) throw Refused(from + ": " + error, from);
    if (rows.empty()) throw Refused(from + ": no header row", from);
    Engine engine;
    // Only now, with the CSV parsed in full, is a table made, so a malformed file creates none.
    if (options.Has("create")) {
      std::vector<FieldDef> fields;
      for (size_t c = 0; c < rows[0].fields.size(); ++c) fields.push_back(Inferred(rows[0].fields[c], rows, c));
      Table::Create(file, fields);
    }
    Table table = Table::Open(file);
    std::vector<Target> targets;
    const std::vector<FieldDef> fields = table.fields();
    for (const std::string& name : rows[0].fields) {
      const int n = table.FieldNumber(Trimmed(name));  // an unknown one throws: nothing written
      targets.push_back({n, fields[static_cast<size_t>(n - 1)]});
    }
    // Lives until the lambda ends and, being declared after table, is destroyed before it.
    auto lock = table.LockFile();
    int imported = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
      const CsvRecord& row = rows[r];
      try {
        // Too many values refuse the row; fewer are allowed, and the fields left over stay blank.
        if (row.fields.size() > targets.size())
          throw Refused(std::to_string(row.fields.size()) + " values for " + std::to_string(targets.size()) + " fields",
                        file);
        // Starts the row afresh, so that nothing set by an earlier row, perhaps a refused one,
        // carries over.
        table.Blank();
        // Memos last: they are written to the memo file as they are set.
        for (bool memos : {false, true})
          for (size_t c = 0; c < row.fields.size(); ++c)
            if ((targets[c].field.type == 'M') == memos) Put(table, targets[c].number, targets[c].field, row.fields[c]);
        table.Append();
        ++imported;
      } catch (const Error& e) {
        // A kx::Error costs just this row, since the try block stands inside the loop.
        ++rejected;
        std::fputs((from + ":" + std::to_string(row.line) + ": " + e.text() + "\n").c_str(), stderr);
      }
    }
    Out(std::to_string(imported) + " records imported, " + std::to_string(rejected) + " rejected\n");
  });
  return status != 0 || rejected > 0 ? 1 : 0;
}

}  // namespace kx::tool
