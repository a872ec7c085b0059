// The listing form of records, shared by `kx list` and the shell.
#pragma once

#include <string>
#include <string_view>

#include "engine/table/kxdbflow.h"

namespace kx::tool {

// Bytes with every one that is not plain printable ASCII escaped.
std::string Escape(std::string_view bytes);
// "#" and NAME:TYPE:LENGTH:DECIMALS per field, tab-separated.
std::string HeadingLine(const dbfRecord& table);
// "*" or "-", then each field's stored text, tab-separated; a memo field of
// the selected area's table shows its memo's bytes. A memo that cannot be
// read leaves DBFError set.
std::string RecordLine(const dbfRecord& table);

}  // namespace kx::tool
