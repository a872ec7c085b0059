// kx shell at the edges of values: full dates under every century and epoch
// setting, values a field cannot hold, and result lines that stay one line
// whatever bytes the data holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

// The shell with the C locale: the date order is month/day/year.
std::vector<std::string> ShellCommand() { return {"/usr/bin/env", "LC_ALL=C", "LANG=C", test::KxTool(), "shell"}; }

struct DateSetting {
  bool century;
  int epoch;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so epoch
// 1950 without century reads "off1950".
void PrintTo(const DateSetting& s, std::ostream* out) { *out << (s.century ? "on" : "off") << s.epoch; }

class ShellDatesTest : public ::testing::TestWithParam<DateSetting> {
 protected:
  test::TempDir dir_;
};

// A date the user spells out in full is stored with its year; a two-digit
// year falls into the epoch's hundred years.
TEST_P(ShellDatesTest, FullDatesAreStoredAsGiven) {
  const DateSetting& s = GetParam();
  test::ChildProcess shell(ShellCommand(), dir_.path().string());
  ASSERT_EQ("OK", shell.Ask("create dates D,D,8,0"));
  ASSERT_EQ("OK", shell.Ask("use dates exclusive"));
  ASSERT_EQ("1", shell.Ask("append"));
  ASSERT_EQ("OK", shell.Ask(std::string("set century ") + (s.century ? "on" : "off")));
  ASSERT_EQ("OK", shell.Ask("set epoch to " + std::to_string(s.epoch)));
  // The dates lie around the edges of the epochs' windows: 18991231 is the day before epoch 1900
  // begins, 20491231 is the last day of epoch 1950's hundred years, and 21000301 is past all
  // three. A four-digit year must survive even outside the window.
  for (const std::string date : {"18991231", "19270110", "19491231", "19500101", "20491231", "21000301"}) {
    SCOPED_TRACE(date);
    EXPECT_EQ("OK", shell.Ask("replace d with " + date));
    EXPECT_EQ("-\t" + date, shell.Ask("display"));
    // A different date goes in between, otherwise the next display could pass on the value the
    // first replace left.
    EXPECT_EQ("OK", shell.Ask("replace d with 20000101"));
    const std::string typed = date.substr(4, 2) + "/" + date.substr(6, 2) + "/" + date.substr(0, 4);
    EXPECT_EQ("OK", shell.Ask("replace d with ctod(\"" + typed + "\")"));
    EXPECT_EQ("-\t" + date, shell.Ask("display"));
    // With century off the characters at positions 6 and 7 drop out, so 01/10/1927 prints as
    // 01/10/27.
    EXPECT_EQ(s.century ? typed : typed.substr(0, 6) + typed.substr(8), shell.Ask("? d"));
  }
  const int base = s.epoch / 100 * 100;
  for (const int two_digits : {27, 49, 50, 99}) {
    // Two digits below the epoch's own last two belong to the next century: with epoch 1950, 49
    // gives 2049 and 50 gives 1950. Epochs 1900 and 2000 end in 00, so nothing moves up.
    const int year = two_digits + (two_digits < s.epoch % 100 ? base + 100 : base);
    EXPECT_EQ("OK", shell.Ask("replace d with ctod(\"01/10/" + std::to_string(two_digits) + "\")"));
    EXPECT_EQ("-\t" + std::to_string(year) + "0110", shell.Ask("display")) << two_digits;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ShellDatesTest,
                         ::testing::Values(DateSetting{false, 1900}, DateSetting{false, 1950}, DateSetting{false, 2000},
                                           DateSetting{true, 1900}, DateSetting{true, 1950}, DateSetting{true, 2000}),
                         [](const ::testing::TestParamInfo<DateSetting>& info) {
                           // Test name suffixes must be unique and made of letters, digits or
                           // underscores, so both parts of the setting go in: CenturyOffEpoch1950.
                           return std::string(info.param.century ? "CenturyOn" : "CenturyOff") + "Epoch" +
                                  std::to_string(info.param.epoch);
                         });

class ShellValuesTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// A value the field cannot hold is an error and the record keeps what it
// had; numbers are rounded as STR rounds them.
TEST_F(ShellValuesTest, ValuesTheFieldCannotHoldAreRefused) {
  test::ChildProcess shell(ShellCommand(), dir_.path().string());
  ASSERT_EQ("OK", shell.Ask("create v D,D,8,0;ID,N,8,0;A,N,3,0;X,N,6,2"));
  ASSERT_EQ("OK", shell.Ask("use v exclusive"));
  ASSERT_EQ("1", shell.Ask("append"));
  ASSERT_EQ("OK", shell.Ask("replace d with 20240229"));
  const std::string kept = "-\t20240229\t0\t0\t0.00";
  ASSERT_EQ(kept, shell.Ask("display"));
  // -9999999 - 1 needs nine characters for ID's eight, 999.5 rounds to the four digits 1000, and
  // 999.996 rounds to 1000.00, seven characters for X's six. The expected reply for the
  // subtraction stops before the number, so its format is left open.
  const struct {
    const char* command;
    const char* reply;
  } refused[] = {
      {"replace d with 20261340", "Invalid date 20261340 for field D"},
      {"replace d with 20230229", "Invalid date 20230229 for field D"},
      {"replace d with 00000101", "Invalid date 00000101 for field D"},
      {"replace id with 123456789", "Value does not fit field ID (8,0): 123456789"},
      {"replace id with -9999999 - 1", "Value does not fit field ID (8,0): "},
      {"replace a with 999.5", "Value does not fit field A (3,0): 999.5"},
      {"replace x with 1234.5", "Value does not fit field X (6,2): 1234.5"},
      {"replace x with 999.996", "Value does not fit field X (6,2): 999.996"},
  };
  for (const auto& c : refused) {
    const std::string reply = shell.Ask(c.command);
    EXPECT_NE(std::string::npos, reply.find(c.reply)) << c.command << " -> " << reply;
    EXPECT_EQ(0u, reply.find("Error # 220 ")) << reply;
    EXPECT_EQ(kept, shell.Ask("display")) << c.command;
  }
  // Halves go away from zero, and a sum is rounded as a whole: 1.5 + 2 is 3.5 and gives 4. The
  // last case leaves A at -99, which the display after the loop relies on.
  const struct {
    const char* value;
    const char* shown;
  } rounded[] = {{"3.7", "4"}, {"2.5", "3"}, {"-2.5", "-3"}, {"1.5 + 2", "4"}, {"-99.4", "-99"}};
  for (const auto& c : rounded) {
    EXPECT_EQ("OK", shell.Ask(std::string("replace a with ") + c.value));
    EXPECT_EQ(std::string("-\t20240229\t0\t") + c.shown + "\t0.00", shell.Ask("display")) << c.value;
    EXPECT_EQ(std::string(3 - std::string(c.shown).size(), ' ') + c.shown, shell.Ask("? str(a, 3, 0)")) << c.value;
  }
  // The other side of the refused 999.996: this one rounds down to 999.99, the largest value X
  // holds.
  EXPECT_EQ("OK", shell.Ask("replace x with 999.994"));
  EXPECT_EQ("-\t20240229\t0\t-99\t999.99", shell.Ask("display"));
}

TEST_F(ShellValuesTest, CreateRefusesDecimalsWithoutRoomAndUseNeedsAName) {
  test::ChildProcess shell(ShellCommand(), dir_.path().string());
  for (const std::string fields : {"A,N,255,255", "A,F,3,5", "A,C,4,0;B,N,2,2"}) {
    EXPECT_EQ("Error # 211 (Invalid database field type encountered) Invalid dBASE field definition [CreateDBF]",
              shell.Ask("create bad " + fields))
        << fields;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("bad.dbf")) || std::filesystem::exists(dir_.File("BAD.DBF")));
  }
  EXPECT_EQ("OK", shell.Ask("create good A,N,3,2"));
  EXPECT_EQ("Error # 220 (Invalid parameter) Expected: use FILE [EXCLUSIVE] [ALIAS name] [shell]", shell.Ask("use"));
  EXPECT_EQ("Error # 220 (Invalid parameter) Expected: use FILE [EXCLUSIVE] [ALIAS name] [shell]", shell.Ask("use   "));
}

