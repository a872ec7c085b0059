// The shell's help: the names of its commands, or the forms of one, each
// reply one line as every command's but list's.
#include <map>
#include <string>

#include "engine/common/kxcommon.h"
#include "tools/kx/shell_internal.h"

namespace kx::tool {

namespace {

// Built on the first call and kept. The map is ordered, so help lists the names sorted, with "?"
// first. Keys are upper case because DoHelp looks them up that way. A command added to Commands()
// in shell.cpp needs its own entry here. "?" and QUIT have entries although RunCommand handles
// them before its table lookup.
const std::map<std::string, std::string>& Forms() {
  static const std::map<std::string, std::string> forms = {
      {"?", "? EXPR"},
      {"ALOCK", "alock"},
      {"APPEND", "append | append from FILE [sdf|delimited]"},
      {"BOF", "bof"},
      {"CLOSE", "close"},
      {"CONTINUE", "continue"},
      {"COPY", "copy to FILE [sdf|delimited]"},
      {"CREATE", "create FILE NAME,TYPE,LEN,DEC[;NAME,TYPE,LEN,DEC...]"},
      {"DELETE", "delete"},
      {"DISPLAY", "display"},
      {"EOF", "eof"},
      {"FLOCK", "flock"},
      {"GO", "go N | go top | go bottom"},
      {"HELP", "help [COMMAND]"},
      {"INDEX", "index on KEY tag NAME [for COND] [unique] [descending]"},
      {"LIST", "list [EXPR, ...] [for COND] (one line per record, then OK N)"},
      {"LOCATE", "locate for COND"},
      {"PACK", "pack"},
      {"QUIT", "quit"},
      {"RECALL", "recall"},
      {"RECCOUNT", "reccount"},
      {"RECNO", "recno"},
      {"REINDEX", "reindex"},
      {"REPLACE", "replace FIELD with EXPR"},
      {"RLOCK", "rlock"},
      {"SEEK", "seek EXPR"},
      {"SELECT", "select N"},
      {"SET",
       "set filter to [COND] | set index to [NAME] | set order to [tag] NAME | set order to N | "
       "set century on|off | set epoch to YEAR | set safety on|off"},
      {"SKIP", "skip [N]"},
      {"UNLOCK", "unlock"},
      {"USE", "use FILE [EXCLUSIVE] [ALIAS name]"},
      {"ZAP", "zap"},
  };
  return forms;
}

}  // namespace

std::string DoHelp(const std::string& args) {
  // The whole argument is taken as one name, so "help set" finds SET while "help set filter" is
  // refused as unknown.
  const std::string word = os::UpperCase(TrimAll(args));
  if (word.empty()) {
    std::string names = "Commands:";
    for (const auto& [name, form] : Forms()) names += " " + os::LowerCase(name);
    return names + " (help COMMAND for its form)";
  }
  // GOTO runs the same handler as GO and has no entry of its own, so it borrows GO's form and
  // stays out of the list of names.
  const auto it = Forms().find(word == "GOTO" ? "GO" : word);
  if (it == Forms().end()) {
    Refuse(22, "Unknown command " + word);
    return {};
  }
  return it->second;
}

}  // namespace kx::tool
