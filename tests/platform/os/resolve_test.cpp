// Tests of the path resolver: separators, drive letters and case-insensitive
// matching of every component against a real directory tree.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/os/file.h"
#include "support/test_support.h"

namespace kx::os {
namespace {

using kx::test::TempDir;
using kx::test::WriteFileBytes;

class ResolvePathTest : public testing::Test {
 protected:
  void SetUp() override {
    SelectCodePages(CodePagePair::kWestern);
    for (const char* dir : {"Data", "Data/Sub", "two", "exact"}) std::filesystem::create_directory(dir_.File(dir));
    for (const char* file : {"movie.DBF", "Data/Sub/Leaf.txt", "two/abc.TXT", "two/ABC.txt", "two/Abc.txt",
                             "exact/Exact.dbf", "exact/EXACT.DBF"})
      WriteFileBytes(dir_.File(file), "x");
    root_ = dir_.path().string() + "/";
  }

  std::string Resolve(const std::string& below_root) { return ResolvePath(root_ + below_root); }

  TempDir dir_;
  std::string root_;
};

TEST_F(ResolvePathTest, ComponentsMatchIgnoringCase) {
  struct Case {
    const char* asked;
    const char* found;
  };
  const Case cases[] = {
      {"movie.DBF", "movie.DBF"},                  // exact
      {"MOVIE.DBF", "movie.DBF"},                  // one variant
      {"DATA/SUB/LEAF.TXT", "Data/Sub/Leaf.txt"},  // directories too
      {"data/SUB", "Data/Sub"},
      {"two/Abc.txt", "two/Abc.txt"},  // the exact name wins
      {"two/abc.txt", "two/abc.txt"},  // several others: kept as given
      {"TWO/ABC.TXT", "two/ABC.TXT"},
      {"exact/exact.dbf", "exact/exact.dbf"},
      {"data/sub/NEW.TXT", "Data/Sub/NEW.TXT"},            // a new name keeps its spelling
      {"DATA/MISSING/LEAF.TXT", "Data/MISSING/LEAF.TXT"},  // and so does all below it
      {"DATA/./SUB/../SUB/leaf.txt", "Data/./Sub/../Sub/Leaf.txt"},
      {"movie.DBF/x", "movie.DBF/x"},
      {"DATA/", "Data/"},
  };
  for (const Case& c : cases) EXPECT_EQ(root_ + c.found, Resolve(c.asked)) << c.asked;
}

TEST_F(ResolvePathTest, BackslashesAndDriveLetter) {
  std::string engine_path = "C:" + root_ + "DATA\\SUB\\LEAF.TXT";
  for (char& c : engine_path)
    if (c == '/') c = '\\';
  EXPECT_EQ(root_ + "Data/Sub/Leaf.txt", ResolvePath(engine_path));
  EXPECT_EQ("", ResolvePath(""));
  // Only a letter and a colon at the start are a drive.
  EXPECT_EQ("1:x", ResolvePath("1:x"));
  EXPECT_EQ("name:x", ResolvePath("name:x"));
}

TEST_F(ResolvePathTest, RelativePathsStayRelative) {
  const std::string saved = std::filesystem::current_path().string();
  ASSERT_EQ(0, chdir(dir_.path().c_str()));
  const std::string leaf = ResolvePath("data\\sub\\LEAF.TXT");
  const std::string drive = ResolvePath("d:MOVIE.DBF");
  const std::string missing = ResolvePath("nothing/here");
  ASSERT_EQ(0, chdir(saved.c_str()));
  EXPECT_EQ("Data/Sub/Leaf.txt", leaf);
  EXPECT_EQ("movie.DBF", drive);
  EXPECT_EQ("nothing/here", missing);
}

TEST_F(ResolvePathTest, NothingIsCached) {
  EXPECT_EQ(root_ + "movie.DBF", Resolve("MOVIE.dbf"));
  WriteFileBytes(dir_.File("MOVIE.DBF"), "y");
  EXPECT_EQ(root_ + "MOVIE.dbf", Resolve("MOVIE.dbf"));
  std::filesystem::remove(dir_.File("movie.DBF"));
  EXPECT_EQ(root_ + "MOVIE.DBF", Resolve("MOVIE.dbf"));
  std::filesystem::remove(dir_.File("MOVIE.DBF"));
  EXPECT_EQ(root_ + "MOVIE.dbf", Resolve("MOVIE.dbf"));
}

// Which of several spellings was meant cannot be told: nothing uses any.
TEST_F(ResolvePathTest, SeveralMatchesButForCaseAreRefusedAndNamed) {
  const std::vector<std::string> two = {root_ + "exact/EXACT.DBF", root_ + "exact/Exact.dbf"};
  EXPECT_EQ(two, AmbiguousMatches(root_ + "exact/exact.dbf"));
  EXPECT_EQ(two, AmbiguousMatches(root_ + "EXACT/exact.DBF"));
  EXPECT_TRUE(AmbiguousMatches(root_ + "exact/Exact.dbf").empty()) << "the exact spelling wins";
  EXPECT_TRUE(AmbiguousMatches(root_ + "MOVIE.DBF").empty());
  WriteFileBytes(dir_.File("EXACT"), "a file beside the folder");
  EXPECT_EQ((std::vector<std::string>{root_ + "EXACT", root_ + "exact"}), AmbiguousMatches(root_ + "Exact/x"));

  const std::string asked = root_ + "exact/exact.dbf";
  File file;
  EXPECT_EQ(kErrAmbiguousName, file.Open(asked, kModeRead | kShareDenyNone));
  EXPECT_EQ(kErrAmbiguousName, file.Create(asked, kModeReadWrite | kShareDenyAll));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(kErrAmbiguousName, EraseFile(asked));
  EXPECT_EQ(kErrAmbiguousName, RenameFile(asked, root_ + "other.dbf"));
  EXPECT_EQ(kErrAmbiguousName, RenameFile(root_ + "movie.DBF", asked));
  FileIdentity identity;
  EXPECT_EQ(kErrAmbiguousName, FileIdentityOf(asked, &identity));
  for (const std::string& path : two) EXPECT_EQ("x", kx::test::ReadFileBytes(path)) << path;
  EXPECT_FALSE(std::filesystem::exists(asked));
}

TEST_F(ResolvePathTest, EngineCaseTableFoldsBothSides) {
  // 0xE9 and 0xC9 are one letter in the ANSI page.
  WriteFileBytes(dir_.File("caf\xE9.dbf"), "x");
  EXPECT_EQ(root_ + "caf\xE9.dbf", Resolve("CAF\xC9.DBF"));
  // A UTF-8 name upper-cased byte by byte with the ANSI table: "\xC3\x9A"
  // becomes "\xC3\x8A" and must still find the file.
  WriteFileBytes(dir_.File("\xC3\x9A.txt"), "x");
  ASSERT_EQ("\xC3\x8A.TXT", UpperCase("\xC3\x9A.txt"));
  EXPECT_EQ(root_ + "\xC3\x9A.txt", Resolve("\xC3\x8A.TXT"));
}

}  // namespace
}  // namespace kx::os
