// Listing lines: one line per record whatever its bytes hold.
#include "tools/kx/listing.h"

#include "engine/api/field_values.h"
#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"

namespace kx::tool {

namespace {
// Prepares a record for one line of a listing: fields parted by tabs, control bytes inside them
// shown as escapes. RecordLine cuts each field out of the record buffer, TrimStored drops its
// padding (at the end, for numbers also at the start), and ShowText puts it back into the table's
// own page for ShowBytes to turn into UTF-8. EscapeControls stands apart: it needs no code page
// and keeps bytes from 128 up.
std::string_view TrimStored(std::string_view text, char type) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (type == 'N' || type == 'F')
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Memos are read through the selected work area, so the table must be the very object that area
// holds, compared by address, and the area must have a MemoArea; otherwise the field's own stored
// bytes are shown.
bool ShowsMemoText(const dbfRecord& table, const FieldRecord& f) {
  const WorkAreaType* area = CurrentWorkArea();
  return f.FieldType == 'M' && area != nullptr && &area->Dbf == &table && area->MemoArea != nullptr;
}
void HexEscape(uint8_t c, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[c >> 4];
  *out += kHex[c & 15];
}

// Backslash, the control bytes and every byte from 127 up; false for the
// others.
bool EscapeControl(uint8_t c, std::string* out) {
  switch (c) {
    case '\\':
      *out += "\\\\";
      return true;
    case '\t':
      *out += "\\t";
      return true;
    case '\n':
      *out += "\\n";
      return true;
    case '\r':
      *out += "\\r";
      return true;
    default:
      if (c >= 32 && c < 127) return false;
      HexEscape(c, out);
      return true;
  }
}
}  // namespace

std::string EscapeControls(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    // Tested first because EscapeControl would turn these bytes into hex and spoil UTF-8 names.
    if (c >= 128 || !EscapeControl(c, &out)) out += ch;
  }
  return out;
}

std::string ShowBytes(std::string_view bytes, os::TextPage page) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 128) {
      if (!EscapeControl(c, &out)) out += ch;
      continue;
    }
    // In code page 1252 the byte 0x80 is the euro sign and comes out as that letter, while 0x81
    // stands for none and comes out as \x81.
    const uint16_t letter = os::PageUnicode(page, c);
    // C1 controls and undefined bytes keep their value visible.
    if (letter == os::kNoLetter || (letter >= 0x80 && letter < 0xA0))
      HexEscape(c, &out);
    else
      os::AppendUtf8(letter, &out);
  }
  return out;
}

std::string ShowText(std::string_view text, const dbfRecord& table) {
  // An OEM table's text is held in the ANSI page; its own bytes say more.
  return ShowBytes(StoredText(text, PageOf(table)), PageOf(table));
}

std::string HeadingLine(const dbfRecord& table) {
  std::string line = "#";
  for (const auto& f : table.Fields)
    line += "\t" + ShowBytes(f.Fldname, PageOf(table)) + ":" + std::string(1, f.FieldType) + ":" +
            std::to_string(f.FieldLen) + ":" + std::to_string(f.FieldDec);
  return line;
}

std::string RecordLine(const dbfRecord& table) {
  // Byte 0 is the deletion mark; an empty buffer counts as not deleted.
  std::string line = !table.RecordBuffer.empty() && table.RecordBuffer[0] == '*' ? "*" : "-";
  for (const auto& f : table.Fields) {
    std::string_view text = std::string_view(table.RecordBuffer).substr(f.FieldOffset, f.FieldLen);
    if (ShowsMemoText(table, f))
      line += "\t" + ShowBytes(ReadMemoBytes(text), PageOf(table));
    else
      line += "\t" + ShowText(TrimStored(text, f.FieldType), table);
  }
  return line;
}

}  // namespace kx::tool
