// Compilation: a hand-written parser that accepts the expression grammar
// and checks operand types as it goes, emitting postfix code.
//
// It reproduces the table-driven original's observable behaviour:
// - Tokens are read lazily, one lookahead at a time, exactly when the
//   original read them: a binary operator is reduced after the token that
//   follows its right operand has been read (and is not a tighter operator),
//   while "^", the unary operators and functions are reduced as soon as
//   their last symbol is taken. So the first error and the place the error
//   excerpt shows are the same.
// - The original's parse stack held 150 states: one for the start and one
//   per grammar symbol taken. `symbols_` counts those symbols; shifting a
//   token that would need a 151st state is "Parser_stack_overflow". The
//   count also bounds the recursion here.
#include <unordered_set>

#include "engine/expr/kxparser_internal.h"

namespace kx {

namespace expr {

int32_t DefaultDecimals = 2;
uint16_t MemoPoolSize = 256;

namespace {

// Never destroyed: work areas give their expressions back while the
// engine shuts down at exit, after static objects may have gone.
std::unordered_set<ParseBufferStruct*>& CompiledExprList() {
  static auto* list = new std::unordered_set<ParseBufferStruct*>;
  return *list;
}

}  // namespace

void RegisterCompiled(ParseBufferStruct* expr) { CompiledExprList().insert(expr); }
bool UnregisterCompiled(ParseBufferStruct* expr) { return CompiledExprList().erase(expr) != 0; }

namespace {

// ---- Operators and functions ----------------------------------------------------

struct TypeRow {
  int32_t left, right, result, opcode;
};

struct BinaryOperator {
  int32_t token;
  int level;  // 1 loosest .. 8 tightest
  const char* name;
  TypeRow rows[4];
};

constexpr int32_t C = kTypeC, N = kTypeN, L = kTypeL, D = kTypeD;

constexpr BinaryOperator kBinaryOperators[] = {
    {kTokenOr, 1, ".OR.", {{L, L, L, kOpOr}}},
    {kTokenAnd, 2, ".AND.", {{L, L, L, kOpAnd}}},
    {'=', 3, "=", {{N, N, L, kOpEqualN}, {C, C, L, kOpEqualC}, {D, D, L, kOpEqualD}, {L, L, L, kOpEqualL}}},
    {kTokenNotEqual,
     3,
     "<>",
     {{N, N, L, kOpNotEqualN}, {C, C, L, kOpNotEqualC}, {D, D, L, kOpNotEqualD}, {L, L, L, kOpNotEqualL}}},
    {kTokenSubstring, 4, "$", {{C, C, L, kOpSubstringC}}},
    {kTokenExactEqual, 4, "==", {{C, C, L, kOpExactEqualC}}},
    {'>', 5, ">", {{N, N, L, kOpGreaterN}, {C, C, L, kOpGreaterC}, {D, D, L, kOpGreaterD}}},
    {'<', 5, "<", {{N, N, L, kOpLessN}, {C, C, L, kOpLessC}, {D, D, L, kOpLessD}}},
    {kTokenLessEqual, 5, "<=", {{N, N, L, kOpLessEqualN}, {C, C, L, kOpLessEqualC}, {D, D, L, kOpLessEqualD}}},
    {kTokenGreaterEqual,
     5,
     ">=",
     {{N, N, L, kOpGreaterEqualN}, {C, C, L, kOpGreaterEqualC}, {D, D, L, kOpGreaterEqualD}}},
    {'+', 6, "+", {{N, N, N, kOpAddNN}, {N, D, D, kOpAddND}, {D, N, D, kOpAddDN}, {C, C, C, kOpAddCC}}},
    {'-', 6, "-", {{N, N, N, kOpSubNN}, {D, N, D, kOpSubDN}, {D, D, N, kOpSubDD}, {C, C, C, kOpSubCC}}},
    {'*', 7, "*", {{N, N, N, kOpMul}}},
    {'/', 7, "/", {{N, N, N, kOpDiv}}},
    {'^', 8, "** or ^", {{N, N, N, kOpPower}}},
};

const BinaryOperator* BinaryOperatorFor(int32_t token) {
  for (const BinaryOperator& op : kBinaryOperators)
    if (op.token == token) return &op;
  return nullptr;
}

struct Signature {
  int32_t args[4];
  int32_t result;
};

// A function of the grammar: its arities and the argument types it takes.
// STR takes one to three numbers.
struct FunctionRule {
  int32_t token;
  int min_args, max_args;
  Signature signatures[2];
};

constexpr FunctionRule kFunctions[] = {
    {kTokenYear, 1, 1, {{{D}, N}}},
    {kTokenMonth, 1, 1, {{{D}, N}}},
    {kTokenDow, 1, 1, {{{D}, N}}},
    {kTokenDay, 1, 1, {{{D}, N}}},
    {kTokenAt, 2, 2, {{{C, C}, N}}},
    {kTokenRound, 2, 2, {{{N, N}, N}}},
    {kTokenMod, 2, 2, {{{N, N}, N}}},
    {kTokenMin, 2, 2, {{{N, N}, N}, {{D, D}, D}}},
    {kTokenMax, 2, 2, {{{N, N}, N}, {{D, D}, D}}},
    {kTokenInt, 1, 1, {{{N}, N}}},
    {kTokenAbs, 1, 1, {{{N}, N}}},
    {kTokenVal, 1, 1, {{{C}, N}}},
    {kTokenLen, 1, 1, {{{C}, N}}},
    {kTokenAsc, 1, 1, {{{C}, N}}},
    {kTokenRecno, 0, 0, {{{}, N}}},
    {kTokenCtod, 1, 1, {{{C}, D}}},
    {kTokenDate, 0, 0, {{{}, D}}},
    {kTokenStuff, 4, 4, {{{C, N, N, C}, C}}},
    {kTokenIif, 3, 3, {{{L, C, C}, C}}},
    {kTokenStr, 1, 3, {{{N, N, N}, C}}},
    {kTokenSubstr, 3, 3, {{{C, N, N}, C}}},
    {kTokenRight, 2, 2, {{{C, N}, C}}},
    {kTokenReplicate, 2, 2, {{{C, N}, C}}},
    {kTokenLeft, 2, 2, {{{C, N}, C}}},
    {kTokenDtos, 1, 1, {{{D}, C}}},
    {kTokenDtoc, 1, 1, {{{D}, C}}},
    {kTokenCmonth, 1, 1, {{{D}, C}}},
    {kTokenCdow, 1, 1, {{{D}, C}}},
    {kTokenUpper, 1, 1, {{{C}, C}}},
    {kTokenSoundex, 1, 1, {{{C}, C}}},
    {kTokenTrim, 1, 1, {{{C}, C}}},
    {kTokenRtrim, 1, 1, {{{C}, C}}},
    {kTokenLtrim, 1, 1, {{{C}, C}}},
    {kTokenLower, 1, 1, {{{C}, C}}},
    {kTokenSpace, 1, 1, {{{N}, C}}},
    {kTokenChr, 1, 1, {{{N}, C}}},
    {kTokenDeleted, 0, 0, {{{}, L}}},
};

const FunctionRule* FunctionFor(int32_t token) {
  for (const FunctionRule& f : kFunctions)
    if (f.token == token) return &f;
  return nullptr;
}

// The type each field token gives, and the opcode that reads it.
int32_t FieldType(int32_t token) {
  static constexpr int32_t kTypes[] = {kTypeC, kTypeN, kTypeL, kTypeD, kTypeM};
  return kTypes[(token - kTokenFieldC) % 5];
}

char TypeLetter(int32_t type) {
  switch (type) {
    case kTypeN:
      return 'N';
    case kTypeL:
      return 'L';
    case kTypeD:
      return 'D';
    case kTypeM:
      return 'M';
    default:
      return 'C';
  }
}

// ---- The parser ---------------------------------------------------------------------

class Parser {
 public:
  Parser(std::string_view text, ParseBufferStruct& out) : lexer_(text, out), out_(out) {}

