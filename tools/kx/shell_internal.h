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
// Reports a shell-level error in the engine's form.
void Refuse(int code, const std::string& text);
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

}  // namespace kx::tool
