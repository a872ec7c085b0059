// Texts cross the C++ API in UTF-8 and are stored in the table's code page,
// so another reader decoding by the language byte sees the letters given; a
// letter the page cannot hold is refused and nothing is written.
#include <string>
#include <vector>

#include "kestrix.hpp"
#include "support/test_support.h"

namespace {

using kx::test::TempDir;

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with python3-dbfread
constexpr size_t kLanguageByte = 29;

struct PageCase {
  const char* label;
  uint8_t language;  // 0: as Table::Create makes it
  int page;
  const char* letters;
  const char* stored;  // the letters' bytes in the page
  std::vector<const char*> refused;
};
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.label; }

const PageCase kPages[] = {
    {"Cp1252", 0, 1252, "é ü ß Ç £ €", "\xE9 \xFC \xDF \xC7 \xA3 \x80", {"中", "═", "\xC3"}},
    {"Cp437", 0x01, 437, "é ü ß Ç £ ═╬░│┐", "\x82 \x81 \xE1 \x80 \x9C \xCD\xCE\xB0\xB3\xBF", {"€", "中", "\xFF"}},
};

// A table of NAME C(30) and NOTES M, its language byte set to the case's.
std::string MakeTable(const TempDir& dir, const PageCase& c) {
  const std::string file = dir.File("text.dbf");
  kx::Table::Create(file, {{"NAME", 'C', 30, 0}, {"NOTES", 'M', 10, 0}});
  if (c.language != 0) {
    std::string bytes = kx::test::ReadFileBytes(file);
    bytes[kLanguageByte] = static_cast<char>(c.language);
    kx::test::WriteFileBytes(file, bytes);
  }
  return file;
}

// The stored bytes of record 1's NAME field, blanks and all.
std::string StoredName(const std::string& file) {
  const std::string bytes = kx::test::ReadFileBytes(file);
  const size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
  return bytes.substr(header + 1, 30);
}

std::string Padded(const std::string& bytes) { return bytes + std::string(30 - bytes.size(), ' '); }

class ApiTextTest : public ::testing::TestWithParam<PageCase> {
 protected:
  kx::Engine engine_;
  TempDir dir_;
};