  // start -> expr, then the end of the text.
  bool Run() {
    int32_t type = 0;
    if (!Expression(1, &type)) return false;
    EmitOperation(kOpEnd, 0);
    result_type_ = type;
    if (Peek() != kTokenEnd) return SyntaxError();
    return true;
  }

  int32_t result_type() const { return result_type_; }
  const Lexer& lexer() const { return lexer_; }

 private:
  static constexpr int32_t kNoToken = -1;

  int32_t Peek() {
    if (pending_ == kNoToken) pending_ = lexer_.Next();
    return pending_;
  }

  bool Shift() {
    pending_ = kNoToken;
    if (++symbols_ + 1 > kParserStackSize) return Fail("Parser_stack_overflow");
    return true;
  }

  // Replaces the `count` symbols of a production by its left-hand side.
  void Reduce(int count) { symbols_ -= count - 1; }

  bool Fail(const std::string& what) {
    SetError(351, "Error in expression : " + what + lexer_.Excerpt() + " [AssignExpr]");
    return false;
  }
  bool SyntaxError() { return Fail("Syntax error"); }
  bool OperatorMismatch(const char* name) {
    return Fail(std::string("PARSER:Type mismatch in expression \"") + name + "\"");
  }
  bool FunctionMismatch(int32_t token) {
    return Fail(std::string("PARSER:Type mismatch in function \"") + FunctionName(token) + "\"");
  }

