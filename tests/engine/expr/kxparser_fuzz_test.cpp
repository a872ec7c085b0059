// Randomised expressions, seeded so that a failure repeats: random bytes
// and token soups must compile or fail with code 351 and never crash or
// hang; random well-typed expressions must compile to the same code with
// as few parentheses as precedence allows and with every operation in
// parentheses, and evaluate alike.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/expr/kxparser.h"
#include "engine/expr/uyactabl.h"
#include "expr_fixture.h"

namespace kx {
namespace {

using test::ExprTest;

// Feeds generated text to the expression compiler and checks how it reacts. Three tests build
// noise of different kinds and pass it to Exercise, which accepts a compiled expression or a
// properly reported refusal. The fourth has TreeGenerator write one random tree in two spellings,
// compares code and results through SameCode and SEvaluate, then damages the text and hands it to
// Exercise as well. Each test runs in a fresh fixture, so its draws from rng_ start at the same
// seed whatever ran before; adding or removing a draw changes all the cases after it in that test.
class FuzzTest : public ExprTest {
 protected:
  // Compiles, and evaluates what compiles; a failure must be a reported
  // expression error.
  void Exercise(const std::string& text) {
    // Cleared first, so that the 351 checked below can only come from this compile.
    DBFError = 0;
    ParseBufferStruct* e = AssignExpr(text);
    if (e == nullptr) {
      // A failed ASSERT leaves only Exercise, not the test that called it; that is why the callers
      // look at HasFatalFailure after each call.
      ASSERT_EQ(351, DBFError) << Printable(text);
      ASSERT_TRUE(ErrorMessage.starts_with("Error in expression : ")) << ErrorMessage;
      ASSERT_TRUE(ErrorMessage.ends_with("]\r\n [AssignExpr]")) << ErrorMessage;
      ++failed_;
      return;
    }
    ++compiled_count_;
    // The results are dropped: the point is that running the code comes back at all. An expression
    // may compile and still fail here, for instance on a division by zero, so DBFError is cleared
    // at the end and not checked.
    Evaluate(e);
    SEvaluate(e);
    DisposeExpr(e);
    DBFError = 0;
  }

  // Makes arbitrary bytes readable in a failure message. The loop variable is an unsigned char
  // because a negative char would shift to a negative index into the digit table.
  static std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (c >= 32 && c < 127) {
        out += static_cast<char>(c);
      } else {
        // Byte 0xE9 gives digits 14 and 9, hence \xE9. The first digit is wrapped in a std::string
        // so that each + joins text; a literal plus a char would move a pointer instead.
        out += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
      }
    }
    return out;
  }

  std::mt19937 rng_{20240517};
  int failed_ = 0;
  int compiled_count_ = 0;

  // Returns 0 to n - 1. n must be positive, as the remainder by zero is undefined, so callers pass
  // sizes of non-empty strings and lists.
  int Below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
};

TEST_F(FuzzTest, RandomBytesNeverCrash) {
  // The signs '.', '-', '>' and 'N' stand here twice and so come up twice as often as the others.
  const std::string alphabet = "()+-*/^=<>#$,.'\" \t0123456789E.TFNOANDR_>-abcxyz";
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 79, so the empty text is tried too.
    const int length = Below(80);
    std::string text;
    for (int k = 0; k < length; ++k) {
      // About one position in four takes any byte value, zero and those above 127 included; the
      // rest come from the alphabet, which keeps the text close enough to an expression to get
      // past its first character.
      if (Below(4) == 0) {
        text += static_cast<char>(Below(256));
      } else {
        text += alphabet[static_cast<size_t>(Below(static_cast<int>(alphabet.size())))];
      }
    }
    Exercise(text);
    if (HasFatalFailure()) return;
  }
  // Shows that the refusal branch of Exercise, with its checks of code and message, was really
  // run.
  EXPECT_GT(failed_, 0);
}

