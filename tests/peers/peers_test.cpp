// Tables this engine creates and fills read the same in two unrelated
// readers, Python's dbfread and Perl's XBase: structure, record count,
// deletion flags and every value, in the listing form of scripts/.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "support/native_fields.h"
#include "support/test_support.h"

namespace kx {
namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with python3-dbfread
constexpr const char* kPerl = "/usr/bin/perl";       // with libdbd-xbase-perl

std::string Script(const char* name) { return std::string(KX_SOURCE_DIR) + "/tests/peers/scripts/" + name; }

// One record: what goes into the native record (text in the ANSI page)
// and what the readers must show for it.
struct Row {
  const char* name;        // ANSI bytes
  const char* shown_name;  // UTF-8
  int32_t qty;
  const char* shown_qty;
  double price;
  const char* shown_price;
  double ratio;
  const char* shown_ratio;
  int32_t level;
  const char* shown_level;
  const char* born;  // YYYY-MM-DD, or empty
  bool active;
  bool deleted;
};

const Row kRows[] = {
    {"Caf\xE9 M\xFCller", "Café Müller", 42, "42", 19.99, "19.99", 0.5, "0.5000", 7, "7", "2024-01-15", true, false},
    {"Se\xF1or \xD1"
     "and\xFA \xBF\xBD?",
     "Señor Ñandú ¿½?", -7, "-7", -12.5, "-12.50", -0.0625, "-0.0625", -5, "-5", "", false, false},
    {"Stra\xDF"
     "e \xA3"
     "5 \xAB\xC4\xD6\xDC\xBB",
     "Straße £5 «ÄÖÜ»", 0, "0", 0.01, "0.01", 123.4567, "123.4567", 0, "0", "1999-12-31", true, true},
    {"", "", 99999, "99999", -9999.99, "-9999.99", 0, "0.0000", 999, "999", "2000-02-29", false, false},
};

struct Case {
  const char* label;
  bool memo;
  uint8_t memo_type;     // DefaultKXMemoType while creating
  bool ansi;             // UseAnsiTables: stored as given, else in the OEM page
  bool century;          // four-digit years in the native date text
  const char* encoding;  // the page the readers decode with
  const char* version;
  const char* memo_extension;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

const Case kCases[] = {
    {"OemNoMemo", false, 0x8B, false, false, "cp437", "0x03", ""},
    {"AnsiMemoDbt8B", true, 0x8B, true, true, "cp1252", "0x8b", "dbt"},
    // A memo field without a memo is written blank here: XBase would read
    // "0" in a dBASE III table as the memo file's header.
    {"OemMemoDbt83", true, 0x83, false, true, "cp437", "0x83", "dbt"},
    {"AnsiMemoFpt", true, 0xF5, true, false, "cp1252", "0xf5", "fpt"},
};

using test::SetFieldText;
using test::SetFieldValue;

// "2024-01-15" as the default date text, MM/DD/YY or MM/DD/YYYY.
std::string NativeDate(const std::string& iso, bool century) {
  if (iso.empty()) return "";
  return iso.substr(5, 2) + "/" + iso.substr(8, 2) + "/" + iso.substr(century ? 0 : 2, century ? 4 : 2);
}

class PeersTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { test::ResetEngine(); }
  void TearDown() override { test::ResetEngine(); }

  std::vector<FieldRecord> Definitions() const {
    std::vector<FieldRecord> fields = {{"NAME", 'C', 20, 0},    {"QTY", 'N', 5, 0},   {"PRICE", 'N', 9, 2},
                                       {" ratio ", 'F', 10, 4}, {"LEVEL", 'F', 4, 0}, {"BORN", 'D', 0, 0},
                                       {"active", 'l', 0, 0}};
    // Between other fields, so a wrong width shifts everything after it.
    if (GetParam().memo) fields.insert(fields.begin() + 1, FieldRecord{"NOTES", 'M', 0, 0});
    return fields;
  }

