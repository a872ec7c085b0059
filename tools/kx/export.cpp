// kx export: every value decoded from the table's code page to UTF-8,
// dates as ISO 8601, numbers as stored; blanks are empty (NULL in SQL,
// null in JSON).
#include "tools/kx/export.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/common/kxcommon.h"
#include "kestrix.hpp"
#include "platform/os/codepage.h"
#include "tools/kx/options.h"
#include "tools/kx/tool_output.h"

namespace kx::tool {

// Turns the records of one table into text on standard output. Export opens the table and sets
// order, filter and the hiding of deleted records; WriteRecords then settles code page and columns
// and walks the records. An Exporter reads the current record into a row of Values, whose kind
// keeps null, number and text apart until a format spells them. MakeWriter prints the heading at
// once and hands back a function for one row and the closing text, so it must run once, before the
// first row.
const std::set<std::string> kExportValued = {"format", "fields", "where", "order", "encoding"};
const char* const kExportHelp =
    "usage: kx export FILE [--format csv|tsv|json|sql] [--fields A,B] [--where EXPR]\n"
    "                 [--order TAG] [--encoding cp437|cp1252] [--deleted]\n"
    "Writes the table's records to standard output in UTF-8: CSV (RFC 4180, with a header\n"
    "row), TSV (a header row; \\t \\n \\r \\\\ escaped), JSON (an array of objects) or SQL\n"
    "(CREATE TABLE and INSERT statements). --fields chooses the fields and their order,\n"
    "--where only the records for which the xBase expression holds, --order the order of a\n"
    "tag of the production index, --encoding the code page the text is decoded from (by\n"
    "default the one the table's language byte names). Deleted records are left out unless\n"
    "--deleted is given, which adds a _deleted column. The table is opened read-only.\n";

namespace {

// One value of a record, ready for any format.
struct Value {
  enum Kind { kNull, kText, kNumber, kBool } kind = kNull;
  std::string text;  // UTF-8; the stored digits of a number
};

// A field to write and its heading. name may differ from field.name, being re-read in the chosen
// encoding or typed by the user; number counts from 1.
struct Column {
  std::string name;  // UTF-8
  FieldDef field;
  int number = 0;
};

// Case does not matter and the bare number works too: cp437, 437, IBM437 and windows-1252 are all
// found. *page is set only on a match.
bool PageOfName(const std::string& name, os::TextPage* page) {
  const std::string upper = os::UpperCase(name);
  for (os::TextPage p : {os::TextPage::kAnsi, os::TextPage::kOem}) {
    const std::string number = std::to_string(os::PageNumber(p));
    if (upper == number || upper == "CP" + number || upper == "WINDOWS-" + number || upper == "IBM" + number) {
      *page = p;
      return true;
    }
  }
  return false;
}

// Only the end is trimmed, of spaces and NUL bytes alike, so leading spaces survive. A blank field
// comes out empty, which Of turns into null.
std::string TrimText(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// A stored number JSON and SQL take as it stands: digits with an optional
// sign and point.
bool PlainNumber(const std::string& s) {
  // An empty string is refused by the size test below, s[0] then being the terminating NUL. -12.50
  // passes; a lone minus sign, .5, 5., 1.2.3, +5 and a field of asterisks do not.
  size_t i = s[0] == '-' ? 1 : 0;
  const size_t point = s.find('.');
  if (i >= s.size() || s.find_first_not_of("0123456789.", i) != std::string::npos) return false;
  if (point != std::string::npos &&
      (point == i || point + 1 == s.size() || s.find('.', point + 1) != std::string::npos))
    return false;
  return true;
}

// Holds the table by reference and does not move it: Row reads whatever record is current, so the
// table must outlive the Exporter and the caller does the stepping.
class Exporter {
 public:
  // Text is decoded from `encoding` when one is given, else as the table's.
  Exporter(Table& table, std::optional<os::TextPage> encoding, std::vector<Column> columns, bool deleted)
      : table_(table), encoding_(encoding), columns_(std::move(columns)), deleted_(deleted) {}

  // Values come in the order of Names, with the deleted mark last in both; the JSON writer pairs
  // the two by index.
  std::vector<Value> Row() const {
    std::vector<Value> row;
    for (const Column& c : columns_) row.push_back(Of(c));
    if (deleted_) row.push_back({Value::kBool, table_.deleted() ? "true" : "false"});
    return row;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Column& c : columns_) names.push_back(c.name);
    if (deleted_) names.push_back("_deleted");
    return names;
  }
  const std::vector<Column>& columns() const { return columns_; }
  bool deleted() const { return deleted_; }

 private:
  // Reads one field by its type letter. A blank becomes a default Value, which is kNull, so the
  // formats need not know how blanks are stored.
  Value Of(const Column& c) const {
    switch (c.field.type) {
      case 'D': {
        // The date comes as eight digits, cut into 4, 2 and 2: 20240315 becomes 2024-03-15.
        const std::string d = table_.Date(c.number);
        if (d.empty()) return {};
        return {Value::kText, d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2)};
      }
      case 'L': {
        // The text is looked at first because Logical gives just two outcomes here; without the
        // test a blank or ? would come out as true or false.
        const std::string t = table_.Text(c.number);
        if (t.empty() || t == "?") return {};
        return {Value::kBool, table_.Logical(c.number) ? "true" : "false"};
      }
      case 'N':
      case 'F': {
        const std::string t = TrimAll(table_.Text(c.number));
        if (t.empty()) return {};
        return {Value::kNumber, t};
      }
      // Memos take this path as well. A given encoding is applied to RawText; otherwise Text is
      // used as it comes.
      default: {
        const std::string t =
            TrimText(encoding_ ? os::PageToUtf8(table_.RawText(c.number), *encoding_) : table_.Text(c.number));
        if (t.empty()) return {};
        return {Value::kText, t};
      }
    }
  }

