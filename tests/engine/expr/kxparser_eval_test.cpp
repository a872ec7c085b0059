// Evaluating expressions on the current record: every operator and function
// in one table, field values and their availability, the value as text, and
// the errors evaluation reports and goes on from.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>

#include "engine/datetime/timedate.h"
#include "engine/expr/kxparser.h"
#include "engine/expr/kxparser_internal.h"
#include "engine/memo/memo.h"
#include "expr_fixture.h"

namespace kx {
namespace {

using test::ExprTest;

// Record 1 of movie: Alien, 1979, color T, runtime 117, premiere 1979-05-25
// (a Friday); prices record 1: Alien, 12.50, sold 2024-03-01, stock N.
TEST_F(ExprTest, OperatorsAndFunctionsOnTheCurrentRecord) {
  // Some comparison rules behind these rows are easy to break. Between texts = looks no further
  // than the right operand, so 'ABC' = 'AB' is true, and an empty right operand gives false even
  // against an empty left one. <> compares whole texts and is not the opposite of =: 'ABC' <> 'AB'
  // is true as well. For == the blanks of a field count.
  struct Case {
    const char* text;
    // The result as the fixture's Value writes it: a type letter, a colon and the value, or
    // "error", the code and the cause when the text does not compile.
    const char* value;
  } cases[] = {
      // fields
      {"title", "C:Alien               "},
      {"runtime", "N:117"},
      {"year", "N:1979"},
      {"color", "L:T"},
      {"premiere", "D:19790525"},
      {"director", "C:Ridley Scott        "},
      {"prices->price", "N:12.5"},
      {"prices->sold", "D:20240301"},
      {"prices->stock", "L:F"},
      // arithmetic
      {"1 + 2", "N:3"},
      {"7 - 10", "N:-3"},
      {"6 * 7", "N:42"},
      {"7 / 2", "N:3.5"},
      {"-runtime", "N:-117"},
      {"+runtime", "N:117"},
      {"- -3", "N:3"},
      {"runtime * 2", "N:234"},
      {"1 + 2 * 3", "N:7"},
      {"(1 + 2) * 3", "N:9"},
      {"10 - 4 - 3", "N:3"},
      {"24 / 4 / 2", "N:3"},
      {"-2^2", "N:4"},
      {"(-2)^3", "N:-8"},
      {"1E-5", "N:-4"},
      {"1.2.3", "N:1.2"},
      // dates
      {"premiere + 30", "D:19790624"},
      {"30 + premiere", "D:19790624"},
      {"premiere - 25", "D:19790430"},
      {"premiere - CTOD('01/01/1979')", "N:144"},
      {"premiere - premiere", "N:0"},
      {"prices->sold - premiere", "N:16352"},
      // texts
      {"'AB  ' + 'CD'", "C:AB  CD"},
      {"'AB  ' - 'CD'", "C:ABCD  "},
      {"'  ' - 'CD'", "C:CD  "},
      {"TRIM(title) + '!'", "C:Alien!"},
      // comparisons
      {"'ABC' = 'AB'", "L:T"},
      {"'AB' = 'ABC'", "L:F"},
      {"'ABC' <> 'AB'", "L:T"},
      {"'ABC' # 'ABC'", "L:F"},
      {"'ABC' == 'AB'", "L:F"},
      {"'ABC' == 'ABC'", "L:T"},
      {"'abc' = ''", "L:F"},
      {"'' = ''", "L:F"},
      {"'' $ 'abc'", "L:F"},
      {"'b' $ 'abc'", "L:T"},
      {"'abc' $ 'b'", "L:F"},
      {"'abc' > 'ABC'", "L:T"},
      {"'AB' < 'AB '", "L:T"},
      {"'AB' <= 'AB'", "L:T"},
      {"'B' >= 'AB'", "L:T"},
      {"'\xE9' > 'z'", "L:T"},  // codes compare unsigned
      {"title = 'Ali'", "L:T"},
      {"title == 'Alien'", "L:F"},  // the field keeps its blanks
      {"3 = 3", "L:T"},
      {"3 <> 4", "L:T"},
      {"3 # 3", "L:F"},
      {"2 < 3", "L:T"},
      {"3 > 2", "L:T"},
      {"3 <= 3", "L:T"},
      {"2 >= 3", "L:F"},
      {"premiere = CTOD('05/25/1979')", "L:T"},
      {"premiere > CTOD('05/24/1979')", "L:T"},
      {"premiere < premiere", "L:F"},
      {"premiere <= premiere", "L:T"},
      {"premiere >= prices->sold", "L:F"},
      {"premiere <> prices->sold", "L:T"},
      {"color = .T.", "L:T"},
      {"color <> .F.", "L:T"},
      {"color # color", "L:F"},
      // logic and precedence
      {".T. .AND. .F.", "L:F"},
      {".T. .OR. .F.", "L:T"},
      {".NOT. .F.", "L:T"},
      {".NOT. .T. .OR. .T.", "L:T"},
      {".T. .OR. .F. .AND. .F.", "L:T"},
      {"title = 'A' .OR. stars = 'B'", "L:T"},
      {"'a' $ 'abc' = .T.", "L:T"},
      {"1 < 2 = .T.", "L:T"},
      {"1 + 1 < 3", "L:T"},
      // functions
      {"ABS(-3.5)", "N:3.5"},
      {"ASC('A')", "N:65"},
      {"ASC('\xFF')", "N:255"},
      {"ASC('')", "N:0"},
      {"AT('b', 'abc')", "N:2"},
      {"AT('', 'abc')", "N:0"},
      {"AT('z', 'abc')", "N:0"},
      {"CDOW(premiere)", "C:Friday   "},
      {"CDOW(prices->sold)", "C:Friday   "},
      {"CHR(65)", "C:A"},
      {"CHR(321)", "C:A"},
      {"CHR(-191)", "C:A"},
      {"CHR(0)", "C:"},
      {"LEN(CHR(0))", "N:0"},
      {"CMONTH(premiere)", "C:May      "},
      {"CMON(prices->sold)", "C:March    "},
      {"CTOD('12/31/1999')", "D:19991231"},
      {"CTOD('02/30/1999')", "D:blank"},
      {"CTOD('junk')", "D:blank"},
      {"DAY(premiere)", "N:25"},
      {"MONTH(premiere)", "N:5"},
      {"MONT(premiere)", "N:5"},
      {"YEAR(premiere)", "N:79"},
      {"DOW(premiere)", "N:6"},
      {"DOW(CTOD('01/02/2000'))", "N:1"},
      {"DELETED()", "L:F"},
      {"DTOC(premiere)", "C:05/25/79"},
      {"DTOS(premiere)", "C:19790525"},
      {"IIF(color, 'Y', 'N')", "C:Y"},
      {"IIF(.NOT. color, 'Y', 'N')", "C:N"},
      {"INT(-7.9)", "N:-7"},
      {"INT(7.9)", "N:7"},
      {"LEFT('abcdef', 2)", "C:ab"},
      {"LEFT('abc', 5)", "C:abc"},
      {"LEFT('abc', -1)", "C:"},
      {"RIGHT('abcdef', 2)", "C:ef"},
      {"RIGHT('abc', 9)", "C:abc"},
      {"RIGHT('abc', -1)", "C:"},
      {"LEN(title)", "N:20"},
      {"LEN('')", "N:0"},
      {"LEN(TRIM(title))", "N:5"},
      {"LOWER('AbC\xC9')", "C:abc\xE9"},
      {"UPPER('aBc\xE9')", "C:ABC\xC9"},
      {"LTRIM('  a ')", "C:a "},
      {"RTRIM('  a ')", "C:  a"},
      {"TRIM(title)", "C:Alien"},
      {"MAX(1, 2)", "N:2"},
      {"MIN(1, 2)", "N:1"},
      {"MAX(premiere, CTOD('01/01/2000'))", "D:20000101"},
      {"MIN(premiere, CTOD('01/01/2000'))", "D:19790525"},
      {"MOD(-7, 3)", "N:-1"},
      {"MOD(7.9, 2)", "N:1"},
      {"MOD(7, -3)", "N:1"},
      {"RECNO()", "N:1"},
      {"REPLICATE('ab', 3)", "C:ababab"},
      {"REPLICATE('ab', 0)", "C:"},
      {"REPL('x', -2)", "C:"},
      {"ROUND(2.567, 2)", "N:2.56"},
      {"ROUND(-2.567, 2)", "N:-2.56"},
      {"ROUND(2.5, 0)", "N:2"},
      {"ROUND(-2.5, 0)", "N:-2"},
      {"ROUND(2.567, -1)", "N:2"},
      {"ROUND(2.567, 1E12)", "N:2.567"},
      {"ROUND(7, 1E15)", "N:7"},
      {"SOUNDEX('Robert')", "C:R163"},
      {"SOUNDEX('Tymczak')", "C:T522"},
      {"SPACE(3)", "C:   "},
      {"SPACE(-1)", "C:"},
      {"STR(3.14159, 6, 2)", "C:  3.14"},
      {"STR(123456, 3)", "C:***"},
      {"STR(42)", "C:        42"},
      {"STR(-1.5, 5, 1)", "C: -1.5"},
      {"STR(2.5, 3)", "C:  3"},
      {"STR(1, 0)", "C:"},
      {"STR(runtime, 5, 1)", "C:117.0"},
      {"STUFF('abcdef', 2, 3, 'XY')", "C:aXYef"},
      {"STUFF('abc', 9, 1, 'Z')", "C:abcZ"},
      {"STUFF('abc', 0, 1, 'Z')", "C:Zabc"},
      {"STUFF('abc', 2, 0, 'Z')", "C:aZbc"},
      {"STUFF('abc', 2, 9, '')", "C:a"},
      {"SUBSTR('abcdef', 0, 2)", "C:ab"},
      {"SUBSTR('abcdef', 7, 2)", "C:"},
      {"SUBSTR('abcdef', 3, 99)", "C:cdef"},
      {"SUBS('abcdef', 2, 0)", "C:"},
      {"VAL(' 12.5xyz')", "N:12.5"},
      {"VAL('abc')", "N:0"},
      {"VAL('-3   ')", "N:-3"},
      {"VAL('1E3')", "N:1000"},
      {"VAL('1E')", "N:1"},
      {"DATE() = DATE()", "L:T"},
      // type errors, where precedence decides the operands
      {"premiere * 2", "error 351: PARSER:Type mismatch in expression \"*\""},
      {"'abc' + 5", "error 351: PARSER:Type mismatch in expression \"+\""},
      {"title = 'A' $ stars", "error 351: PARSER:Type mismatch in expression \"=\""},
      {".NOT. runtime = 1", "error 351: PARSER:Type mismatch in expression \".NOT.\""},
      {"-title + 'x'", "error 351: PARSER:Type mismatch in expression \"Unary -\""},
      {"1 + 2 .AND. .T.", "error 351: PARSER:Type mismatch in expression \".AND.\""},
      {"2 ^ color", "error 351: PARSER:Type mismatch in expression \"** or ^\""},
      {"IIF(color, 1, 2)", "error 351: PARSER:Type mismatch in function \"IIF\""},
      {"CMON(runtime)", "error 351: PARSER:Type mismatch in function \"CMONTH\""},
      {"UPPER(plot)", "error 351: PARSER:Type mismatch in function \"UPPER\""},
      {"SUBSTR(title, 1)", "error 351: Syntax error"},
      {"color.AND..T.", "error 351: Syntax error"},
  };
  // Numbers are cut, not rounded, in several functions: ROUND(2.567, 2) is 2.56, INT(-7.9) is -7,
  // and MOD(7.9, 2) works on 7 and gives 1. MOD takes the sign of its first argument. STR does
  // round, so 2.5 in three places is "  3", and it fills the width with stars when the number does
  // not fit. CHR wraps at 256: both 321 and -191 give 65.
  for (const Case& c : cases) EXPECT_EQ(c.value, Value(c.text)) << c.text;
}

TEST_F(ExprTest, RoundWithAHugeCountFinishes) {
  // A count of 1E15 must neither be worked off digit by digit nor overflow the scale. The tiny
  // value has to come back almost unchanged, not as 0.
  EXPECT_NEAR(1e-300, ResultAsDouble(Evaluate(Compile("ROUND(1 / 1E300, 1E15)"))), 1e-314);
  EXPECT_EQ(-7.0, ResultAsDouble(Evaluate(Compile("ROUND(-7, 9E18)"))));
}

TEST_F(ExprTest, PowersComeFromTheLogarithm) {
  // Powers carry a small rounding error, hence the tolerances. The value also confirms the
  // grouping: (2^3)^2 is 64, where 2^(3^2) would be 512.
  EXPECT_NEAR(64.0, ResultAsDouble(Evaluate(Compile("2^3^2"))), 1e-12);
  EXPECT_NEAR(std::sqrt(2.0), ResultAsDouble(Evaluate(Compile("2^0.5"))), 1e-15);
  EXPECT_NEAR(1024.0, ResultAsDouble(Evaluate(Compile("2**10"))), 1e-10);
  EXPECT_NEAR(18.0, ResultAsDouble(Evaluate(Compile("2 * 3 ^ 2"))), 1e-12);
  // A negative base with a fractional exponent has no real result. It comes back as NaN, while
  // whole exponents work, as (-2)^3 does in the table above.
  EXPECT_TRUE(std::isnan(ResultAsDouble(Evaluate(Compile("(-2)^0.5")))));
}

TEST_F(ExprTest, DateFunctionsFollowTheSettings) {
  // The century setting reaches both YEAR and DTOC: 1979 against 79 in the table above, which runs
  // with it off.
  Set_Century_On();
  EXPECT_EQ("N:1979", Value("YEAR(premiere)"));
  EXPECT_EQ("C:05/25/1979", Value("DTOC(premiere)"));
  Set_Century_Off();
  Set_Date(5);  // German
  EXPECT_EQ("C:25.05.79", Value("DTOC(premiere)"));
  // The date format also selects the language of the day names, and CTOD then expects day, month
  // and year with dots.
  EXPECT_EQ("C:Freitag   ", Value("CDOW(premiere)"));
  EXPECT_EQ("D:19790525", Value("CTOD('25.05.1979')"));
  Set_Date(0);
  // A date far from the two-digit window keeps its own weekday.
  EXPECT_EQ("N:3", Value("DOW(CTOD('01/01/1850'))"));
  // January 1, 1850 was a Tuesday. Going through the two-digit year 50 could land in another
  // century and on another weekday.
  EXPECT_EQ("C:Tuesday  ", Value("CDOW(CTOD('01/01/1850'))"));
  EXPECT_EQ("N:50", Value("YEAR(CTOD('01/01/1850'))"));
  uint16_t year, month, day, dow;
  GetDate(year, month, day, dow);
  EXPECT_EQ("N:" + std::to_string(day), Value("DAY(DATE())"));
  // GetDate counts weekdays from 0 for Sunday, DOW from 1, so one is added before comparing.
  EXPECT_EQ("N:" + std::to_string(dow + 1), Value("DOW(DATE())"));
}

TEST_F(ExprTest, BlankFieldsAndBlankDates) {
  // Record 2 has its fields blank: numbers read as 0, logicals as false and dates as blank.
  Go(2);
  EXPECT_EQ("C:" + std::string(20, ' '), Value("title"));
  EXPECT_EQ("N:0", Value("runtime"));
  EXPECT_EQ("L:F", Value("color"));
  EXPECT_EQ("D:blank", Value("premiere"));
  // A blank date stays blank whatever is added or subtracted, while the difference of two blank
  // dates is 0.
  EXPECT_EQ("D:blank", Value("premiere + 1"));
  EXPECT_EQ("D:blank", Value("1 + premiere"));
  EXPECT_EQ("D:blank", Value("premiere - 1"));
  EXPECT_EQ("N:0", Value("premiere - premiere"));
  // A blank date sorts after real dates, even after the last day of the year 9999.
  EXPECT_EQ("L:T", Value("premiere > CTOD('12/31/9999')"));
  EXPECT_EQ("C:  /  /  ", Value("DTOC(premiere)"));
  EXPECT_EQ("C:        ", Value("DTOS(premiere)"));
  // The blank texts differ in length: ten blanks from CDOW and nine from CMONTH.
  EXPECT_EQ("C:          ", Value("CDOW(premiere)"));
  EXPECT_EQ("C:         ", Value("CMONTH(premiere)"));
  // The four functions are added in one expression, as each gives 0 for a blank date.
  EXPECT_EQ("N:0", Value("YEAR(premiere) + MONTH(premiere) + DAY(premiere) + DOW(premiere)"));
  Go(3);
  EXPECT_EQ("L:T", Value("DELETED()"));
  EXPECT_EQ("L:T", Value("color")) << "'y' is true";
  EXPECT_EQ("N:3", Value("RECNO()"));
}

TEST_F(ExprTest, FieldsReadBlankWithoutRecordsOrAtTheEndWhenAsked) {
  Go(3);
  Skip(1);
  ASSERT_TRUE(dEOF());
  // The record buffer's contents count unless evaluation is asked not to.
  EXPECT_EQ(Value("title"), "C:" + std::string(20, ' ')) << "the end position holds a blank record";
  std::string& record = CurrentWorkArea()->Dbf.RecordBuffer;
  // Byte 0 of the record is the deletion mark, so the first field, title, starts at 1. The rest of
  // the title stays blank.
  std::memcpy(record.data() + 1, "Stale", 5);
  EXPECT_EQ("C:Stale               ", Value("title"));
  // With this flag set, fields read blank at the end of the file, whatever the buffer holds.
  iEvaluateCall = true;
  EXPECT_EQ("C:" + std::string(20, ' '), Value("title"));
  EXPECT_EQ("N:0", Value("runtime"));
  EXPECT_EQ("N:0", Value("prices->price")) << "the selected area's end counts for every area";
  // The flag is global and is cleared again; the same field then gives its real price, since the
  // prices table itself is not at its end.
  iEvaluateCall = false;
  EXPECT_EQ("N:12.5", Value("prices->price"));

  test::DbfImage empty;
  empty.fields = {{"NAME", 'C', 4}, {"N", 'N', 3}, {"D", 'D', 8}, {"OK", 'L', 1}};
  test::WriteFileBytes(dir_.File("empty.dbf"), empty.Bytes());
  Select(4);
  Use(dir_.File("empty.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Text is planted in the buffer of a table without records. The fields must still read blank,
  // and here without iEvaluateCall being set.
  CurrentWorkArea()->Dbf.RecordBuffer.replace(1, 4, "JUNK");
  EXPECT_EQ("C:    ", Value("name"));
  EXPECT_EQ("N:0", Value("n"));
  EXPECT_EQ("D:blank", Value("d"));
  EXPECT_EQ("L:F", Value("ok"));
}

TEST_F(ExprTest, TextResultsAreCutAt255) {
  EXPECT_EQ("N:255", Value("LEN(REPLICATE('ab', 1000))"));
  // 9E300 is beyond the range of an integer type, so the count has to be limited before it is
  // converted.
  EXPECT_EQ("N:255", Value("LEN(REPLICATE('x', 9E300))"));
  EXPECT_EQ("N:255", Value("LEN(SPACE(300))"));
  EXPECT_EQ("N:255", Value("LEN(STR(1, 300))"));
  // 200 + 200 characters would make 400. Both forms of joining, + and -, stop at 255.
  EXPECT_EQ("N:255", Value("LEN(REPLICATE('x', 200) + REPLICATE('y', 200))"));
  EXPECT_EQ("N:255", Value("LEN(REPLICATE('x', 200) - REPLICATE('y', 200))"));
  EXPECT_EQ("N:255", Value("LEN(STUFF(REPLICATE('x', 200), 1, 0, REPLICATE('y', 200)))"));
  EXPECT_EQ("C:" + std::string(255, ' '), Value("SPACE(1E18)"));
  // A start far below 1 counts as 1 and the length ends with the text, so the result is the whole
  // text.
  EXPECT_EQ("C:abc", Value("SUBSTR('abc', -9E18, 9E18)"));
  EXPECT_EQ("C:**", Value("STR(1, 2, 1E9)"));
  // Cutting a text is normal behavior and leaves no error code.
  EXPECT_EQ(0, DBFError) << test::EngineError();
}

TEST_F(ExprTest, TextValuesForPeople) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"runtime * 2", "       234.00"},
      {"runtime", "117"},
      {"prices->price", "  12.50"},
      {"color", ".T."},
      {".F.", ".F."},
      {"premiere", "05/25/79"},
      {"title", "Alien               "},
      {"1E300 * 1E300", "*************"},
  };
  // SEvaluate pads to the attributes fixed at compile time. runtime * 2 is N 13 2, so 234.00 gets
  // seven blanks in front, and the price field of width 7 gets two. A number that does not fit,
  // like the overflow of 1E300 * 1E300, becomes 13 stars.
  for (const Case& c : cases) EXPECT_EQ(c.shown, SEvaluate(Compile(c.text))) << c.text;
  EXPECT_EQ("117", iEvaluate("runtime"));
  // iEvaluate compiles and evaluates in one call. When compiling fails the result is an empty
  // text, and the cause is in DBFError.
  EXPECT_EQ("", iEvaluate("runtime +"));
  EXPECT_EQ(351, DBFError);
  EXPECT_EQ("", SEvaluate(nullptr));
  // A null expression has a code of its own, which points to the skipped AssignExpr.
  EXPECT_EQ(357, DBFError);
  EXPECT_EQ("Possibly AssignExpr has not been called [SEvaluate]", ErrorMessage);
  EXPECT_EQ(nullptr, Evaluate(nullptr));
}

TEST_F(ExprTest, NumberTextIgnoresTheCLocale) {
  // German locales write a decimal comma. If neither name is installed the locale stays as it was,
  // and the checks below still run.
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (german == nullptr) german = std::setlocale(LC_NUMERIC, "de_DE");
  EXPECT_EQ("  12.50", SEvaluate(Compile("prices->price")));
  EXPECT_EQ("N:1.5", Value("VAL('1.5') + 0"));
  EXPECT_EQ("C:  1.25", Value("STR(1.25, 6, 2)"));
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST_F(ExprTest, DivisionByZeroGoesOnWithAHugeValue) {
  ParseBufferStruct* e = Compile("10 / 0");
  ParseBufferStruct* other = Compile("runtime * 2");
  // A division by zero does not stop evaluation. 1e250 takes the place of the quotient, and the
  // error is left in DBFError.
  EXPECT_EQ(1e250, ResultAsDouble(Evaluate(e)));
  EXPECT_EQ(358, DBFError);
  EXPECT_EQ("Error during evaluation: Divide by 0 [Evaluate/Engine]", ErrorMessage);
  EXPECT_EQ("*************", SEvaluate(e));
  // This expression divides nothing, yet it shows stars, because the pending 358 affects number
  // text from every expression here.
  EXPECT_EQ("*************", SEvaluate(other)) << "until the code is cleared";
  ASSERT_NE(nullptr, Compile("1"));
  EXPECT_EQ(0, DBFError) << "compiling clears it";
  EXPECT_EQ("       234.00", SEvaluate(other));
  // MOD cuts its arguments to whole numbers, so 0.5 becomes 0 and this too is a division by zero.
  EXPECT_EQ("N:1e+250", Value("MOD(7, 0.5)"));
  EXPECT_EQ(358, DBFError);
  DBFError = 0;
}

TEST_F(ExprTest, PoolOverflowReportsAndGoesOn) {
  Set_Soundex_To(30);
  // The result becomes an empty text and evaluation goes on with the overflow left in DBFError.
  EXPECT_EQ("C:", Value("SOUNDEX('Robert')")) << "a code of 30 does not fit the bytes reserved";
  EXPECT_EQ(354, DBFError);
  EXPECT_EQ("Working pool overflow [PARSER/Allocate]", ErrorMessage);
  // Back to four characters, the length the table above relies on for R163.
  Set_Soundex_To(4);
  DBFError = 0;
}

TEST_F(ExprTest, EvaluationReusesItsStackAndPool) {
  ParseBufferStruct* e = Compile("IIF(color, TRIM(title) + '/' + director, 'none') + STR(runtime, 4)");
  const void* first = Evaluate(e);
  // The text is copied because the pointer leads into storage that the next evaluation of this
  // expression writes again.
  const std::string once = static_cast<const char*>(first);
  EXPECT_EQ("Alien/Ridley Scott         117", once);
  const CodeNode* nodes = e->Work.data();
  // The same address after a hundred runs shows that results do not pile up in the pool.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(first, Evaluate(e));
  EXPECT_EQ(nodes, e->Work.data()) << "no new stack nodes";
  EXPECT_EQ(once, static_cast<const char*>(Evaluate(e)));
  ParseBufferStruct* n = Compile("runtime + 1");
  const void* number = Evaluate(n);
  Go(3);
  Evaluate(e);
  // The result of n was fetched before the record changed. Evaluating e on record 3 must not touch
  // it, so it is still 117 + 1.
  EXPECT_EQ(118.0, ResultAsDouble(number)) << "another expression leaves this result alone";
  EXPECT_EQ(number, Evaluate(n));
  // The old pointer now shows the new value, 95 + 1 for record 3, since n wrote its result to the
  // same place.
  EXPECT_EQ(96.0, ResultAsDouble(number));
}

TEST_F(ExprTest, StaleFieldReferencesReadNothing) {
  ParseBufferStruct* e = Compile("prices->price + 1");
  ParseBufferStruct* t = Compile("prices->title");
  Select(2);
  CloseArea();
  // Area 1 is open and selected again, so the error below can only come from the reference to the
  // closed area 2.
  Select(1);
  // The missing field counts as 0, which leaves 0 + 1 = 1.
  EXPECT_EQ(1.0, ResultAsDouble(Evaluate(e)));
  EXPECT_EQ(215, DBFError);
  EXPECT_EQ("No database in use [Evaluate]", ErrorMessage);
  DBFError = 0;
  // A text field of a closed area reads as an empty text, not as blanks of the field's width.
  EXPECT_STREQ("", static_cast<const char*>(Evaluate(t)));
  DBFError = 0;
}

TEST_F(ExprTest, InMemoryTablesAreReadFromTheNativeRecord) {
  WorkAreaType& area = *CurrentWorkArea();
  ASSERT_NE(nullptr, area.UserBuffer);
  // The native record mirrors the record text; a linked list has only it.
  std::string& record = area.Dbf.RecordBuffer;
  // Only the record text is changed, so the two copies differ and the result tells which one was
  // read.
  record.replace(area.Dbf.Fields[0].FieldOffset, 5, "XXXXX");
  area.Dbf.IsLinkedList = true;
  EXPECT_EQ("C:Alien               ", Value("title"));
  EXPECT_EQ("N:117", Value("runtime"));
  EXPECT_EQ("L:T", Value("color"));
  EXPECT_EQ("D:19790525", Value("premiere"));
  area.Dbf.IsLinkedList = false;
  // With the flag off, the same field comes from the record text again.
  EXPECT_EQ("C:XXXXX               ", Value("title"));
}

// A stand-in for the memo unit's text stream: memo 1 has two lines, memo 8
// a line of 300 characters and another, memo 9 a thousand short lines.
void StandInMemo(int32_t block, expr::LineTaker take, void* context) {
  static const std::string kLong = std::string(150, 'a') + std::string(150, 'b');
  if (block == 1) {
    // The taker returns false when it wants no more lines, so the second line is offered only if
    // the first left room.
    if (take(context, "Line one")) take(context, "Line two");
  } else if (block == 8) {
    if (take(context, kLong)) take(context, "after");
  } else if (block == 9) {
    for (int i = 0; i < 1000; ++i)
      if (!take(context, "0123456789")) break;
  }
}

// Replaces the global memo reader for the length of a test, so that memo texts of a known size can
// be used without a memo file.
class MemoExprTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    saved_ = expr::ReadMemoLines;
    expr::ReadMemoLines = &StandInMemo;
  }
  void TearDown() override {
    // The reader is put back before the base class takes its tables down.
    expr::ReadMemoLines = saved_;
    ExprTest::TearDown();
  }
  void SetPlot(const char* block) {
    WorkAreaType& area = *WorkArea[1];
    // Writes the block number into the plot field of the record buffer in area 1, not into the
    // file. The text must be exactly 10 characters long, or replace would shift the fields behind
    // it.
    area.Dbf.RecordBuffer.replace(area.Dbf.Fields[6].FieldOffset, 10, block);
  }
  expr::MemoLineReader saved_ = nullptr;
};

