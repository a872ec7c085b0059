// What the shell's command files share: words, errors in the engine's form,
// expression values as text, and the index commands.
#pragma once

#include <string>
#include <utility>

#include "platform/os/codepage.h"

namespace kx::tool {

std::string Bool(bool b);  // ".T." or ".F."
// First word (upper case) and the rest, trimmed.
std::pair<std::string, std::string> SplitWord(const std::string& text);
// Where `word` (upper case) first stands as a whole word outside quotes,
// from `from` on; npos when it does not.
size_t FindWord(const std::string& text, const std::string& word, size_t from = 0);
// Reports a shell-level error in the engine's form.
void Refuse(int code, const std::string& text);
// Under SAFETY, refuses to replace an existing FILE (EXTENSION added when
// it has none); true when it refused.
bool RefuseToReplace(const std::string& file, const std::string& extension, const std::string& what);
// Refuses a command typed wrongly with its form; empty.
std::string Expected(const std::string& form);
// The value of an expression on the current record: texts as they are,
// numbers as STR writes them without leading blanks, dates as DTOC,
// logicals .T./.F.; empty with the error recorded when it does not compile.
std::string ExpressionText(const std::string& args);
// The code page of the selected table's text; the ANSI page without one.
os::TextPage SelectedPage();
// What the user typed (UTF-8) as engine text for the selected table; a
// character its code page cannot hold is refused.
bool FromUser(const std::string& typed, std::string* text);
// Engine text for the user, as UTF-8 in the selected table's code page.
std::string ForUser(const std::string& text);

// index on KEY tag NAME [for COND] [unique] [descending]
std::string DoIndexOn(const std::string& args);
std::string DoReindex(const std::string& args);
// set index to [NAME]; set order to [tag] NAME | N
std::string DoSetIndexOrOrder(const std::string& args);
// seek EXPR: the record found, or .F.
std::string DoSeek(const std::string& args);

// set filter to [EXPR]
std::string DoSetFilter(const std::string& args);
// locate for EXPR, continue: the record found, or .F. at end of file
std::string DoLocate(const std::string& args);
std::string DoContinue(const std::string& args);
// list [EXPR, ...] [for EXPR]: one line per record, then "OK N"
std::string DoList(const std::string& args);
// copy to FILE [sdf|delimited], append from FILE [sdf|delimited]
std::string DoCopyTo(const std::string& args);
std::string DoAppendFrom(const std::string& args);
// help [COMMAND]: one line
std::string DoHelp(const std::string& args);

}  // namespace kx::tool
