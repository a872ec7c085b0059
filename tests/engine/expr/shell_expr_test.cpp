// Expressions in the kx shell: "? EXPR" on the current record and
// "replace FIELD with EXPR", driven through pipes.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kx {
namespace {

// Drives one shell through a single session on a one-record table, checking the answer to each
// command. The commands build on each other: the first replaces fill the fields, the next compute
// new values from them, and the errors come last, when the record's contents are known. Moving or
// dropping a replace therefore changes later answers.
TEST(ShellExprTest, PrintAndReplaceTakeExpressions) {
  test::TempDir dir;
  test::KxShell shell(dir.path().string());
  ASSERT_EQ("OK", shell.Ask("create movie TITLE,C,20,0;RUNTIME,N,3,0;PRICE,N,6,2;PREMIERE,D,8,0;COLOR,L,1,0"));
  ASSERT_EQ("OK", shell.Ask("use movie exclusive"));
  ASSERT_EQ("1", shell.Ask("append"));
  // The literal forms still work, and are expressions.
  EXPECT_EQ("OK", shell.Ask("replace title with \"Alien\""));
  EXPECT_EQ("OK", shell.Ask("replace runtime with 117"));
  // The bare digits are taken as year, month and day, as 05/25/79 below shows.
  EXPECT_EQ("OK", shell.Ask("replace premiere with 19790525"));
  EXPECT_EQ("OK", shell.Ask("replace color with .t."));
  EXPECT_EQ("OK", shell.Ask("replace price with 9.5"));
  EXPECT_EQ("Alien               ", shell.Ask("? title"));
  EXPECT_EQ("117", shell.Ask("? runtime"));
  // The product prints with two decimals although the field has none.
  EXPECT_EQ("234.00", shell.Ask("?runtime * 2"));
  EXPECT_EQ("9.50", shell.Ask("? price"));
  EXPECT_EQ("05/25/79", shell.Ask("? premiere"));
  EXPECT_EQ(".T.", shell.Ask("? color"));
  // Padded to nine characters, the length of Wednesday.
  EXPECT_EQ("Friday   ", shell.Ask("? CDOW(premiere)"));
  // Any expression of the field's type.
  EXPECT_EQ("OK", shell.Ask("replace title with UPPER(TRIM(title)) + ' (1979)'"));
  EXPECT_EQ("OK", shell.Ask("replace runtime with runtime + 1"));
  // May 25 plus 7 days is June 1.
  EXPECT_EQ("OK", shell.Ask("replace premiere with premiere + 7"));
  EXPECT_EQ("OK", shell.Ask("replace color with .NOT. color"));
  EXPECT_EQ("OK", shell.Ask("replace price with ROUND(price * 1.15, 2)"));
  EXPECT_EQ("ALIEN (1979)", shell.Ask("? TRIM(title)"));
  EXPECT_EQ("118", shell.Ask("? runtime"));
  EXPECT_EQ("19790601", shell.Ask("? DTOS(premiere)"));
  EXPECT_EQ(".F.", shell.Ask("? color"));
  EXPECT_EQ("10.92", shell.Ask("? price"));
  // Unlike "?", display trims the title and writes the date as digits and the logical as F.
  EXPECT_EQ("-\tALIEN (1979)\t118\t10.92\t19790601\tF", shell.Ask("display"));
  // Errors are the expression's own.
  EXPECT_EQ(
      "Error # 351 (Invalid expression) Error in expression : PARSER:Type mismatch in expression \"+\" "
      "[runtime + 'x']  [AssignExpr]",
      shell.Ask("? runtime + 'x'"));
  EXPECT_EQ("Error # 351 (Invalid expression) Error in expression : Syntax error [nosuch]  [AssignExpr]",
            shell.Ask("replace runtime with nosuch"));
  // title is a valid expression, so it compiles, and the refusal is the shell's 220 and not 351.
  EXPECT_EQ("Error # 220 (Invalid parameter) Value does not fit field RUNTIME: title [shell]",
            shell.Ask("replace runtime with title"));
  // This one compiles too and fails only when evaluated.
  EXPECT_EQ("Error # 358 (Evaluation error) Error during evaluation: Divide by 0 [Evaluate/Engine]",
            shell.Ask("replace runtime with runtime / 0"));
  EXPECT_EQ("118", shell.Ask("? runtime")) << "a failed replace changes nothing";
  EXPECT_EQ(0, shell.Quit());
}

}  // namespace
}  // namespace kx
