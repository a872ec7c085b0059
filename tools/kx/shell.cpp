// The shell's commands. Each prints one line, flushed at once, so another
// program can drive the shell through pipes command by command; list's
// reply alone takes many lines and ends with a line of its own. An error
// prints the engine's error text on one line, and the shell goes on.
#include "tools/kx/shell.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "engine/api/field_values.h"
#include "engine/expr/kxparser.h"
#include "engine/index/kxndxlow.h"
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "engine/table/table_text.h"
#include "platform/os/codepage.h"
#include "platform/os/file.h"
#include "tools/kx/listing.h"
#include "tools/kx/shell_internal.h"

namespace kx::tool {

std::string Bool(bool b) { return b ? ".T." : ".F."; }

std::pair<std::string, std::string> SplitWord(const std::string& text) {
  std::string s = TrimAll(text);
  size_t blank = s.find(' ');
  if (blank == std::string::npos) return {os::UpperCase(s), ""};
  return {os::UpperCase(s.substr(0, blank)), TrimAll(s.substr(blank + 1))};
}

void Refuse(int code, const std::string& text) { SetError(code, text + " [shell]"); }

// The code page of the selected table's text; the ANSI page without one.
os::TextPage SelectedPage() {
  const WorkAreaType* area = CurrentWorkArea();
  return area != nullptr ? PageOf(area->Dbf) : os::TextPage::kAnsi;
}

// What the user typed (UTF-8) as engine text for the selected table. A
// character its page cannot hold is refused.
bool FromUser(const std::string& typed, std::string* text) {
  if (Utf8ToText(typed, SelectedPage(), text)) return true;
  ErrorMessage += " [shell]";
  return false;
}

// Engine text for the user, as UTF-8 in the selected table's code page.
std::string ForUser(const std::string& text) {
  const WorkAreaType* area = CurrentWorkArea();
  return area != nullptr ? ShowText(text, area->Dbf) : ShowBytes(text, os::TextPage::kAnsi);
}

bool RefuseToReplace(const std::string& file, const std::string& extension, const std::string& what) {
  // Nothing here can ask whether to replace a file: under SAFETY the
  // answer is no, and saying so keeps the refusal from passing for success.
  const std::string name = TrimAll(AddExt(file, extension));
  if (!Safety_On || !os::FileExists(name)) return false;
  Refuse(5, what + " " + os::ResolvePath(FExpand(name)) + " exists; SET SAFETY OFF to replace it");
  return true;
}

std::string ExpressionText(const std::string& args) {
  ParseBufferStruct* expr = AssignExpr(args);
  if (expr == nullptr) return {};
  std::string text;
  if (expr->ResultType == 'C' || expr->ResultType == 'M') {
    text = ResultAsText(Evaluate(expr));
    // A memo comes as the file holds it, in the table's own page.
    if (expr->ResultType == 'M' && SelectedPage() == os::TextPage::kOem) text = os::OemToAnsi(text);
  } else {
    text = SEvaluate(expr);
    if (expr->ResultType == 'N') text = LTrim(text);
  }
  DisposeExpr(expr);
  return text;
}

namespace {

std::string ErrorLine() {
  std::string text = KxLastErrorMessage();
  if (text.empty()) text = ErrorText(DBFError);
  // One line: a CR LF pair becomes one blank, a lone CR or LF another.
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += (c == '\r' || c == '\n') ? ' ' : c;
  }
  return line;
}

bool ParseInt(const std::string& text, int64_t* n) { return PascalVal(TrimAll(text), n); }

// Memo files hold the table's own bytes: an OEM table's text goes back to
// its page.
bool WriteMemoText(uint8_t* at, const std::string& text) {
  return StoreNativeMemo(at, CurrentWorkArea()->Dbf.Oem ? os::AnsiToOem(text) : text);
}

bool StoreNumber(int n, double number, const std::string& given) {
  if (StoreNativeNumber(n, number, given)) return true;
  ErrorMessage += " [shell]";
  return false;
}

// VALUE of `replace`: "text" or 'text' (a memo's text for M), .T./.F., a date
// YYYYMMDD or a number (a memo's block for M).
bool SetNativeField(int n, const std::string& value) {
  WorkAreaType& area = *CurrentWorkArea();
  const FieldRecord& f = area.Dbf.Fields[static_cast<size_t>(n - 1)];
  uint8_t* at = FieldAddress(n);
  const bool quoted =
      value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  const std::string text = quoted ? value.substr(1, value.size() - 2) : value;
  switch (f.FieldType) {
    case 'C': {
      if (!quoted) break;
      size_t len = std::min<size_t>(text.size(), f.FieldLen);
      at[0] = static_cast<uint8_t>(len);
      std::memcpy(at + 1, text.data(), len);
      return true;
    }
    case 'D': {
      if (!quoted && text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos)
        return PutNativeDate(*CurrentWorkArea(), n, text);
      break;
    }
    case 'L': {
      std::string upper = os::UpperCase(text);
      if (!quoted && (upper == ".T." || upper == ".F.")) {
        at[0] = upper == ".T." ? 1 : 0;
        return true;
      }
      break;
    }
    case 'N':
    case 'F': {
      double number = 0;
      if (quoted || !PascalVal(text, &number)) break;
      return StoreNumber(n, number, value);
    }
    case 'M': {
      if (quoted) return WriteMemoText(at, text);
      double number = 0;
      if (!PascalVal(text, &number)) break;
      int64_t whole = 0;
      if (!PascalTrunc(number, &whole) || whole < INT32_MIN || whole > INT32_MAX) {
        Refuse(220, "Value out of range: " + value);
        return false;
      }
      int32_t v = static_cast<int32_t>(whole);
      std::memcpy(at, &v, sizeof v);
      return true;
    }
    default:
      break;
  }
  Refuse(220, "Value does not fit field " + f.Fldname + ": " + value);
  return false;
}

// Stores the value of a compiled expression when its type suits the field:
// C into C (and as a memo's text into M), N into N and F, D into D, L into
// L. False without an error for any other pairing.
bool StoreExpressionValue(int n, ParseBufferStruct* expr) {
  const FieldRecord& f = CurrentWorkArea()->Dbf.Fields[static_cast<size_t>(n - 1)];
  const char type = expr->ResultType;
  const bool fits = (type == 'C' && (f.FieldType == 'C' || f.FieldType == 'M')) ||
                    (type == 'N' && (f.FieldType == 'N' || f.FieldType == 'F')) ||
                    (type == 'D' && f.FieldType == 'D') || (type == 'L' && f.FieldType == 'L');
  if (!fits) return false;
  const void* result = Evaluate(expr);
  if (DBFError != 0) return false;
  uint8_t* at = FieldAddress(n);
  switch (type) {
    case 'C': {
      const std::string text = ResultAsText(result);
      if (f.FieldType == 'M') return WriteMemoText(at, text);
      const size_t len = std::min<size_t>(text.size(), f.FieldLen);
      at[0] = static_cast<uint8_t>(len);
      std::memcpy(at + 1, text.data(), len);
      return true;
    }
    case 'N':
      return StoreNumber(n, ResultAsDouble(result), expr->Text);
    case 'D':
      return PutNativeDate(*CurrentWorkArea(), n, Internal2DBF(ResultAsDouble(result)));
    default:
      at[0] = ResultAsLogical(result) ? 1 : 0;
      return true;
  }
}

// VALUE of `replace`: any expression of the field's type, else one of the
// literal forms above (a date YYYYMMDD, a memo's block number). When
// neither fits, the expression's own error is the one reported.
bool StoreValue(int n, const std::string& value) {
  ParseBufferStruct* expr = AssignExpr(value);
  if (expr != nullptr) {
    const bool stored = StoreExpressionValue(n, expr);
    DisposeExpr(expr);
    if (stored || DBFError != 0) return stored && DBFError == 0;
  }
  const uint16_t compile_error = expr == nullptr ? DBFError : 0;
  const std::string compile_message = ErrorMessage;
  DropError();
  if (SetNativeField(n, value)) return true;
  if (compile_error != 0) SetError(compile_error, compile_message);
  return false;
}

// ? EXPR: texts as they are, numbers as STR writes them without padding,
// dates in the display form, logicals .T. or .F.
std::string DoPrint(const std::string& typed) {
  std::string args;
  if (!FromUser(typed, &args)) return {};
  const std::string text = ExpressionText(args);
  if (DBFError != 0) return {};
  return ForUser(text);
}

std::string DoReplace(const std::string& args) {
  auto [field, rest] = SplitWord(args);
  auto [with, typed] = SplitWord(rest);
  if (field.empty() || with != "WITH") {
    Refuse(220, "Expected: replace FIELD with VALUE");
    return {};
  }
  if (NotInUseError("Replace")) return {};
  int n = FieldNo(field);
  if (n == 0) {
    Refuse(220, "Unknown field " + field);
    return {};
  }
  std::string value;
  if (!FromUser(typed, &value) || !StoreValue(n, value)) return {};
  Replace();
  return "OK";
}

// create FILE NAME,TYPE,LEN,DEC[;NAME,TYPE,LEN,DEC...]
std::string DoCreate(const std::string& args) {
  auto [ignored, definitions] = SplitWord(args);
  (void)ignored;
  std::string file = TrimAll(args.substr(0, args.find(' ')));
  std::vector<FieldRecord> fields;
  size_t start = 0;
  while (start <= definitions.size() && !definitions.empty()) {
    size_t end = definitions.find(';', start);
    std::string def = definitions.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> parts;
    size_t p = 0;
    for (size_t comma; (comma = def.find(',', p)) != std::string::npos; p = comma + 1)
      parts.push_back(TrimAll(def.substr(p, comma - p)));
    parts.push_back(TrimAll(def.substr(p)));
    int64_t length = 0, decimals = 0;
    if (parts.size() != 4 || parts[1].size() != 1 || !ParseInt(parts[2], &length) || !ParseInt(parts[3], &decimals) ||
        length < 0 || length > 255 || decimals < 0 || decimals > 255) {
      Refuse(220, "Bad field definition: " + def);
      return {};
    }
    FieldRecord f;
    f.Fldname = parts[0];
    f.FieldType = parts[1][0];
    f.FieldLen = static_cast<uint8_t>(length);
    f.FieldDec = static_cast<uint8_t>(decimals);
    fields.push_back(f);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (file.empty() || fields.empty()) {
    Refuse(220, "Expected: create FILE NAME,TYPE,LEN,DEC[;...]");
    return {};
  }
  if (RefuseToReplace(file, "DBF", "Table")) return {};
  dbfRecord work;
  CreateDbf(work, file, static_cast<int32_t>(fields.size()), fields.data());
  return "OK";
}

// The command typed is the confirmation SAFETY would ask for.
bool Confirmed(bool (*command)()) {
  SaveAndRestore<bool> asked(&Safety_On, false);
  return command();
}

std::string RecNoText() { return std::to_string(RecNo()); }

std::string DoGo(const std::string& args) {
  std::string where = os::UpperCase(args);
  if (where == "TOP") {
    GoTop();
  } else if (where == "BOTTOM") {
    GoBottom();
  } else {
    int64_t n = 0;
    if (!ParseInt(args, &n) || n < INT32_MIN || n > INT32_MAX) {
      Refuse(220, "Expected: go N | go top | go bottom");
      return {};
    }
    Go(static_cast<int32_t>(n));
  }
  return RecNoText();
}

std::string DoSkip(const std::string& args) {
  int64_t n = 1;
  if (!args.empty() && (!ParseInt(args, &n) || n < INT32_MIN || n > INT32_MAX)) {
    Refuse(220, "Expected: skip [N]");
    return {};
  }
  Skip(static_cast<int32_t>(n));
  return RecNoText();
}

std::string DoSelect(const std::string& args) {
  int64_t n = 0;
  if (!ParseInt(args, &n) || n < 0 || n > 255) {
    Refuse(220, "Expected: select N");
    return {};
  }
  Select(static_cast<uint8_t>(n));
  return "OK";
}

std::string DoAppend(const std::string& args) {
  if (auto [from, rest] = SplitWord(args); from == "FROM") return DoAppendFrom(rest);
  if (NotInUseError("Append")) return {};
  ClearRecord();
  Append();
  return RecNoText();
}

// set safety on|off; set century on|off, set epoch to YEAR: how two-digit
// years are shown and read; set filter is the record commands', set index
// and set order the index commands'.
std::string DoSet(const std::string& args) {
  auto [what, rest] = SplitWord(args);
  auto [word, value] = SplitWord(rest);
  int64_t year = 0;
  if (what == "SAFETY" && (word == "ON" || word == "OFF") && value.empty()) {
    word == "ON" ? Set_Safety_On() : Set_Safety_Off();
  } else if (what == "CENTURY" && (word == "ON" || word == "OFF") && value.empty()) {
    word == "ON" ? Set_Century_On() : Set_Century_Off();
  } else if (what == "EPOCH" && word == "TO" && ParseInt(value, &year) && year >= 100 && year <= 9999) {
    Set_Epoch_To(static_cast<uint16_t>(year));
  } else if (what == "FILTER") {
    return DoSetFilter(rest);
  } else {
    return DoSetIndexOrOrder(args);
  }
  return "OK";
}

std::string DoUse(const std::string& table_and_clauses) {
  if (table_and_clauses.empty()) {
    Refuse(220, "Expected: use FILE [EXCLUSIVE] [ALIAS name]");
    return {};
  }
  Use(table_and_clauses);
  return "OK";
}

std::string DoDisplay(const std::string&) {
  if (NotInUseError("Display")) return {};
  return RecordLine(CurrentWorkArea()->Dbf);
}

using Command = std::function<std::string(const std::string&)>;

const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> commands = {
      {"USE", DoUse},
      {"SELECT", DoSelect},
      {"GO", DoGo},
      {"GOTO", DoGo},
      {"SKIP", DoSkip},
      {"RLOCK", [](const std::string&) { return Bool(RLock()); }},
      {"FLOCK", [](const std::string&) { return Bool(FLock()); }},
      {"ALOCK", [](const std::string&) { return Bool(ALock()); }},
      {"UNLOCK",
       [](const std::string&) {
         Unlock();
         return Bool(DBFError == 0);
       }},
      {"APPEND", DoAppend},
      {"REPLACE", DoReplace},
      {"DELETE",
       [](const std::string&) {
         DeleteRec();
         return std::string("OK");
       }},
      {"RECALL",
       [](const std::string&) {
         RecallRec();
         return std::string("OK");
       }},
      {"PACK", [](const std::string&) { return Bool(Confirmed(Pack)); }},
      {"ZAP", [](const std::string&) { return Bool(Confirmed(Zap)); }},
      {"CREATE", DoCreate},
      {"SET", DoSet},
      {"RECNO", [](const std::string&) { return RecNoText(); }},
      {"RECCOUNT", [](const std::string&) { return std::to_string(RecCount()); }},
      {"EOF", [](const std::string&) { return Bool(dEOF()); }},
      {"BOF", [](const std::string&) { return Bool(dBOF()); }},
      {"DISPLAY", DoDisplay},
      {"CLOSE",
       [](const std::string&) {
         CloseArea();
         return std::string("OK");
       }},
      {"INDEX", DoIndexOn},
      {"REINDEX", DoReindex},
      {"SEEK", DoSeek},
      {"LOCATE", DoLocate},
      {"CONTINUE", DoContinue},
      {"LIST", DoList},
      {"COPY", DoCopyTo},
      {"HELP", DoHelp},
  };
  return commands;
}

}  // namespace

