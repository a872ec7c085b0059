// Creating tables and their empty memo files, and copying a structure.
#include <gtest/gtest.h>

#include "engine/common/coding.h"
#include "engine/table/dbf4.h"
#include "platform/os/ui.h"
#include "support/test_support.h"

namespace kx {
namespace {

// Builds field definitions, has CreateDbf write real tables into a temporary directory, and
// compares the resulting bytes at fixed header offsets. Most results are then opened again with
// Use, so a table has to satisfy the engine as well as the byte checks. The memo kind, code page
// and version byte come from global settings that a test assigns before it calls CreateDbf.
// Failures show in the globals DBFError and ErrorMessage, which have to be looked at before the
// next engine call.
FieldRecord Def(const char* name, char type, uint8_t length, uint8_t decimals = 0) {
  FieldRecord f;
  f.Fldname = name;
  f.FieldType = type;
  f.FieldLen = length;
  f.FieldDec = decimals;
  return f;
}

class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetEngine(); }
  // MemoKindsOfNewTables changes the block size, and the movie test expects 512 in its memo
  // header, so the value is put back after each test.
  void TearDown() override {
    DefaultKXMemoBlockSize = 512;
    test::ResetEngine();
  }
  // The bytes are read as unsigned because a plain char may be signed and 0x8B would then compare
  // as negative. The pointer is good only while the string lives.
  const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
  test::TempDir dir_;
};