TEST_F(MemoExprTest, MemoLinesJoinAndAreCutToThePool) {
  // Lines are joined with nothing between them, so "one" and "Line" run together.
  EXPECT_EQ("M:Line oneLine two", Value("plot"));
  EXPECT_EQ("M:Line oneLine two", Value("(movie->plot)"));
  EXPECT_EQ("Line oneLine two", SEvaluate(Compile("plot")));
  SetPlot("         8");
  // The first line has 300 characters: 150 a and 105 of the 150 b are kept. That fills the 256
  // bytes, so "after" finds no room.
  EXPECT_EQ("M:" + std::string(150, 'a') + std::string(105, 'b'), Value("plot"))
      << "a line takes part with 255 characters at most";
  SetPlot("         9");
  const std::string cut = Value("plot");
  // 2 for the "M:" in front and 255 for the text; one byte of the pool goes to the terminator.
  EXPECT_EQ(2u + 255u, cut.size());
  SetMemoPoolSize(30);
  // A pool of 30 holds 29 characters: two whole lines and nine characters of the third.
  EXPECT_EQ("M:01234567890123456789012345678", Value("plot"));
  SetMemoPoolSize(0);
  EXPECT_EQ("M:", Value("plot")) << "no pool: an empty text";
  SetMemoPoolSize(1000);
  EXPECT_EQ(2u + 999u, Value("plot").size());
  // Evaluate can return a memo text of 999 characters here, but SEvaluate still stops at 255.
  EXPECT_EQ(255u, SEvaluate(Compile("plot")).size());
  SetMemoPoolSize(256);
  Go(2);
  EXPECT_EQ("M:", Value("plot")) << "block 0 has no text";
}

