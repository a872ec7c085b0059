// A table's text between people (UTF-8) and the engine. The file holds the
// table's own code page; the engine holds an OEM table's record text in the
// ANSI page (turned as records are read and written, a bijection), but its
// memos and field names as the file holds them.
#pragma once

#include <string>
#include <string_view>

#include "engine/table/kxdbflow.h"
#include "platform/os/codepage.h"

namespace kx {

// The page a table's bytes are stored in.
os::TextPage PageOf(const dbfRecord& table);
// Bytes of the page in upper case, as the page's own letters have it: the
// case tables are the ANSI page's. For field names, which the engine holds
// as the header stores them.
std::string UpperInPage(std::string_view bytes, os::TextPage page);
// The engine's text of a table stored in `page` as the file holds it.
std::string StoredText(std::string_view text, os::TextPage page);
// The engine's text of a table stored in `page` as UTF-8.
std::string TextToUtf8(std::string_view text, os::TextPage page);
// UTF-8 as bytes of the page. A character the page cannot hold, or
// malformed UTF-8, is refused with error 220 naming it.
bool Utf8ToPageBytes(std::string_view utf8, os::TextPage page, std::string* bytes);
// UTF-8 as the engine's text of a table stored in `page`; refused as
// Utf8ToPageBytes refuses.
bool Utf8ToText(std::string_view utf8, os::TextPage page, std::string* text);

}  // namespace kx
