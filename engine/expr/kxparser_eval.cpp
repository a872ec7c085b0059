// Evaluation: a walk over the postfix code with the compiled expression's
// value stack and character pool. Texts live in the pool, which is released
// by moving its top back on every pop, so the stack and the pool are made
// once, at the first evaluation. Text results are built in a scratch buffer
// before they are pushed, never over their operands, and no text grows
// beyond 255 characters. Evaluation state is local to each call, so an
// evaluation may run another expression's (an index key's) in between.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/common/kxutils.h"
#include "engine/datetime/timedate.h"
#include "engine/expr/kxparser_internal.h"
#include "engine/index/kxndxlow.h"
#include "engine/table/dbf4.h"

namespace kx {

// Executes compiled expressions and formats their values. Evaluate creates a Machine for the call;
// its Run sends constants to PushConstant and the other nodes to Execute, which handles arithmetic
// itself and passes the rest to Compare, ExecuteFunction or PushField. An operation pops its
// operands, last one first, and pushes one result, so the final value ends in the bottom stack
// node or at the pool start, where the expression's Result points. SEvaluate turns that value into
// text, and iEvaluate wraps compiling, SEvaluate and disposal in one call.
bool iEvaluateCall = false;

namespace expr {

namespace {

constexpr double kDivideByZeroValue = 1e250;

// A text result of at most 255 characters.
class TextBuilder {
 public:
  void Append(std::string_view text) {
    // length_ never passes kMaxText, so the subtraction cannot wrap. With 250 characters held, a
    // text of 10 adds only its first 5.
    const size_t n = std::min(text.size(), kMaxText - length_);
    if (n > 0) std::memcpy(buffer_ + length_, text.data(), n);
    length_ += n;
  }
  void Append(char c, size_t count) {
    const size_t n = std::min(count, kMaxText - length_);
    std::memset(buffer_ + length_, c, n);
    length_ += n;
  }
  void Clear() { length_ = 0; }
  bool full() const { return length_ == kMaxText; }
  char* data() { return buffer_; }
  std::string_view view() const { return {buffer_, length_}; }