// The memo unit itself, reading a dBASE III memo file through its stream.
TEST_F(ExprTest, MemoTextComesThroughTheMemoUnit) {
  const MemoRoutinesRecord saved = MemoRoutines;
  // The memo routines are installed before the table is closed and used again, so that it is
  // opened with them in place.
  MemoInit();
  Select(1);
  CloseArea();
  Use(dir_.File("movie.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Go(1);
  EXPECT_EQ("M:Line oneLine two", Value("plot"));
  // Another area is selected to show that the memo is found through the area of the field.
  Select(2);
  EXPECT_EQ("M:Line oneLine two", Value("movie->plot")) << "read from the field's own memo file";
  Select(1);
  Go(2);
  EXPECT_EQ("M:", Value("plot"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  CloseArea();
  MemoRoutines = saved;
}

TEST_F(MemoExprTest, WithoutTheMemoUnitNothingIsRead) {
  // The real reader goes back in, since the test is about how it behaves with an empty routine
  // table: the memo reads as an empty text.
  expr::ReadMemoLines = saved_;
  const MemoRoutinesRecord saved_routines = MemoRoutines;
  MemoRoutines = MemoRoutinesRecord{};
  EXPECT_EQ("M:", Value("plot"));
  MemoRoutines = saved_routines;
}

}  // namespace
}  // namespace kx