// A table whose text and field name hold control bytes: every result stays
// on its line, so the answers never fall out of step.
TEST_F(ShellValuesTest, ResultLinesAreEscaped) {
  test::DbfImage image;
  image.fields = {{std::string("T\nX", 3), 'C', 2}, {"N", 'C', 6}};
  // The explicit length keeps the bytes after the NUL, which would otherwise end the literal; the
  // six bytes fill N exactly.
  image.records = {image.Record({"ok", std::string("a\0b\nc\\", 6)})};
  const std::string path = dir_.File("odd.dbf");
  test::WriteFileBytes(path, image.Bytes());

  test::ChildProcess shell(ShellCommand(), dir_.path().string());
  ASSERT_EQ("OK", shell.Ask("use odd"));
  EXPECT_EQ("-\tok\ta\\x00b\\nc\\\\", shell.Ask("display"));
  EXPECT_EQ("\\nx\\\\\\t\\x01", shell.Ask("? chr(10) + \"x\\\" + chr(9) + chr(1)"));
  EXPECT_EQ("Error # 220 (Invalid parameter) Unknown field Q\\x01 [shell]",
            shell.Ask(std::string("replace q\x01 with 1")));
  // A reply that had spilled onto a second line would leave its rest to be read here in place of
  // 1.
  EXPECT_EQ("1", shell.Ask("recno"));

  test::RunResult list = test::Run({test::KxTool(), "list", path});
  ASSERT_EQ(0, list.status) << list.err;
  EXPECT_EQ("#\tT\\nX:C:2:0\tN:C:6:0\n-\tok\ta\\x00b\\nc\\\\\n", list.out);
  test::RunResult info = test::Run({test::KxTool(), "info", path});
  ASSERT_EQ(0, info.status) << info.err;
  // Padding counts the escaped name: T\nX shows as four characters and gets seven blanks to reach
  // eleven.
  EXPECT_NE(std::string::npos, info.out.find("  T\\nX       C 2 0\n")) << info.out;
}

}  // namespace
}  // namespace kx
