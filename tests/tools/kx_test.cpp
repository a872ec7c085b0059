// The kx tool: structure and listing of a table, and its errors.
#include <gtest/gtest.h>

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
                     image.Record({std::string("\x01\x7f\xe9\x81\x1a", 5), "", "", "?"}, true)};
    std::string path = dir_.File("odd.dbf");
    test::WriteFileBytes(path, image.Bytes());
    return path;
  }
  test::TempDir dir_;
};

// A table that names no code page is read as ANSI (1252); 0x81 is a byte
// that page leaves undefined.
TEST_F(KxToolTest, ListShowsLettersInUtf8AndEscapesTheRest) {
  test::RunResult r = test::Run({test::KxTool(), "list", MakeTable()});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "#\tTEXT:C:12:0\tAMOUNT:N:8:2\tWHEN:D:8:0\tOK:L:1:0\n"
      "-\ta\\tb\\\\c\\nd\\re\t-12.50\t20240229\tT\n"
      "*\t\\x01\\x7f\xC3\xA9\\x81\\x1a\t\t\t?\n",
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

}  // namespace
}  // namespace kx
