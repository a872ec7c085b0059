/*
 * Converts text between UTF-8 and the engine's form, turning an error the engine records for typed
 * text into an exception.
 */
#include "tools/kx/typed_text.h"

#include "engine/common/kxcommon.h"
#include "tools/kx/listing.h"
#include "tools/kx/shell_internal.h"

namespace kx::tool {

bool IsOem(const Table& table) { return table.CodePage() == os::PageNumber(os::TextPage::kOem); }

// With oem set, the text is first turned back into OEM bytes, so page must name the encoding of
// those bytes.
std::string Decode(const std::string& engine_text, bool oem, os::TextPage page) {
  return Utf8Of(oem ? os::AnsiToOem(engine_text) : engine_text, page);
}

std::string ForEngine(const Table& table, const std::string& typed) {
  (void)table.CodePage();  // selects the table's area, whose page FromUser uses
  std::string text;
  if (FromUser(typed, &text)) return text;
  // Copied before ForgetError, so the reason reaches the exception without leaving the engine's
  // error pending.
  const std::string why = ErrorMessage;
  ForgetError();
  throw Refused(why, table.file());
}

Error Refused(const std::string& detail, const std::string& file) {
  return Error(220, ErrorText(220) + " " + detail, file);
}

}  // namespace kx::tool