bool RunCommand(const std::string& line, std::string* result) {
  auto [word, args] = SplitWord(line);
  if (word == "QUIT") return false;
  ForgetError();
  EngineCall call("RunCommand");
  // "?" needs no blank before its expression.
  if (const std::string trimmed = TrimAll(line); !trimmed.empty() && trimmed[0] == '?') {
    std::string out = DoPrint(TrimAll(trimmed.substr(1)));
    *result = DBFError != 0 ? EscapeControls(ErrorLine()) : out;
    return true;
  }
  auto it = Commands().find(word);
  if (it == Commands().end()) {
    Refuse(22, "Unknown command " + word);
    *result = EscapeControls(ErrorLine());
    return true;
  }
  // A result line never holds a control byte: a line feed or NUL in it
  // would put every later result out of step. Results are escaped already.
  std::string out = it->second(args);
  *result = DBFError != 0 ? EscapeControls(ErrorLine()) : out;
  return true;
}

int Shell() {
  AutoHalt = false;
  UseAnsiTables = true;
  Set_Safety_On();
  const bool prompt = isatty(0) != 0;
  std::string line;
  for (;;) {
    if (prompt) {
      std::fputs(". ", stdout);
      std::fflush(stdout);
    }
    line.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && line.empty()) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (TrimAll(line).empty()) {
      if (c == EOF) break;
      continue;
    }
    std::string result;
    if (!RunCommand(line, &result)) break;
    result += '\n';
    std::fwrite(result.data(), 1, result.size(), stdout);
    std::fflush(stdout);
    if (c == EOF) break;
  }
  CloseDatabases();
  return 0;
}

}  // namespace kx::tool