TEST_F(CreateTest, MovieTableWithItsMemoFile) {
  std::vector<FieldRecord> fields = {Def("NAME", 'C', 30), Def("STARS", 'N', 1), Def("RUN", 'N', 4),
                                     Def("PREMIERE", 'D', 0), Def("NOTES", 'M', 0)};
  dbfRecord r;
  CreateDbf(r, dir_.File("movie"), 5, fields.data());
  ASSERT_EQ(0, DBFError) << test::EngineError();
  std::string table = test::ReadFileBytes(dir_.File("movie.dbf"));
  // 32 header bytes, five descriptors of 32, the 0x0D terminator and the 0x1A end mark: 32 + 160 +
  // 1 + 1 = 194. The header length at offset 8 leaves out the end mark and is 193.
  ASSERT_EQ(194u, table.size());
  EXPECT_EQ(0x8B, Bytes(table)[0]);
  EXPECT_EQ(193, GetU16LE(Bytes(table), 8));
  // The record length counts the deletion flag: 1 + 30 + 1 + 4 + 8 + 10 = 54.
  EXPECT_EQ(54, GetU16LE(Bytes(table), 10));
  EXPECT_EQ(0u, GetU32LE(Bytes(table), 4));
  EXPECT_EQ('\x0D', table[192]);
  EXPECT_EQ('\x1A', table[193]);
  // The fourth descriptor starts at 32 + 3 * 32 = 128: a name zero-padded to 11 bytes, then the
  // type. The explicit length 12 keeps the string from ending at its first zero.
  EXPECT_EQ(std::string("PREMIERE\0\0\0D", 12), table.substr(32 + 3 * 32, 12));
  // PREMIERE and NOTES were defined with length 0; the fixed lengths of their types, 8 and 10, are
  // written instead.
  EXPECT_EQ(8, table[32 + 3 * 32 + 16]);
  EXPECT_EQ(10, table[32 + 4 * 32 + 16]);

  std::string memo = test::ReadFileBytes(dir_.File("movie.dbt"));
  ASSERT_EQ(24u, memo.size());
  EXPECT_EQ(1u, GetU32LE(Bytes(memo), 0));
  EXPECT_EQ(std::string("movie\0\0\0", 8), memo.substr(8, 8));
  EXPECT_EQ(258, GetU16LE(Bytes(memo), 18));
  EXPECT_EQ(512, GetU16LE(Bytes(memo), 20));

  Use(dir_.File("movie"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(5, FieldCount());
  EXPECT_EQ(0, RecCount());
}

// Names are trimmed, put in capitals and cut to ten characters, and types are accepted in small
// letters. A date gets length 8 and a logical 1 whatever was asked, and the decimals of a
// character field are dropped.
TEST_F(CreateTest, DefinitionsAreNormalised) {
  std::vector<FieldRecord> fields = {Def(" name ", 'c', 12), Def("when", 'D', 3), Def("ok", 'l', 9),
                                     Def("longfieldname", 'N', 6, 2), Def("c2", 'C', 5, 3)};
  dbfRecord r;
  CreateDbf(r, dir_.File("norm"), 5, fields.data());
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Use(dir_.File("norm"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("NAME", Field(1));
  EXPECT_EQ('C', FieldType(1));
  // Read from the descriptor, since FieldLen() of a date depends on the century setting. Fields
  // counts from 0 while the access functions count from 1, so this is field 2.
  EXPECT_EQ(8, CurrentWorkArea()->Dbf.Fields[1].FieldLen);
  EXPECT_EQ(1, FieldLen(3));
  EXPECT_EQ("LONGFIELDN", Field(4));
  EXPECT_EQ(2, FieldDec(4));
  EXPECT_EQ(0, FieldDec(5));
  EXPECT_EQ(3, test::ReadFileBytes(dir_.File("norm.dbf"))[0]);
}

TEST_F(CreateTest, BadDefinitionsCreateNothing) {
  struct Case {
    FieldRecord field;
    int code;
    const char* text;
  } cases[] = {
      {Def("N", 'N', 0), 211, "Invalid dBASE field definition [CreateDBF]"},
      {Def("X", 'X', 4), 211, "Invalid dBASE field definition [CreateDBF]"},
      {Def("T", 'T', 4), 211, "Invalid dBASE field definition [CreateDBF]"},
      {Def("   ", 'C', 4), 211, "Invalid dBASE field definition [CreateDBF]"},
      // Decimals that leave no room for the number.
      {Def("N", 'N', 255, 255), 211, "Invalid dBASE field definition [CreateDBF]"},
      {Def("F", 'F', 3, 5), 211, "Invalid dBASE field definition [CreateDBF]"},
      {Def("N", 'N', 4, 4), 211, "Invalid dBASE field definition [CreateDBF]"},
  };
  for (const auto& c : cases) {
    dbfRecord r;
    CreateDbf(r, dir_.File("bad"), 1, &c.field);
    EXPECT_EQ(c.code, DBFError) << c.field.Fldname;
    EXPECT_EQ(c.text, ErrorMessage);
    EXPECT_FALSE(os::FileExists(dir_.File("bad.dbf")));
  }
  FieldRecord one = Def("A", 'C', 1);
  // The definitions are valid and there are 256 of them, so the refusal can only come from the
  // count.
  std::vector<FieldRecord> many(256, one);
  for (int32_t count : {0, 256, -1}) {
    dbfRecord r;
    CreateDbf(r, dir_.File("bad"), count, many.data());
    EXPECT_EQ(220, DBFError) << count;
    EXPECT_EQ("Invalid field count [CreateDbf(" + dir_.File("bad") + ")]", ErrorMessage);
    EXPECT_FALSE(os::FileExists(dir_.File("bad.dbf")));
  }
}

// The language byte names the page the table's text is stored in, and
// opening follows it whatever UseAnsiTables says; a table without one
// follows the setting.
TEST_F(CreateTest, NewTablesNameTheirCodePage) {
  FieldRecord fields[] = {Def("A", 'C', 4, 0), Def("B", 'N', 3, 2)};
  for (const bool ansi : {false, true}) {
    UseAnsiTables = ansi;
    const std::string name = dir_.File(ansi ? "ansi" : "oem");
    dbfRecord r;
    CreateDbf(r, name, 2, fields);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(ansi ? 0x03 : 0x01, static_cast<uint8_t>(test::ReadFileBytes(name + ".dbf")[kLanguageByteAt]));
    // The setting is turned round between creating and opening, so the right Oem value can only
    // come from the language byte. A table created with 0x03 must open with Oem false although
    // UseAnsiTables is now false.
    UseAnsiTables = !ansi;
    Use(name);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(!ansi, CurrentWorkArea()->Dbf.Oem);
    CloseArea();
  }
  std::string bytes = test::ReadFileBytes(dir_.File("oem.dbf"));
  // With the byte cleared, the same table is opened under both settings and Oem has to change with
  // them.
  bytes[kLanguageByteAt] = 0;
  test::WriteFileBytes(dir_.File("none.dbf"), bytes);
  for (const bool ansi : {false, true}) {
    UseAnsiTables = ansi;
    Use(dir_.File("none.dbf"));
    ASSERT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(!ansi, CurrentWorkArea()->Dbf.Oem);
    CloseArea();
  }
}

TEST_F(CreateTest, MemoKindsOfNewTables) {
  FieldRecord fields[] = {Def("M", 'M', 10)};
  struct Case {
    uint8_t kind;
    uint16_t block;
    const char* ext;
    size_t size;
  } cases[] = {{0xF5, 64, ".fpt", 512}, {0x83, 512, ".dbt", 513}, {0x8B, 1024, ".dbt", 24}};
  for (const auto& c : cases) {
    DefaultKXMemoType = c.kind;
    DefaultKXMemoBlockSize = c.block;
    // The kind is written in decimal, giving memo245, memo131 and memo139, so the cases do not
    // meet in one file.
    std::string name = dir_.File("memo" + std::to_string(c.kind));
    dbfRecord r;
    CreateDbf(r, name, 1, fields);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(c.kind, static_cast<uint8_t>(test::ReadFileBytes(name + ".dbf")[0]));
    std::string memo = test::ReadFileBytes(name + c.ext);
    ASSERT_EQ(c.size, memo.size()) << int(c.kind);
    if (c.kind == 0xF5) {
      // This header is big-endian, unlike the table's. Its 512 bytes take up 512 / 64 = 8 blocks,
      // so block 8 is the first one free.
      EXPECT_EQ(8u, GetU32BE(Bytes(memo), 0));
      EXPECT_EQ(64, GetU16BE(Bytes(memo), 6));
    }
    if (c.kind == 0x83) {
      EXPECT_EQ(1, memo[0]);
      EXPECT_EQ('\x1A', memo[512]);
    }
  }
}

TEST_F(CreateTest, CustomVersionBytes) {
  FieldRecord plain[] = {Def("A", 'C', 3)};
  FieldRecord memo[] = {Def("A", 'C', 3), Def("M", 'M', 10)};
  CustomFileID = 0x30;
  dbfRecord r;
  CreateDbf(r, dir_.File("plain"), 1, plain);
  EXPECT_EQ(0x30, test::ReadFileBytes(dir_.File("plain.dbf"))[0]);
  // Without a custom memo byte a memo table gets the default kind, which
  // the engine opens again.
  CreateDbf(r, dir_.File("memo"), 2, memo);
  EXPECT_EQ(0x8B, static_cast<uint8_t>(test::ReadFileBytes(dir_.File("memo.dbf"))[0]));
  // From here the custom byte replaces the default kind, and opening must still recognise that the
  // table has a memo.
  CustomFileWithMemo = 0x31;
  CreateDbf(r, dir_.File("memo2"), 2, memo);
  EXPECT_EQ(0x31, test::ReadFileBytes(dir_.File("memo2.dbf"))[0]);
  Use(dir_.File("memo2"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_TRUE(CurrentWorkArea()->Dbf.HasMemo);
}

TEST_F(CreateTest, CopyStructureNeverEmptiesATableInUse) {
  FieldRecord fields[] = {Def("A", 'C', 3)};
  dbfRecord r;
  CreateDbf(r, dir_.File("src"), 1, fields);
  Use(dir_.File("src") + " exclusive");
  ClearRecord();
  // The appended record gives the table something to lose if the copy onto itself were carried
  // out.
  Append();
  ASSERT_EQ(0, DBFError);
  const std::string before = test::ReadFileBytes(dir_.File("src.dbf"));
  CopyStruTo(dir_.File("src"));
  EXPECT_EQ(32, DBFError);
  EXPECT_EQ(before, test::ReadFileBytes(dir_.File("src.dbf")));

  // Onto an existing table of its own, asked first under SET SAFETY.
  const std::string copy = dir_.File("copy.dbf");
  test::WriteFileBytes(copy, before);
  Set_Safety_On();
  // The answer is queued beforehand because the question is asked inside CopyStruTo. Cancel is not
  // an error: DBFError stays 0.
  os::HeadlessUi().ScriptAnswer(os::kAnswerCancel);
  CopyStruTo(dir_.File("copy"));
  EXPECT_EQ(0, DBFError);
  EXPECT_EQ(before, test::ReadFileBytes(copy)) << "Cancel leaves it alone";
  os::HeadlessUi().ScriptAnswer(os::kAnswerOk);
  CopyStruTo(dir_.File("copy"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(32u + 32 + 1 + 1, test::ReadFileBytes(copy).size()) << "replaced by the empty structure";
  Set_Safety_Off();
}

}  // namespace
}  // namespace kx