  // Binary operators by precedence climbing, left-associative.
  bool Expression(int min_level, int32_t* type) {
    if (!Unary(type)) return false;
    for (;;) {
      const BinaryOperator* op = BinaryOperatorFor(Peek());
      if (op == nullptr || op->level < min_level) return true;
      if (!Shift()) return false;
      int32_t right = 0;
      // Nothing binds tighter than "^", so it is reduced without a lookahead.
      const bool ok = op->token == '^' ? Unary(&right) : Expression(op->level + 1, &right);
      if (!ok) return false;
      const TypeRow* row = nullptr;
      for (const TypeRow& r : op->rows)
        if (r.opcode != 0 && r.left == *type && r.right == right) row = &r;
      if (row == nullptr) return OperatorMismatch(op->name);
      EmitOperation(row->opcode, 2);
      *type = row->result;
      Reduce(3);
    }
  }

  // The unary operators take the primary that follows (or another unary).
  bool Unary(int32_t* type) {
    const int32_t token = Peek();
    if (token != '-' && token != '+' && token != kTokenNot) return Primary(type);
    if (!Shift()) return false;
    int32_t operand = 0;
    if (!Unary(&operand)) return false;
    if (token == kTokenNot) {
      if (operand != kTypeL) return OperatorMismatch(".NOT.");
      EmitOperation(kOpNot, 1);
    } else if (operand != kTypeN) {
      return OperatorMismatch(token == '-' ? "Unary -" : "Unary +");
    } else if (token == '-') {
      EmitOperation(kOpNegate, 1);
    }
    *type = operand;
    Reduce(2);
    return true;
  }

  bool Primary(int32_t* type) {
    const int32_t token = Peek();
    if (token == '(') {
      if (!Shift() || !Expression(1, type)) return false;
      if (Peek() != ')') return SyntaxError();
      if (!Shift()) return false;
      Reduce(3);
      return true;
    }
    if (token == kTokenString) {
      if (!Shift()) return false;
      CodeNode& node = EmitConstant(kTypeC);
      node.Text = lexer_.literal();
      *type = kTypeC;
      return true;
    }
    if (token == kTokenNumber) {
      if (!Shift()) return false;
      EmitConstant(kTypeN).Number = lexer_.number();
      *type = kTypeN;
      return true;
    }
    if (token == kTokenTrue || token == kTokenFalse) {
      if (!Shift()) return false;
      EmitConstant(kTypeL).Logical = token == kTokenTrue ? 1 : 0;
      *type = kTypeL;
      return true;
    }
    if (token >= kTokenFieldC && token <= kTokenAliasFieldM) {
      const int32_t field = lexer_.field_number(), area = lexer_.area_number();
      if (!Shift()) return false;
      EmitConstant(kTypeL).Logical = field;
      const bool aliased = token >= kTokenAliasFieldC;
      if (aliased) EmitConstant(kTypeL).Logical = area;
      EmitOperation(token, aliased ? 2 : 1);
      *type = FieldType(token);
      return true;
    }
    if (const FunctionRule* function = FunctionFor(token)) return Function(*function, type);
    return SyntaxError();
  }

  // NAME ( [expr {, expr}] ) with the function's exact arities.
  bool Function(const FunctionRule& f, int32_t* type) {
    if (!Shift()) return false;
    if (Peek() != '(') return SyntaxError();
    if (!Shift()) return false;
    int32_t args[4] = {};
    int count = 0;
    if (f.max_args == 0) {
      if (Peek() != ')') return SyntaxError();
      if (!Shift()) return false;
    } else {
      for (;;) {
        if (!Expression(1, &args[count])) return false;
        ++count;
        const int32_t next = Peek();
        if (next == ',' && count < f.max_args) {
          if (!Shift()) return false;
          continue;
        }
        if (next == ')' && count >= f.min_args) {
          if (!Shift()) return false;
          break;
        }
        return SyntaxError();
      }
    }
    const Signature* match = nullptr;
    for (const Signature& s : f.signatures) {
      if (s.result == 0) continue;
      bool same = true;
      for (int i = 0; i < count; ++i) same = same && s.args[i] == args[i];
      if (same) {
        match = &s;
        break;
      }
    }
    if (match == nullptr) return FunctionMismatch(f.token);
    EmitOperation(f.token, count);
    *type = match->result;
    Reduce(count == 0 ? 3 : 2 + 2 * count);
    return true;
  }

