// The kx tool: structure and listing of a table, and its errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

class KxToolTest : public ::testing::Test {
 protected:
  std::string MakeTable() {
    DbfImage image;
    image.fields = {{"TEXT", 'C', 12}, {"AMOUNT", 'N', 8, 2}, {"WHEN", 'D', 8}, {"OK", 'L', 1}};
    image.records = {image.Record({"a\tb\\c\nd\re", "-12.50", "20240229", "T"}),
                     image.Record({std::string("\x01\x7f\xe9\x1a", 4), "", "", "?"}, true)};
    std::string path = dir_.File("odd.dbf");
    test::WriteFileBytes(path, image.Bytes());
    return path;
  }
  test::TempDir dir_;
};

TEST_F(KxToolTest, ListEscapesEveryByteThatIsNotPlainText) {
  test::RunResult r = test::Run({test::KxTool(), "list", MakeTable()});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "#\tTEXT:C:12:0\tAMOUNT:N:8:2\tWHEN:D:8:0\tOK:L:1:0\n"
      "-\ta\\tb\\\\c\\nd\\re\t-12.50\t20240229\tT\n"
      "*\t\\x01\\x7f\\xe9\\x1a\t\t\t?\n",
      r.out);
}

TEST_F(KxToolTest, InfoShowsTheStructure) {
  test::RunResult r = test::Run({test::KxTool(), "info", MakeTable()});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Version byte:  0x03\n"));
  EXPECT_NE(std::string::npos, r.out.find("Records:       2\n"));
  EXPECT_NE(std::string::npos, r.out.find("Header length: 161\n"));
  EXPECT_NE(std::string::npos, r.out.find("Record length: 30\n"));
  EXPECT_NE(std::string::npos, r.out.find("Last update:   05/17/24\n"));
  EXPECT_NE(std::string::npos, r.out.find("  AMOUNT     N 8 2\n"));
  EXPECT_NE(std::string::npos, r.out.find("  WHEN       D 8 0\n"));
}

TEST_F(KxToolTest, BadFileGivesTheEngineErrorAndStatus1) {
  std::string path = dir_.File("bad.dbf");
  test::WriteFileBytes(path, "not a table");
  for (const char* command : {"list", "info"}) {
    test::RunResult r = test::Run({test::KxTool(), command, path});
    EXPECT_EQ(1, r.status) << command;
    EXPECT_EQ("", r.out) << command;
    EXPECT_NE(std::string::npos, r.err.find("Error # 210 (Not a dBASE data file)")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Prolog is less than 32 bytes")) << r.err;
  }
  test::RunResult missing = test::Run({test::KxTool(), "list", dir_.File("none.dbf")});
  EXPECT_EQ(1, missing.status);
  EXPECT_NE(std::string::npos, missing.err.find("Error # 2 (File not found)"));
}

TEST_F(KxToolTest, UnknownCommandShowsUsage) {
  test::RunResult r = test::Run({test::KxTool(), "frobnicate"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("usage"));
}

// The commands that only look at a table open it read-only. Permission bits
// do not stop root, so as root the commands run as an unmapped user in a
// user namespace of their own, where they do.
TEST_F(KxToolTest, InfoAndListWorkOnATableTheUserMayOnlyRead) {
  const std::string path = dir_.File("perl_memo.dbf");
  const std::filesystem::path fixtures = std::filesystem::path(test::FixturesDir()) / "thirdparty";
  const auto read_only =
      std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
  for (const char* name : {"perl_memo.dbf", "perl_memo.dbt"}) {
    std::filesystem::copy_file(fixtures / name, dir_.File(name));
    std::filesystem::permissions(dir_.File(name), read_only);
  }
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  std::vector<std::string> prefix;
  if (access(path.c_str(), W_OK) == 0) {
    const std::string unshare = "/usr/bin/unshare";
    prefix = {unshare, "--user"};
    test::RunResult probe = test::Run({unshare, "--user", "sh", "-c", "exec 3>>\"$0\"", path});
    if (probe.status == 0 || probe.err.find("Permission denied") == std::string::npos)
      GTEST_SKIP() << "this process may write the read-only file and cannot run a command that may not";
  }
  const std::string before = test::ReadFileBytes(path);
  const std::string expected = test::ReadFileBytes((fixtures / "perl_memo.expected").string());
  for (const char* command : {"info", "list"}) {
    std::vector<std::string> argv = prefix;
    for (const std::string& arg : {test::KxTool(), std::string(command), path}) argv.push_back(arg);
    test::RunResult r = test::Run(argv);
    EXPECT_EQ(0, r.status) << command << ": " << r.err;
    if (std::string(command) == "list") {
      EXPECT_EQ(expected, r.out);
    }
  }
  EXPECT_EQ(before, test::ReadFileBytes(path));
}

}  // namespace
}  // namespace kx
