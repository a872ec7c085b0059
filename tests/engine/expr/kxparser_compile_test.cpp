// Compiling expressions: result types and attributes, precedence and
// associativity, the accepted names and arities, every diagnostic with its
// excerpt, the nesting limit, aliases, and the validity checks.
#include <gtest/gtest.h>

#include "engine/expr/kxparser.h"
#include "engine/expr/uyactabl.h"
#include "expr_fixture.h"

namespace kx {
namespace {

using test::ExprTest;

// Puts the three result attributes of an expression into one string, such as "N 13 2" for type N,
// width 13 and 2 decimals, so that a table row can state them together. A null expression gives
// the error code and message instead, so a failed compile shows its cause in the test output.
std::string Attributes(const ParseBufferStruct* e) {
  if (e == nullptr) return "error " + std::to_string(DBFError) + ": " + ErrorMessage;
  return std::string(1, e->ResultType) + " " + std::to_string(e->Width) + " " + std::to_string(e->Decimals);
}

TEST_F(ExprTest, ResultTypeWidthAndDecimals) {
  struct Case {
    const char* text;
    const char* attributes;
  } cases[] = {
      {"title", "C 20 0"},
      {"Stars", "C 50 0"},
      {"runtime", "N 3 0"},
      {"premiere", "D 8 0"},
      {"plot", "M 256 0"},
      {"color", "L 1 0"},
      {"(title)", "C 20 0"},
      {"UPPER(title)", "C 20 0"},  // the last token that sets the width is the field
      {"SUBSTR(title, 1, 5)", "C 0 0"},
      {"title + stars", "C 0 0"},
      {"'abc'", "C 0 0"},
      {"runtime * 2", "N 13 2"},
      {"INT(runtime)", "N 13 2"},
      {"2 * year", "N 4 2"},  // the field's width stays; a later field takes the default decimals
      {"prices->price", "N 7 2"},
      {"prices->price * 3", "N 13 2"},
      {"premiere + 30", "D 8 0"},
      {"30 + premiere", "D 8 0"},
      {"premiere - premiere", "N 8 2"},
      {"color .AND. .T.", "L 1 0"},
      {"IIF(color, 'Y', 'N')", "C 0 0"},
      {"CMON(premiere)", "C 0 0"},
      {"DTOS(premiere)", "C 8 0"},  // 9 bytes of pool after a field of 8
  };
  // Operand order shows in these attributes as well as operand types: runtime * 2 is 13 wide,
  // while 2 * year keeps the field's width of 4. A date plus a number stays D, but a date minus a
  // date becomes N and keeps the width of 8.
  for (const Case& c : cases) EXPECT_EQ(c.attributes, Attributes(Compile(c.text))) << c.text;
}

TEST_F(ExprTest, DefaultDecimalsAndMemoPoolAreSettings) {
  // The width of a computed number follows this setting as 11 plus the decimals: 4 gives 15, 0
  // gives 11, and the 2 behind the table above gives 13.
  SetDecimalsTo(4);
  EXPECT_EQ("N 15 4", Attributes(Compile("runtime * 2")));
  // Both ends of the range are tried before one compile. Had either call taken effect, the result
  // would not show the decimals of the earlier 4.
  SetDecimalsTo(19);
  SetDecimalsTo(-1);
  EXPECT_EQ("N 15 4", Attributes(Compile("runtime * 2"))) << "out of range leaves it";
  SetDecimalsTo(0);
  EXPECT_EQ("N 11 0", Attributes(Compile("runtime * 2")));
  SetMemoPoolSize(40);
  EXPECT_EQ(40, GetMemoPoolSize());
  // A memo's width is the pool size in force, so it is 40 here and 256 in the table above.
  EXPECT_EQ("M 40 0", Attributes(Compile("plot")));
}

// The postfix code shows how a text was grouped.
std::string Code(const ParseBufferStruct* e) {
  if (e == nullptr) return "error: " + ErrorMessage;
  std::string out;
  // Nodes are printed in stored order, operands before their operator. Opcodes stay numeric, so
  // the expected strings must follow if an opcode's value changes.
  for (const CodeNode& node : e->Code) {
    if (!out.empty()) out += ' ';
    if (node.Opcode == kOpEnd) {
      out += "end";
    } else if (node.Opcode != kOpConstant) {
      out += std::to_string(node.Opcode);
    } else if (node.TypeCode == kTypeN) {
      out += test::Shortest(node.Number);
    } else if (node.TypeCode == kTypeC) {
      out += std::string("'") + node.Text + "'";
    } else {
      // A constant that is neither N nor C lands here, including the numbers pushed ahead of a
      // field opcode. For prices->title the output is L1 L2 326: field 1, area 2, then the opcode.
      // A field of the selected area carries no area number, so title is L1 321.
      out += "L" + std::to_string(node.Logical);
    }
  }
  return out;
}

TEST_F(ExprTest, PrecedenceAndAssociativity) {
  struct Case {
    const char* text;
    // Postfix order makes the grouping visible: 10 - 4 - 3 gives 10 4 351 3 351, where grouping
    // from the right would give 10 4 3 351 351. The opcode also depends on the operand types, so =
    // is 360 between texts and 361 between logicals.
    const char* code;
  } cases[] = {
      {"2^3^2", "2 3 357 2 357 end"},  // (2^3)^2
      {"2**3", "2 3 357 end"},
      {"-2^2", "2 383 2 357 end"},  // (-2)^2
      {"1 + 2 * 3", "1 2 3 355 347 end"},
      {"1 * 2 + 3", "1 2 355 3 347 end"},
      {"10 - 4 - 3", "10 4 351 3 351 end"},
      {"(1 + 2) * 3", "1 2 347 3 355 end"},
      {"2 * 3 ^ 2", "2 3 2 357 355 end"},
      {".NOT. .T. .AND. .F.", "L1 382 L0 381 end"},  // (.NOT. A) .AND. B
      {".T. .OR. .F. .AND. .F.", "L1 L0 L0 381 380 end"},
      {"'a' $ 'b' = .T.", "'a' 'b' 363 L1 361 end"},  // $ binds tighter than =
      {"1 < 2 = .T.", "1 2 367 L1 361 end"},
      {"'a' == 'b' # .F.", "'a' 'b' 362 L0 373 end"},
      {"1 + 1 <= 3", "1 1 347 3 374 end"},
      {"- -3", "3 383 383 end"},
      {"+3", "3 end"},
      {"1E-5", "1 5 351 end"},  // a sign is never part of a number
      {"1.2.3", "1.2 end"},
      {"1e3", "1000 end"},
      {"STR(1)", "1 311 end"},
      {"STR(1, 5, 2)", "1 5 2 311 end"},
      {"RECNO()", "300 end"},
      {"title", "L1 321 end"},
      {"prices->price", "L2 L2 327 end"},
      {"PRICES->TITLE = title", "L1 L2 326 L1 321 360 end"},
  };
  // An exponent takes digits but no sign, so 1e3 is 1000 while 1E-5 is 1 minus 5. Unary plus has
  // its operand type checked but emits no opcode, which leaves +3 as a bare constant.
  for (const Case& c : cases) EXPECT_EQ(c.code, Code(Compile(c.text))) << c.text;
}

TEST_F(ExprTest, NamesAbbreviationsAndFieldsThatHideFunctions) {
  // Four letters are enough for a function name, and longer forms must go on matching it: CMON,
  // CMONT and CMONTH are the same function. Letter case does not matter.
  for (const char* text : {"CMON(premiere)",    "CMONT(premiere)", "CMONTH(premiere)", "dele()",
                           "DELETED()",         "repl('a', 2)",    "REPLICAT('a', 2)", "soun('x')",
                           "subs('abc', 1, 1)", "lowe('A')",       "ltri(' a')",       "rtri('a ')",
                           "righ('ab', 1)",     "roun(1, 1)",      "spac(2)",          "stuf('a', 1, 1, 'b')",
                           "uppe('a')",         "mont(premiere)",  "recn()",           "date()"})
    EXPECT_NE(nullptr, Compile(text)) << text << ": " << ErrorMessage;
  // These fail for different reasons: three letters are too few, UPPERX runs past the name it
  // starts with, a name without "(" is looked up as a field, and the rest have the wrong number of
  // arguments or an unknown name. STR takes one to three arguments, RECNO none.
  for (const char* text : {"CMO(premiere)", "DEL()", "REP('a', 2)", "SUB('abc', 1, 1)", "LOW('A')", "UPPERX('a')",
                           "RECNO", "DATE", "DELETED", "RECNO(1)", "STR()", "STR(1, 2, 3, 4)", "SUBSTR(title, 1)",
                           "LEFT(title)", "RIGHT(title, 1, 2)", "IIF(color, 'a')", "title(1)", "nosuchfield"})
    EXPECT_EQ(nullptr, Compile(text)) << text;

  // A field named DATE is the field without "(" and the function with it.
  test::DbfImage dated;
  // Both fields carry the name of a function, so only the "(" after the name can tell the two
  // apart.
  dated.fields = {{"DATE", 'D', 8}, {"UPPER", 'C', 3}};
  dated.records = {dated.Record({"20000101", "abc"})};
  test::WriteFileBytes(dir_.File("dated.dbf"), dated.Bytes());
  // Areas 1 and 2 hold the movie and prices tables, so the extra table goes into area 3.
  Select(3);
  Use(dir_.File("dated.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Go(1);
  EXPECT_EQ("D:20000101", Value("DATE"));
  EXPECT_EQ("L1 324 end", Code(Compile("date")));
  // Blanks between the name and "(" do not turn the function back into a field: 270 is the
  // function's opcode, 324 that of the date field.
  EXPECT_EQ("270 end", Code(Compile("DATE ( )")));
  EXPECT_EQ("C:ABC", Value("UPPER(upper)"));
}

TEST_F(ExprTest, LogicalOperatorsNeedBlanksAroundThem) {
  EXPECT_NE(nullptr, Compile("color .AND. .T."));
  // Parentheses separate the operator from its operands as well as blanks do.
  EXPECT_NE(nullptr, Compile("(color).AND.(.T.)"));
  EXPECT_EQ(nullptr, Compile("color.AND..T."));
  EXPECT_EQ(351, DBFError);
  // The complete frame of a diagnostic: a fixed prefix, the cause, the excerpt in brackets on a
  // line of its own, and the reporting routine.
  EXPECT_EQ("Error in expression : Syntax error\r\n[color.AND..T.]\r\n [AssignExpr]", ErrorMessage);
}

TEST_F(ExprTest, DiagnosticsNameTheOperatorOrFunction) {
  struct Case {
    const char* text;
    // The cause as it stands between the fixed prefix and the line break. Functions appear under
    // their full name however they were abbreviated, so CMON is reported as CMONTH, and # is
    // reported as <>.
    const char* what;
  } cases[] = {
      {"IIF(color, 1, 2)", "PARSER:Type mismatch in function \"IIF\""},
      {"CMON(1)", "PARSER:Type mismatch in function \"CMONTH\""},
      {"REPL(1, 2)", "PARSER:Type mismatch in function \"REPLICATE\""},
      {"UPPER(plot)", "PARSER:Type mismatch in function \"UPPER\""},
      {"MAX(1, premiere)", "PARSER:Type mismatch in function \"MAX\""},
      {"STR(1, 'a')", "PARSER:Type mismatch in function \"STR\""},
      {"premiere * 2", "PARSER:Type mismatch in expression \"*\""},
      {"'abc' + 5", "PARSER:Type mismatch in expression \"+\""},
      {"5 - 'abc'", "PARSER:Type mismatch in expression \"-\""},
      {"2 - premiere", "PARSER:Type mismatch in expression \"-\""},
      {"1 / 'a'", "PARSER:Type mismatch in expression \"/\""},
      {"title = 'A' $ stars", "PARSER:Type mismatch in expression \"=\""},
      {"color = 1", "PARSER:Type mismatch in expression \"=\""},
      {"'a' $ 1", "PARSER:Type mismatch in expression \"$\""},
      {"1 == 1", "PARSER:Type mismatch in expression \"==\""},
      {"color > .T.", "PARSER:Type mismatch in expression \">\""},
      {"color < .T.", "PARSER:Type mismatch in expression \"<\""},
      {"1 # 'a'", "PARSER:Type mismatch in expression \"<>\""},
      {"1 <> 'a'", "PARSER:Type mismatch in expression \"<>\""},
      {"1 <= 'a'", "PARSER:Type mismatch in expression \"<=\""},
      {"1 >= 'a'", "PARSER:Type mismatch in expression \">=\""},
      {"1 .OR. .T.", "PARSER:Type mismatch in expression \".OR.\""},
      {".T. .AND. 1", "PARSER:Type mismatch in expression \".AND.\""},
      {".NOT. 1", "PARSER:Type mismatch in expression \".NOT.\""},
      {".NOT. 1 = 1", "PARSER:Type mismatch in expression \".NOT.\""},  // .NOT. takes the 1 only
      {"+'a'", "PARSER:Type mismatch in expression \"Unary +\""},
      {"-title", "PARSER:Type mismatch in expression \"Unary -\""},
      {"2 ^ 'a'", "PARSER:Type mismatch in expression \"** or ^\""},
      {"2 ** .T.", "PARSER:Type mismatch in expression \"** or ^\""},
      {"plot + 'a'", "PARSER:Type mismatch in expression \"+\""},
      {"", "Syntax error"},
      {"   ", "Syntax error"},
      {"(1", "Syntax error"},
      {"1)", "Syntax error"},
      {"()", "Syntax error"},
      {"1 +", "Syntax error"},
      {"1 2", "Syntax error"},
      {"'abc", "Syntax error"},
      {"'abc' 'def", "Syntax error"},  // an unclosed literal is never taken for the end
      {"nosuch->title", "Syntax error"},
      {"movie->nosuch", "Syntax error"},
      {"title ,", "Syntax error"},
      {"1 = = 1", "Syntax error"},
      {"@", "Syntax error"},
      {".5", "Syntax error"},  // "." starts a name
      {"title()", "Syntax error"},
  };
  for (const Case& c : cases) {
    // Resetting the code makes sure that the 351 checked below was set by this row and not left by
    // the one before.
    DBFError = 0;
    EXPECT_EQ(nullptr, Compile(c.text)) << c.text;
    EXPECT_EQ(351, DBFError) << c.text;
    const std::string frame = "Error in expression : " + std::string(c.what) + "\r\n[";
    // Only the start and the end of the message are compared, since the excerpt between them
    // differs with the text of the row.
    EXPECT_EQ(frame, ErrorMessage.substr(0, frame.size())) << c.text;
    EXPECT_TRUE(ErrorMessage.ends_with("]\r\n [AssignExpr]")) << ErrorMessage;
  }
}

// The excerpt shows where the parser stood: the last character it read.
TEST_F(ExprTest, ExcerptShowsWhereTheParserStood) {
  EXPECT_EQ(nullptr, Compile("premiere * 2"));
  EXPECT_EQ("Error in expression : PARSER:Type mismatch in expression \"*\"\r\n[premiere * 2]\r\n [AssignExpr]",
            ErrorMessage);
  // A binary operator is checked once the token after its operand has been
  // read; a function, "^" and a unary operator as soon as they are complete.
  const std::string gap(60, ' ');
  struct Checked {
    std::string text;
    // Zero-based index of the last character read. In the first row "'a' + 1" has 7 characters and
    // the gap 60, so the ")" stands at 67. In the last row the value is 70, one past the final
    // "3", because the parser had reached the end.
    size_t last_read;
  } checked[] = {
      {"'a' + 1" + gap + ")", 67},
      {"UPPER(1)" + gap + "'unclosed", 7},
      {"-'a'" + gap + "'unclosed", 3},
      {"2 ^ 'a'" + gap + "'unclosed", 6},
      {"2 ^ 'a'" + gap + "+ 1", 6},
      {"'a' * 2" + gap + "^ 3", 7 + 60 + 3},  // "^" binds tighter: "*" waits for the end
  };
  for (const Checked& c : checked) {
    EXPECT_EQ(nullptr, Compile(c.text)) << c.text;
    // The excerpt is a window of 51 characters, with dots on a side where text was cut. Up to
    // index 49 it starts with the text; beyond that it starts 50 characters before the last one
    // read. For 67 it runs from 17 to 67.
    const std::string excerpt =
        c.last_read < 50 ? "[" + c.text.substr(0, 51) + "...]" : "[..." + c.text.substr(c.last_read - 50) + "]";
    EXPECT_NE(std::string::npos, ErrorMessage.find("\r\n" + excerpt + "\r\n")) << c.text << "\n" << ErrorMessage;
  }

  std::string left;
  for (int i = 0; i < 20; ++i) left += "1 + ";
  std::string right;
  for (int i = 0; i < 20; ++i) right += " + 1";
  const std::string text = left + "'x'" + right;
  EXPECT_EQ(nullptr, Compile(text));
  // The left part has 80 characters and 'x' takes 80 to 82, so the "+" is at 84. The window then
  // runs from 34 to 84 and is cut on both sides.
  const size_t last = left.size() + 4;  // the "+" after 'x' was read
  ASSERT_EQ('+', text[last]);
  EXPECT_EQ("Error in expression : PARSER:Type mismatch in expression \"+\"\r\n[..." + text.substr(last - 50, 51) +
                "...]\r\n [AssignExpr]",
            ErrorMessage);

  std::string tail = std::string(60, ' ') + ")";
  // The ")" is at index 61, so the excerpt begins at 61 - 50 = 11 and has dots on the left only.
  EXPECT_EQ(nullptr, Compile("1" + tail));
  EXPECT_EQ("Error in expression : Syntax error\r\n[..." + ("1" + tail).substr(11) + "]\r\n [AssignExpr]",
            ErrorMessage);
}

// Joins n copies of a text, giving an empty one for n = 0. The nesting tests use it to build an
// exact depth.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 150 parser states: the start and one per symbol on the stack.
TEST_F(ExprTest, NestingBeyondTheParserStackOverflows) {
  struct Case {
    std::string text;
    // The limits follow from counting symbols. With 147 "(" the stack holds the start, 147
    // parentheses, the inner expression and one ")", which is 150. A minus needs no closing
    // symbol, so 148 fit. ABS( costs two symbols a level: 73 levels need 149 and 74 need 151. "1 +
    // (" costs three: 49 levels need 150.
    bool compiles;
  } cases[] = {
      {Repeat("(", 147) + "1" + Repeat(")", 147), true},
      {Repeat("(", 148) + "1" + Repeat(")", 148), false},
      {Repeat("-", 148) + "1", true},
      {Repeat("-", 149) + "1", false},
      {Repeat(".NOT. ", 148) + ".T.", true},
      {Repeat("ABS(", 73) + "1" + Repeat(")", 73), true},
      {Repeat("ABS(", 74) + "1" + Repeat(")", 74), false},
      {Repeat("1 + (", 49) + "1" + Repeat(")", 49), true},
      {Repeat("1 + (", 50) + "1" + Repeat(")", 50), false},
      {Repeat("(", 5000), false},
      {Repeat("-", 100000) + "1", false},
  };
  for (const Case& c : cases) {
    ParseBufferStruct* e = Compile(c.text);
    // The output is limited to 40 characters and the size, as one of the texts is 100001
    // characters long.
    EXPECT_EQ(c.compiles, e != nullptr) << c.text.substr(0, 40) << " " << c.text.size();
    if (!c.compiles) {
      EXPECT_EQ(351, DBFError);
      EXPECT_TRUE(ErrorMessage.starts_with("Error in expression : Parser_stack_overflow\r\n[")) << ErrorMessage;
    }
  }
  // A long flat expression needs no depth.
  ParseBufferStruct* flat = Compile("1" + Repeat(" + 1", 5000));
  ASSERT_NE(nullptr, flat);
  // Addition groups from the left, so each sum is reduced before the next "+" is taken and the
  // stack stays shallow: 1 + 5000 ones make 5001.
  EXPECT_EQ("N:5001", Value("1" + Repeat(" + 1", 5000)));
}

TEST_F(ExprTest, LiteralsUpToTheLongestTextCompile) {
  const std::string longest(255, 'x');
  EXPECT_EQ("C:" + longest, Value("'" + longest + "'"));
  EXPECT_EQ("C:say \"hi\"", Value("'say \"hi\"'"));
  EXPECT_EQ("C:it's", Value("\"it's\""));
  // One character more than 255 makes the literal an error instead of shortening it.
  EXPECT_EQ(nullptr, Compile("'" + longest + "x'"));
  EXPECT_TRUE(ErrorMessage.starts_with("Error in expression : Syntax error")) << ErrorMessage;
  // The whole text is read, however long; nothing is cut silently.
  const std::string padded = "title = 'Alien'" + std::string(300, ' ') + " .AND. .F.";
  // The part after the 300 blanks decides the result: title = 'Alien' alone is true, so a text cut
  // before .AND. .F. would give L:T.
  EXPECT_EQ("L:F", Value(padded));
}

TEST_F(ExprTest, AliasesAreWholeNamesInEveryUserArea) {
  Select(2);
  Set_Alias_To("PRICELIST12");
  Select(1);
  EXPECT_EQ("N:12.5", Value("pricelist12->price"));
  // This name equals the first ten characters of the alias and lacks just the last one.
  EXPECT_EQ(nullptr, Compile("pricelist1->price")) << "an alias is not matched by its first characters";
  test::DbfImage last;
  last.fields = {{"N", 'N', 2}};
  last.records = {last.Record({"33"})};
  test::WriteFileBytes(dir_.File("last.dbf"), last.Bytes());
  Select(33);
  Use(dir_.File("last.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Go(1);
  // Area 1 is selected again so that last->n has to be found through its alias in area 33.
  Select(1);
  EXPECT_EQ("N:33", Value("last->n"));
  EXPECT_EQ("N:45.5", Value("LAST->N + PRICELIST12->PRICE"));
  EXPECT_EQ("C:Alien               ", Value("movie->title")) << "the selected area by its alias";
}

TEST_F(ExprTest, ValidKeyAndLogicalChecks) {
  EXPECT_EQ(359, ValidKeyExpr(""));
  EXPECT_EQ(359, ValidKeyExpr("    "));
  // The text is 9 + 211 + 1 = 221 characters long, one over the limit of 220. The next line has
  // exactly 220 plus 20 trailing blanks, which do not count.
  EXPECT_EQ(360, ValidKeyExpr("title + '" + std::string(211, 'x') + "'"));
  EXPECT_EQ(0, ValidKeyExpr("title + '" + std::string(210, 'x') + "'" + std::string(20, ' ')));
  EXPECT_EQ(361, ValidKeyExpr("plot"));
  EXPECT_EQ(361, ValidKeyExpr("color"));
  EXPECT_EQ(0, ValidKeyExpr("title"));
  EXPECT_EQ(0, ValidKeyExpr("runtime"));
  EXPECT_EQ(351, ValidKeyExpr("nosuch"));
  EXPECT_EQ(362, ValidLogicalExpr("title"));
  EXPECT_EQ(0, ValidLogicalExpr("color"));
  EXPECT_EQ(351, ValidLogicalExpr("title ="));
  // The checks hand their code back as the result and leave DBFError at 0, even after the failures
  // above.
  EXPECT_EQ(0, DBFError);
  EXPECT_EQ(256, GetMemoPoolSize());
  // They never halt.
  AutoHalt = true;
  EXPECT_EQ(351, ValidLogicalExpr("title ="));
  // The caller's setting has to survive a failed check.
  EXPECT_TRUE(AutoHalt);
  AutoHalt = false;
}

TEST_F(ExprTest, CompilingClearsOnlyEarlierExpressionErrors) {
  EXPECT_EQ(nullptr, Compile("1 +"));
  EXPECT_EQ(351, DBFError);
  EXPECT_NE(nullptr, Compile("1"));
  EXPECT_EQ(0, DBFError);
  // 215 is the code for no database in use. It does not come from an expression, so a successful
  // compile must leave it for the caller to see.
  DBFError = 215;
  EXPECT_NE(nullptr, Compile("1"));
  EXPECT_EQ(215, DBFError);
  DBFError = 0;
}

TEST_F(ExprTest, DisposeFreesOnceAndIgnoresStrangers) {
  ParseBufferStruct* e = AssignExpr("title");
  ASSERT_NE(nullptr, e);
  ParseBufferStruct* copy = e;
  DisposeExpr(e);
  // DisposeExpr takes the pointer by reference and sets it to null, but copies of it keep their
  // old value.
  EXPECT_EQ(nullptr, e);
  DisposeExpr(copy);  // no longer on the list: left alone
  EXPECT_NE(nullptr, copy);
  ParseBufferStruct* none = nullptr;
  DisposeExpr(none);
  // This object was not made by AssignExpr and lives on the stack, so freeing it would be an
  // error. The unchanged pointer shows that it was passed over.
  ParseBufferStruct stranger;
  ParseBufferStruct* p = &stranger;
  DisposeExpr(p);
  EXPECT_EQ(&stranger, p);
}

TEST_F(ExprTest, ErrorsRaiseInExceptionModeWithoutLeaking) {
  AutoHalt = true;
  ExceptionMode = true;
  EXPECT_THROW(AssignExpr("'abc' + 1"), EKestrixError);
  // 200 open parentheses exceed the parser stack, so the overflow path is made to throw as well as
  // the type check.
  EXPECT_THROW(AssignExpr(Repeat("(", 200)), EKestrixError);
  // Both flags are global and would change how errors behave in later tests.
  ExceptionMode = false;
  AutoHalt = false;
}

TEST_F(ExprTest, HookTableAndIndexLinkAreFilled) {
  EXPECT_TRUE(KxPARSERPresent);
  ParseBufferStruct* e = ParserRoutines.CompileExpr("runtime + 1");
  ASSERT_NE(nullptr, e);
  EXPECT_EQ("runtime + 1", ParserRoutines.ExprText(e));
  EXPECT_EQ(118.0, ResultAsDouble(ParserRoutines.EvaluateExpr(e)));
  // MakeParserEnginePtr takes no argument and evaluates the expression held in this handle, here
  // 117 + 1.
  MakeParserHandle = e;
  EXPECT_EQ(118.0, ResultAsDouble(MakeParserEnginePtr()));
  // The handle is cleared before the expression is disposed of, so it does not point to freed
  // memory.
  MakeParserHandle = nullptr;
  ParserRoutines.DisposeExpr(e);
  EXPECT_EQ(nullptr, e);
}

}  // namespace
}  // namespace kx
