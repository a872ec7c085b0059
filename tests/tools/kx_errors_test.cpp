// The kx tool's error texts name the file that failed: a missing memo file,
// a memo file or a table that is a folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

TEST(KxToolErrors, TextsNameTheFileThatCouldNotBeOpened) {
  struct Case {
    const char* what;
    const char* memo;  // "" none, "missing", "folder"
    bool table_is_folder;
    const char* code;
    const char* named;  // the file the text must name
    const char* note;
  };
  const Case cases[] = {
      {"memo file missing", "missing", false, "Error # 2 (File not found)", "memo.dbt", "Memo file not found: "},
      {"memo file a folder", "folder", false, "Error # 5 (File access denied)", "memo.dbt", "(a folder, not a file)"},
      {"table a folder", "", true, "Error # 5 (File access denied)", "memo.dbf", "(a folder, not a file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string table = dir.File("memo.dbf");
    if (c.table_is_folder) {
      std::filesystem::create_directory(table);
    } else {
      test::DbfImage image;
      image.version = 0x83;
      image.fields = {{"NAME", 'C', 8}, {"NOTES", 'M', 10}};
      image.records = {image.Record({"Ann", ""})};
      test::WriteFileBytes(table, image.Bytes());
      if (std::string(c.memo) == "folder") std::filesystem::create_directory(dir.File("memo.dbt"));
    }
    const test::RunResult r = test::Run({test::KxTool(), "info", table});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.code)) << r.err;
    EXPECT_NE(std::string::npos, Lower(r.err).find(Lower(dir.File(c.named)))) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.note)) << r.err;
  }
}

}  // namespace
}  // namespace kx
