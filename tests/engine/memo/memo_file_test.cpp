// Memo files: the three kinds as created and after their first memo, the
// form of a memo decided by its own bytes, the settings for new files, the
// dead-block share, and files that cannot be opened.
#include "memo_fixture.h"

namespace kx {
namespace {

using test::MemoTest;
using test::U32BE;
using test::U32LE;

// Checks memo files at the level of bytes: what a new file holds, where its first memo lands, and
// how headers and block forms are read back. The parameterized test takes one NewFileCase per
// kind; the others build a table through the fixture and often overwrite the memo file on disk to
// imitate damage or another program. Kinds 139 and 131 keep their header numbers with the low byte
// first, kind 245 with the high byte first, so the expectations choose their reader by kind.
struct NewFileCase {
  const char* label;
  uint8_t kind;
  uint16_t block_size;
  size_t new_size;
  int32_t first_block;
  std::string first_memo;  // the bytes AddMemo("abc   ") leaves at the first block
  size_t size_after;
  uint32_t header_after;  // bytes 0..3 after the write
};
// googletest finds this by argument type and prints the label when a case fails; without it the
// structure would appear as raw bytes.
void PrintTo(const NewFileCase& c, std::ostream* out) { *out << c.label; }

class NewFileTest : public MemoTest, public ::testing::WithParamInterface<NewFileCase> {};

TEST_P(NewFileTest, FirstMemoLandsAfterTheHeader) {
  const NewFileCase& c = GetParam();
  Create(c.kind, c.block_size);
  EXPECT_EQ(c.new_size, MemoBytes().size());
  EXPECT_EQ(c.first_block, AddMemo("abc   ")) << test::EngineError();
  const std::string bytes = MemoBytes();
  ASSERT_EQ(c.size_after, bytes.size());
  // A block number counts from the start of the file, header included: block 8 of 64 bytes is
  // offset 512.
  const size_t at = static_cast<size_t>(c.first_block) * c.block_size;
  EXPECT_EQ(c.first_memo, bytes.substr(at, c.first_memo.size()));
  EXPECT_EQ(c.header_after, c.kind == 245 ? U32BE(bytes, 0) : U32LE(bytes, 0));
  // Whatever lies between the header and the memo is zero padding.
  if (c.kind != 131) {
    // For kind 139 this is 512 - 24 = 488 zeros, for kind 245 none. Kind 131 is kept out because
    // its new file of 513 bytes already reaches past offset 512 and the unsigned difference would
    // wrap.
    EXPECT_EQ(std::string(at - c.new_size, '\0'), bytes.substr(c.new_size, at - c.new_size));
  }
  // The trailing blanks given to AddMemo are not stored.
  EXPECT_EQ("abc", ReadObject(c.first_block));
}

// The stored length differs by kind: 139 counts its 8-byte header (8 + 3 = 11, $0B), 245 counts
// the data only (3), and 131 has no length but a $1A and zeros up to the full block. So the first
// two files end at 512 + 11 = 523 and the third at 1024. Next free blocks are 2, 512 / 64 + 1 = 9,
// and 2.
INSTANTIATE_TEST_SUITE_P(Kinds, NewFileTest,
                         ::testing::Values(NewFileCase{"Dbase4", 139, 512, 24, 1,
                                                       std::string("\xFF\xFF\x08\x00\x0B\x00\x00\x00"
                                                                   "abc",
                                                                   11),
                                                       523, 2},
                                           NewFileCase{"Fpt64", 245, 64, 512, 8,
                                                       std::string("\x00\x00\x00\x01\x00\x00\x00\x03"
                                                                   "abc",
                                                                   11),
                                                       523, 9},
                                           NewFileCase{"Dbase3", 131, 512, 513, 1,
                                                       std::string("abc\x1A") + std::string(508, '\0'), 1024, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(MemoTest, Dbase3FileHoldsHeaderFormMemosBesideTexts) {
  Create(131);
  const int32_t text = AddMemo("plain text");
  const std::string object("\x01\x00\x02", 3);
  const int32_t blob = WriteBlob(object.data(), static_cast<uint16_t>(object.size()));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_GT(text, 0);
  ASSERT_LT(blob, 0);  // header form in a kind-131 file
  const std::string bytes = MemoBytes();
  // A negative reference gives the block by its absolute value. The length byte $0B is the 8-byte
  // header plus 3 bytes of data.
  EXPECT_EQ(std::string("\xFF\xFF\x08\x00\x0B\x00\x00\x00", 8), bytes.substr(-blob * 512, 8));
  EXPECT_EQ("plain text", ReadObject(text));
  EXPECT_EQ(object, ReadObject(blob));
  // The form goes with the bytes, not with the sign of the reference.
  EXPECT_EQ(object, ReadObject(-blob));
  ASSERT_TRUE(GetMemo(-blob, 0));
  EXPECT_EQ(std::string("\x01\x00\x02", 3), MemoLineBuffer().at(0).Text);
}

TEST_F(MemoTest, Dbase4FileReadsAHeaderlessBlockAsText) {
  Create(139);
  ASSERT_EQ(1, AddMemo("x"));
  // Another program's text memo in block 2, ended by $1A.
  std::string bytes = MemoBytes();
  bytes.resize(1024, '\0');
  // The padding puts the text at offset 1024, the start of block 2. What follows the $1A must not
  // show up in the result.
  test::WriteFileBytes(MemoPath(), bytes + "foreign\x1Arest");
  EXPECT_EQ("foreign", ReadObject(2));
  ASSERT_TRUE(GetMemo(2, 0));
  EXPECT_EQ("foreign", MemoLineBuffer().at(0).Text);
}

TEST_F(MemoTest, SettingsForNewMemoFiles) {
  struct Case {
    uint8_t kind;
    uint16_t n;
    uint16_t block_size;
  };
  // Values up to 32 count units of 512 (2 gives 1024), larger ones are bytes, and 16384 is the
  // ceiling for kind 139. Zero gives the kind's default. 33 is taken as it is for kind 245 but
  // falls back to 512 for kind 139, and kind 131 stays at 512.
  const Case cases[] = {
      {139, 2, 1024}, {139, 100, 100}, {139, 20000, 16384}, {139, 32, 16384}, {139, 0, 512}, {139, 33, 512},
      {139, 36, 36},  {245, 1, 512},   {245, 33, 33},       {245, 0, 64},     {131, 4, 512},
  };
  for (const Case& c : cases) {
    SetNewMemoType(c.kind);
    SetMemoBlockSize(c.n);
    EXPECT_EQ(c.block_size, DefaultKXMemoBlockSize) << "kind " << int{c.kind} << " n " << c.n;
  }
  SetNewMemoType(245);
  // Choosing a kind also sets its default block size, so a size must be set after the kind, not
  // before.
  EXPECT_EQ(64, DefaultKXMemoBlockSize);
  SetNewMemoType(139);
  EXPECT_EQ(512, DefaultKXMemoBlockSize);
  // An unknown kind leaves 139 in force.
  SetNewMemoType(3);
  EXPECT_EQ(139, DefaultKXMemoType);
  // Returns the kind that was set before, so a caller can put it back.
  EXPECT_EQ(139, SetDefaultMemoType(245));
  EXPECT_EQ(245, DefaultKXMemoType);
  EXPECT_EQ(245, SetDefaultMemoType(131));
  EXPECT_EQ(512, DefaultKXMemoBlockSize);
}

TEST_F(MemoTest, ActiveMemosIsTheShareNotDead) {
  Create(139);
  ASSERT_EQ(1, AddMemo("x"));
  std::string bytes = MemoBytes();
  // Next free block 11 means blocks 1 to 10 are taken; with 5 of them dead the share is 1 - 5 / 10
  // = 0.5.
  PutU32LE(reinterpret_cast<uint8_t*>(bytes.data()), 0, 11);
  PutU32LE(reinterpret_cast<uint8_t*>(bytes.data()), 32, 5);
  test::WriteFileBytes(MemoPath(), bytes);
  EXPECT_DOUBLE_EQ(0.5, ActiveMemos());
  // More dead blocks than blocks (a damaged counter) is none in use, not less.
  PutU32LE(reinterpret_cast<uint8_t*>(bytes.data()), 32, 50);
  test::WriteFileBytes(MemoPath(), bytes);
  // The formula alone would give 1 - 50 / 10 = -4; the result is held at 0.
  EXPECT_DOUBLE_EQ(0, ActiveMemos());

  Select(2);
  std::vector<FieldRecord> fields = {{"NAME", 'C', 10, 0}};
  dbfRecord plain;
  CreateDbf(plain, Table("plain"), 1, fields.data());
  Use(Table("plain"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // A table without a memo field counts as fully in use, but the error code is set as well.
  EXPECT_DOUBLE_EQ(1, ActiveMemos());
  EXPECT_EQ(1019, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("No Memo Field [ActiveMemos]")) << ErrorMessage;
}

std::vector<std::string> reported;
void Record() { reported.push_back(ErrorMessage); }

TEST_F(MemoTest, TableWithoutItsMemoFileIsNotOpened) {
  Create(139);
  CloseArea();
  // The file was created as t.dbt, after the spelling of t.dbf, so the erase has to find it under
  // another case.
  ASSERT_EQ(0, os::EraseFile(dir_.File("t.DBT")));
  reported.clear();
  AutoHalt = true;
  Set_ErrorHandler_To(&Record);
  Use(Table());
  // Both globals are put back before the first check, so a failing assertion cannot leave them set
  // for later tests.
  AutoHalt = false;
  Set_ErrorHandler_To(nullptr);
  EXPECT_EQ(2, DBFError);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(0u, reported[0].find("Memo file not found: ")) << reported[0];
  EXPECT_NE(std::string::npos, reported[0].find("t.dbt [USE]")) << reported[0];
  EXPECT_EQ(nullptr, CurrentWorkArea());
}

TEST_F(MemoTest, DamagedHeadersRefuseTheOpen) {
  struct Case {
    uint8_t kind;
    std::string header;
    uint16_t code;
  };
  std::string fpt_zero(512, '\0');
  fpt_zero[3] = 8;  // next block 8, block size 0
  const Case cases[] = {{139, std::string(10, '\0'), 100}, {245, std::string(5, '\0'), 100}, {245, fpt_zero, 1300}};
  for (const Case& c : cases) {
    Create(c.kind);
    CloseArea();
    // With the area closed, MemoPath looks on disk and prefers an .fpt, so a .dbt left by the
    // first round is not picked for a later one that has an .fpt.
    test::WriteFileBytes(MemoPath(), c.header);
    Use(Table());
    // Files too short for their header give 100; a complete header with a block size of zero gives
    // 1300. In either case the area is left without a table.
    EXPECT_EQ(c.code, DBFError) << "kind " << int{c.kind} << ": " << ErrorMessage;
    EXPECT_EQ(nullptr, CurrentWorkArea());
  }
}

TEST_F(MemoTest, Dbase4BlockSizeComesFromTheFile) {
  SetNewMemoType(139);
  SetMemoBlockSize(2);
  Create(139, 1024);
  EXPECT_EQ(1024, CurrentWorkArea()->MemoArea->BlockSize);
  const int32_t first = AddMemo(std::string(1100, 'q'));
  const int32_t second = AddMemo("next");
  EXPECT_EQ(1, first);
  EXPECT_EQ(3, second);  // 1108 bytes take two blocks of 1024
  CloseArea();
  // The default is changed before reopening, so 1024 can only come from the file. With 512, block
  // 3 would be sought at 1536 instead of 3072.
  DefaultKXMemoBlockSize = 512;
  Open();
  EXPECT_EQ(1024, CurrentWorkArea()->MemoArea->BlockSize);
  EXPECT_EQ("next", ReadObject(second));
}

TEST_F(MemoTest, WorkOnAnAreaWithoutTableOrMemo) {
  Select(5);
  EXPECT_EQ(0, AddMemo("x"));
  EXPECT_EQ(215, DBFError);
  EXPECT_EQ(" [AddMemo]", ErrorMessage);
  MemoTextStream stream;
  int32_t block = 0;
  // Binding fails because no table is open in area 5, so the stream stays unusable and Reset
  // returns its own code.
  AssignMemo(stream, block);
  EXPECT_EQ(215, DBFError);
  EXPECT_EQ(102, stream.Reset());  // never bound
}

}  // namespace
}  // namespace kx
