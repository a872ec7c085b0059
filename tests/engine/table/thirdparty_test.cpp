// Tables written by other programs open and read as those programs wrote
// them, field by field, through the engine and through `kx list`.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"
#include "support/test_support.h"

namespace kx {
namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, '\t')) parts.push_back(part);
  if (!line.empty() && line.back() == '\t') parts.push_back("");
  return parts;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Stored text as the listing shows it: trailing blanks cut, and leading
// ones too for numbers. The fixtures hold plain printable ASCII or the
// escaped bytes, so escaping is compared through the tool below.
std::string Shown(std::string_view text, char type) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (type == 'N' || type == 'F')
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::string out;
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c < 32 || c >= 127) {
      static const char kHex[] = "0123456789abcdef";
      out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A memo's bytes as the listing escapes them.
std::string MemoShown(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        out += ' ';
        break;
      default:
        out += Shown(std::string_view(&ch, 1), 'M');
    }
  }
  return out;
}

// The memo a memo field's stored text refers to, read through the engine.
std::string MemoOf(std::string_view stored) {
  int64_t block = 0;
  if (!PascalVal(TrimAll(stored), &block) || block == 0) return {};
  std::string text;
  CreateBlobDescriptor(static_cast<int32_t>(block), smRead, 0);
  char chunk[512];
  for (int32_t got; (got = ReadBlobStream(chunk, sizeof chunk)) > 0;) text.append(chunk, got);
  DestroyBlobDescriptor();
  return text;
}

// An expected line of escaped bytes as `kx list` shows it: every byte from
// 128 up as the letter of the table's code page, in UTF-8.
std::string Listed(const std::string& escaped, os::TextPage page) {
  std::string out;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\' || i + 1 >= escaped.size()) {
      out += escaped[i];
      continue;
    }
    const int byte =
        escaped[i + 1] == 'x' && i + 3 < escaped.size() ? std::stoi(escaped.substr(i + 2, 2), nullptr, 16) : -1;
    const uint16_t letter = byte >= 128 ? os::PageUnicode(page, static_cast<uint8_t>(byte)) : os::kNoLetter;
    if (letter == os::kNoLetter || letter < 0xA0) {
      out += escaped.substr(i, 2);
      ++i;
      continue;
    }
    os::AppendUtf8(letter, &out);
    i += 3;
  }
  return out;
}

class ThirdPartyTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    test::ResetEngine();
    MemoInit();
  }
  void TearDown() override { test::ResetEngine(); }
  std::string Table() const { return test::FixturesDir() + "/thirdparty/" + GetParam() + ".dbf"; }
  std::vector<std::string> Expected() const {
    return Lines(test::ReadFileBytes(test::FixturesDir() + "/thirdparty/" + GetParam() + ".expected"));
  }
};

TEST_P(ThirdPartyTest, EngineReadsEveryFieldAsWritten) {
  std::vector<std::string> expected = Expected();
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> heading = SplitTabs(expected[0]);
  UseAnsiTables = true;  // the bytes as stored
  Use(Table());
  ASSERT_EQ(0, DBFError) << test::EngineError();
  dbfRecord& t = CurrentWorkArea()->Dbf;
  ASSERT_EQ(heading.size() - 1, t.FieldCount);
  for (size_t i = 0; i < t.FieldCount; ++i) {
    const FieldRecord& f = t.Fields[i];
    EXPECT_EQ(heading[i + 1],
              f.Fldname + ":" + f.FieldType + ":" + std::to_string(f.FieldLen) + ":" + std::to_string(f.FieldDec));
  }
  ASSERT_EQ(static_cast<int32_t>(expected.size() - 1), t.RecordCount);
  for (int32_t n = 1; n <= t.RecordCount; ++n) {
    GetDbfRecord(t, n);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    std::vector<std::string> want = SplitTabs(expected[static_cast<size_t>(n)]);
    ASSERT_EQ(heading.size(), want.size()) << "record " << n;
    EXPECT_EQ(want[0], t.RecordBuffer[0] == '*' ? "*" : "-") << "record " << n;
    for (size_t i = 0; i < t.FieldCount; ++i) {
      const FieldRecord& f = t.Fields[i];
      std::string_view text = std::string_view(t.RecordBuffer).substr(f.FieldOffset, f.FieldLen);
      // An OEM table's text comes in the ANSI page; the file's bytes are compared.
      const std::string shown = f.FieldType == 'M'
                                    ? MemoShown(MemoOf(text))
                                    : Shown(t.Oem ? os::AnsiToOem(text) : std::string(text), f.FieldType);
      EXPECT_EQ(0, DBFError) << test::EngineError();
      EXPECT_EQ(want[i + 1], shown) << "record " << n << " field " << f.Fldname;
    }
  }
}