 private:
  char buffer_[kMaxText + 1] = {};
  size_t length_ = 0;
};

// A count argument (trunc of a double) that is safe to convert; NaN is 0.
int64_t Count(double x) {
  // NaN must be caught first, since clamping leaves it NaN, and converting NaN or an out-of-range
  // double to an integer is undefined.
  if (std::isnan(x)) return 0;
  constexpr double kLimit = 4503599627370496.0;  // 2^52
  return static_cast<int64_t>(std::trunc(std::clamp(x, -kLimit, kLimit)));
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// A blank date absorbs any number of days and stays exactly kBlankDate, so later tests for blank
// still recognise it.
double DatePlus(double date, double days) { return date >= kBlankDate ? kBlankDate : date + days; }

// Year, month and day of a day number; false for a blank date.
bool DateParts(double day_number, int* year, int* month, int* day) {
  // Works on the eight-digit stored form: "19991231" splits into 1999, 12 and 31. For a blank date
  // the outputs are left untouched, so callers that ignore the return value must set them
  // beforehand.
  const std::string stored = Internal2DBF(day_number);
  if (stored.size() != 8 || stored[0] == ' ') return false;
  auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (stored[i] - '0');
    return v;
  };
  *year = number(0, 4);
  *month = number(4, 2);
  *day = number(6, 2);
  return true;
}

// 1 Sunday .. 7 Saturday, 0 for a blank date. Taken from the day number,
// so the century setting cannot move a date into another century.
int DayOfWeek(double day_number) {
  int year, month, day;
  if (!DateParts(day_number, &year, &month, &day)) return 0;
  // Day number 2451545 gives 2451546 % 7 = 6 and so 7, a Saturday.
  return static_cast<int>((static_cast<int64_t>(std::trunc(day_number)) + 1) % 7) + 1;
}

// The date library names days and months of display dates; a day in 2000
// with the same weekday or month stands in, shown with the century so that
// it reads back as itself.
std::string DayName(double day_number) {
  const int dow = DayOfWeek(day_number);
  if (dow == 0) return std::string(10, ' ');
  SaveAndRestore<bool> century(&CenturyOn, true);
  // 2 January 2000 was a Sunday, so weekday 1 maps to "20000102" and weekday 7 to "20000108".
  return CDOW(DTOC("2000010" + std::string(1, static_cast<char>('1' + dow))));
}

std::string MonthName(double day_number) {
  int year, month, day;
  if (!DateParts(day_number, &year, &month, &day)) return std::string(9, ' ');
  SaveAndRestore<bool> century(&CenturyOn, true);
  // March, for example, is named through "20000301"; the first day exists in every month.
  return CMonth(DTOC("2000" + LeadingZeros(static_cast<uint16_t>(month), 2) + "01"));
}

// x cut (not rounded) after `places` decimals. Once the scaled fraction is
// 0 or 2^53 and more it has no fraction left, so scaling stops there: the
// result is the same, and a huge count neither hangs nor overflows to
// infinity (at most some 340 steps, for the smallest fraction).
double TruncateDecimals(double x, double places) {
  // Only the fraction is scaled, which keeps the whole part exact. For -2.567 and one place,
  // -0.567 becomes -5.67, is cut to -5 and returns as -0.5, giving -2.5.
  const double whole = std::trunc(x);
  const int64_t n = Count(places);
  if (n <= 0 || !std::isfinite(x)) return whole;
  double fraction = x - whole;
  int64_t scaled = 0;
  while (scaled < n && fraction != 0 && std::fabs(fraction) < 9007199254740992.0) {
    fraction *= 10;
    ++scaled;
  }
  fraction = std::trunc(fraction);
  // Divides as often as the loop above multiplied, which may be fewer times than the places asked
  // for.
  for (int64_t i = 0; i < scaled; ++i) fraction /= 10;
  return whole + fraction;
}

// e^(b ln a); a base that is not positive goes through pow, which gives
// (-2)^2 = 4 and NaN for a fraction.
double Power(double a, double b) { return a > 0 ? std::exp(b * std::log(a)) : std::pow(a, b); }

// Fixed notation right-aligned in `width`, or `width` asterisks when it does
// not fit or is no number.
std::string FixedText(double x, int64_t width, int64_t decimals) {
  if (width <= 0) return {};
  // Callers keep at most 255 characters, so capping the width at 1000 bounds the work for a huge
  // argument.
  const int w = static_cast<int>(std::min<int64_t>(width, 1000));
  if (!std::isfinite(x)) return std::string(static_cast<size_t>(w), '*');
  const int d = static_cast<int>(std::clamp<int64_t>(decimals, 0, 300));
  std::string text = PascalStr(x, w, d);
  // The number's text can come out longer than the width asked for: 12345 in width 3 needs five
  // characters and becomes "***".
  if (text.size() > static_cast<size_t>(w)) return std::string(static_cast<size_t>(w), '*');
  return text;
}

// Holds what belongs to one run: stack depth, scratch text and the flag for a reported stale
// field. The stack nodes and the pool belong to the expression, so a nested run of the same
// expression would overwrite values still in use, while another expression does not disturb them.
class Machine {
 public:
  explicit Machine(ParseBufferStruct& e) : e_(e) {}

  const void* Run() {
    if (e_.Work.empty()) {
      e_.Work.resize(std::max<size_t>(e_.WorkDepth, 1));
      // Result can be aimed at the bottom node only now that the node exists. For C and M it was
      // set to the pool start at compilation.
      PointResultAtBottom();
    }
    // The previous run left its result in the pool and on the stack; both are given up here, which
    // ends the life of the value it returned.
    e_.PoolTop = 0;
    depth_ = 0;
    for (const CodeNode& node : e_.Code) {
      if (node.Opcode == kOpEnd) break;
      if (node.Opcode == kOpConstant) {
        PushConstant(node);
      } else {
        Execute(node);
      }
    }
    return e_.Result;
  }

 private:
  void PointResultAtBottom() {
    if (e_.ResultType == 'L') e_.Result = &e_.Work[0].Logical;
    if (e_.ResultType == 'N' || e_.ResultType == 'D') e_.Result = &e_.Work[0].Number;
  }

  // ---- The value stack ----

  CodeNode& NextNode(int32_t type) {
    if (depth_ == e_.Work.size()) {
      e_.Work.emplace_back();
      // Growing the vector may move its nodes, so Result must be aimed again, and a node reference
      // taken before this call must not be used after it.
      PointResultAtBottom();
    }
    // Nodes are reused and only opcode and type are set here. The caller has to fill the field
    // that matches the type, or a value from an earlier push shows through.
    CodeNode& node = e_.Work[depth_++];
    node.Opcode = kOpConstant;
    node.TypeCode = type;
    return node;
  }

