// In-memory tables through the list manager: opened, filled, walked,
// deleted, packed and zapped; a field of another record read and written;
// and every call refused when no manager is linked in.
#include "engine/vfile/kxvfile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/table/dbf4.h"
#include "engine/table/dbf4_filters.h"
#include "engine/table/dbf4_locks.h"
#include "engine/table/dbf4_transfer.h"
#include "support/test_support.h"

namespace kx {
namespace {

// Flag, NAME C 8 (+1), AGE N 3 (4), BORN D (11), OK L (1).
constexpr uint16_t kPeopleSize = 1 + 9 + 4 + 11 + 1;

// Each test starts from a reset engine and shares record_, the buffer that Use ties to the open
// table: tests put native bytes into it before Append or Replace and look in it afterwards.
// TearDown closes the tables while the fixture, which owns the buffer, still exists.
class VirtualFileTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetEngine(); }
  void TearDown() override { CloseDatabases(); }

  // Use gets only the buffer and its size, so the fields are described in a second step. Their
  // widths are not the native ones: C 8 takes 9 bytes, N 3 takes 4, D 8 takes 11 and L takes 1,
  // which with the flag makes the 26 of kPeopleSize. A failed ASSERT leaves only this helper, not
  // the calling test.
  void OpenPeople(const std::string& clauses = "") {
    Use("people virtual file" + clauses, record_, kPeopleSize);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    DescribeVirtualFile({{"name", 'C', 8}, {"age", 'N', 3}, {"born", 'D', 8}, {"ok", 'L', 1}});
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
  // Builds the record by hand at its native offsets. "Ann" with 30 puts 3 in byte 1, the letters
  // in bytes 2 to 4 and a four-byte 30 in bytes 10 to 13; flag, date and logical stay zero. A name
  // longer than 8 characters would run into the age.
  void AppendPerson(const std::string& name, int32_t age) {
    std::memset(record_, 0, sizeof record_);
    record_[1] = static_cast<uint8_t>(name.size());
    std::memcpy(record_ + 2, name.data(), name.size());
    std::memcpy(record_ + 10, &age, sizeof age);
    Append();
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
  // Ends at dEOF, so a test must move again before it uses the current record. An empty table
  // gives an empty string.
  std::string Names() {
    std::string names;
    for (GoTop(); !dEOF(); Skip()) names += SField(1) + (Deleted() ? "*" : "") + " ";
    return names;
  }

  uint8_t record_[kPeopleSize] = {};
};

TEST_F(VirtualFileTest, OpensEmptyWithItsAliasAndClauses) {
  // Planted before Use, so that the zero check below cannot pass merely because the fixture
  // cleared the buffer.
  record_[3] = 7;
  Use("people.mem linked list to xms lifo fifo alias crowd", record_, kPeopleSize);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  WorkAreaType& area = *CurrentWorkArea();
  EXPECT_EQ("CROWD", area.AliasName);
  EXPECT_EQ("PEOPLE.MEM", area.Dbf.FileName);
  EXPECT_EQ(Ext, area.Dbf.LLStorage);
  EXPECT_EQ(LIFO, area.Dbf.LLOrdering) << "the words are looked for from FIFO on";
  EXPECT_TRUE(area.Exclusive);
  EXPECT_EQ(0, RecCount());
  EXPECT_TRUE(dEOF() && dBOF());
  EXPECT_EQ(0, record_[3]);  // the caller's buffer starts zeroed
  Append();
  EXPECT_EQ(1100, DBFError) << "this manager keeps FIFO order only";
  EXPECT_EQ(0, RecCount());

  Select(2);
  Use("people.dbf virtual file", record_, kPeopleSize);
  EXPECT_EQ(0, DBFError) << "the alias is the first word up to its dot";
  EXPECT_EQ("PEOPLE", CurrentWorkArea()->AliasName);
  // PEOPLE is still open in area 2, so the same alias is refused here and area 3 must stay without
  // a table.
  Select(3);
  Use("people virtual file", record_, kPeopleSize);
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Alias name \"PEOPLE\" already in use. [USE]", ErrorMessage);
  EXPECT_EQ(nullptr, CurrentWorkArea());
}

TEST_F(VirtualFileTest, RefusesAMissingBuffer) {
  Use("people virtual file", nullptr, 10);
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("NIL buffer pointer [USE(PEOPLE VIRTUAL FILE ,Nil,10)]", ErrorMessage);
  Use("people virtual file", record_, 0);
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ(nullptr, CurrentWorkArea());
}

TEST_F(VirtualFileTest, FillWalkDeletePackAndZap) {
  OpenPeople();
  for (const char* name : {"Ann", "Bob", "Cy", "Dee"}) AppendPerson(name, 30);
  EXPECT_EQ(4, RecCount());
  EXPECT_EQ("Ann Bob Cy Dee ", Names());

  GoBottom();
  EXPECT_EQ("Dee", SField(1));
  Skip(-2);
  EXPECT_EQ(2, RecNo());
  EXPECT_EQ("Bob", SField(1));

  std::string age = "41";
  // The arguments are value, field, record and keep: field 2 of record 2 becomes 41. Go(2) follows
  // so that the buffer holds the record again before it is edited by hand.
  PokeVFile(age, 2, 2, false);
  Go(2);
  EXPECT_EQ("41", Trim(LTrim(SField(2))));
  record_[2] = 'R';  // "Rob"
  Replace();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Go(2);
  EXPECT_EQ("Rob", SField(1));

  Go(1);
  DeleteRec();
  EXPECT_EQ(1, record_[0]) << "the caller's buffer shows the flag";
  Go(3);
  DeleteRec();
  RecallRec();
  Go(4);
  DeleteRec();
  EXPECT_EQ("Ann* Rob Cy Dee* ", Names());
  Set_Deleted_On();
  EXPECT_EQ("Rob Cy ", Names());
  Set_Deleted_Off();

  // Records 1 and 4 are flagged and go, the others close up: Rob moves from 2 to 1 and Cy from 3
  // to 2. The table is left on record 1.
  EXPECT_TRUE(Pack()) << test::EngineError();
  EXPECT_EQ(2, RecCount());
  EXPECT_EQ(1, RecNo());
  EXPECT_EQ("Rob", SField(1));
  EXPECT_EQ("Rob Cy ", Names());

  EXPECT_TRUE(Zap()) << test::EngineError();
  EXPECT_EQ(0, RecCount());
  EXPECT_TRUE(dEOF());
  AppendPerson("Eve", 20);
  EXPECT_EQ("Eve ", Names());
}

TEST_F(VirtualFileTest, AnotherRecordIsReadAndWrittenInPlace) {
  OpenPeople();
  AppendPerson("Ann", 30);
  AppendPerson("Bob", 40);
  PokeVFile("07/04/76", 3, 1, false);
  PokeVFile("true", 4, 1, false);
  PokeVFile(std::string(1, BooleanSaySet[1]), 4, 2, false);
  EXPECT_EQ("True", PeekVFile(4, 2, false));
  // Record 2 has just read as True, so the False expected below shows that an unknown word is
  // stored as false, and is not simply the zero byte left by the append.
  PokeVFile("x", 4, 2, false);
  PokeVFile("nonsense", 3, 2, false);
  EXPECT_EQ("07/04/76", PeekVFile(3, 1, false));
  EXPECT_EQ("True", PeekVFile(4, 1, false));
  EXPECT_EQ("False", PeekVFile(4, 2, false));
  EXPECT_EQ("", PeekVFile(3, 2, false)) << "an invalid date is stored empty";
  EXPECT_EQ("Bob", SField(1)) << "back on the record it was on";

  // With keep, the caller's unsaved changes survive the visit.
  record_[2] = 'X';
  PokeVFile("Zed", 1, 1, true);
  EXPECT_EQ("Xob", SField(1));
  EXPECT_EQ("Zed", PeekVFile(1, 1, true));
  EXPECT_EQ("", PeekVFile(1, 2, true)) << "keep leaves the current record alone";
  Go(1);
  EXPECT_EQ("Zed", SField(1));

  // Records 0 and 3 lie just outside the two in the table, and field 9 beyond its four. Each gives
  // empty text and leaves no error.
  for (int32_t n : {0, 3}) EXPECT_EQ("", PeekVFile(1, n, false));
  EXPECT_EQ("", PeekVFile(9, 1, false));
  EXPECT_EQ(0, DBFError) << test::EngineError();

  // From the end of the table the visit comes back to the end.
  GoBottom();
  Skip();
  ASSERT_TRUE(dEOF());
  EXPECT_EQ("Zed", PeekVFile(1, 1, false));
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(0, DBFError) << test::EngineError();
}

TEST_F(VirtualFileTest, RecordsTravelBetweenMemoryAndDisk) {
  test::TempDir dir;
  FieldRecord fields[] = {{"NAME", 'C', 8}, {"AGE", 'N', 3}, {"BORN", 'D', 8}, {"OK", 'L', 1}};
  dbfRecord created;
  CreateDbf(created, dir.File("disk.dbf"), 4, fields);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  OpenPeople();
  AppendPerson("Ann", 30);
  AppendPerson("Bob", 41);
  PokeVFile("07/04/76", 3, 2, false);

  Select(2);
  Use(dir.File("disk.dbf") + " EXCLUSIVE");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // The source is the table still open in area 1, the target the current area 2. Bob's age, a
  // four-byte 41 in memory, arrives right-aligned in three characters.
  AppendFrom("people VIRTUAL FILE");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  ASSERT_EQ(2, RecCount());
  Go(2);
  EXPECT_EQ("Bob", Trim(SField(1)));
  EXPECT_EQ(" 41", SField(2));
  EXPECT_EQ("07/04/76", SField(3));

  Select(3);
  uint8_t copy[kPeopleSize];
  // This table needs a buffer of its own, since record_ still serves PEOPLE in area 1.
  Use("copy virtual file", copy, kPeopleSize);
  DescribeVirtualFile({{"name", 'C', 8}, {"age", 'N', 3}, {"born", 'D', 8}, {"ok", 'L', 1}});
  AppendFrom(dir.File("disk.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(2, RecCount());
  EXPECT_EQ("Bob     ", PeekVFile(1, 2, false)) << "as the file holds it";
  EXPECT_EQ("07/04/76", PeekVFile(3, 2, false));
}

TEST_F(VirtualFileTest, DiskTablesAndLocksAreRefused) {
  OpenPeople();
  AppendPerson("Ann", 30);
  EXPECT_FALSE(RLock());
  EXPECT_EQ(1100, DBFError);
  Peek(1, 1);
  EXPECT_EQ(1100, DBFError);

  test::TempDir dir;
  FieldRecord fields[] = {{"NAME", 'C', 8}};
  dbfRecord created;
  CreateDbf(created, dir.File("disk.dbf"), 1, fields);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Select(2);
  Use(dir.File("disk.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // The disk table has no records, yet the answer is an error and not the quiet empty text that an
  // in-memory table gives for an absent record.
  PeekVFile(1, 1, false);
  EXPECT_EQ(1103, DBFError);
  EXPECT_EQ("Operation cannot be used on disk files [PeekVFile]", ErrorMessage);
  PokeVFile("x", 1, 1, false);
  EXPECT_EQ("Operation cannot be used on disk files [PokeVFile]", ErrorMessage);
}

TEST_F(VirtualFileTest, WithoutTheManagerEveryOpenIsRefused) {
  // Holds the manager's hook at nil for this test body only, so later tests find it linked again.
  SaveAndRestore<LLRoutinesProc> unlinked(&LLRoutines, nullptr);
  for (const char* text : {"people virtual file", "people linked list alias crowd"}) {
    Use(text, record_, kPeopleSize);
    EXPECT_EQ(1101, DBFError) << text;
    EXPECT_NE(std::string::npos, ErrorText(DBFError).find("Virtual File Manager Unit not Linked in"));
    EXPECT_EQ(nullptr, CurrentWorkArea());
  }
  EXPECT_EQ("", PeekVFile(1, 1, false));
  EXPECT_NE(0, DBFError) << "no in-memory area to act on";
}

}  // namespace
}  // namespace kx