TEST_F(FuzzTest, TokenSoupsNeverCrash) {
  // Besides operators, literals, fields and functions, the list holds pieces that are broken on
  // their own, such as an unclosed quote, "..", a lone "->" and the unknown name nosuch.
  const std::vector<std::string> tokens = {"(",
                                           ")",
                                           ",",
                                           "+",
                                           "-",
                                           "*",
                                           "/",
                                           "^",
                                           "**",
                                           "=",
                                           "==",
                                           "<>",
                                           "#",
                                           "<",
                                           ">",
                                           "<=",
                                           ">=",
                                           "$",
                                           ".AND.",
                                           ".OR.",
                                           ".NOT.",
                                           ".T.",
                                           ".F.",
                                           "1",
                                           "2.5",
                                           "0",
                                           "'ab'",
                                           "\"c d\"",
                                           "''",
                                           "title",
                                           "runtime",
                                           "premiere",
                                           "color",
                                           "plot",
                                           "stars",
                                           "prices->price",
                                           "prices->sold",
                                           "movie->title",
                                           "nosuch",
                                           "RECNO",
                                           "DATE",
                                           "DELETED",
                                           "UPPER",
                                           "SUBSTR",
                                           "STR",
                                           "IIF",
                                           "CTOD",
                                           "DTOC",
                                           "MAX",
                                           "MOD",
                                           "ROUND",
                                           "STUFF",
                                           "REPLICATE",
                                           "SPACE",
                                           "CHR",
                                           "LEN",
                                           "VAL",
                                           "AT",
                                           "CDOW",
                                           "CMONTH",
                                           "YEAR",
                                           "SOUNDEX",
                                           "LEFT",
                                           "RIGHT",
                                           "'unclosed",
                                           "1E5",
                                           "1E-5",
                                           "..",
                                           "->",
                                           "@",
                                           "\xE9",
                                           "ABS"};
  for (int i = 0; i < 20000; ++i) {
    // Even rounds take 1 to 6 tokens, which have a fair chance to compile; odd rounds take 1 to
    // 25, which mostly reach the error paths.
    const int count = 1 + Below(i % 2 == 0 ? 6 : 25);
    std::string text;
    for (int k = 0; k < count; ++k) {
      text += tokens[static_cast<size_t>(Below(static_cast<int>(tokens.size())))];
      // One token in three gets no blank after it, so neighbours can fuse: "<" and ">" become
      // "<>", "1" and "2.5" become "12.5".
      if (Below(3) != 0) text += ' ';
    }
    Exercise(text);
    if (HasFatalFailure()) return;
  }
  // Both outcomes must occur often; if nearly all soups were refused, evaluation would go untested
  // without anyone noticing.
  EXPECT_GT(compiled_count_, 100);
  EXPECT_GT(failed_, 100);
}

TEST_F(FuzzTest, DeepAndUnbalancedNestingNeverCrashes) {
  // Each pair is the text before and after the nested operand. The parentheses match, but the
  // types need not: IIF(.T., 1, '') mixes a number with a text.
  const std::vector<std::pair<std::string, std::string>> openers = {
      {"(", ")"},         {"- ", ""},     {"ABS(", ")"},         {"1 + (", ")"},
      {"LEN(STR(", "))"}, {".NOT. ", ""}, {"IIF(.T., ", ", '')"}};
  for (int i = 0; i < 3000; ++i) {
    const int depth = Below(220);
    std::string open, close;
    for (int k = 0; k < depth; ++k) {
      const auto& pick = openers[static_cast<size_t>(Below(static_cast<int>(openers.size())))];
      open += pick.first;
      // The closing part goes in front, so the innermost opener is closed first. "ABS(" followed
      // by "IIF(.T., " around 1 gives ABS(IIF(.T., 1, '')).
      close = pick.second + close;
    }
    std::string text = open + (Below(2) == 0 ? "1" : "'x'") + close;
    // In one case of four a single character is lost, which may be a parenthesis, a quote or part
    // of a name.
    if (Below(4) == 0 && !text.empty()) text.erase(static_cast<size_t>(Below(static_cast<int>(text.size()))), 1);
    Exercise(text);
    if (HasFatalFailure()) return;
  }
}

