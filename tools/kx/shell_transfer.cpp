// The shell's copy to and append from: another table, fixed-width (SDF)
// or delimited text, in the table's own code page.
#include <string>

#include "engine/common/kxcommon.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_transfer.h"
#include "tools/kx/shell_internal.h"

namespace kx::tool {

namespace {

enum class TextForm { kTable, kSdf, kDelimited };

// FILE and a trailing SDF or DELIMITED; false for an empty file name.
bool FileAndForm(const std::string& args, std::string* file, TextForm* form) {
  *file = TrimAll(args);
  *form = TextForm::kTable;
  const size_t blank = file->rfind(' ');
  if (blank != std::string::npos) {
    const std::string last = os::UpperCase(file->substr(blank + 1));
    if (last == "SDF" || last == "DELIMITED") {
      *form = last == "SDF" ? TextForm::kSdf : TextForm::kDelimited;
      *file = TrimAll(file->substr(0, blank));
    }
  }
  return !file->empty();
}

}  // namespace

std::string DoCopyTo(const std::string& args) {
  auto [to, rest] = SplitWord(args);
  std::string file;
  TextForm form;
  if (to != "TO" || !FileAndForm(rest, &file, &form)) return Expected("copy to FILE [sdf|delimited]");
  if (NotInUseError("CopyTo")) return {};
  if (RefuseToReplace(file, form == TextForm::kTable ? "DBF" : "TXT", form == TextForm::kTable ? "Table" : "File"))
    return {};
  switch (form) {
    case TextForm::kTable:
      CopyTo(file);
      break;
    case TextForm::kSdf:
      // Every record, as the other forms copy them.
      GoTop();
      if (DBFError == 0) CopyToSDF(file);
      break;
    case TextForm::kDelimited:
      CopyToDelimited(file);
      break;
  }
  return DBFError == 0 ? "OK" : std::string();
}

std::string DoAppendFrom(const std::string& args) {
  std::string file;
  TextForm form;
  if (!FileAndForm(args, &file, &form)) return Expected("append from FILE [sdf|delimited]");
  if (NotInUseError("AppendFrom")) return {};
  const int32_t before = RecCount();
  switch (form) {
    case TextForm::kTable:
      AppendFrom(file);
      break;
    case TextForm::kSdf:
      AppendFromSDF(file);
      break;
    case TextForm::kDelimited:
      AppendFromDelimited(file);
      break;
  }
  if (DBFError != 0) return {};
  return std::to_string(RecCount() - before);
}

}  // namespace kx::tool
