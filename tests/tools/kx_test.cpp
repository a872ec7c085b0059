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

// gtest builds a new fixture object for each test, so dir_ and the tables in it are not shared
// between tests.
class KxToolTest : public ::testing::Test {
 protected:
  // The field widths fix the numbers that InfoShowsTheStructure expects: four fields give a header
  // of 32 + 4 * 32 + 1 = 161 bytes and a record of 1 + 12 + 8 + 8 + 1 = 30. A change here changes
  // those, and the listing expected by the list test.
  std::string MakeTable() {
    DbfImage image;
    image.fields = {{"TEXT", 'C', 12}, {"AMOUNT", 'N', 8, 2}, {"WHEN", 'D', 8}, {"OK", 'L', 1}};
    // The first record holds a tab, a backslash and both line-end bytes, which would break a
    // line-per-record listing if printed raw. The second is flagged deleted and carries 0x1A, the
    // end-of-file byte of the format, inside its text, so a reader has to go by the record count
    // and not stop at that byte.
    image.records = {image.Record({"a\tb\\c\nd\re", "-12.50", "20240229", "T"}),
                     image.Record({std::string("\x01\x7f\xe9\x81\x1a", 5), "", "", "?"}, true)};
    std::string path = dir_.File("odd.dbf");
    test::WriteFileBytes(path, image.Bytes());
    return path;
  }
  test::TempDir dir_;
};

TEST_F(KxToolTest, CheckFindsTheFaultsOfATableAndItsIndex) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 8}, {"N", 'N', 4}};
  // Key order (apple 3, fig 2, fig 4, pear 1) differs from record order, and fig comes twice, so
  // the tags hold a duplicate key too.
  for (const char* name : {"pear", "fig", "apple", "fig"}) image.records.push_back(image.Record({name, "7"}));
  const std::string table = dir_.File("FRUIT.DBF"), index = dir_.File("FRUIT.MDX");
  test::WriteFileBytes(table, image.Bytes());
  EXPECT_EQ(0, test::Run({test::KxTool(), "check", table}).status);  // no index: the table alone
  {
    // The inner block ends the shell, which holds the table exclusively, before the check runs on
    // the same files.
    test::KxShell shell(dir_.path().string());
    ASSERT_EQ("OK", shell.Ask("use fruit exclusive"));
    ASSERT_EQ("OK", shell.Ask("index on name tag byname"));
    // N is 7 in all four records, so a unique tag has one entry for four records; the check must
    // not report the other three as missing.
    ASSERT_EQ("OK", shell.Ask("index on n tag one unique"));
    // Records 2 and 4 alone meet this condition, so records 1 and 3 must be absent from the tag
    // without counting as a fault.
    ASSERT_EQ("OK", shell.Ask("index on name tag figs for name = \"fig\""));
    ASSERT_EQ(0, shell.Quit());
  }
  test::RunResult sound = test::Run({test::KxTool(), "check", table});
  EXPECT_EQ(0, sound.status) << sound.out;
  EXPECT_EQ("", sound.out);

  const std::string good_table = test::ReadFileBytes(table), good_index = test::ReadFileBytes(index);
  // Reads the low two bytes, low byte first, which is enough while block numbers stay below 65536:
  // bytes 06 00 give 6.
  const auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(good_index[at]) | static_cast<uint8_t>(good_index[at + 1]) << 8);
  };
  // Two hops, each through a block number that is multiplied by 512 to get a byte offset. The
  // number at byte 544 leads to the tag's own block, and the number at the start of that block
  // leads to the root. With 6 there, the leaf would start at byte 3072.
  const size_t first_leaf = size_t{u32(u32(512 + 32) * 512)} * 512;  // tag 1's root: a leaf
  struct Case {
    const char* what;
    size_t at;  // into the table (below 1000000) or the index (1000000 up)
    std::string bytes;
    const char* line;
  } cases[] = {
      {"a count past the records", 4, std::string("\x03", 1), "table: the header counts 3 records, the file holds 4"},
      {"a changed key", 1000000 + first_leaf + 12, "x",
       "tag BYNAME: an entry for record 3 key \"xpple   \" that no record gives"},
      {"a key moved out of order", 1000000 + first_leaf + 12, "z", "tag BYNAME: keys out of order at entry 2"},
      {"a file left in an update", 1000000 + 511, std::string("\x01", 1),
       "index: marked as being changed by a program that ended"},
  };
  // Each pass starts from the good bytes of both files, so faults do not add up. Byte 12 of the
  // leaf is the first letter of its first key, apple of record 3: an x there gives a key that no
  // record has, and a z puts the key after fig, the second entry.
  for (const Case& c : cases) {
    std::string t = good_table, x = good_index;
    std::string& target = c.at < 1000000 ? t : x;
    // The remainder is the offset within the chosen file: 1000511 becomes byte 511 of the index.
    // As many bytes go out as come in, so nothing after them moves.
    target.replace(c.at % 1000000, c.bytes.size(), c.bytes);
    test::WriteFileBytes(table, t);
    test::WriteFileBytes(index, x);
    test::RunResult r = test::Run({test::KxTool(), "check", table});
    EXPECT_EQ(1, r.status) << c.what;
    // The added newline makes the expected text run to the end of its line; other faults may be
    // listed as well.
    EXPECT_NE(std::string::npos, r.out.find(std::string(c.line) + "\n")) << c.what << ":\n" << r.out;
    EXPECT_EQ(x, test::ReadFileBytes(index)) << c.what << ": a check changes nothing";
  }
  // A cut-off end.
  test::WriteFileBytes(index, good_index);
  // The last case left its changed index on disk, so the good one is put back first. The table
  // loses its final byte alone: 97 of header and 4 * 13 of records remain, without the end mark.
  test::WriteFileBytes(table, good_table.substr(0, good_table.size() - 1));
  test::RunResult cut = test::Run({test::KxTool(), "check", table});
  EXPECT_EQ(1, cut.status);
  EXPECT_NE(std::string::npos, cut.out.find("table: no end-of-file byte after the last record\n")) << cut.out;
}

