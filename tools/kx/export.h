// kx export: a table's records as CSV, TSV, JSON or SQL, in UTF-8.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace kx {

class Table;
namespace tool {
struct Options;
}

namespace tool {

// The options of the output: --format, --fields, --encoding (--where and
// --order are for the caller to apply).
extern const std::set<std::string> kExportValued;
extern const char* const kExportHelp;
// The table's records in the output chosen: from the top, or from the
// current record on.
void WriteRecords(Table& table, const Options& options, bool from_here);
int Export(const std::vector<std::string>& words);

}  // namespace tool
}  // namespace kx
