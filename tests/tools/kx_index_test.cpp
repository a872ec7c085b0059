// kx index, reindex, seek and pack from the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace kx {
namespace {

class KxIndexTest : public ::testing::Test {
 protected:
  test::RunResult Kx(std::vector<std::string> words) {
    words.insert(words.begin(), test::KxTool());
    return test::Run(words, dir_.path().string());
  }
  void SetUp() override {
    test::WriteFileBytes(dir_.File("in.csv"),
                         "NAME,QTY,BORN\nCarol,3,2001-01-01\nAlice,12,1927-05-05\nBob,12,2001-01-01\nAl,5,\n");
    ASSERT_EQ(0, Kx({"import", "p.dbf", "--from", "in.csv", "--create"}).status);
  }
  test::TempDir dir_;
};

TEST_F(KxIndexTest, TagsBuiltFromTheCommandLineAreSeekedByKeyType) {
  ASSERT_EQ(0, Kx({"index", "p.dbf", "--tag", "BYNAME", "--on", "UPPER(NAME)"}).status);
  ASSERT_EQ(0, Kx({"index", "p.dbf", "--tag", "BYQTY", "--on", "QTY", "--descending", "--for", "QTY > 4"}).status);
  ASSERT_EQ(0, Kx({"index", "p.dbf", "--tag", "BYBORN", "--on", "BORN"}).status);
  const struct {
    std::vector<std::string> words;
    int status;
    const char* out;
  } kCases[] = {
      {{"BYNAME", "AL"}, 0, "NAME\r\nAl\r\nAlice\r\n"},  // a text key: its beginning
      {{"BYNAME", "ALICE"}, 0, "NAME\r\nAlice\r\n"},
      {{"BYNAME", "ZED"}, 1, ""},
      {{"BYQTY", "12"}, 0, "NAME\r\nAlice\r\nBob\r\n"},
      {{"BYQTY", "3"}, 1, ""},  // left out by the tag's FOR
      {{"BYBORN", "2001-01-01"}, 0, "NAME\r\nCarol\r\nBob\r\n"},
      {{"BYBORN", "19270505"}, 0, "NAME\r\nAlice\r\n"},
      {{"BYBORN", "2001-13-45"}, 1, ""},  // no date: not the blank ones
  };
  for (const auto& c : kCases) {
    std::vector<std::string> words = {"seek", "p.dbf"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.insert(words.end(), {"--fields", "NAME"});
    test::RunResult r = Kx(words);
    EXPECT_EQ(c.status, r.status) << c.words[0] << " " << c.words[1] << r.err;
    EXPECT_EQ(c.out, r.out) << c.words[0] << " " << c.words[1];
  }
  // A date key read whatever layout the user's country gives dates.
  EXPECT_EQ("NAME\r\nCarol\r\nBob\r\n", test::Run({"/usr/bin/env", "LC_ALL=de_DE.UTF-8", test::KxTool(), "seek",
                                                   "p.dbf", "BYBORN", "20010101", "--fields", "NAME"},
                                                  dir_.path().string())
                                            .out);
  test::RunResult no_tag = Kx({"seek", "p.dbf", "NOTAG", "x"});
  EXPECT_EQ(1, no_tag.status);
  EXPECT_NE(std::string::npos, no_tag.err.find("Error #")) << no_tag.err;
  EXPECT_EQ(0, Kx({"check", "p.dbf"}).status);
}

// The matches stand together in the tag, so the listing ends at the first
// key past them: a record changed behind the index's back, whose value
// matches but whose key sorts later, is not reached.
TEST_F(KxIndexTest, SeekEndsAtTheFirstKeyPastTheMatches) {
  ASSERT_EQ(0, Kx({"index", "p.dbf", "--tag", "BYNAME", "--on", "UPPER(NAME)"}).status);
  std::string bytes = test::ReadFileBytes(dir_.File("p.dbf"));
  const size_t at = bytes.find("Carol");
  ASSERT_NE(std::string::npos, at);
  bytes.replace(at, 5, "Alvin");  // its key stays CAROL, last in the tag
  test::WriteFileBytes(dir_.File("p.dbf"), bytes);
  EXPECT_EQ("NAME\r\nAl\r\nAlice\r\n", Kx({"seek", "p.dbf", "BYNAME", "AL", "--fields", "NAME"}).out);
}

TEST_F(KxIndexTest, PackAndReindexKeepTheIndexInStep) {
  ASSERT_EQ(0, Kx({"index", "p.dbf", "--tag", "BYNAME", "--on", "NAME"}).status);
  EXPECT_EQ(0, Kx({"reindex", "p.dbf"}).status);
  {
    test::KxShell shell(dir_.path().string());
    ASSERT_EQ("OK", shell.Ask("use p exclusive"));
    ASSERT_EQ("2", shell.Ask("go 2"));
    ASSERT_EQ("OK", shell.Ask("delete"));
    EXPECT_EQ(0, shell.Quit());
  }
  // Another program holding the table keeps pack away from it.
  {
    test::KxShell holder(dir_.path().string());
    ASSERT_EQ("OK", holder.Ask("use p"));
    EXPECT_EQ(1, Kx({"pack", "p.dbf"}).status);
    EXPECT_EQ(0, holder.Quit());
  }
  EXPECT_EQ(0, Kx({"pack", "p.dbf"}).status);
  EXPECT_EQ("NAME,_deleted\r\nAl,false\r\nBob,false\r\nCarol,false\r\n",
            Kx({"export", "p.dbf", "--fields", "NAME", "--order", "BYNAME", "--deleted"}).out);
  EXPECT_EQ(0, Kx({"check", "p.dbf"}).status);
  test::RunResult none = Kx({"reindex", "in.csv"});
  EXPECT_EQ(1, none.status);
}

}  // namespace
}  // namespace kx