// Its writer keys some numbers and blank dates in bytes of its own, which
// the tags' comparison takes as the same keys.
TEST_F(KxToolTest, CheckPassesOnAnotherProgramsIndex) {
  const std::filesystem::path fixtures = std::filesystem::path(test::FixturesDir()) / "third-party-mdx";
  // The check runs on copies, and the index has to lie beside its table to be found.
  for (const auto& entry : std::filesystem::directory_iterator(fixtures))
    std::filesystem::copy_file(entry.path(), dir_.path() / entry.path().filename());
  test::RunResult r = test::Run({test::KxTool(), "check", dir_.File("SAMPLE.DBF")});
  EXPECT_EQ(0, r.status) << r.out;
}

TEST_F(KxToolTest, CheckFindsAMemoReferencePastTheMemoFile) {
  const std::filesystem::path fixtures = std::filesystem::path(test::FixturesDir()) / "thirdparty";
  for (const char* name : {"perl_memo.dbf", "perl_memo.dbt"})
    std::filesystem::copy_file(fixtures / name, dir_.File(name));
  const std::string table = dir_.File("perl_memo.dbf");
  // The untouched pair must pass first, so that the later failure can come only from the changed
  // reference.
  test::RunResult sound = test::Run({test::KxTool(), "check", table});
  EXPECT_EQ(0, sound.status) << sound.out;
  std::string bytes = test::ReadFileBytes(table);
  // The header of a two-field table is 32 + 2 * 32 + 1 = 97 bytes, so the reference starts at byte
  // 108. It is ten digits wide, padded on the left, and the replacement has the same width so the
  // record keeps its length.
  bytes.replace(97 + 1 + 10, 10, "    999999");  // record 1's NOTES, after the deletion flag and TITLE
  test::WriteFileBytes(table, bytes);
  test::RunResult r = test::Run({test::KxTool(), "check", table});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("memo: record 1 field NOTES points at block 999999, past the memo file's "))
      << r.out;
}

