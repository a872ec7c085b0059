// The shell's commands. Each prints one line, flushed at once, so another
// program can drive the shell through pipes command by command. An error
// prints the engine's error text on one line, and the shell goes on.
#include "tools/kx/shell.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "engine/expr/kxparser.h"
#include "engine/index/kxndxlow.h"
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "platform/os/codepage.h"
#include "platform/os/file.h"
#include "tools/kx/listing.h"

namespace kx::tool {

namespace {

std::string Bool(bool b) { return b ? ".T." : ".F."; }

// First word (upper case) and the rest, trimmed.
std::pair<std::string, std::string> SplitWord(const std::string& text) {
  std::string s = TrimAll(text);
  size_t blank = s.find(' ');
  if (blank == std::string::npos) return {os::UpperCase(s), ""};
  return {os::UpperCase(s.substr(0, blank)), TrimAll(s.substr(blank + 1))};
}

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

// Reports a shell-level error in the engine's form.
void Refuse(int code, const std::string& text) { SetError(code, text + " [shell]"); }

bool ParseInt(const std::string& text, int64_t* n) { return PascalVal(TrimAll(text), n); }

// Stores text as a new memo of the selected area and puts its block into
// the native field; empty text leaves no memo.
bool WriteMemoText(uint8_t* at, const std::string& text) {
  int32_t block = 0;
  std::memcpy(&block, at, sizeof block);
  MemoTextStream memo;
  AssignMemo(memo, block);
  if (DBFError != 0) return false;
  int rc = memo.Rewrite();
  if (rc == 0) rc = memo.Write(text);
  if (const int close_rc = memo.Close(); rc == 0) rc = close_rc;
  if (DBFError != 0) return false;
  if (rc != 0) {
    Refuse(rc, "Memo not written");
    return false;
  }
  std::memcpy(at, &block, sizeof block);
  return true;
}

// VALUE of `replace`: "text" or 'text' (a memo's text for M), .T./.F., a date
// YYYYMMDD or a number (a memo's block for M).
bool SetNativeField(int n, const std::string& value) {
  WorkAreaType& area = *CurrentWorkArea();
  const FieldRecord& f = area.Dbf.Fields[static_cast<size_t>(n - 1)];
  uint8_t* at = FieldAddress(n);
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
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
      if (!quoted && text.size() == 8 && text.find_first_not_of("0123456789") == std::string::npos) {
        std::string shown = DateLayout(CenturyOn ? text.substr(0, 4) : text.substr(2, 2), text.substr(4, 2),
                                       text.substr(6, 2));
        at[0] = static_cast<uint8_t>(shown.size());
        std::memcpy(at + 1, shown.data(), shown.size());
        return true;
      }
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
    case 'M':
      if (quoted) return WriteMemoText(at, text);
      [[fallthrough]];
    case 'N':
    case 'F': {
      double number = 0;
      if (quoted || !PascalVal(text, &number)) break;
      if (f.FieldType != 'M' && f.FieldDec > 0) {
        std::memcpy(at, &number, sizeof number);
        return true;
      }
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
    case 'N': {
      const double number = ResultAsDouble(result);
      if (f.FieldDec > 0) {
        std::memcpy(at, &number, sizeof number);
        return true;
      }
      int64_t whole = 0;
      if (!PascalTrunc(number, &whole) || whole < INT32_MIN || whole > INT32_MAX) {
        Refuse(220, "Value out of range: " + expr->Text);
        return false;
      }
      const int32_t v = static_cast<int32_t>(whole);
      std::memcpy(at, &v, sizeof v);
      return true;
    }
    case 'D': {
      const std::string stored = Internal2DBF(ResultAsDouble(result));
      const std::string shown = stored[0] == ' ' ? std::string()
                                                 : DateLayout(CenturyOn ? stored.substr(0, 4) : stored.substr(2, 2),
                                                              stored.substr(4, 2), stored.substr(6, 2));
      at[0] = static_cast<uint8_t>(shown.size());
      std::memcpy(at + 1, shown.data(), shown.size());
      return true;
    }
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
  DBFError = 0;
  if (SetNativeField(n, value)) return true;
  if (compile_error != 0) SetError(compile_error, compile_message);
  return false;
}

// ? EXPR: texts as they are, numbers as STR writes them without padding,
// dates in the display form, logicals .T. or .F.
std::string DoPrint(const std::string& args) {
  ParseBufferStruct* expr = AssignExpr(args);
  if (expr == nullptr) return {};
  std::string text;
  if (expr->ResultType == 'C' || expr->ResultType == 'M') {
    text = ResultAsText(Evaluate(expr));
  } else {
    text = SEvaluate(expr);
    if (expr->ResultType == 'N') text = LTrim(text);
  }
  DisposeExpr(expr);
  // One line per command: line breaks inside a text show as \r and \n.
  std::string line;
  for (char c : text) line += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return line;
}

std::string DoReplace(const std::string& args) {
  auto [field, rest] = SplitWord(args);
  auto [with, value] = SplitWord(rest);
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
  if (!StoreValue(n, value)) return {};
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
  // Nothing here can ask whether to replace a table: under SAFETY the
  // answer is no.
  const std::string table = TrimAll(AddExt(file, "DBF"));
  if (Safety_On && os::FileExists(table)) {
    Refuse(5, "Table " + os::ResolvePath(FExpand(table)) + " exists; SET SAFETY OFF to replace it");
    return {};
  }
  dbfRecord work;
  CreateDbf(work, file, static_cast<int32_t>(fields.size()), fields.data());
  return "OK";
}

// set safety on|off
std::string DoSet(const std::string& args) {
  const std::string words = os::UpperCase(args);
  if (words == "SAFETY ON") {
    Set_Safety_On();
  } else if (words == "SAFETY OFF") {
    Set_Safety_Off();
  } else {
    Refuse(220, "Expected: set safety on | set safety off");
    return {};
  }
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

std::string DoAppend(const std::string&) {
  if (NotInUseError("Append")) return {};
  ClearRecord();
  Append();
  return RecNoText();
}

std::string DoDisplay(const std::string&) {
  if (NotInUseError("Display")) return {};
  return RecordLine(CurrentWorkArea()->Dbf);
}

using Command = std::function<std::string(const std::string&)>;

const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> commands = {
      {"USE", [](const std::string& a) { Use(a); return std::string("OK"); }},
      {"SELECT", DoSelect},
      {"GO", DoGo},
      {"GOTO", DoGo},
      {"SKIP", DoSkip},
      {"RLOCK", [](const std::string&) { return Bool(RLock()); }},
      {"FLOCK", [](const std::string&) { return Bool(FLock()); }},
      {"ALOCK", [](const std::string&) { return Bool(ALock()); }},
      {"UNLOCK", [](const std::string&) { Unlock(); return Bool(DBFError == 0); }},
      {"APPEND", DoAppend},
      {"REPLACE", DoReplace},
      {"DELETE", [](const std::string&) { DeleteRec(); return std::string("OK"); }},
      {"RECALL", [](const std::string&) { RecallRec(); return std::string("OK"); }},
      {"PACK", [](const std::string&) { return Bool(Confirmed(Pack)); }},
      {"ZAP", [](const std::string&) { return Bool(Confirmed(Zap)); }},
      {"CREATE", DoCreate},
      {"SET", DoSet},
      {"RECNO", [](const std::string&) { return RecNoText(); }},
      {"RECCOUNT", [](const std::string&) { return std::to_string(RecCount()); }},
      {"EOF", [](const std::string&) { return Bool(dEOF()); }},
      {"BOF", [](const std::string&) { return Bool(dBOF()); }},
      {"DISPLAY", DoDisplay},
      {"CLOSE", [](const std::string&) { CloseArea(); return std::string("OK"); }},
  };
  return commands;
}

}  // namespace

bool RunCommand(const std::string& line, std::string* result) {
  auto [word, args] = SplitWord(line);
  if (word == "QUIT") return false;
  DBFError = 0;
  LastErrorCode = 0;
  ErrorMessage.clear();
  // "?" needs no blank before its expression.
  if (const std::string trimmed = TrimAll(line); !trimmed.empty() && trimmed[0] == '?') {
    std::string out = DoPrint(TrimAll(trimmed.substr(1)));
    *result = DBFError != 0 ? ErrorLine() : out;
    return true;
  }
  auto it = Commands().find(word);
  if (it == Commands().end()) {
    Refuse(22, "Unknown command " + word);
    *result = ErrorLine();
    return true;
  }
  std::string out = it->second(args);
  *result = DBFError != 0 ? ErrorLine() : out;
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
    std::fputs((result + "\n").c_str(), stdout);
    std::fflush(stdout);
    if (c == EOF) break;
  }
  CloseDatabases();
  return 0;
}

}  // namespace kx::tool