  Table& table_;
  std::optional<os::TextPage> encoding_;
  std::vector<Column> columns_;
  bool deleted_;
};

// Quotes are added only where a comma, quote or line break calls for them: say "hi" becomes "say
// ""hi""", while a b stays as it is.
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The backslash is escaped too, so that a backslash and a t in the data, written \\t, cannot be
// taken for a tab, written \t.
std::string TsvField(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // char may be signed: without the cast the bytes of a UTF-8 letter, 0x80 and up, could be
    // negative and pass for control characters below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string SqlName(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string SqlString(const std::string& s) {
  std::string out = "'";
  for (char c : s)
    if (c != '\0') out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string SqlType(const FieldDef& f) {
  switch (f.type) {
    case 'N':
    case 'F':
      return "NUMERIC(" + std::to_string(f.length) + "," + std::to_string(f.decimals) + ")";
    case 'D':
      return "DATE";
    case 'L':
      return "BOOLEAN";
    case 'M':
      return "TEXT";
    default:
      return "VARCHAR(" + std::to_string(f.length) + ")";
  }
}

using Writer = std::function<void(const std::vector<Value>&)>;

std::string Joined(const std::vector<std::string>& parts, const std::string& between,
                   const std::function<std::string(const std::string&)>& each) {
  std::string line;
  for (size_t i = 0; i < parts.size(); ++i) line += (i ? between : "") + each(parts[i]);
  return line;
}

std::vector<std::string> Texts(const std::vector<Value>& row) {
  std::vector<std::string> texts;
  for (const Value& v : row) texts.push_back(v.text);
  return texts;
}

std::string JsonValue(const Value& v) {
  switch (v.kind) {
    case Value::kNull:
      return "null";
    case Value::kBool:
      return v.text;
    case Value::kNumber:
      return PlainNumber(v.text) ? v.text : JsonString(v.text);
    default:
      return JsonString(v.text);
  }
}

std::string SqlValue(const Value& v) {
  switch (v.kind) {
    case Value::kNull:
      return "NULL";
    case Value::kBool:
      return v.text == "true" ? "TRUE" : "FALSE";
    case Value::kNumber:
      // Unlike in JSON, text that is not a plain number, such as a field of asterisks, becomes
      // NULL, since a quoted string would not suit a NUMERIC column.
      return PlainNumber(v.text) ? v.text : "NULL";
    default:
      return SqlString(v.text);
  }
}

// The writer of one format: the heading now, a row per call, the ending
// in *end.
bool MakeWriter(const std::string& format, const Exporter& ex, const std::string& table_name, Writer* write,
                std::string* end) {
  // The writers are called after this function has returned, so they capture names and insert by
  // value.
  const std::vector<std::string> names = ex.Names();
  if (format == "csv") {
    Out(Joined(names, ",", CsvField) + "\r\n");
    *write = [](const std::vector<Value>& row) { Out(Joined(Texts(row), ",", CsvField) + "\r\n"); };
  } else if (format == "tsv") {
    Out(Joined(names, "\t", TsvField) + "\n");
    *write = [](const std::vector<Value>& row) { Out(Joined(Texts(row), "\t", TsvField) + "\n"); };
  } else if (format == "json") {
    Out("[");
    *end = "\n]\n";
    *write = [names, first = true](const std::vector<Value>& row) mutable {
      // first lives in the closure and changes with the first call, so one Writer must serve the
      // whole array. The comma goes before each later object, which leaves none before the closing
      // bracket.
      std::string line = first ? "\n{" : ",\n{";
      first = false;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? ", " : "") + JsonString(names[i]) + ": " + JsonValue(row[i]);
      Out(line + "}");
    };
  } else if (format == "sql") {
    std::string create = "CREATE TABLE " + SqlName(table_name) + " (";
    for (size_t i = 0; i < ex.columns().size(); ++i)
      create += (i ? ", " : "") + SqlName(names[i]) + " " + SqlType(ex.columns()[i].field);
    if (ex.deleted()) create += ", " + SqlName("_deleted") + " BOOLEAN";
    // One transaction holds the whole table; its COMMIT is written only after the last record, so
    // a run that fails midway leaves it out.
    Out("BEGIN;\n" + create + ");\n");
    *end = "COMMIT;\n";
    const std::string insert = "INSERT INTO " + SqlName(table_name) + " VALUES (";
    *write = [insert](const std::vector<Value>& row) {
      std::string line = insert;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? ", " : "") + SqlValue(row[i]);
      Out(line + ");\n");
    };
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> SplitCommas(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(TrimAll(list.substr(start, comma - start)));
  parts.push_back(TrimAll(list.substr(start)));
  return parts;
}

// A field's name, which the table gives decoded from its own page, as
// `encoding` reads the stored bytes.
std::string NameIn(const Table& table, const std::string& name, std::optional<os::TextPage> encoding) {
  const os::TextPage own =
      table.CodePage() == os::PageNumber(os::TextPage::kOem) ? os::TextPage::kOem : os::TextPage::kAnsi;
  std::string bytes, refused;
  // The name goes back to its stored bytes and is read again: a byte 0xC9, É in cp1252, becomes ╔
  // under cp437. If the bytes cannot be regained, the name stays as the table gave it.
  if (!encoding || *encoding == own || !os::Utf8ToPage(name, own, &bytes, &refused)) return name;
  return os::PageToUtf8(bytes, *encoding);
}

// The fields given, or all, named as the values are decoded.
std::vector<Column> Columns(const Table& table, const Options& options, std::optional<os::TextPage> encoding) {
  const std::vector<FieldDef> fields = table.fields();
  std::vector<Column> columns;
  if (options.Value("fields").empty()) {
    for (size_t i = 0; i < fields.size(); ++i)
      columns.push_back({NameIn(table, fields[i].name, encoding), fields[i], static_cast<int>(i + 1)});
    return columns;
  }
  for (const std::string& name : SplitCommas(options.Value("fields"))) {
    const int n = table.FieldNumber(name);  // throws for an unknown one
    columns.push_back({name, fields[static_cast<size_t>(n - 1)], n});
  }
  return columns;
}

}  // namespace

void WriteRecords(Table& table, const Options& options, bool from_here) {
  const std::string format = options.Value("format", "csv");
  std::optional<os::TextPage> encoding;
  if (!options.Value("encoding").empty()) {
    os::TextPage page{};
    // Encoding and field names are settled before MakeWriter prints its heading, so an unknown one
    // is refused with no output written.
    if (!PageOfName(options.Value("encoding"), &page))
      throw Refused("Unknown encoding " + options.Value("encoding") + " (cp437 or cp1252)", "");
    encoding = page;
  }
  const Exporter ex(table, encoding, Columns(table, options, encoding), options.Has("deleted"));
  Writer write;
  std::string end;
  const std::string name = std::filesystem::path(table.file()).stem().string();
  if (!MakeWriter(format, ex, name, &write, &end))
    throw Refused("Unknown format " + format + " (csv, tsv, json or sql)", "");
  if (!from_here) table.GoTop();
  // The walk applies no test of its own: order, filter and hidden deletions are whatever the
  // caller has set. With no records the heading and ending still make a complete output.
  for (; !table.eof(); table.Skip()) write(ex.Row());
  Out(end);
}

int Export(const std::vector<std::string>& words) {
  Options options;
  std::string error;
  if (!ParseOptions(words, kExportValued, {"deleted"}, &options, &error)) return Misuse(error, kExportHelp);
  if (options.Has("help")) return Help(kExportHelp);
  if (options.names.size() != 1) return Misuse("Expected one FILE", kExportHelp);
  return Guarded([&] {
    Engine engine;
    // Declared after the Engine, so it is destroyed before it.
    Table table = Table::Open(options.names[0], Access::kReadOnly);
    // These settings come before WriteRecords, whose GoTop must already land on the first record
    // that passes.
    if (!options.Value("order").empty()) table.SetOrder(options.Value("order"));
    if (!options.Value("where").empty()) table.SetFilter(options.Value("where"));
    Table::HideDeleted(!options.Has("deleted"));
    WriteRecords(table, options, false);
  });
}

}  // namespace kx::tool
