// The shell's commands that walk the records: the filter, locate and
// continue, and list, the one command whose reply takes many lines.
#include <string>
#include <vector>

#include "engine/common/kxcommon.h"
#include "engine/expr/kxparser.h"
#include "engine/index/kxndxlow.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_filters.h"
#include "tools/kx/listing.h"
#include "tools/kx/shell_internal.h"

namespace kx::tool {

namespace {

// A compiled expression, freed on every way out.
class Compiled {
 public:
  explicit Compiled(const std::string& text) : expr_(AssignExpr(text)) {}
  ~Compiled() { DisposeExpr(expr_); }
  // A copy would hold the same pointer, and the expression would be disposed of twice.
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ParseBufferStruct* get() const { return expr_; }

 private:
  ParseBufferStruct* expr_;
};

// The typed condition as engine text in `text`; false after reporting why
// it cannot serve as one.
bool CompileCondition(const std::string& typed, std::string* text) {
  if (!FromUser(typed, text)) return false;
  // This compilation is a check only and is freed on return. Callers keep the text and compile it
  // again where they use it. A condition such as AGE + 1 compiles but has type N, so it is
  // refused.
  Compiled condition(*text);
  if (condition.get() == nullptr) return false;
  if (condition.get()->ResultType != 'L') {
    Refuse(220, "Condition is not logical: " + typed);
    return false;
  }
  return true;
}

// False means either that the condition does not hold or that evaluating it failed, so callers
// must look at DBFError before moving on.
bool Holds(ParseBufferStruct* condition) {
  const bool holds = ResultAsLogical(Evaluate(condition));
  return DBFError == 0 && holds;
}

// Where `locate` left its condition, for `continue`.
struct LocateState {
  uint8_t area = 0;
  std::string condition;
};
// There is one state for the whole shell, not one for each work area: a locate in another area
// replaces it.
LocateState& LastLocate() {
  static LocateState state;
  return state;
}

// From the current record on, as navigation passes them, to the first
// record the condition holds for.
std::string LocateFromHere(const std::string& text) {
  // The current record is tested before any skip, so the caller must set the starting point:
  // DoLocate goes to the top, DoContinue steps past the last match.
  Compiled condition(text);
  if (condition.get() == nullptr) return {};
  while (DBFError == 0 && !dEOF()) {
    if (Holds(condition.get())) return std::to_string(RecNo());
    // After a failed evaluation the record stays where it is, and the loop ends on the error.
    if (DBFError == 0) Skip(1);
  }
  return DBFError == 0 ? Bool(false) : std::string();
}

// Splits at the commas outside quotes and brackets.
std::vector<std::string> SplitExpressions(const std::string& text) {
  // For example, NAME, STR(AGE,3), "a,b" gives three parts, since the other commas lie inside
  // parentheses or quotes. Quotes and brackets stay in the parts. A trailing comma yields an empty
  // last part, which DoList refuses.
  std::vector<std::string> parts;
  std::string part;
  char quote = 0;
  int depth = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      // Guarded by depth > 0, so a stray closing bracket cannot push the depth below zero and stop
      // later commas from splitting.
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(TrimAll(part));
      part.clear();
      continue;
    }
    part += c;
  }
  parts.push_back(TrimAll(part));
  return parts;
}

// The current record as `list` shows it: its number, `*` or `-`, then
// each expression's value (every field without expressions).
std::string ListLine(const std::vector<std::string>& expressions) {
  std::string line = std::to_string(RecNo()) + "\t";
  if (expressions.empty()) return line + RecordLine(CurrentWorkArea()->Dbf);
  line += Deleted() ? "*" : "-";
  for (const std::string& e : expressions) {
    const std::string value = ExpressionText(e);
    if (DBFError != 0) return {};
    line += "\t" + ForUser(value);
  }
  return line;
}

}  // namespace

std::string DoSetFilter(const std::string& args) {
  auto [to, typed] = SplitWord(args);
  if (to != "TO") return Expected("set filter to [EXPR]");
  if (NotInUseError("Set_Filter_To")) return {};
  std::string text;
  // The condition is checked before Set_Filter_To is called, so a mistyped one leaves the current
  // filter in place.
  if (!typed.empty() && !CompileCondition(typed, &text)) return {};
  Set_Filter_To(text);
  return DBFError == 0 ? "OK" : std::string();
}

std::string DoLocate(const std::string& args) {
  auto [word, typed] = SplitWord(args);
  if (word != "FOR" || typed.empty()) return Expected("locate for COND");
  if (NotInUseError("Locate")) return {};
  std::string text;
  if (!CompileCondition(typed, &text)) return {};
  // Stored only once the condition has compiled, so a refused locate leaves the earlier one
  // available to continue. The text is kept rather than the compiled expression, which lives only
  // as long as one search.
  LastLocate() = {Selected, text};
  GoTop();
  return LocateFromHere(text);
}

std::string DoContinue(const std::string&) {
  if (NotInUseError("Continue")) return {};
  const LocateState& last = LastLocate();
  if (last.area != Selected || last.condition.empty()) {
    Refuse(220, "Continue without a locate in this work area");
    return {};
  }
  if (dEOF()) return Bool(false);
  // Without this step the search would find the current record again.
  Skip(1);
  return LocateFromHere(last.condition);
}

std::string DoList(const std::string& args) {
  if (NotInUseError("List")) return {};
  std::string typed_fields = args, typed_condition;
  if (const size_t for_at = FindWord(args, "FOR"); for_at != std::string::npos) {
    typed_fields = TrimAll(args.substr(0, for_at));
    typed_condition = TrimAll(args.substr(for_at + 3));
    if (typed_condition.empty()) return Expected("list [EXPR, ...] [for COND]");
  }
  std::vector<std::string> expressions;
  if (!typed_fields.empty()) {
    std::string fields;
    if (!FromUser(typed_fields, &fields)) return {};
    expressions = SplitExpressions(fields);
    for (const std::string& e : expressions) {
      if (e.empty()) return Expected("list [EXPR, ...] [for COND]");
      // Each expression is compiled once before the walk, so a mistake is reported even when no
      // record would be listed.
      if (Compiled(e).get() == nullptr) return {};
    }
  }
  std::string condition_text;
  if (!typed_condition.empty() && !CompileCondition(typed_condition, &condition_text)) return {};
  // Without a condition, .T. stands in, so the loop needs no separate case.
  Compiled condition(condition_text.empty() ? std::string(".T.") : condition_text);
  std::string reply;
  int32_t listed = 0;
  for (GoTop(); DBFError == 0 && !dEOF(); Skip(1)) {
    if (!Holds(condition.get())) {
      // Leaves before the loop's Skip, which would otherwise run after a failed evaluation.
      if (DBFError != 0) break;
      continue;
    }
    const std::string line = ListLine(expressions);
    if (DBFError != 0) break;
    reply += line + "\n";
    ++listed;
  }
  // The lines are gathered rather than printed as they come, so an error midway discards them and
  // the reply is the error line alone. With three matching records, the reply is three lines and
  // then OK 3.
  if (DBFError != 0) return {};
  return reply + "OK " + std::to_string(listed);
}

}  // namespace kx::tool
