// The kx tool: a table's structure and its records, for people and scripts.
#include "tools/kx/commands.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/memo/memo.h"
#include "engine/startup.h"
#include "engine/table/dbf4.h"
#include "kestrix.hpp"
#include "platform/os/file.h"
#include "tools/kx/check.h"
#include "tools/kx/export.h"
#include "tools/kx/import.h"
#include "tools/kx/index_commands.h"
#include "tools/kx/listing.h"
#include "tools/kx/shell.h"
#include "tools/kx/tool_output.h"

namespace kx::tool {

namespace {

// Writes to standard error why the last engine call failed and returns 1, which callers pass on as
// the exit status. The detailed message is preferred; the general text for DBFError stands in when
// there is none.
int Fail() {
  std::string text = KxLastErrorMessage();
  if (text.empty()) text = ErrorText(DBFError);
  std::fputs((text + "\n").c_str(), stderr);
  return 1;
}

// Opens FILE in area 1, read-only and shared: these commands only look, so
// a file the user may read but not write works, and other programs may go
// on using it. A table that does not name its code page is taken as ANSI.
bool OpenTable(const std::string& file) {
  AutoHalt = false;
  UseAnsiTables = true;
  // Must be set before Use, which opens the file under this mode. It stays in force after the
  // return, so the rest of the command runs with it too.
  FileModeOverride = os::kModeRead | os::kShareDenyNone;
  Select(1);
  Use(file);
  return DBFError == 0;
}

// The production index's tags: name, key, FOR, descending, unique.
void ShowTags(const std::string& file) {
  Engine engine;
  Table table = Table::Open(file, Access::kReadOnly);
  const std::vector<std::string> tags = table.Tags();
  Out("Tags:          " + std::to_string(tags.size()) + "\n");
  for (const std::string& name : tags) {
    // OrderTag describes the tag in control, so each tag is made the order before it is asked for.
    table.SetOrder(name);
    const TagDefinition tag = table.OrderTag();
    std::string line = "  " + EscapeControls(tag.name) +
                       std::string(tag.name.size() < 11 ? 11 - tag.name.size() : 1, ' ') + EscapeControls(tag.key);
    if (!tag.filter.empty()) line += "  FOR " + EscapeControls(tag.filter);
    if (tag.descending) line += "  DESCENDING";
    if (tag.unique) line += "  UNIQUE";
    Out(line + "\n");
  }
}

// Works in two passes: the header and fields come from work area 1, which is then closed, and
// ShowTags opens the table again through the Table class. A failure in the second pass comes after
// the first part has been written.
int Info(const std::string& file) {
  if (!OpenTable(file)) return Fail();
  const dbfRecord& t = CurrentWorkArea()->Dbf;
  char version[8];
  std::snprintf(version, sizeof version, "0x%02X", t.HeaderProlog[0]);
  Out(std::string("File:          ") + t.FileName + "\n");
  Out(std::string("Version byte:  ") + version + "\n");
  Out("Records:       " + std::to_string(t.RecordCount) + "\n");
  Out("Header length: " + std::to_string(t.HeaderLength) + "\n");
  Out("Record length: " + std::to_string(t.RecordLength) + "\n");
  Out("Last update:   " + t.LastUpdate + "\n");
  char language[8];
  std::snprintf(language, sizeof language, "0x%02X", t.HeaderProlog[kLanguageByteAt]);
  Out("Code page:     " + std::to_string(os::PageNumber(PageOf(t))) + " (language byte " + language + ")\n");
  const MemoAreaType* memo = CurrentWorkArea()->MemoArea;
  // Three outcomes: the memo file's path when a memo area is there, a bare yes when the table has
  // memos but no memo area, and no.
  Out("Memo file:     " + (t.HasMemo ? (memo != nullptr ? memo->FullName : std::string("yes")) : "no") + "\n");
  Out("Fields:        " + std::to_string(t.FieldCount) + "\n");
  for (const auto& f : t.Fields) {
    const std::string name = ShowBytes(f.Fldname, PageOf(t));
    Out("  " + name + std::string(name.size() < 11 ? 11 - name.size() : 1, ' ') + std::string(1, f.FieldType) + " " +
        std::to_string(f.FieldLen) + " " + std::to_string(f.FieldDec) + "\n");
  }
  // t refers into the work area, so nothing may read it past here. Closing can fail as well, hence
  // the test after it.
  CloseDatabases();
  if (DBFError != 0) return Fail();
  return Guarded([&] { ShowTags(file); });
}

int List(const std::string& file) {
  if (!OpenTable(file)) return Fail();
  dbfRecord& t = CurrentWorkArea()->Dbf;
  Out(HeadingLine(t) + "\n");
  for (int32_t n = 1; n <= t.RecordCount; ++n) {
    GetDbfRecord(t, n);
    if (DBFError != 0) return Fail();
    std::string line = RecordLine(t);
    // Building the line can fail too, so it is tested before anything of this record is printed;
    // the lines before it stay.
    if (DBFError != 0) return Fail();
    Out(line + "\n");
  }
  CloseDatabases();
  return DBFError == 0 ? 0 : Fail();
}

// Overview prints the first line of each help text without its first seven characters, so a text
// has to begin with "usage: " and keep the whole synopsis on that line.
const char* const kInfoHelp =
    "usage: kx info FILE\n"
    "Prints the table's structure: version byte, record count, header and record length,\n"
    "date of last update, code page, memo file, one line per field, and one line per tag of\n"
    "its production index (name, key, FOR, descending, unique). Opens the table read-only.\n";
const char* const kListHelp =
    "usage: kx list FILE\n"
    "Prints the table for scripts: a # line of NAME:TYPE:LENGTH:DECIMALS, then one line per\n"
    "record in file order, * (deleted) or -, and each field's stored text, tab-separated and\n"
    "escaped. Opens the table read-only.\n";
const char* const kCheckHelp =
    "usage: kx check FILE\n"
    "Checks the table against its file size and end byte and every tag of its production\n"
    "index against the records; one line per fault and exit status 1 when any is found.\n";
const char* const kShellHelp =
    "usage: kx shell\n"
    "An xBase command prompt on standard input, one result line per command.\n";

struct Command {
  const char* name;
  const char* help;
  std::function<int(const std::vector<std::string>&)> run;
};

// A command of one FILE.
std::function<int(const std::vector<std::string>&)> OnFile(int (*run)(const std::string&), const char* help) {
  // The two pointers are captured by value because the lambda outlives this call.
  return [run, help](const std::vector<std::string>& words) {
    if (words.size() == 1 && words[0] == "--help") return Help(help);
    // A word starting with -- is refused as an option, not tried as a file name; a file so named
    // can be given as ./--x.
    if (words.size() != 1 || words[0].rfind("--", 0) == 0) return Misuse("Expected one FILE", help);
    return run(words[0]);
  };
}

const std::vector<Command>& Commands() {
  // Built on the first call and kept, so the returned reference stays valid. The order here is the
  // order Overview prints.
  static const std::vector<Command> commands = {
      {"info", kInfoHelp, OnFile(Info, kInfoHelp)},
      {"list", kListHelp, OnFile(List, kListHelp)},
      {"export", kExportHelp, Export},
      {"import", kImportHelp, Import},
      {"index", kIndexHelp, IndexCommand},
      {"reindex", kReindexHelp, ReindexCommand},
      {"seek", kSeekHelp, SeekCommand},
      {"check", kCheckHelp, OnFile(Check, kCheckHelp)},
      {"pack", kPackHelp, PackCommand},
      {"shell", kShellHelp,
       [](const std::vector<std::string>& words) {
         if (words.size() == 1 && words[0] == "--help") return Help(kShellHelp);
         return words.empty() ? Shell() : Misuse("kx shell takes no arguments", kShellHelp);
       }},
  };
  return commands;
}

std::string Overview() {
  std::string text = "usage: kx COMMAND ... (kx COMMAND --help for one)\n";
  for (const Command& c : Commands()) {
    const std::string help = c.help;
    // For "usage: kx info FILE" the line feed is at 19, so 12 characters from position 7 are
    // taken: "kx info FILE".
    text += "  " + help.substr(7, help.find('\n') - 7) + "\n";
  }
  return text;
}

}  // namespace

int Main(int argc, char** argv) {
  KxStartup();
  std::vector<std::string> args(argv + 1, argv + argc);
  // Only a lone help word counts: kx help info goes on to the table and ends as an unknown
  // command.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "help")) return Help(Overview().c_str());
  for (const Command& c : Commands())
    if (!args.empty() && args[0] == c.name) return c.run({args.begin() + 1, args.end()});
  return Misuse(args.empty() ? "Expected a command" : "Unknown command " + args[0], Overview().c_str());
}

}  // namespace kx::tool
