// Text typed into kx shell in UTF-8 is stored in the table's code page, so
// that another reader (dbfread, decoding by the language byte) and `kx list`
// show the letters that were typed; a letter the page cannot hold is refused.
#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with python3-dbfread

// The "-" stands where a code page name could be given, so the table's own language byte decides
// how the text is decoded. A failed run is reported but still returns its output, for the caller's
// message.
std::string ReadByDbfread(const std::string& table) {
  test::RunResult r =
      test::Run({kPython, std::string(KX_SOURCE_DIR) + "/tests/peers/scripts/read_dbfread.py", table, "-"});
  EXPECT_EQ(0, r.status) << r.err;
  return r.out;
}

struct PageCase {
  const char* label;
  uint8_t language;  // 0: the table comes from the shell's create
  const char* letters;
  const char* stored;  // the letters' bytes in the page
  std::vector<const char*> refused;
};
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.label; }

// The two pages give shared letters different bytes, é being E9 in one and 82 in the other, so a
// mix-up shows. Each page also refuses a letter the other stores: ═ for CP1252, € for CP437. A hex
// escape swallows any hex digit after it, which is why "\xC7" is closed before the "a".
const PageCase kPages[] = {
    {"Cp1252",
     0,
     "Ça va, Müller ß £ é ü €",
     "\xC7"
     "a va, M\xFC"
     "ller \xDF \xA3 \xE9 \xFC \x80",
     {"中", "═", "Ω"}},
    {"Cp437", 0x01, "é ü ß Ç £ ═╬░▒│┐", "\x82 \x81 \xE1 \x80 \x9C \xCD\xCE\xB0\xB1\xB3\xBF", {"€", "中", "Š"}},
};

class ShellTextTest : public ::testing::TestWithParam<PageCase> {
 protected:
  test::TempDir dir_;
};

TEST_P(ShellTextTest, LettersTravelInTheTablesCodePage) {
  const PageCase& c = GetParam();
  const std::string path = dir_.File("text.dbf");
  test::KxShell shell(dir_.path().string());
  if (c.language == 0) {
    ASSERT_EQ("OK", shell.Ask("create text.dbf NAME,C,40,0"));
  } else {
    test::DbfImage image;
    image.fields = {{"NAME", 'C', 40}};
    std::string bytes = image.Bytes();
    // Byte 29 of a DBF header is the language byte; it has to be set before the shell opens the
    // table.
    bytes[29] = static_cast<char>(c.language);
    test::WriteFileBytes(path, bytes);
  }
  // Read while the table is still empty, because its size later locates the first record: the
  // closing end mark is the last byte, and the record takes its place. An empty table of 66 bytes
  // would have record 1 at offset 65.
  const std::string file = test::ReadFileBytes(os::ResolvePath(path));
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(c.language == 0 ? 0x03 : c.language, static_cast<uint8_t>(file[29]));

  ASSERT_EQ("OK", shell.Ask("use text exclusive"));
  ASSERT_EQ("1", shell.Ask("append"));
  ASSERT_EQ("OK", shell.Ask(std::string("replace name with \"") + c.letters + "\""));
  EXPECT_EQ(std::string("-\t") + c.letters, shell.Ask("display"));
  // The "=" marks where the trimmed text ends, so leftover padding would show.
  EXPECT_EQ(std::string(c.letters) + " =", shell.Ask("? trim(name) + \" =\""));
  for (const char* letter : c.refused) {
    // The storable "abc " comes first, so a replace that wrote up to the bad letter would change
    // the record and fail the display check.
    const std::string reply = shell.Ask(std::string("replace name with \"abc ") + letter + "\"");
    EXPECT_NE(std::string::npos, reply.find(std::string("Character ") + letter + " cannot be stored in code page"))
        << reply;
    EXPECT_EQ(std::string("-\t") + c.letters, shell.Ask("display")) << "nothing written for " << letter;
  }
  ASSERT_EQ("OK", shell.Ask("close"));

  // 41 bytes are the deletion flag and the 40 of NAME. Only the flag and the stored letters are
  // compared, as the rest is padding.
  const std::string record = test::ReadFileBytes(os::ResolvePath(path)).substr(file.size() - 1, 41);
  EXPECT_EQ(std::string(" ") + c.stored, record.substr(0, 1 + std::string(c.stored).size()));
  const std::string python = ReadByDbfread(os::ResolvePath(path));
  EXPECT_NE(std::string::npos, python.find(std::string("\n-\t") + c.letters + "\n")) << python;
  test::RunResult list = test::Run({test::KxTool(), "list", os::ResolvePath(path)});
  ASSERT_EQ(0, list.status) << list.err;
  EXPECT_EQ(std::string("#\tNAME:C:40:0\n-\t") + c.letters + "\n", list.out);
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Pages, ShellTextTest, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.label; });

// A memo of a CP437 table holds the page's bytes as well.
TEST(ShellMemoTextTest, MemoLettersTravelInTheTablesCodePage) {
  test::TempDir dir;
  test::DbfImage image;
  image.version = 0x83;
  image.fields = {{"NOTES", 'M', 10}};
  std::string bytes = image.Bytes();
  bytes[29] = 0x01;
  test::WriteFileBytes(dir.File("memo.dbf"), bytes);
  // The smallest memo file: a 512-byte header block whose first byte names block 1 as the next
  // free one, then a lone end mark at the start of that block.
  std::string memo(513, '\0');
  memo[0] = 1;
  memo[512] = '\x1A';
  test::WriteFileBytes(dir.File("memo.dbt"), memo);

  test::KxShell shell(dir.path().string());
  ASSERT_EQ("OK", shell.Ask("use memo exclusive"));
  ASSERT_EQ("1", shell.Ask("append"));
  ASSERT_EQ("OK", shell.Ask("replace notes with \"Grüße ═╬\""));
  EXPECT_EQ("Grüße ═╬", shell.Ask("? notes"));
  ASSERT_EQ("OK", shell.Ask("close"));
  const std::string stored = test::ReadFileBytes(os::ResolvePath(dir.File("memo.dbt")));
  // Searched for anywhere in the file, so the test does not depend on where the memo text lands. ü
  // is 81 and ß is E1 in CP437.
  EXPECT_NE(std::string::npos, stored.find("Gr\x81\xE1"
                                           "e \xCD\xCE"))
      << "the page's bytes";
  test::RunResult list = test::Run({test::KxTool(), "list", os::ResolvePath(dir.File("memo.dbf"))});
  ASSERT_EQ(0, list.status) << list.err;
  EXPECT_EQ("#\tNOTES:M:10:0\n-\tGrüße ═╬\n", list.out);
  EXPECT_NE(std::string::npos, ReadByDbfread(os::ResolvePath(dir.File("memo.dbf"))).find("\n-\tGrüße ═╬\n"));
}

}  // namespace
}  // namespace kx
