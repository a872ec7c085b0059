// kx export against an unrelated reader: every fixture table exported to
// CSV and read back with Python's csv module, and as SQL loaded by the
// sqlite3 program, hold the values dbfread reads from the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kx {
namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with python3-dbfread

std::string CompareScript() { return std::string(KX_SOURCE_DIR) + "/tests/peers/scripts/compare_export.py"; }

std::vector<std::filesystem::path> FixtureTables() {
  std::vector<std::filesystem::path> tables;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KX_FIXTURES_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".dbf" || ext == ".DBF") tables.push_back(entry.path());
  }
  std::sort(tables.begin(), tables.end());
  return tables;
}

// dbfread reads the dBASE IV memo file's 1024-byte blocks wrongly; the
// writer's own listing gives its memos.
std::vector<std::string> MemoListing(const std::filesystem::path& table) {
  const auto listing = table.parent_path() / "expected.tsv";
  if (table.filename() != "SAMPLE.DBF") return {};
  return {"--memos", listing.string()};
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

TEST(Export, EveryFixtureTableAsCsvReadsAsDbfreadReadsIt) {
  const auto tables = FixtureTables();
  ASSERT_GE(tables.size(), 9u);
  test::TempDir dir;
  for (const auto& table : tables) {
    const std::string csv = dir.File(table.stem().string() + ".csv");
    test::RunResult exported = test::Run({test::KxTool(), "export", table.string()});
    ASSERT_EQ(0, exported.status) << table << exported.err;
    test::WriteFileBytes(csv, exported.out);
    std::vector<std::string> compare = {kPython, CompareScript(), "csv", table.string(), csv};
    for (const std::string& a : MemoListing(table)) compare.push_back(a);
    test::RunResult r = test::Run(compare);
    EXPECT_EQ(0, r.status) << table << "\n" << r.out << r.err;
  }
}

TEST(Export, EveryFixtureTableAsSqlLoadsIntoSqliteWithTheSameRows) {
  test::TempDir dir;
  for (const auto& table : FixtureTables()) {
    const std::string db = dir.File(table.stem().string() + ".sqlite");
    test::RunResult loaded = test::Run(
        {"/bin/sh", "-c",
         Quoted(test::KxTool()) + " export --format sql " + Quoted(table.string()) + " | sqlite3 -bail " + Quoted(db)});
    ASSERT_EQ(0, loaded.status) << table << loaded.err;
    std::vector<std::string> compare = {kPython, CompareScript(), "sql", table.string(), db, table.stem().string()};
    for (const std::string& a : MemoListing(table)) compare.push_back(a);
    test::RunResult r = test::Run(compare);
    EXPECT_EQ(0, r.status) << table << "\n" << r.out << r.err;
  }
}

// Both code pages: the same names stored as CP437 bytes (language byte
// 0x01) and as CP1252 bytes (0x03).
TEST(Export, NonAsciiTextIsDecodedFromEachTablesCodePage) {
  for (const char* name : {"pydbf_types.dbf", "perl_types.dbf"}) {
    const std::string table = std::string(KX_FIXTURES_DIR) + "/thirdparty/" + name;
    test::RunResult r = test::Run({test::KxTool(), "export", table, "--fields", "NAME", "--where", "QTY < 0"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("NAME\r\nZo\xC3\xAB M\xC3\xBCller\r\n", r.out) << name;
  }
  // The page given wins over the language byte (0x81 is no letter in CP1252).
  test::RunResult other =
      test::Run({test::KxTool(), "export", std::string(KX_FIXTURES_DIR) + "/thirdparty/pydbf_types.dbf", "--fields",
                 "NAME", "--where", "QTY < 0", "--encoding", "cp1252"});
  EXPECT_EQ(0, other.status) << other.err;
  EXPECT_EQ("NAME\r\nZo\xE2\x80\xB0 M\xEF\xBF\xBDller\r\n", other.out);
}

}  // namespace
}  // namespace kx