// A table that names no code page is read as ANSI (1252); 0x81 is a byte
// that page leaves undefined.
TEST_F(KxToolTest, ListShowsLettersInUtf8AndEscapesTheRest) {
  test::RunResult r = test::Run({test::KxTool(), "list", MakeTable()});
  ASSERT_EQ(0, r.status) << r.err;
  // Byte 0xE9 is é in 1252 and comes out as the UTF-8 pair C3 A9. Blank fields are empty between
  // their tabs, while the logical ? is shown as stored.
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
  EXPECT_NE(std::string::npos, r.out.find("Code page:     1252 (language byte 0x00)\n")) << "no byte: the ANSI page";
  EXPECT_NE(std::string::npos, r.out.find("Tags:          0\n"));
}

TEST_F(KxToolTest, InfoShowsTheCodePageAndEveryTagOfTheProductionIndex) {
  {
    test::ChildProcess shell({test::KxTool(), "shell"}, dir_.path().string());
    ASSERT_EQ("OK", shell.Ask("create fruit NAME,C,8,0;N,N,4,0"));
    ASSERT_EQ("OK", shell.Ask("use fruit exclusive"));
    ASSERT_EQ("OK", shell.Ask("index on name tag byname"));
    ASSERT_EQ("OK", shell.Ask("index on n tag one unique"));
    ASSERT_EQ("OK", shell.Ask("index on upper(name) tag figs for name = \"fig\" descending"));
    // The shell must have ended before info opens the table, which it holds exclusively.
    shell.Send("quit");
    ASSERT_EQ(0, shell.Wait());
  }
  test::RunResult r = test::Run({test::KxTool(), "info", dir_.File("fruit.dbf")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Code page:     1252 (language byte 0x03)\n")) << r.out;
  // One search for the whole block also proves the order of the tags, which is that of their
  // creation. Key and condition are shown in capitals without the blanks around =, but the quoted
  // fig keeps its case.
  EXPECT_NE(std::string::npos, r.out.find("Tags:          3\n"
                                          "  BYNAME     NAME\n"
                                          "  ONE        N  UNIQUE\n"
                                          "  FIGS       UPPER(NAME)  FOR NAME=\"fig\"  DESCENDING\n"))
      << r.out;
}

TEST_F(KxToolTest, BadFileGivesTheEngineErrorAndStatus1) {
  // Eleven bytes, too short for the 32 that every table header starts with.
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
  EXPECT_EQ(1, r.status);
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
  // The commands may run as another user below, who must still be able to enter the directory.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  std::vector<std::string> prefix;
  // The file has no write bit, so success here means that the permission bits do not bind this
  // process.
  if (access(path.c_str(), W_OK) == 0) {
    const std::string unshare = "/usr/bin/unshare";
    prefix = {unshare, "--user"};
    // The probe opens the file for appending and writes nothing. It has to fail with just this
    // message: success means the bits still do not count, and another error means that unshare
    // itself could not run.
    test::RunResult probe = test::Run({unshare, "--user", "sh", "-c", "exec 3>>\"$0\"", path});
    if (probe.status == 0 || probe.err.find("Permission denied") == std::string::npos)
      GTEST_SKIP() << "this process may write the read-only file and cannot run a command that may not";
  }
  const std::string before = test::ReadFileBytes(path);
  // What the tool lists of the fixture it may write.
  const std::string expected = test::Run({test::KxTool(), "list", (fixtures / "perl_memo.dbf").string()}).out;
  // Two empty listings would compare equal and prove nothing.
  ASSERT_FALSE(expected.empty());
  for (const char* command : {"info", "list", "export", "check"}) {
    // With an empty prefix the tool runs directly, otherwise unshare starts it.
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
