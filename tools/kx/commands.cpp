// The kx tool: a table's structure and its records, for people and scripts.
#include "tools/kx/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/memo/memo.h"
#include "engine/startup.h"
#include "engine/table/dbf4.h"
#include "platform/os/file.h"
#include "tools/kx/check.h"
#include "tools/kx/listing.h"
#include "tools/kx/export.h"
#include "tools/kx/shell.h"
#include "tools/kx/tool_output.h"

namespace kx::tool {

namespace {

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
  FileModeOverride = os::kModeRead | os::kShareDenyNone;
  Select(1);
  Use(file);
  return DBFError == 0;
}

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
  Out("Memo file:     " + std::string(t.HasMemo ? "yes" : "no") + "\n");
  Out("Fields:        " + std::to_string(t.FieldCount) + "\n");
  for (const auto& f : t.Fields) {
    const std::string name = ShowBytes(f.Fldname, PageOf(t));
    Out("  " + name + std::string(name.size() < 11 ? 11 - name.size() : 1, ' ') + std::string(1, f.FieldType) + " " +
        std::to_string(f.FieldLen) + " " + std::to_string(f.FieldDec) + "\n");
  }
  CloseDatabases();
  return DBFError == 0 ? 0 : Fail();
}

int List(const std::string& file) {
  if (!OpenTable(file)) return Fail();
  dbfRecord& t = CurrentWorkArea()->Dbf;
  Out(HeadingLine(t) + "\n");
  for (int32_t n = 1; n <= t.RecordCount; ++n) {
    GetDbfRecord(t, n);
    if (DBFError != 0) return Fail();
    std::string line = RecordLine(t);
    if (DBFError != 0) return Fail();
    Out(line + "\n");
  }
  CloseDatabases();
  return DBFError == 0 ? 0 : Fail();
}

int Usage() {
  std::fputs("usage: kx info FILE\n       kx list FILE\n       kx check FILE\n       kx shell\n", stderr);
  return 2;
}

}  // namespace

int Main(int argc, char** argv) {
  KxStartup();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "info") return Info(args[1]);
  if (args.size() == 2 && args[0] == "list") return List(args[1]);
  if (args.size() == 2 && args[0] == "check") return Check(args[1]);
  if (args.size() == 1 && args[0] == "shell") return Shell();
  if (!args.empty() && args[0] == "export") return Export({args.begin() + 1, args.end()});
  return Usage();
}

}  // namespace kx::tool
