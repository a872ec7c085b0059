// kx import: CSV records into a table, each whole or not at all.
#pragma once

#include <string>
#include <vector>

namespace kx::tool {

extern const char* const kImportHelp;
int Import(const std::vector<std::string>& words);

}  // namespace kx::tool
