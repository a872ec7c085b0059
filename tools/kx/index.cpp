// kx index: one tag built into the production index.
#include "kestrix.hpp"
#include "tools/kx/index_commands.h"
#include "tools/kx/options.h"
#include "tools/kx/tool_output.h"

namespace kx::tool {

// Builds one tag from the command's options, and lends a common frame to other commands that need
// a table to themselves. Both functions open the table exclusively inside Guarded, after the words
// have been checked, so a misused command opens no table.
const char* const kIndexHelp =
    "usage: kx index FILE --tag NAME --on EXPR [--for EXPR] [--descending] [--unique]\n"
    "Builds the tag into the table's production index (FILE with .mdx), replacing a tag of\n"
    "the same name. The table must not be open in another program.\n";

int IndexCommand(const std::vector<std::string>& words) {
  Options options;
  std::string error;
  if (!ParseOptions(words, {"tag", "on", "for"}, {"descending", "unique"}, &options, &error))
    return Misuse(error, kIndexHelp);
  if (options.Has("help")) return Help(kIndexHelp);
  if (options.names.size() != 1 || options.Value("tag").empty() || options.Value("on").empty())
    return Misuse("Expected FILE, --tag NAME and --on EXPR", kIndexHelp);
  return Guarded([&] {
    Engine engine;
    Table table = Table::Open(options.names[0], Access::kExclusive);
    TagDefinition tag;
    tag.name = options.Value("tag");
    tag.key = options.Value("on");
    // Empty when --for is not given; unlike the name and the key it is optional.
    tag.filter = options.Value("for");
    tag.descending = options.Has("descending");
    tag.unique = options.Has("unique");
    table.Index(tag);
  });
}

// work is a plain function pointer, so callers pass lambdas that capture nothing, as PackCommand
// and ReindexCommand do. What it throws, such as ReindexCommand's error for a missing index,
// passes to Guarded.
int OnExclusiveTable(const std::vector<std::string>& words, const char* help, void (*work)(Table&)) {
  Options options;
  std::string error;
  if (!ParseOptions(words, {}, {}, &options, &error)) return Misuse(error, help);
  if (options.Has("help")) return Help(help);
  if (options.names.size() != 1) return Misuse("Expected one FILE", help);
  return Guarded([&] {
    Engine engine;
    Table table = Table::Open(options.names[0], Access::kExclusive);
    work(table);
  });
}

}  // namespace kx::tool
