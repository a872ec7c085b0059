// kx pack: the deleted records removed for good.
#include "tools/kx/index_commands.h"

namespace kx::tool {

const char* const kPackHelp =
    "usage: kx pack FILE\n"
    "Removes the deleted records, compacts the memo file and rebuilds the production index.\n"
    "The table must not be open in another program.\n";

int PackCommand(const std::vector<std::string>& words) {
  return OnExclusiveTable(words, kPackHelp, [](Table& table) {
    (void)table.Tags();  // the production index, kept in step
    table.Pack();
  });
}

}  // namespace kx::tool