  // Creates the table and fills it through the work-area commands.
  void Write(const std::string& path) {
    const Case& c = GetParam();
    DefaultKXMemoType = c.memo_type;
    UseAnsiTables = c.ansi;
    CenturyOn = c.century;
    std::vector<FieldRecord> fields = Definitions();
    dbfRecord created;
    CreateDbf(created, path, static_cast<int32_t>(fields.size()), fields.data());
    ASSERT_EQ(0, DBFError) << test::EngineError();

    Use(path + " EXCLUSIVE");
    ASSERT_EQ(0, DBFError) << test::EngineError();
    const int memo = c.memo ? 1 : 0;
    for (const Row& row : kRows) {
      ClearRecord();
      SetFieldText(1, row.name);
      if (c.memo) SetFieldValue<int32_t>(2, 0);  // no memo text: block 0
      SetFieldValue<int32_t>(2 + memo, row.qty);
      SetFieldValue<double>(3 + memo, row.price);
      SetFieldValue<double>(4 + memo, row.ratio);
      SetFieldValue<int32_t>(5 + memo, row.level);
      SetFieldText(6 + memo, NativeDate(row.born, c.century));
      SetFieldValue<uint8_t>(7 + memo, row.active ? 1 : 0);
      Append();
      ASSERT_EQ(0, DBFError) << test::EngineError();
    }
    CloseArea();
    ASSERT_EQ(0, DBFError) << test::EngineError();

    // Deleted in a shared open, under the record's lock.
    Use(path);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    for (int32_t n = 1; n <= static_cast<int32_t>(std::size(kRows)); ++n) {
      if (!kRows[n - 1].deleted) continue;
      Go(n);
      ASSERT_TRUE(RLock()) << test::EngineError();
      DeleteRec();
      ASSERT_EQ(0, DBFError) << test::EngineError();
      Unlock();
    }
    CloseArea();
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }

  std::string Expected() const {
    const Case& c = GetParam();
    std::string out = std::string("VERSION ") + c.version + "\nRECORDS " + std::to_string(std::size(kRows)) + "\n";
    out += "FIELD NAME C 20 0\n";
    if (c.memo) out += "FIELD NOTES M 10 0\n";
    out +=
        "FIELD QTY N 5 0\nFIELD PRICE N 9 2\nFIELD RATIO F 10 4\nFIELD LEVEL F 4 0\nFIELD BORN D 8 0\n"
        "FIELD ACTIVE L 1 0\n";
    for (bool deleted : {false, true}) {
      for (const Row& row : kRows) {
        if (row.deleted != deleted) continue;
        out += std::string(deleted ? "*" : "-") + "\t" + row.shown_name;
        if (c.memo) out += "\t";
        out += std::string("\t") + row.shown_qty + "\t" + row.shown_price + "\t" + row.shown_ratio + "\t" +
               row.shown_level + "\t" + row.born + "\t" + (row.active ? "T" : "F") + "\n";
      }
    }
    return out;
  }
};

std::string ReadWith(const char* interpreter, const char* script, const std::string& table, const char* encoding) {
  if (!std::filesystem::exists(interpreter)) {
    ADD_FAILURE() << interpreter << " is missing; the project's ./dev test installs it";
    return {};
  }
  test::RunResult r = test::Run({interpreter, Script(script), table, encoding});
  EXPECT_EQ(0, r.status) << script << " failed on " << table << ":\n" << r.err;
  return r.out;
}

TEST_P(PeersTest, BothReadersSeeWhatWasWritten) {
  const Case& c = GetParam();
  test::TempDir dir;
  const std::string path = dir.File("peers.dbf");
  ASSERT_NO_FATAL_FAILURE(Write(path));
  if (c.memo) {
    const std::string memo_file = dir.File(std::string("peers.") + c.memo_extension);
    ASSERT_TRUE(std::filesystem::exists(memo_file)) << memo_file;
  }

  const std::string python = ReadWith(kPython, "read_dbfread.py", path, c.encoding);
  const std::string perl = ReadWith(kPerl, "read_xbase.pl", path, c.encoding);
  EXPECT_EQ(Expected(), python) << "dbfread";
  EXPECT_EQ(Expected(), perl) << "XBase";
}

INSTANTIATE_TEST_SUITE_P(Tables, PeersTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.label; });

}  // namespace
}  // namespace kx
