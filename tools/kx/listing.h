// The listing form of records, shared by `kx list` and the shell.
#pragma once

#include <string>
#include <string_view>

#include "engine/table/kxdbflow.h"
#include "engine/table/table_text.h"
#include "platform/os/codepage.h"

namespace kx::tool {

// Only the backslash and the bytes below 32 and 127 escaped; text that may
// carry file names, whose bytes are kept.
std::string EscapeControls(std::string_view bytes);
// Bytes of a code page as UTF-8 for a listing: \\ for a backslash, \t,
// \n, \r, \xhh for every other byte below 32 and 127 and for a byte the
// page leaves undefined; every other byte the letter it stands for.
std::string ShowBytes(std::string_view bytes, os::TextPage page);
// A table's text as the engine holds it (an OEM table's in the ANSI page)
// in the table's own page, shown as ShowBytes does.
std::string ShowText(std::string_view text, const dbfRecord& table);
// "#" and NAME:TYPE:LENGTH:DECIMALS per field, tab-separated.
std::string HeadingLine(const dbfRecord& table);
// "*" or "-", then each field's stored text, shown, tab-separated; a memo
// field of the selected area's table shows its memo's bytes. A memo that cannot be
// read leaves DBFError set.
std::string RecordLine(const dbfRecord& table);

}  // namespace kx::tool
