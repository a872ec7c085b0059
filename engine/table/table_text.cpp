// Conversion of a table's text to and from UTF-8, by the table's code page.
#include "engine/table/table_text.h"

#include "engine/common/kxcommon.h"

namespace kx {

os::TextPage PageOf(const dbfRecord& table) { return table.Oem ? os::TextPage::kOem : os::TextPage::kAnsi; }

std::string UpperInPage(std::string_view bytes, os::TextPage page) {
  if (page == os::TextPage::kAnsi) return os::UpperCase(bytes);
  return os::AnsiToOem(os::UpperCase(os::OemToAnsi(bytes)));
}

std::string StoredText(std::string_view text, os::TextPage page) {
  return page == os::TextPage::kOem ? os::AnsiToOem(text) : std::string(text);
}

// The engine holds an OEM table's record text in ANSI, so it must go back to OEM bytes before
// PageToUtf8 reads it in that page. Memos and field names are already held as the file stores
// them; for an OEM table they would be converted twice here.
std::string TextToUtf8(std::string_view text, os::TextPage page) {
  return os::PageToUtf8(StoredText(text, page), page);
}

bool Utf8ToPageBytes(std::string_view utf8, os::TextPage page, std::string* bytes) {
  std::string refused;
  if (os::Utf8ToPage(utf8, page, bytes, &refused)) return true;
  SetError(220, "Character " + refused + " cannot be stored in code page " + std::to_string(os::PageNumber(page)));
  return false;
}

bool Utf8ToText(std::string_view utf8, os::TextPage page, std::string* text) {
  // Decoded into a local first, so a refusal leaves the caller's text untouched.
  std::string bytes;
  if (!Utf8ToPageBytes(utf8, page, &bytes)) return false;
  *text = page == os::TextPage::kOem ? os::OemToAnsi(bytes) : bytes;
  return true;
}

}  // namespace kx
