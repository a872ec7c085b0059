// Delimited text: one line per record, values separated by the field
// separator, character values in quotes. Written from the top of the
// table; read back field by field in the table's order.
#include "engine/common/kxutils.h"
#include "engine/datetime/timedate.h"
#include "engine/table/dbf4_transfer.h"

namespace kx {

using namespace transfer_detail;

uint16_t SetAsciiDelimited(char separator, char quote, uint16_t size) {
  DelimitedSettings& settings = Delimited();
  settings.separator = separator;
  settings.quote = quote;
  settings.buffer_size = size < 2048 ? 2048 : size;
  return settings.buffer_size;
}

int32_t CopyToDelimited(const std::string& name_text) {
  EngineCall call("CopyToDelimited");
  if (NotInUseError(call.tag())) return 0;
  WorkAreaType& area = *CurrentWorkArea();
  if (area.Dbf.IsLinkedList) return 0;
  const DelimitedSettings& settings = Delimited();
  const std::string name = AddExt(name_text, "TXT");
  const std::string tag = " [CopyToDelimited(" + name_text + ")]";
  TextFileWriter out;
  if (int rc = out.Create(name); rc != 0) {
    SetError(rc, "File: " + name + tag);
    return 0;
  }
  int32_t written = 0;
  GoTop();
  while (DBFError == 0 && !dEOF() && out.error() == 0) {
    std::string line;
    bool first = true;
    for (const FieldRecord& f : area.Dbf.Fields) {
      if (f.FieldType == 'M') continue;
      if (!first) line += settings.separator;
      first = false;
      std::string_view stored = std::string_view(area.Dbf.RecordBuffer).substr(f.FieldOffset, f.FieldLen);
      switch (f.FieldType) {
        case 'C':
          line += settings.quote;
          line += TrimRight(stored);
          line += settings.quote;
          break;
        case 'N':
        case 'F':
          line += LTrim(stored);
          break;
        case 'L':
          line += stored;
          break;
        default:
          line += TrimRight(stored);
          break;
      }
    }
    out.Write(line + "\r\n");
    ++written;
    Skip(1);
  }
  if (DBFError != 0) return written;
  out.Write("\x1A");
  if (int rc = out.Close(); rc != 0) SetError(rc, "File: " + name + tag);
  return written;
}

namespace {

// The next value of a delimited line, from `at` up to the next separator
// outside quotes; `at` ends after that separator.
std::string NextValue(std::string_view line, size_t* at, char separator, char quote) {
  size_t i = *at;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::string value;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == quote) {
      quoted = !quoted;
      continue;
    }
    if (c == separator && !quoted) {
      ++i;
      break;
    }
    value += c;
  }
  *at = i;
  return value;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void StoreValue(WorkAreaType& area, int n, const std::string& value) {
  const FieldRecord& f = area.Dbf.Fields[static_cast<size_t>(n - 1)];
  switch (f.FieldType) {
    case 'C':
      SetNativeText(area, n, Fit(value, f.FieldLen));
      break;
    case 'D':
      // A full date keeps its century; a date text is cut to the
      // ten characters a four-digit year needs, never to the stored eight.
      if (AllDigits(value) && IsStoredDate(value))
        PutNativeDate(area, n, value);
      else
        SetNativeText(area, n, AllDigits(value) ? DTOC(value) : value);
      break;
    case 'N':
    case 'F': {
      // The file's decimal point is '.', whatever the number settings say.
      std::string number = value;
      if (DecimalSymbol != '.')
        for (char& c : number)
          if (c == '.') c = DecimalSymbol;
      if (f.FieldDec > 0)
        SetNativeDouble(area, n, RealVal(number));
      else
        SetNativeInt(area, n, LongVal(number));
      break;
    }
    case 'L': {
      const char c = value.empty() ? ' ' : value[0];
      NativeAt(area, n)[0] = (c == 'T' || c == 'Y' || c == 't' || c == 'y') ? 1 : 0;
      break;
    }
    default:
      break;
  }
}

}  // namespace

int32_t AppendFromDelimited(const std::string& name_text) {
  EngineCall call("AppendFromDelimited");
  if (NotInUseError(call.tag())) return 0;
  const uint8_t area_number = Selected;
  WorkAreaType& area = *CurrentWorkArea();
  const DelimitedSettings& settings = Delimited();
  const std::string name = AddExt(name_text, "TXT");
  std::string text;
  // A file that cannot be read is reported: an import of nothing must not
  // look like an empty file.
  if (int rc = ReadWholeFile(name, &text); rc != 0) {
    SetError(rc, "File: " + name + " [AppendFromDelimited(" + name_text + ")]");
    return 0;
  }
  int32_t appended = 0;
  size_t at = 0;
  bool end_of_input = false;
  while (!end_of_input && at < text.size()) {
    // A line ends at LF, or at CR with a following LF taken along; a bare
    // CR ends it too, keeping the next line's first character.
    std::string line;
    while (at < text.size()) {
      const char c = text[at++];
      if (c == '\n') break;
      if (c == '\r') {
        if (at < text.size() && text[at] == '\n') ++at;
        break;
      }
      if (c == '\x1A') {
        if (line.empty()) end_of_input = true;
        break;
      }
      line += c;
    }
    if (line.empty()) continue;
    Selected = area_number;
    ClearRecord();
    size_t pos = 0;
    for (int n = 1; n <= area.Dbf.FieldCount && pos < line.size(); ++n) {
      if (area.Dbf.Fields[static_cast<size_t>(n - 1)].FieldType == 'M') continue;
      StoreValue(area, n, NextValue(line, &pos, settings.separator, settings.quote));
    }
    Append();
    if (DBFError != 0) break;
    ++appended;
  }
  return appended;
}

}  // namespace kx
