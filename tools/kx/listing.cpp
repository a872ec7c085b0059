// Listing lines: one line per record whatever its bytes hold.
#include "tools/kx/listing.h"

#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"

namespace kx::tool {

namespace {
std::string_view TrimStored(std::string_view text, char type) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (type == 'N' || type == 'F')
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The memo's bytes as stored, through the selected area's memo file.
std::string MemoText(std::string_view reference) {
  int64_t block = 0;
  if (!PascalVal(TrimAll(reference), &block) || block == 0 || block < INT32_MIN || block > INT32_MAX) return {};
  std::string text;
  CreateBlobDescriptor(static_cast<int32_t>(block), smRead, 0);
  char chunk[4096];
  for (int32_t got; DBFError == 0 && (got = ReadBlobStream(chunk, sizeof chunk)) > 0;) text.append(chunk, got);
  const uint16_t error = DBFError;
  DestroyBlobDescriptor();
  if (error != 0) DBFError = error;
  return text;
}

bool ShowsMemoText(const dbfRecord& table, const FieldRecord& f) {
  const WorkAreaType* area = CurrentWorkArea();
  return f.FieldType == 'M' && area != nullptr && &area->Dbf == &table && area->MemoArea != nullptr;
}
}  // namespace

std::string Escape(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    uint8_t c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 32 || c >= 127) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string HeadingLine(const dbfRecord& table) {
  std::string line = "#";
  for (const auto& f : table.Fields)
    line += "\t" + f.Fldname + ":" + std::string(1, f.FieldType) + ":" + std::to_string(f.FieldLen) + ":" +
            std::to_string(f.FieldDec);
  return line;
}

std::string RecordLine(const dbfRecord& table) {
  std::string line = !table.RecordBuffer.empty() && table.RecordBuffer[0] == '*' ? "*" : "-";
  for (const auto& f : table.Fields) {
    std::string_view text = std::string_view(table.RecordBuffer).substr(f.FieldOffset, f.FieldLen);
    if (ShowsMemoText(table, f))
      line += "\t" + Escape(MemoText(text));
    else
      line += "\t" + Escape(TrimStored(text, f.FieldType));
  }
  return line;
}

}  // namespace kx::tool