// ---- Random well-typed expressions ----------------------------------------------

struct Generated {
  std::string minimal;  // parentheses only where precedence needs them
  std::string full;     // every operation in parentheses
  // The larger number binds tighter: the binary levels go from 1 for .OR. to 8 for ^ and **.
  int level;            // 10 primary, 9 unary, else the binary level
};

// Make and the four typed methods call each other, and each builds both spellings of its node from
// those of its operands, so the two always describe the same tree.
class TreeGenerator {
 public:
  // Keeps a reference, so the tree and the test draw from one sequence, and the generator passed
  // in must outlive this object.
  explicit TreeGenerator(std::mt19937& rng) : rng_(rng) {}

  // The type is 'N', 'C' or 'D'; any other letter means logical. Each typed method asks for
  // operands one level less deep, so the recursion ends at depth 0 at the latest, and one time in
  // four it stops early.
  Generated Make(char type, int depth) {
    if (depth <= 0 || Below(4) == 0) return Leaf(type);
    switch (type) {
      case 'N':
        return Numeric(depth);
      case 'C':
        return Character(depth);
      case 'D':
        return Date(depth);
      default:
        return Logical(depth);
    }
  }

 private:
  int Below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  // The array size is deduced from the braced list at the call. That temporary array is gone after
  // the statement, but the returned pointer is to a string literal, which lives as long as the
  // program.
  template <size_t n>
  const char* Pick(const char* const (&items)[n]) {
    return items[Below(static_cast<int>(n))];
  }

  static Generated Primary(const std::string& text) { return {text, text, 10}; }

  Generated Leaf(char type) {
    // No negative numbers here: a sign in front is a unary operation of level 9 and would be wrong
    // as a primary.
    static const char* const kNumbers[] = {
        "0", "1", "2", "7", "12.5", "99", "0.25", "runtime", "year", "prices->price", "RECNO()"};
    static const char* const kTexts[] = {"'ab'",     "\"x y\"",       "''",   "'  pad  '", "title",
                                         "director", "prices->title", "stars"};
    static const char* const kDates[] = {"premiere", "prices->sold", "CTOD('03/04/1999')", "DATE()"};
    static const char* const kLogicals[] = {".T.", ".F.", "color", "prices->stock", "DELETED()"};
    switch (type) {
      case 'N':
        return Primary(Pick(kNumbers));
      case 'C':
        return Primary(Pick(kTexts));
      case 'D':
        return Primary(Pick(kDates));
      default:
        return Primary(Pick(kLogicals));
    }
  }

