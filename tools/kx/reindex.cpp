// kx reindex: every tag of the production index rebuilt from its records.
#include "tools/kx/index_commands.h"

namespace kx::tool {

const char* const kReindexHelp =
    "usage: kx reindex FILE\n"
    "Rebuilds every tag of the table's production index from its own definition. The\n"
    "table must not be open in another program.\n";

int ReindexCommand(const std::vector<std::string>& words) {
  return OnExclusiveTable(words, kReindexHelp, [](Table& table) {
    if (table.Tags().empty()) throw Error(2, "Error # 2 (File not found) No production index", table.file());
    table.Reindex();
  });
}

}  // namespace kx::tool