TEST_P(ThirdPartyTest, ListingMatchesTheWritersValues) {
  test::RunResult r = test::Run({test::KxTool(), "list", Table()});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> got = Lines(r.out);
  std::vector<std::string> expected = Expected();
  const std::string header = test::ReadFileBytes(Table()).substr(0, 32);
  ASSERT_EQ(32u, header.size());
  const os::TextPage page =
      IsOemLanguage(static_cast<uint8_t>(header[kLanguageByteAt]), false) ? os::TextPage::kOem : os::TextPage::kAnsi;
  for (std::string& line : expected) line = Listed(line, page);
  ASSERT_EQ(expected.size(), got.size()) << r.out;
  EXPECT_EQ(expected[0], got[0]);
  for (size_t n = 1; n < expected.size(); ++n) {
    std::vector<std::string> want = SplitTabs(expected[n]), have = SplitTabs(got[n]);
    ASSERT_EQ(want.size(), have.size()) << got[n];
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(want[i], have[i]) << "record " << n << " column " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, ThirdPartyTest,
                         ::testing::Values("pydbf_types", "pydbf_memo", "pydbf_empty", "pydbf_deleted", "perl_types",
                                           "perl_memo", "perl_empty", "perl_deleted"));

TEST(ThirdPartyValues, NativeRecordHoldsTheWrittenValues) {
  test::ResetEngine();
  Use(test::FixturesDir() + "/thirdparty/perl_types.dbf");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  const uint8_t* n = CurrentWorkArea()->UserBuffer;
  // NAME C12, QTY N5, PRICE N8.2, RATIO F10.4, BORN D8, ACTIVE L1
  EXPECT_EQ(std::string("Alice       "), std::string(reinterpret_cast<const char*>(n + 2), n[1]));
  int32_t qty;
  std::memcpy(&qty, n + 14, 4);
  EXPECT_EQ(42, qty);
  double price, ratio;
  std::memcpy(&price, n + 18, 8);
  std::memcpy(&ratio, n + 26, 8);
  EXPECT_DOUBLE_EQ(19.99, price);
  EXPECT_DOUBLE_EQ(0.5, ratio);
  EXPECT_EQ("01/15/24", std::string(reinterpret_cast<const char*>(n + 35), n[34]));
  EXPECT_EQ(1, n[45]);
  test::ResetEngine();
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(ThirdPartyIndexedTable, ListingOfADbase4TableWithMemosMatchesItsWriter) {
  const std::string dir = test::FixturesDir() + "/third-party-mdx/";
  test::RunResult r = test::Run({test::KxTool(), "list", dir + "SAMPLE.DBF"});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> got = Lines(r.out), expected = Lines(test::ReadFileBytes(dir + "expected.tsv"));
  ASSERT_EQ(1001u, expected.size());
  ASSERT_EQ(expected.size(), got.size());
  EXPECT_EQ("#\t" + expected[0].substr(1), got[0]);  // its heading has no tab after '#'
  for (size_t n = 1; n < expected.size(); ++n) EXPECT_EQ(expected[n], got[n]) << "record " << n;
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// python3-dbf's FoxPro tables keep a 263-byte block after the field
// terminator, inside the header length.
// python3-dbf's FoxPro tables keep a 263-byte block after the field
// terminator, inside the header length. Without a memo field the library
// means version 0x03 but its FoxPro mask leaves 0 in the byte, so it cannot
// open that table again: it is made empty and the byte set as meant.
constexpr const char* kWideTableScript = R"py(
import sys, dbf
path, memo = sys.argv[1], sys.argv[2] == "memo"
names = ["F%03d" % i for i in range(254 if memo else 255)]
layout = "; ".join(n + " C(1)" for n in names) + ("; NOTES M" if memo else "")
t = dbf.Table(path, layout, dbf_type="fp", codepage="cp437")
if memo:
    t.open(dbf.READ_WRITE)
    t.append(tuple(chr(65 + i % 26) for i in range(len(names))) + ("memo text",))
    t.close()
)py";

TEST(ThirdPartyWideTable, TwoHundredFiftyFiveFieldsBeforeAnotherProgramsHeaderBlock) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/python3")) << "the project's ./dev test installs python3-dbf";
  struct Case {
    const char* kind;
    uint8_t version;  // 0: as written
    int32_t records;
    char last_type;
  };
  for (const Case& c : {Case{"memo", 0, 1, 'M'}, Case{"plain", 0x03, 0, 'C'}}) {
    SCOPED_TRACE(c.kind);
    test::ResetEngine();
    MemoInit();
    AutoHalt = false;
    test::TempDir dir;
    const std::string path = dir.File("wide.dbf");
    test::RunResult r = test::Run({"/usr/bin/python3", "-c", kWideTableScript, path, c.kind});
    ASSERT_EQ(0, r.status) << r.err;
    std::string bytes = test::ReadFileBytes(path);
    ASSERT_EQ(32u + 32 * 255 + 1 + 263, static_cast<uint8_t>(bytes[8]) + 256u * static_cast<uint8_t>(bytes[9]));
    if (c.version != 0) {
      bytes[0] = static_cast<char>(c.version);
      test::WriteFileBytes(path, bytes);
    }
    Use(path);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    ASSERT_EQ(255, FieldCount());
    EXPECT_EQ(c.records, RecCount());
    EXPECT_EQ("F000", Field(1));
    EXPECT_EQ(c.last_type, FieldType(255));
    if (c.records > 0) {
      EXPECT_EQ("A", SField(1));
      EXPECT_EQ(std::string(1, static_cast<char>(65 + 253 % 26)), SField(254));
    }
    CloseDatabases();
  }
  test::ResetEngine();
}

}  // namespace
}  // namespace kx
