// `kx check FILE`: whether a table and its production index hold together.
#pragma once

#include <string>

namespace kx::tool {

// Prints one line per fault found; 0 when sound, 1 otherwise.
int Check(const std::string& file);

}  // namespace kx::tool