  // Commas already separate the arguments, so none needs parentheses whatever its level, and the
  // finished call is a primary.
  Generated Call(const std::string& name, const std::vector<Generated>& args) {
    std::string minimal = name + "(", full = name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
      if (i > 0) {
        minimal += ", ";
        full += ", ";
      }
      minimal += args[i].minimal;
      full += args[i].full;
    }
    return {minimal + ")", full + ")", 10};
  }

  // Operators of one level group from the left, so the right operand is wrapped at equal level and
  // the left is not: (1 - 2) - 3 becomes 1 - 2 - 3, while 1 - (2 - 3) keeps its parentheses. This
  // holds for ^ too.
  static Generated Binary(const Generated& a, const std::string& op, int level, const Generated& b) {
    const std::string left = a.level < level ? "(" + a.minimal + ")" : a.minimal;
    const std::string right = b.level <= level ? "(" + b.minimal + ")" : b.minimal;
    return {left + " " + op + " " + right, "(" + a.full + " " + op + " " + b.full + ")", level};
  }

  // Unary operators bind tighter than every binary one: - 2 ^ 2 stands for (- 2) ^ 2, and .NOT. a
  // = b for (.NOT. a) = b. A unary operand, at level 9, needs no parentheses.
  static Generated Unary(const std::string& op, const Generated& a) {
    const std::string operand = a.level < 9 ? "(" + a.minimal + ")" : a.minimal;
    return {op + " " + operand, "(" + op + " " + a.full + ")", 9};
  }

  Generated Numeric(int depth) {
    const int d = depth - 1;
    switch (Below(12)) {
      case 0:
        return Binary(Make('N', d), Pick({"+", "-"}), 6, Make('N', d));
      case 1:
        return Binary(Make('N', d), Pick({"*", "/"}), 7, Make('N', d));
      case 2:
        return Binary(Make('N', d), Pick({"^", "**"}), 8, Make('N', d));
      case 3:
        // The difference of two dates is a number, so it belongs here and not in Date.
        return Binary(Make('D', d), "-", 6, Make('D', d));
      case 4:
        return Unary(Pick({"-", "+"}), Make('N', d));
      case 5:
        return Call(Pick({"LEN", "VAL", "ASC"}), {Make('C', d)});
      case 6:
        return Call(Pick({"ABS", "INT"}), {Make('N', d)});
      case 7:
        return Call(Pick({"ROUND", "MOD", "MAX", "MIN"}), {Make('N', d), Make('N', d)});
      case 8:
        // MONT, like UPPE, SUBS, REPL and CMON below, is a function name cut to four letters,
        // which must compile as well.
        return Call(Pick({"YEAR", "MONTH", "DAY", "DOW", "MONT"}), {Make('D', d)});
      case 9:
        return Call("AT", {Make('C', d), Make('C', d)});
      default:
        return Leaf('N');
    }
  }

  Generated Character(int depth) {
    const int d = depth - 1;
    switch (Below(12)) {
      case 0:
        return Binary(Make('C', d), Pick({"+", "-"}), 6, Make('C', d));
      case 1:
        return Call(Pick({"UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "SOUNDEX", "UPPE"}), {Make('C', d)});
      case 2:
        return Call(Pick({"SUBSTR", "SUBS"}), {Make('C', d), Make('N', d), Make('N', d)});
      case 3:
        return Call(Pick({"LEFT", "RIGHT", "REPLICATE", "REPL"}), {Make('C', d), Make('N', d)});
      case 4:
        return Call(Pick({"SPACE", "CHR"}), {Make('N', d)});
      case 5: {
        std::vector<Generated> args = {Make('N', d)};
        // STR takes one to three arguments; the loop adds zero, one or two to the first.
        for (int extra = Below(3); extra > 0; --extra) args.push_back(Make('N', d));
        return Call("STR", args);
      }
      case 6:
        return Call(Pick({"DTOC", "DTOS", "CDOW", "CMONTH", "CMON"}), {Make('D', d)});
      case 7:
        return Call("STUFF", {Make('C', d), Make('N', d), Make('N', d), Make('C', d)});
      case 8:
        // Both branches are texts, so that the type of the result is known when the tree is built.
        return Call("IIF", {Make('L', d), Make('C', d), Make('C', d)});
      default:
        return Leaf('C');
    }
  }

  Generated Date(int depth) {
    const int d = depth - 1;
    switch (Below(6)) {
      case 0:
        return Binary(Make('D', d), Pick({"+", "-"}), 6, Make('N', d));
      case 1:
        // With the number first only + is used; a date may be subtracted from only by having it on
        // the left, as above.
        return Binary(Make('N', d), "+", 6, Make('D', d));
      case 2:
        return Call(Pick({"MAX", "MIN"}), {Make('D', d), Make('D', d)});
      case 3:
        return Call("CTOD", {Make('C', d)});
      default:
        return Leaf('D');
    }
  }

  Generated Logical(int depth) {
    const int d = depth - 1;
    switch (Below(10)) {
      case 0:
        return Binary(Make('L', d), ".OR.", 1, Make('L', d));
      case 1:
        return Binary(Make('L', d), ".AND.", 2, Make('L', d));
      case 2: {
        // Drawn once and used for both sides, since the operands must agree in type. Equality
        // covers logicals; the ordering comparisons below leave them out.
        const char type = "NCDL"[Below(4)];
        return Binary(Make(type, d), Pick({"=", "<>", "#"}), 3, Make(type, d));
      }
      case 3:
        return Binary(Make('C', d), Pick({"$", "=="}), 4, Make('C', d));
      case 4: {
        const char type = "NCD"[Below(3)];
        return Binary(Make(type, d), Pick({"<", ">", "<=", ">="}), 5, Make(type, d));
      }
      case 5:
        return Unary(".NOT.", Make('L', d));
      default:
        return Leaf('L');
    }
  }

  std::mt19937& rng_;
};

// Compares instruction by instruction, then the type, width and decimals of the result, so a
// spelling that changes only the format of the result is noticed too.
bool SameCode(const ParseBufferStruct& a, const ParseBufferStruct& b) {
  if (a.Code.size() != b.Code.size()) return false;
  for (size_t i = 0; i < a.Code.size(); ++i) {
    const CodeNode &x = a.Code[i], &y = b.Code[i];
    if (x.Opcode != y.Opcode || x.ArgCount != y.ArgCount || x.TypeCode != y.TypeCode || x.Number != y.Number ||
        x.Logical != y.Logical)
      return false;
    // After this line both texts are null or neither is, so the next one never reads through a
    // null pointer.
    if ((x.Text == nullptr) != (y.Text == nullptr)) return false;
    if (x.Text != nullptr && std::string(x.Text) != y.Text) return false;
  }
  return a.ResultType == b.ResultType && a.Width == b.Width && a.Decimals == b.Decimals;
}

TEST_F(FuzzTest, PrecedenceNeedsNoParentheses) {
  TreeGenerator generator(rng_);
  int checked = 0;
  for (int i = 0; i < 4000; ++i) {
    // The type changes every round, 1000 trees of each, with a depth of 1 to 6.
    const Generated g = generator.Make("NCDL"[i % 4], 1 + Below(6));
    ParseBufferStruct* minimal = Compile(g.minimal);
    ParseBufferStruct* full = Compile(g.full);
    ASSERT_NE(nullptr, minimal) << g.minimal << ": " << ErrorMessage;
    ASSERT_NE(nullptr, full) << g.full << ": " << ErrorMessage;
    ASSERT_TRUE(SameCode(*minimal, *full)) << g.minimal << "  vs  " << g.full;
    DBFError = 0;
    const std::string a = SEvaluate(minimal);
    // A random tree may well fail when evaluated. That is allowed, provided both spellings give
    // the same text and the same error code.
    const uint16_t error = DBFError;
    DBFError = 0;
    ASSERT_EQ(a, SEvaluate(full)) << g.minimal;
    ASSERT_EQ(error, DBFError) << g.minimal;
    DBFError = 0;
    ++checked;
    // One random edit: whatever it gives, it is compiled or refused soundly.
    std::string mutated = g.minimal;
    // The shortest tree is one character, such as "0", so the size is never zero; erasing that
    // character tries the empty text.
    const size_t at = static_cast<size_t>(Below(static_cast<int>(mutated.size())));
    switch (Below(3)) {
      case 0:
        mutated.erase(at, 1);
        break;
      case 1:
        mutated.insert(at, 1, "()',+.'\"*"[Below(9)]);
        break;
      default:
        mutated[at] = static_cast<char>(Below(256));
        break;
    }
    Exercise(mutated);
    if (HasFatalFailure()) return;
    // Disposed every round, so that two compiles a round do not pile up over 4000 rounds; Exercise
    // has already disposed its own.
    for (ParseBufferStruct*& e : compiled_) DisposeExpr(e);
    compiled_.clear();
  }
  EXPECT_EQ(4000, checked);
}

}  // namespace
}  // namespace kx