TEST_P(ApiTextTest, LettersAreStoredInTheTablesPageAndReadBackAsUtf8) {
  const PageCase& c = GetParam();
  const std::string file = MakeTable(dir_, c);
  {
    kx::Table t = kx::Table::Open(file, kx::Access::kExclusive);
    EXPECT_EQ(t.CodePage(), c.page);
    t.Blank();
    t.SetText("NAME", c.letters);
    t.SetMemo("NOTES", c.letters);
    t.Append();
    t.Go(1);
    EXPECT_EQ(t.Text("NAME"), c.letters);
    EXPECT_EQ(t.Memo("NOTES"), c.letters);
    EXPECT_EQ(t.Text("NOTES"), c.letters);
    EXPECT_EQ(t.RawText("NAME"), c.stored);
    EXPECT_EQ(t.RawText("NOTES"), c.stored);
    EXPECT_EQ(t.Blob("NOTES"), c.stored);
  }
  EXPECT_EQ(StoredName(file), Padded(c.stored));
  EXPECT_NE(kx::test::ReadFileBytes(dir_.File("text.dbt")).find(c.stored), std::string::npos) << "the memo's bytes";

  kx::test::RunResult r =
      kx::test::Run({kPython, std::string(KX_SOURCE_DIR) + "/tests/peers/scripts/read_dbfread.py", file, "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(std::string("\n-\t") + c.letters + "\t" + c.letters + "\n"), std::string::npos) << r.out;
}

TEST_P(ApiTextTest, LetterThePageCannotHoldIsRefusedAndNothingIsWritten) {
  const PageCase& c = GetParam();
  const std::string file = MakeTable(dir_, c);
  kx::Table t = kx::Table::Open(file, kx::Access::kExclusive);
  t.Blank();
  t.SetText("NAME", "kept");
  t.SetMemo("NOTES", "kept");
  t.Append();
  const std::string memo_file = kx::test::ReadFileBytes(dir_.File("text.dbt"));
  for (const char* letter : c.refused) {
    const std::string given = std::string("abc ") + letter;
    for (const char* field : {"NAME", "NOTES"}) {
      t.Go(1);
      try {
        t.SetText(field, given);
        FAIL() << "stored " << field << " " << given;
      } catch (const kx::Error& e) {
        const std::string expected =
            std::string("Character ") + letter + " cannot be stored in code page " + std::to_string(c.page);
        EXPECT_NE(e.text().find(expected), std::string::npos) << e.text();
        EXPECT_EQ(e.file(), file);
      }
      t.Replace();
    }
    EXPECT_THROW(t.SetMemo("NOTES", given), kx::Error);
    EXPECT_THROW(t.Seek(given), kx::Error);
    EXPECT_THROW(t.SetFilter("NAME = \"" + given + "\""), kx::Error);
  }
  t.Go(1);
  EXPECT_EQ(t.Text("NAME"), "kept");
  EXPECT_EQ(t.Memo("NOTES"), "kept");
  t.Close();
  EXPECT_EQ(StoredName(file), Padded("kept"));
  EXPECT_EQ(kx::test::ReadFileBytes(dir_.File("text.dbt")), memo_file) << "no memo written";
}

// Keys, FOR expressions and filters carry letters of the page as well.
TEST_P(ApiTextTest, TagsSeeksAndFiltersTakeTheTablesLetters) {
  const PageCase& c = GetParam();
  const std::string file = MakeTable(dir_, c);
  kx::Table t = kx::Table::Open(file, kx::Access::kExclusive);
  for (const char* name : {"Zoé", "Çedille", "Müller", "Adam"}) {
    t.Blank();
    t.SetText("NAME", name);
    t.Append();
  }
  t.Index({"BYNAME", "UPPER(NAME)", ".NOT. (\"é\" $ NAME)", false, false});
  EXPECT_NE(t.OrderTag().filter.find("\"é\""), std::string::npos) << t.OrderTag().filter;
  EXPECT_TRUE(t.Seek("MÜ"));
  EXPECT_EQ(t.Text("NAME"), "Müller");
  EXPECT_TRUE(t.Seek("ÇE"));
  EXPECT_EQ(t.recno(), 2);
  EXPECT_FALSE(t.Seek("ZOÉ"));  // left out by the FOR expression

  t.SetOrder("");
  t.SetFilter("\"ü\" $ NAME .OR. NAME = \"Zoé\"");
  std::vector<std::string> names;
  for (kx::Table& r : t) names.push_back(r.Text("NAME"));
  EXPECT_EQ(names, (std::vector<std::string>{"Zoé", "Müller"}));
}

INSTANTIATE_TEST_SUITE_P(Pages, ApiTextTest, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.label; });

// Field names are stored in the table's page too: given and found in UTF-8,
// in either case.
TEST(ApiText, FieldNamesWithLettersOfThePage) {
  kx::Engine engine;
  TempDir dir;
  const std::string file = dir.File("names.dbf");
  kx::Table::Create(file, {{"Größe", 'N', 5, 0}, {"ÉTÉ", 'C', 4, 0}});
  EXPECT_NE(kx::test::ReadFileBytes(file).find("GR\xD6\xDF"
                                               "E"),
            std::string::npos)
      << "the name in CP1252, upper case";
  EXPECT_THROW(kx::Table::Create(dir.File("euro.dbf"), {{"中", 'C', 4, 0}}), kx::Error);

  kx::Table t = kx::Table::Open(file, kx::Access::kExclusive);
  EXPECT_EQ(t.fields()[0].name, "GRÖßE");
  EXPECT_EQ(t.fields()[1].name, "ÉTÉ");
  EXPECT_EQ(t.FieldNumber("größe"), 1);
  EXPECT_EQ(t.FieldNumber("été"), 2);
  EXPECT_THROW(t.FieldNumber("中"), kx::Error);
  t.Blank();
  t.SetNumber("Größe", 42);
  t.SetText("été", "oui");
  t.Append();
  t.GoTop();
  EXPECT_EQ(t.Number(1), 42);
  EXPECT_EQ(t.Text("ÉTÉ"), "oui");
}

// A CP437 header's name keeps its letters: upper case is the page's own.
TEST(ApiText, FieldNameOfACp437Table) {
  kx::Engine engine;
  TempDir dir;
  const std::string file = dir.File("oem.dbf");
  kx::Table::Create(file, {{"MUNZE", 'C', 4, 0}});
  std::string bytes = kx::test::ReadFileBytes(file);
  bytes[kLanguageByte] = 0x01;
  bytes[33] = '\x9A';  // Ü
  kx::test::WriteFileBytes(file, bytes);

  kx::Table t = kx::Table::Open(file, kx::Access::kExclusive);
  EXPECT_EQ(t.fields()[0].name, "MÜNZE");
  EXPECT_EQ(t.FieldNumber("Münze"), 1);
  EXPECT_THROW(t.FieldNumber("MUNZE"), kx::Error);
}

}  // namespace
