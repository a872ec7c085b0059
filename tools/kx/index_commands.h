// kx index, kx reindex, kx seek and kx pack: a table's production index and
// its records through it.
#pragma once

#include <string>
#include <vector>

#include "kestrix.hpp"

namespace kx::tool {

extern const char* const kIndexHelp;
extern const char* const kReindexHelp;
extern const char* const kSeekHelp;
extern const char* const kPackHelp;
int IndexCommand(const std::vector<std::string>& words);
int ReindexCommand(const std::vector<std::string>& words);
int SeekCommand(const std::vector<std::string>& words);
int PackCommand(const std::vector<std::string>& words);
// A command on FILE alone, opened exclusive, doing `work`.
int OnExclusiveTable(const std::vector<std::string>& words, const char* help, void (*work)(Table&));

}  // namespace kx::tool