  char* Allocate(size_t n) {
    // On overflow PoolTop stays unchanged and nullptr is returned, which the caller has to handle.
    if (e_.PoolTop + n > e_.PoolSize) {
      SetError(354, "Working pool overflow [PARSER/Allocate]");
      return nullptr;
    }
    char* at = e_.Pool.get() + e_.PoolTop;
    e_.PoolTop += static_cast<uint32_t>(n);
    return at;
  }

  // A text may overlap the pool bytes it is copied to (a popped operand).
  void PushText(std::string_view text) {
    CodeNode& node = NextNode(kTypeC);
    char* at = Allocate(text.size() + 1);
    if (at == nullptr) {
      // An empty text where the pool still has a byte, so that a result
      // read at the pool start is empty too.
      if (e_.PoolTop < e_.PoolSize) {
        at = e_.Pool.get() + e_.PoolTop++;
        *at = '\0';
      }
      node.Text = at == nullptr ? "" : at;
      return;
    }
    // The move must tolerate overlap and precede the terminator. For LTRIM("  AB") the text moves
    // from offset 2 to offset 0, and a zero written first at offset 2 would destroy the "A".
    if (!text.empty()) std::memmove(at, text.data(), text.size());
    at[text.size()] = '\0';
    node.Text = at;
  }

  void PushNumber(int32_t type, double value) { NextNode(type).Number = value; }
  void PushLogical(bool value) { NextNode(kTypeL).Logical = value ? 1 : 0; }

  void PushConstant(const CodeNode& constant) {
    switch (constant.TypeCode) {
      case kTypeC:
        PushText(constant.Text);
        break;
      case kTypeN:
      case kTypeD:
        PushNumber(constant.TypeCode, constant.Number);
        break;
      case kTypeL:
        // Copied unchanged instead of going through PushLogical, because field and area numbers
        // travel as L constants and would be reduced to 1.
        NextNode(kTypeL).Logical = constant.Logical;
        break;
      default:
        SetError(356, "Unknown data type (none of \"C\",\"N\",\"F\",\"L\",\"D\"or\"M\") [PARSER/PushWD]");
        break;
    }
  }

  // The popped text stays readable until the next push.
  CodeNode Pop() {
    // An empty stack yields a default node: number 0, logical 0 and a null text that PopText turns
    // into an empty view.
    if (depth_ == 0) return CodeNode{};
    const CodeNode node = e_.Work[--depth_];
    // Moving the top back to the start of this text releases it. A text outside the pool, such as
    // the "" used on overflow, leaves the top alone.
    if ((node.TypeCode == kTypeC || node.TypeCode == kTypeM) && e_.Pool != nullptr && node.Text >= e_.Pool.get() &&
        node.Text < e_.Pool.get() + e_.PoolSize)
      e_.PoolTop = static_cast<uint32_t>(node.Text - e_.Pool.get());
    return node;
  }

  double PopNumber() { return Pop().Number; }
  int32_t PopLogical() { return Pop().Logical; }
  std::string_view PopText() {
    // The view points into the pool rather than at a copy, so it must be used or copied before
    // anything is pushed.
    const CodeNode node = Pop();
    return node.Text == nullptr ? std::string_view() : std::string_view(node.Text);
  }

  // ---- Operations ----

  void Execute(const CodeNode& op);
  void ExecuteFunction(const CodeNode& op);
  void Compare(int32_t opcode);
  void PushField(char kind, int32_t area_number, int32_t field_number);
  void PushMemo(int32_t area_number, int32_t block);

