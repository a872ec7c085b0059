// kx export: a table's records as CSV, TSV, JSON or SQL, in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace kx::tool {

extern const char* const kExportHelp;
int Export(const std::vector<std::string>& words);

}  // namespace kx::tool
