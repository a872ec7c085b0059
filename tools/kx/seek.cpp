// kx seek: the records whose key in a tag equals a value (for a text key,
// begins with it), printed as kx export prints them.
#include "tools/kx/export.h"
#include "tools/kx/index_commands.h"
#include "tools/kx/options.h"
#include "tools/kx/tool_output.h"

namespace kx::tool {

const char* const kSeekHelp =
    "usage: kx seek FILE TAG VALUE [--format csv|tsv|json|sql] [--fields A,B] [--encoding CP]\n"
    "Prints the records whose key in the tag equals VALUE (a text key: begins with it), in\n"
    "the tag's order, as kx export prints them. A date key takes YYYY-MM-DD or YYYYMMDD.\n"
    "Exit status 1 when no record matches.\n";

namespace {

std::string Quoted(const std::string& text) {
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  return "[" + text + "]";
}

std::string Digits(std::string value) {
  if (value.size() == 10 && value[4] == '-' && value[7] == '-')
    value = value.substr(0, 4) + value.substr(5, 2) + value.substr(8, 2);
  return value;
}

}  // namespace

int SeekCommand(const std::vector<std::string>& words) {
  Options options;
  std::string error;
  if (!ParseOptions(words, {"format", "fields", "encoding"}, {}, &options, &error)) return Misuse(error, kSeekHelp);
  if (options.Has("help")) return Help(kSeekHelp);
  if (options.names.size() != 3) return Misuse("Expected FILE TAG VALUE", kSeekHelp);
  bool found = false;
  const int status = Guarded([&] {
    Engine engine;
    Table::HideDeleted(true);
    Table table = Table::Open(options.names[0], Access::kReadOnly);
    table.SetOrder(options.names[1]);
    const TagDefinition tag = table.OrderTag();
    const std::string value = options.names[2];
    // The matching keys stand together in the tag: seek the first, and end
    // at the first record past them.
    const std::string key = tag.key_type == 'D' ? Digits(value) : value;
    found = table.Seek(key);
    if (!found) return;
    if (tag.key_type == 'D')
      table.SetWhile("DTOS(" + tag.key + ") = " + Quoted(key));
    else
      table.SetWhile("(" + tag.key + ") = " + (tag.key_type == 'N' ? "VAL(" + Quoted(value) + ")" : Quoted(value)));
    WriteRecords(table, options, true);
  });
  return status != 0 || !found ? 1 : 0;
}

}  // namespace kx::tool