  ParseBufferStruct& e_;
  size_t depth_ = 0;
  bool stale_reported_ = false;
  TextBuilder text_;
};

int CompareText(std::string_view a, std::string_view b) { return a.compare(b); }

void Machine::Compare(int32_t opcode) {
  // Each comparison comes in N, D and C (and L for = and <>); the result is
  // from the sign of a - b.
  int sign = 0;
  bool equal_defined = true;
  switch (opcode) {
    case kOpEqualC: {
      const std::string_view b = PopText(), a = PopText();
      // "=" asks whether the left text begins with the right one: "ABC" = "AB" is true and "AB" =
      // "ABC" is false. An empty right side never matches.
      PushLogical(!b.empty() && a.substr(0, b.size()) == b);
      return;
    }
    case kOpExactEqualC: {
      const std::string_view b = PopText(), a = PopText();
      PushLogical(a == b);
      return;
    }
    case kOpSubstringC: {
      const std::string_view b = PopText(), a = PopText();
      // The left operand is searched for in the right one, and an empty left operand counts as not
      // found.
      PushLogical(!a.empty() && b.find(a) != std::string_view::npos);
      return;
    }
    case kOpEqualL:
    case kOpNotEqualL: {
      const int32_t b = PopLogical(), a = PopLogical();
      // Comparing the integers directly works because logical results and constants are stored as
      // exactly 1 or 0.
      PushLogical((a == b) == (opcode == kOpEqualL));
      return;
    }
    case kOpGreaterC:
    case kOpLessC:
    case kOpNotEqualC:
    case kOpLessEqualC:
    case kOpGreaterEqualC: {
      const std::string_view b = PopText(), a = PopText();
      // Bytes are compared as unsigned values over the whole text, and a text sorts before any
      // longer one that starts with it.
      sign = CompareText(a, b);
      sign = sign < 0 ? -1 : (sign > 0 ? 1 : 0);
      break;
    }
    default: {
      const double b = PopNumber(), a = PopNumber();
      // NaN, for instance from (-2) ^ 0.5, would give sign 0 and look equal. This flag makes it
      // fail every comparison except <>, which is true.
      equal_defined = !(std::isnan(a) || std::isnan(b));
      sign = a < b ? -1 : (a > b ? 1 : 0);
      break;
    }
  }
  bool result = false;
  switch (opcode) {
    case kOpEqualN:
    case kOpEqualD:
      result = equal_defined && sign == 0;
      break;
    case kOpGreaterN:
    case kOpGreaterD:
    case kOpGreaterC:
      result = sign > 0;
      break;
    case kOpLessN:
    case kOpLessD:
    case kOpLessC:
      result = sign < 0;
      break;
    case kOpNotEqualN:
    case kOpNotEqualD:
    case kOpNotEqualC:
      result = !equal_defined || sign != 0;
      break;
    case kOpLessEqualN:
    case kOpLessEqualD:
    case kOpLessEqualC:
      result = equal_defined && sign <= 0;
      break;
    default:
      result = equal_defined && sign >= 0;
      break;  // >=
  }
  PushLogical(result);
}

void Machine::Execute(const CodeNode& op) {
  switch (op.Opcode) {
    case kOpAddNN: {
      const double b = PopNumber(), a = PopNumber();
      PushNumber(kTypeN, a + b);
      return;
    }
    case kOpAddND: {
      // The right operand was pushed last and is popped first; here that is the date, while in the
      // date-plus-number case below it is the days.
      const double date = PopNumber(), days = PopNumber();
      PushNumber(kTypeD, DatePlus(date, days));
      return;
    }
    case kOpAddDN: {
      const double days = PopNumber(), date = PopNumber();
      PushNumber(kTypeD, DatePlus(date, days));
      return;
    }
    case kOpAddCC: {
      const std::string_view b = PopText(), a = PopText();
      text_.Clear();
      text_.Append(a);
      text_.Append(b);
      PushText(text_.view());
      return;
    }
    case kOpSubNN:
    case kOpSubDD: {
      const double b = PopNumber(), a = PopNumber();
      PushNumber(kTypeN, a - b);
      return;
    }
    case kOpSubDN: {
      const double days = PopNumber(), date = PopNumber();
      PushNumber(kTypeD, DatePlus(date, -days));
      return;
    }
    case kOpSubCC: {
      // The blanks trailing a move behind b: "AB  " - "CD" is "ABCD  ".
      const std::string_view b = PopText(), a = PopText();
      const std::string_view kept = TrimRight(a);
      text_.Clear();
      text_.Append(kept);
      text_.Append(b);
      // The result is as long as both operands together, up to the 255 limit.
      text_.Append(' ', a.size() - kept.size());
      PushText(text_.view());
      return;
    }
    case kOpMul: {
      const double b = PopNumber(), a = PopNumber();
      PushNumber(kTypeN, a * b);
      return;
    }
    case kOpDiv: {
      const double b = PopNumber(), a = PopNumber();
      if (b == 0) {
        SetError(358, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
        // A value is pushed even after the error, since the operators that follow count on one
        // result for the two operands removed.
        PushNumber(kTypeN, kDivideByZeroValue);
        return;
      }
      PushNumber(kTypeN, a / b);
      return;
    }
    case kOpPower: {
      const double b = PopNumber(), a = PopNumber();
      PushNumber(kTypeN, Power(a, b));
      return;
    }
    case kOpOr:
    case kOpAnd: {
      // Both operands were computed before this node runs, so .AND. and .OR. do not shield their
      // right side from being evaluated: a division by zero there still reports 358.
      const bool b = PopLogical() != 0, a = PopLogical() != 0;
      PushLogical(op.Opcode == kOpOr ? (a || b) : (a && b));
      return;
    }
    case kOpNot:
      PushLogical(PopLogical() == 0);
      return;
    case kOpNegate:
      PushNumber(kTypeN, -PopNumber());
      return;
    case kTokenFieldC:
    case kTokenFieldN:
    case kTokenFieldL:
    case kTokenFieldD:
    case kTokenFieldM: {
      const int32_t field = PopLogical();
      // The letter is picked by distance from the first token, so the field tokens have to stay
      // consecutive in the order C, N, L, D, M. A field without an alias is read from the area
      // selected at run time.
      PushField("CNLDM"[op.Opcode - kTokenFieldC], Selected, field);
      return;
    }
    case kTokenAliasFieldC:
    case kTokenAliasFieldN:
    case kTokenAliasFieldL:
    case kTokenAliasFieldD:
    case kTokenAliasFieldM: {
      // The compiler emits the field number before the area number, hence the area comes off the
      // stack first.
      const int32_t area = PopLogical();
      const int32_t field = PopLogical();
      PushField("CNLDM"[op.Opcode - kTokenAliasFieldC], area, field);
      return;
    }
    default:
      break;
  }
  // Comparison opcodes are recognised by range. A new opcode numbered inside it would land in
  // Compare, whose last branch treats an unlisted code as >=.
  if (op.Opcode >= kOpEqualN && op.Opcode <= kOpGreaterEqualC) {
    Compare(op.Opcode);
    return;
  }
  if (op.Opcode >= kTokenFunctionFirst && op.Opcode <= kTokenFunctionLast) ExecuteFunction(op);
}

void Machine::ExecuteFunction(const CodeNode& op) {
  text_.Clear();
  switch (op.Opcode) {
    case kTokenAbs:
      PushNumber(kTypeN, std::fabs(PopNumber()));
      return;
    case kTokenAsc: {
      const std::string_view x = PopText();
      // The cast keeps bytes above 127 positive: byte 200 gives 200, not -56.
      PushNumber(kTypeN, x.empty() ? 0 : static_cast<uint8_t>(x[0]));
      return;
    }
    case kTokenAt: {
      const std::string_view y = PopText(), x = PopText();
      PushNumber(kTypeN, static_cast<double>(PPos(x, y)));
      return;
    }
    case kTokenCdow: {
      const std::string name = DayName(PopNumber());
      PushText(name);
      return;
    }
    case kTokenChr: {
      // The second modulus brings negative codes into 0..255, so -1 becomes 255. Code 0 yields an
      // empty text, since pool texts end at the first zero byte.
      const int64_t code = ((Count(PopNumber()) % 256) + 256) % 256;
      if (code != 0) text_.Append(static_cast<char>(code), 1);
      PushText(text_.view());
      return;
    }
    case kTokenCmonth: {
      const std::string name = MonthName(PopNumber());
      PushText(name);
      return;
    }
    case kTokenCtod: {
      const std::string_view x = PopText();
      PushNumber(kTypeD, CtoDInternal(x.substr(0, 10)));
      return;
    }
    case kTokenDate: {
      uint16_t year, month, day, day_of_week;
      GetDate(year, month, day, day_of_week);
      PushNumber(kTypeD, IntsToInternal(year, month, day));
      return;
    }
    case kTokenDay:
    case kTokenMonth:
    case kTokenYear: {
      // The zeros matter for a blank date, for which DateParts writes nothing and all three
      // functions return 0.
      int year = 0, month = 0, day = 0;
      DateParts(PopNumber(), &year, &month, &day);
      if (!CenturyOn) year %= 100;
      PushNumber(kTypeN, op.Opcode == kTokenDay ? day : (op.Opcode == kTokenMonth ? month : year));
      return;
    }
    case kTokenDeleted: {
      const WorkAreaType* area = CurrentWorkArea();
      PushLogical(area != nullptr && !area->Dbf.RecordBuffer.empty() && area->Dbf.RecordBuffer[0] == '*');
      return;
    }
    case kTokenDow:
      PushNumber(kTypeN, DayOfWeek(PopNumber()));
      return;
    case kTokenDtoc: {
      const std::string shown = InternalToDate(PopNumber());
      PushText(shown);
      return;
    }
    case kTokenDtos: {
      const std::string stored = Internal2DBF(PopNumber());
      PushText(stored);
      return;
    }
    case kTokenIif: {
      // Both branches have been evaluated; one is kept.
      const std::string_view z = PopText(), y = PopText();
      const bool condition = PopLogical() != 0;
      // All three operands are popped by now, so the pool top is back at the start of y. Keeping z
      // slides it down over y, which PushText allows.
      PushText(condition ? y : z);
      return;
    }
    case kTokenInt:
      PushNumber(kTypeN, std::trunc(PopNumber()));
      return;
    case kTokenLeft:
    case kTokenRight: {
      const int64_t n = Count(PopNumber());
      const std::string_view x = PopText();
      std::string_view kept;
      // A count beyond the text keeps all of it, and zero or a negative count keeps nothing.
      // RIGHT("ABCD", 2) starts at 4 - 2 and gives "CD".
      if (n >= static_cast<int64_t>(x.size())) {
        kept = x;
      } else if (n > 0) {
        const size_t count = static_cast<size_t>(n);
        kept = op.Opcode == kTokenLeft ? x.substr(0, count) : x.substr(x.size() - count);
      }
      PushText(kept);
      return;
    }
    case kTokenLen:
      PushNumber(kTypeN, static_cast<double>(PopText().size()));
      return;
    case kTokenLower:
    case kTokenUpper: {
      const std::string_view x = PopText();
      text_.Append(x);
      char* c = text_.data();
      for (size_t i = 0; i < text_.view().size(); ++i)
        c[i] = op.Opcode == kTokenUpper ? KxUpCase(c[i]) : KxLoCase(c[i]);
      PushText(text_.view());
      return;
    }
    case kTokenLtrim:
      PushText(TrimLeft(PopText()));
      return;
    case kTokenRtrim:
    case kTokenTrim:
      PushText(TrimRight(PopText()));
      return;
    case kTokenMax:
    case kTokenMin: {
      // Whole nodes are popped because the result takes the operands' type, number or date. On a
      // tie y is kept, which is the same value.
      const CodeNode y = Pop(), x = Pop();
      const bool take_x = op.Opcode == kTokenMax ? x.Number > y.Number : x.Number < y.Number;
      PushNumber(x.TypeCode, take_x ? x.Number : y.Number);
      return;
    }
    case kTokenMod: {
      // Both operands lose their decimals before the zero test, so a divisor of 0.4 counts as
      // zero. The remainder takes the sign of x: MOD(-7, 3) is -1.
      const double y = std::trunc(PopNumber()), x = std::trunc(PopNumber());
      if (y == 0) {
        SetError(358, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
        PushNumber(kTypeN, kDivideByZeroValue);
        return;
      }
      PushNumber(kTypeN, std::fmod(x, y));
      return;
    }
    case kTokenRecno: {
      const WorkAreaType* area = CurrentWorkArea();
      PushNumber(kTypeN, area == nullptr ? 0 : area->Dbf.CurrentRecord);
      return;
    }
    case kTokenReplicate: {
      const int64_t n = Count(PopNumber());
      const std::string_view x = PopText();
      // Stopping at a full buffer or an empty text keeps a huge count from looping on without
      // effect. The last copy may be cut in the middle.
      for (int64_t i = 0; i < n && !x.empty() && !text_.full(); ++i) text_.Append(x);
      PushText(text_.view());
      return;
    }
    case kTokenRound: {
      const double y = PopNumber(), x = PopNumber();
      // ROUND drops the surplus decimals instead of rounding: ROUND(2.789, 2) gives 2.78.
      PushNumber(kTypeN, TruncateDecimals(x, y));
      return;
    }
    case kTokenSoundex: {
      const std::string code = Soundex(PopText());
      PushText(code);
      return;
    }
    case kTokenSpace: {
      const int64_t n = Count(PopNumber());
      if (n > 0) text_.Append(' ', static_cast<size_t>(std::min<int64_t>(n, kMaxText)));
      PushText(text_.view());
      return;
    }
    case kTokenStr: {
      double decimals = 0, width = 10;
      // Optional arguments lie above the number on the stack, so ArgCount decides how many to pop
      // before it. STR(3.5, 6, 2) gives "  3.50", and STR(3) uses width 10 without decimals.
      if (op.ArgCount >= 3) decimals = PopNumber();
      if (op.ArgCount >= 2) width = PopNumber();
      const std::string text = FixedText(PopNumber(), Count(width), Count(decimals));
      text_.Append(text);
      PushText(text_.view());
      return;
    }
    case kTokenStuff: {
      const std::string_view w = PopText();
      const int64_t count = Count(PopNumber()), start = Count(PopNumber());
      const std::string_view x = PopText();
      // Delete only inside the text; insert at the start, clamped to it.
      const int64_t length = static_cast<int64_t>(x.size());
      const int64_t at = std::clamp<int64_t>(start, 1, length + 1) - 1;
      int64_t removed = 0;
      // STUFF("ABCDE", 2, 3, "xy") has at = 1 and removes 3, giving "AxyE". Start 9 is clamped to
      // at = 5 and removes nothing, so the new text is appended.
      if (start >= 1 && start <= length && count >= 1) removed = std::min(count, length - at);
      text_.Append(x.substr(0, static_cast<size_t>(at)));
      text_.Append(w);
      text_.Append(x.substr(static_cast<size_t>(at + removed)));
      PushText(text_.view());
      return;
    }
    case kTokenSubstr: {
      const int64_t count = Count(PopNumber()), start = Count(PopNumber());
      const std::string_view x = PopText();
      // A start below 1 counts as 1 without shortening the count, so SUBSTR("ABCDE", 0, 2) gives
      // "AB".
      const int64_t from = std::max<int64_t>(start, 1);
      std::string_view part;
      if (count >= 1 && from <= static_cast<int64_t>(x.size()))
        part = x.substr(static_cast<size_t>(from - 1), static_cast<size_t>(std::min<int64_t>(count, kMaxText)));
      PushText(part);
      return;
    }
    case kTokenVal:
      PushNumber(kTypeN, ReadNumberPrefix(TrimRight(PopText())));
      return;
    default:
      return;
  }
}

// The bytes of field n of an area: the record text, or the native record
// of an in-memory table.
void Machine::PushField(char kind, int32_t area_number, int32_t field_number) {
  const WorkAreaType* area =
      area_number >= 1 && area_number <= kAllAreas ? WorkArea[static_cast<size_t>(area_number)] : nullptr;
  const FieldRecord* field = nullptr;
  if (area != nullptr && field_number >= 1 && static_cast<size_t>(field_number) <= area->Dbf.Fields.size())
    field = &area->Dbf.Fields[static_cast<size_t>(field_number - 1)];
  // An expression compiled for an area that has since been closed or
  // reopened with fewer fields reads nothing from it.
  if (field == nullptr && !stale_reported_) {
    // The flag limits error 215 to one report per evaluation, however many stale fields the
    // expression reads.
    stale_reported_ = true;
    SetError(215, "No database in use [Evaluate]");
  }
  bool available = field != nullptr && area->Dbf.RecordCount > 0;
  // The end-of-file test looks at the selected area, even when the field belongs to another one.
  if (available && iEvaluateCall) available = CurrentWorkArea() != nullptr && !dEOF();
  const uint8_t length = field == nullptr ? 0 : field->FieldLen;

  if (available && area->Dbf.IsLinkedList) {
    if (area->UserBuffer == nullptr) {
      available = false;
    } else {
      // Native fields start after one leading byte, and their position is the sum of the sizes of
      // all fields before them. NativeFieldSize must therefore match the record layout exactly.
      const uint8_t* at = area->UserBuffer + 1;
      for (int32_t i = 1; i < field_number; ++i) at += NativeFieldSize(area->Dbf.Fields[static_cast<size_t>(i - 1)]);
      // Numbers with decimals are stored as a double, whole numbers and memo blocks as a 32-bit
      // integer. They are copied out bytewise because a packed field need not be aligned.
      const bool fraction = field->FieldDec > 0 && field->FieldType != 'M';
      double number = 0;
      int32_t whole = 0;
      if (kind == 'N' && fraction) {
        std::memcpy(&number, at, sizeof number);
      } else if (kind == 'N' || kind == 'M') {
        std::memcpy(&whole, at, sizeof whole);
        number = whole;
      }
      switch (kind) {
        case 'C':
          // A native text starts with its length byte; the cap at the field length stops a larger
          // count from reading into the next field.
          PushText(std::string_view(reinterpret_cast<const char*>(at + 1), std::min(at[0], length)));
          return;
        case 'N':
          PushNumber(kTypeN, number);
          return;
        case 'L':
          PushLogical(at[0] != 0);
          return;
        case 'D': {
          // The native date is a display text with a length byte, and its separators need two
          // characters beyond the field length: 10 for a length of 8.
          const std::string shown(reinterpret_cast<const char*>(at + 1), std::min<size_t>(at[0], length + 2u));
          PushNumber(kTypeD, DBFtoInternal(CtoDDBF(shown)));
          return;
        }
        default:
          PushMemo(area_number, whole);
          return;
      }
    }
  }

  std::string_view bytes;
  if (available) {
    const std::string& record = area->Dbf.RecordBuffer;
    // A record shorter than its field layout yields fewer bytes or none, never a read past its
    // end.
    if (field->FieldOffset < record.size()) bytes = std::string_view(record).substr(field->FieldOffset, length);
  }
  switch (kind) {
    case 'C':
      text_.Clear();
      text_.Append(bytes);
      // Padding restores the full field width, so a missing or short field reads as blanks and
      // concatenated fields keep their positions.
      text_.Append(' ', length - bytes.size());
      PushText(text_.view());
      return;
    case 'N':
      PushNumber(kTypeN, ReadNumberPrefix(bytes));
      return;
    case 'L': {
      const char c = bytes.empty() ? ' ' : bytes[0];
      PushLogical(c == 'Y' || c == 'y' || c == 'T' || c == 't');
      return;
    }
    case 'D':
      PushNumber(kTypeD, available ? DBFtoInternal(bytes) : kBlankDate);
      return;
    default:
      // In the record text a memo field holds its block number as digits.
      PushMemo(area_number, static_cast<int32_t>(Count(ReadNumberPrefix(bytes))));
      return;
  }
}

// The memo's lines joined, cut to what is left of the pool less one byte.
// Without a pool the text is empty and written nowhere. The memo is read
// from the memo file of the field's own area, also for an aliased field.
void Machine::PushMemo(int32_t area_number, int32_t block) {
  CodeNode& node = NextNode(kTypeM);
  // The inner minimum prevents the unsigned subtraction from wrapping.
  const uint32_t room = e_.PoolSize - std::min(e_.PoolTop, e_.PoolSize);
  if (room == 0) {
    node.Text = "";
    return;
  }
  char* at = e_.Pool.get() + e_.PoolTop;
  // ReadMemoText has no area argument, so the field's area is selected for the call, and the
  // previous selection returns when this object goes out of scope.
  SaveAndRestore<uint8_t> keep_area(&Selected);
  if (area_number >= 1 && area_number <= kAllAreas) Selected = static_cast<uint8_t>(area_number);
  const size_t length = ReadMemoText(block, at, room);
  node.Text = at;
  e_.PoolTop += static_cast<uint32_t>(length + 1);
}

}  // namespace

}  // namespace expr

using namespace expr;

const void* Evaluate(ParseBufferStruct* expr) {
  if (expr == nullptr) return nullptr;
  return Machine(*expr).Run();
}

std::string SEvaluate(ParseBufferStruct* expr) {
  if (expr == nullptr) {
    SetError(357, "Possibly AssignExpr has not been called [SEvaluate]");
    return {};
  }
  const void* result = Evaluate(expr);
  switch (expr->ResultType) {
    case 'C':
    case 'M':
      // Memo texts may be longer than 255 characters in the pool, and only this text form is cut;
      // Evaluate gives access to the whole.
      return result == nullptr ? std::string() : Fit(static_cast<const char*>(result), kMaxText);
    case 'D':
      return InternalToDate(ResultAsDouble(result));
    case 'L':
      return ResultAsLogical(result) ? ".T." : ".F.";
    default: {
      // DBFError is not cleared before evaluating, so a 358 left by an earlier expression also
      // turns this number into asterisks.
      if (DBFError == 358) return std::string(static_cast<size_t>(std::max<int16_t>(expr->Width, 0)), '*');
      const double value = ResultAsDouble(result);
      if (!std::isfinite(value)) return std::string(static_cast<size_t>(std::max<int16_t>(expr->Width, 0)), '*');
      return PascalStr(value, expr->Width, expr->Decimals);
    }
  }
}

std::string iEvaluate(const std::string& text) {
  // The destructor disposes of the expression on every way out, after the returned string has been
  // built. It also runs when compilation failed, as DisposeExpr ignores nullptr.
  struct Compiled {
    ParseBufferStruct* expr;
    ~Compiled() { DisposeExpr(expr); }
  } compiled{AssignExpr(text)};
  if (compiled.expr == nullptr) return {};
  return SEvaluate(compiled.expr);
}

}  // namespace kx