  CodeNode& EmitConstant(int32_t type) {
    CodeNode& node = out_.Code.emplace_back();
    node.Opcode = kOpConstant;
    node.TypeCode = type;
    Track(1);
    return node;
  }

  void EmitOperation(int32_t opcode, int32_t args) {
    CodeNode& node = out_.Code.emplace_back();
    node.Opcode = opcode;
    node.ArgCount = args;
    if (opcode != kOpEnd) Track(1 - args);
  }

  // The depth the value stack reaches when the code runs.
  void Track(int change) {
    depth_ += change;
    if (depth_ > 0 && static_cast<size_t>(depth_) > out_.WorkDepth) out_.WorkDepth = static_cast<size_t>(depth_);
  }

  Lexer lexer_;
  ParseBufferStruct& out_;
  int32_t pending_ = kNoToken;
  int symbols_ = 0;
  int depth_ = 0;
  int32_t result_type_ = 0;
};

// Type, width, decimals and pool of a compiled expression.
void FixResultAttributes(ParseBufferStruct& e, int32_t type, const Lexer& lexer) {
  e.ResultType = TypeLetter(type);
  uint32_t pool = lexer.pool();
  if (type == kTypeM) pool = MemoPoolSize;
  e.PoolSize = pool;
  if (pool > 0) e.Pool = std::make_unique<char[]>(pool);
  e.Decimals = 0;
  // A text result without a pool reads as empty.
  static const char kEmpty[] = "";
  switch (type) {
    case kTypeC:
      e.Result = pool > 0 ? e.Pool.get() : kEmpty;
      e.Width = static_cast<int16_t>(pool == static_cast<uint32_t>(lexer.width()) + 1 ? lexer.width() : 0);
      break;
    case kTypeN: {
      const int decimals = lexer.decimals() < kDecimalsUnset ? lexer.decimals() : DefaultDecimals;
      int width = lexer.width();
      if (width < decimals + 2) width = 0;
      e.Decimals = static_cast<uint8_t>(decimals);
      e.Width = static_cast<int16_t>(width != 0 ? width : decimals + 11);
      break;
    }
    case kTypeD:
      e.Width = 8;
      break;
    case kTypeL:
      e.Width = 1;
      break;
    default:
      e.Result = pool > 0 ? e.Pool.get() : kEmpty;
      e.Width = static_cast<int16_t>(std::min<uint32_t>(pool, 32767));
      break;
  }
}

}  // namespace

}  // namespace expr

using namespace expr;

void SetDecimalsTo(int32_t decimals) {
  if (decimals >= 0 && decimals < 19) DefaultDecimals = decimals;
}

void SetMemoPoolSize(uint16_t size) { MemoPoolSize = size; }
uint16_t GetMemoPoolSize() { return MemoPoolSize; }

ParseBufferStruct* AssignExpr(const std::string& text) {
  if (DBFError >= 350 && DBFError <= 363) DropError();
  auto record = std::make_unique<ParseBufferStruct>();
  Parser parser(text, *record);
  if (!parser.Run()) return nullptr;
  record->Text = text;
  FixResultAttributes(*record, parser.result_type(), parser.lexer());
  RegisterCompiled(record.get());
  return record.release();
}

void DisposeExpr(ParseBufferStruct*& expr) {
  if (expr == nullptr || !UnregisterCompiled(expr)) return;
  delete expr;
  expr = nullptr;
}

std::string ExprText(const ParseBufferStruct* expr) { return expr == nullptr ? std::string() : expr->Text; }

namespace {

enum class Check { kKey, kLogical };

uint16_t CheckExpression(const std::string& text, Check check) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  if (trimmed.empty()) return 359;
  if (check == Check::kKey && trimmed.size() > 220) return 360;
  SaveAndRestore<uint16_t> keep_pool(&MemoPoolSize, 0);
  uint16_t code = 0;
  {
    SaveAndRestore<bool> keep_halt(&AutoHalt, false);
    ParseBufferStruct* compiled = AssignExpr(trimmed);
    if (compiled == nullptr) {
      code = DBFError;
    } else {
      const char type = compiled->ResultType;
      DisposeExpr(compiled);
      if (check == Check::kKey && (type == 'M' || type == 'L')) code = 361;
      if (check == Check::kLogical && type != 'L') code = 362;
    }
  }
  DropError();
  return code;
}

}  // namespace

uint16_t ValidKeyExpr(const std::string& text) { return CheckExpression(text, Check::kKey); }
uint16_t ValidLogicalExpr(const std::string& text) { return CheckExpression(text, Check::kLogical); }

}  // namespace kx
