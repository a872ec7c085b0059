// Listing a directory, for the engine's file searches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::os {

struct DirectoryEntry {
  std::string name;
  bool is_directory = false;
  bool is_regular = false;
  bool writable = true;  // the owner's write bit
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970 UTC
};

// The entries of a directory (resolved as every path is), "." and ".."
// included; 0 or the DOS number.
int ListDirectory(const std::string& directory, std::vector<DirectoryEntry>* entries);

}  // namespace kx::os
