// kx shell's record commands through pipes: the filter, locate and
// continue, list with its closing line, copies and appends, and help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace kx {
namespace {

using Lines = std::vector<std::string>;

class ShellRecordsTest : public ::testing::Test {
 protected:
  // movie: 1 Zulu 3, 2 Alien é 5 (a memo of two lines), 3 Jaws 5 (deleted),
  // 4 Heat 1.
  void MakeMovies(test::KxShell& shell) {
    // The table is opened exclusively, so the appends and replaces below need no locks.
    ASSERT_EQ("OK", shell.Ask("create movie TITLE,C,10,0;STARS,N,2,0;NOTES,M,10,0"));
    ASSERT_EQ("OK", shell.Ask("use movie exclusive"));
    const char* rows[][2] = {{"Zulu", "3"}, {"Alien é", "5"}, {"Jaws", "5"}, {"Heat", "1"}};
    for (const auto& row : rows) {
      // Append moves to the new record, and the two replaces that follow fill that one.
      shell.Ask("append");
      ASSERT_EQ("OK", shell.Ask(std::string("replace title with \"") + row[0] + "\""));
      ASSERT_EQ("OK", shell.Ask(std::string("replace stars with ") + row[1]));
    }
    ASSERT_EQ("2", shell.Ask("go 2"));
    // A command is one line, so the line break in the memo is built with chr().
    ASSERT_EQ("OK", shell.Ask("replace notes with \"one\" + chr(13) + chr(10) + \"two\""));
    ASSERT_EQ("3", shell.Ask("go 3"));
    // The shell is left on record 3, with the table still open in area 1.
    ASSERT_EQ("OK", shell.Ask("delete"));
  }
  test::TempDir dir_;
};

TEST_F(ShellRecordsTest, ListEndsWithItsCountAndKeepsTheShellInStep) {
  test::KxShell shell(dir_.path().string());
  MakeMovies(shell);
  // Without expressions, list shows the record number, the deletion mark and the fields with their
  // padding cut. An empty memo leaves a bare tab at the end, and the deleted record is listed too.
  EXPECT_EQ((Lines{"1\t-\tZulu\t3\t", "2\t-\tAlien é\t5\tone\\r\\ntwo", "3\t*\tJaws\t5\t", "4\t-\tHeat\t1\t", "OK 4"}),
            shell.AskLines("list"));
  // Expressions keep their full value: the title stays padded to its ten characters, and the
  // product is shown with two decimals. Records 2 and 3 have 5 stars, so the closing count is 2.
  EXPECT_EQ((Lines{"2\t-\tAlien é   \t10.00", "3\t*\tJaws      \t10.00", "OK 2"}),
            shell.AskLines("list title, stars * 2 for stars > 4"));
  // The command arrives as UTF-8 while the table holds é as the single byte 0xE9, so the literal
  // has to be converted before the two can match.
  EXPECT_EQ((Lines{"2\t-\t5", "OK 1"}), shell.AskLines("list stars for title = \"Alien é\""));
  // A list without matches still sends its closing line, and it leaves the table at its end.
  EXPECT_EQ((Lines{"OK 0"}), shell.AskLines("list for stars > 9"));
  EXPECT_EQ(".T.", shell.Ask("eof"));
  const struct {
    const char* command;
    const char* reply;
  } refused[] = {
      {"list for stars", "Error # 220 (Invalid parameter) Condition is not logical: stars [shell]"},
      {"list title for", "Error # 220 (Invalid parameter) Expected: list [EXPR, ...] [for COND] [shell]"},
      {"list title,,stars", "Error # 220 (Invalid parameter) Expected: list [EXPR, ...] [for COND] [shell]"},
      {"list nosuch", "Error # 351 (Invalid expression)"},
      {"list title for title = \"日本\"",
       "Error # 220 (Invalid parameter) Character 日 cannot be stored in code page 1252"},
  };
  for (const auto& c : refused) {
    // A refused list answers with one line: no records come before the error and no count follows
    // it.
    const Lines reply = shell.AskLines(c.command);
    ASSERT_EQ(1u, reply.size()) << c.command;
    EXPECT_EQ(0u, reply[0].find(c.reply)) << c.command << " -> " << reply[0];
  }
  // If a refused command had sent a line too many, this reply would be that line and not 4.
  EXPECT_EQ("4", shell.Ask("reccount"));
  EXPECT_EQ("OK", shell.Ask("close"));
  // The first 11 characters are the error number alone.
  EXPECT_EQ("Error # 215", shell.Ask("list").substr(0, 11));
}

TEST_F(ShellRecordsTest, FilterLocateAndContinue) {
  test::KxShell shell(dir_.path().string());
  MakeMovies(shell);
  // Records 2 and 3 have 5 stars. The deleted one is found as well, and the third search runs off
  // the end, after which continue keeps answering .F.
  EXPECT_EQ("2", shell.Ask("locate for stars = 5"));
  EXPECT_EQ("3", shell.Ask("continue"));
  EXPECT_EQ(".F.", shell.Ask("continue"));
  EXPECT_EQ(".T.", shell.Ask("eof"));
  EXPECT_EQ(".F.", shell.Ask("continue"));
  // The filter hides Heat, record 4, from the list, the locates and the copy below.
  EXPECT_EQ("OK", shell.Ask("set filter to stars > 2"));
  EXPECT_EQ("1", shell.Ask("go top"));
  EXPECT_EQ((Lines{"1\t-\tZulu      ", "2\t-\tAlien é   ", "3\t*\tJaws      ", "OK 3"}), shell.AskLines("list title"));
  // Locate passes only the records the filter lets through.
  EXPECT_EQ(".F.", shell.Ask("locate for stars = 1"));
  // Records 3 and 4 meet the condition, and 3 is also let through by the filter.
  EXPECT_EQ("3", shell.Ask("locate for recno() > 2"));
  // So do the copies.
  EXPECT_EQ("OK", shell.Ask("copy to picked delimited"));
  const std::string picked = test::ReadFileBytes(dir_.File("picked.txt"));
  // The three lines take 10 + 13 + 10 = 33 bytes. The copy keeps é as one byte and has no column
  // for the memo.
  EXPECT_EQ("\"Zulu\",3\r\n\"Alien \xE9\",5\r\n\"Jaws\",5\r\n", picked.substr(0, 33));
  EXPECT_EQ(std::string::npos, picked.find("Heat"));
  EXPECT_EQ("OK", shell.Ask("set filter to"));
  // With the filter cleared, the same locate that failed above finds Heat.
  EXPECT_EQ("4", shell.Ask("locate for stars = 1"));
  EXPECT_EQ("Error # 220 (Invalid parameter) Condition is not logical: 1 [shell]", shell.Ask("set filter to 1"));
  EXPECT_EQ(0u, shell.Ask("set filter to nosuch").find("Error # 351"));
  EXPECT_EQ("1", shell.Ask("go top"));  // a refused filter leaves none
  EXPECT_EQ("Error # 220 (Invalid parameter) Expected: locate for COND [shell]", shell.Ask("locate stars = 1"));
  // Area 1 has had a locate, but a continue goes by the locate of its own area, and area 2 has
  // none.
  ASSERT_EQ("OK", shell.Ask("select 2"));
  ASSERT_EQ("OK", shell.Ask("create other X,C,1,0"));
  ASSERT_EQ("OK", shell.Ask("use other"));
  EXPECT_EQ("Error # 220 (Invalid parameter) Continue without a locate in this work area [shell]",
            shell.Ask("continue"));
}

TEST_F(ShellRecordsTest, CopiesAppendBackInEveryForm) {
  test::KxShell shell(dir_.path().string());
  MakeMovies(shell);
  // The three copies share a stem and differ in extension: films.dbf with its memos, films.txt for
  // sdf, and films.csv as the name was given in full.
  ASSERT_EQ("OK", shell.Ask("copy to films"));
  ASSERT_EQ("OK", shell.Ask("copy to films sdf"));
  ASSERT_EQ("OK", shell.Ask("copy to films.csv delimited"));
  EXPECT_EQ("\"Zulu\",3\r\n", test::ReadFileBytes(dir_.File("films.csv")).substr(0, 10));
  const std::string sdf = test::ReadFileBytes(dir_.File("films.txt"));
  // An sdf line has fixed columns: Zulu padded to ten, then the stars right-aligned in two, which
  // makes seven blanks before the 3.
  EXPECT_EQ(0u, sdf.find("Zulu       3"));
  EXPECT_NE(std::string::npos, sdf.find("Alien \xE9"));  // the table's own page
  // SAFETY on: nothing is replaced, and the reply says so.
  for (const char* command : {"copy to films", "copy to films sdf"}) {
    const std::string reply = shell.Ask(command);
    EXPECT_EQ(0u, reply.find("Error # 5 (File access denied) ")) << reply;
    EXPECT_NE(std::string::npos, reply.find("exists; SET SAFETY OFF to replace it")) << reply;
  }
  EXPECT_EQ(sdf, test::ReadFileBytes(dir_.File("films.txt")));
  ASSERT_EQ("OK", shell.Ask("use films exclusive"));
  // A copy to a table brings along the memo and the deletion flag of record 3.
  EXPECT_EQ((Lines{"1\t-\tZulu\t3\t", "2\t-\tAlien é\t5\tone\\r\\ntwo", "3\t*\tJaws\t5\t", "4\t-\tHeat\t1\t", "OK 4"}),
            shell.AskLines("list"));
  // The reply is the number of records added. The three appends fill 5 to 8, 9 to 12 and 13 to 16,
  // so Jaws lands on 7, 11 and 15. Record 15 comes from the table and stays deleted, which is why
  // the list below stops at 14.
  EXPECT_EQ("4", shell.Ask("append from films sdf"));
  EXPECT_EQ("4", shell.Ask("append from films.csv delimited"));
  EXPECT_EQ("4", shell.Ask("append from movie"));
  // Text lines carry no deletion flag; another table's copy keeps it.
  EXPECT_EQ((Lines{"6\t-\tAlien é", "7\t-\tJaws", "10\t-\tAlien é", "11\t-\tJaws", "14\t-\tAlien é", "OK 5"}),
            shell.AskLines("list trim(title) for stars = 5 .and. recno() > 4 .and. .not. deleted()"));
  EXPECT_EQ("16", shell.Ask("reccount"));
  EXPECT_EQ(0u, shell.Ask("append from nosuch sdf").find("Error # 2 (File not found)"));
  EXPECT_EQ("Error # 220 (Invalid parameter) Expected: copy to FILE [sdf|delimited] [shell]", shell.Ask("copy films"));
  EXPECT_EQ("OK", shell.Ask("set safety off"));
  // Movie is opened in area 2, and without exclusive, which the lock steps at the end depend on.
  ASSERT_EQ("OK", shell.Ask("select 2"));
  ASSERT_EQ("OK", shell.Ask("use movie"));
  EXPECT_EQ("OK", shell.Ask("copy to films sdf"));
  // Movie has not changed since the first copy, so the replaced file has the same bytes.
  EXPECT_EQ(sdf, test::ReadFileBytes(dir_.File("films.txt")));
  // A shared table takes appends under the file lock only.
  EXPECT_EQ(0u, shell.Ask("append from films sdf").find("Error # 5 (File access denied) File must be locked"));
  EXPECT_EQ(".T.", shell.Ask("flock"));
  EXPECT_EQ("4", shell.Ask("append from films sdf"));
}

TEST_F(ShellRecordsTest, HelpNamesTheCommandsOnOneLine) {
  test::KxShell shell(dir_.path().string());
  const std::string names = shell.Ask("help");
  EXPECT_EQ(0u, names.find("Commands: ? alock append")) << names;
  // The blanks on both sides match locate as a whole word.
  EXPECT_NE(std::string::npos, names.find(" locate ")) << names;
  EXPECT_EQ("copy to FILE [sdf|delimited]", shell.Ask("help copy"));
  // Help ignores case and takes goto as another name for go.
  EXPECT_EQ("go N | go top | go bottom", shell.Ask("HELP goto"));
  EXPECT_EQ("Error # 22 (Unknown command) Unknown command FLY [shell]", shell.Ask("help fly"));
  // A plain command after the help replies shows that each of them was a single line.
  EXPECT_EQ("x", shell.Ask("? \"x\""));
}

}  // namespace
}  // namespace kx
