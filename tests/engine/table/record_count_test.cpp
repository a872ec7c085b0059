// The record count of a table whose header fell behind its file (a program
// died after appending), the header kept current at the release of append
// and file locks, and what an interrupted rebuild leaves beside a table.
#include <gtest/gtest.h>

#include "engine/common/coding.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "platform/os/file.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

DbfImage Names(int count) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 6}};
  for (int n = 1; n <= count; ++n) image.records.push_back(image.Record({"R" + std::to_string(n)}));
  return image;
}

class RecordCountTest : public test::TableFileTest {
 protected:
  RecordCountTest() : TableFileTest("count.dbf") {}

  // A table of `records` records whose header counts only `header_count`,
  // with `tail` extra bytes after the records.
  void WriteBehind(int records, uint32_t header_count, const std::string& tail = "") {
    DbfImage image = Names(records);
    image.end_of_file_byte = false;
    std::string bytes = image.Bytes() + tail;
    PutU32LE(reinterpret_cast<uint8_t*>(bytes.data()), 4, header_count);
    test::WriteFileBytes(path_, bytes);
  }
  uint32_t HeaderCount() {
    std::string bytes = test::ReadFileBytes(path_);
    return GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()), 4);
  }
  std::string Bytes() { return test::ReadFileBytes(path_); }

  const DbfImage shape_ = Names(0);
};

TEST_F(RecordCountTest, EveryOpenCountsTheWholeRecordsInTheFile) {
  struct Case {
    const char* clauses;
    std::string tail;
    int32_t expected;
  };
  // A partial record or the end-of-file byte after the records is no record.
  for (const Case& c : {Case{"", "", 5}, Case{" exclusive", "", 5}, Case{"", "\x1A", 5}, Case{"", " R6", 5},
                        Case{" exclusive", " R6", 5}}) {
    WriteBehind(5, 2, c.tail);
    Open(c.clauses);
    EXPECT_EQ(c.expected, RecCount()) << c.clauses << " tail " << c.tail.size();
    Go(5);
    EXPECT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ("R5    ", SField(1));
    CloseArea();
  }
}

TEST_F(RecordCountTest, SharedAndReadOnlyOpensLeaveTheHeaderAsItIs) {
  // Shared: the program that appended may still be at work. Read-only, even
  // for this program alone: nothing is written.
  for (uint16_t mode : {uint16_t{0xFFFF}, uint16_t{os::kModeRead | os::kShareDenyAll}}) {
    WriteBehind(4, 1);
    FileModeOverride = mode;
    Open();
    EXPECT_EQ(4, RecCount()) << mode;
    CloseArea();
    EXPECT_EQ(1u, HeaderCount()) << mode;
  }
}

TEST_F(RecordCountTest, ExclusiveOpenRepairsTheHeaderAndTheNextAppendLandsAfter) {
  WriteBehind(4, 1, " R");  // a record cut short by the crash
  Open(" exclusive");
  EXPECT_EQ(4u, HeaderCount());
  EXPECT_EQ('\x1A', Bytes()[shape_.HeaderLength() + 4 * shape_.RecordLength()]);
  Append();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(5, RecNo());
  CloseArea();
  const std::string bytes = Bytes();
  EXPECT_EQ(5u, HeaderCount());
  EXPECT_EQ(shape_.HeaderLength() + 5u * shape_.RecordLength() + 1, bytes.size());
  EXPECT_EQ(" R4    ", bytes.substr(shape_.HeaderLength() + 3 * shape_.RecordLength(), 7));
}

TEST_F(RecordCountTest, ExclusiveOpenPutsBackAMissingEndOfFileByte) {
  // The header was brought up to date, the end-of-file byte not yet.
  const size_t records_end = shape_.HeaderLength() + 3u * shape_.RecordLength();
  WriteBehind(3, 3);
  Open();
  CloseArea();
  EXPECT_EQ(records_end, Bytes().size()) << "a shared open writes nothing";
  Open(" exclusive");
  CloseArea();
  EXPECT_EQ(std::string("\x1A"), Bytes().substr(records_end));
  EXPECT_EQ(3u, HeaderCount());
}

TEST_F(RecordCountTest, AHeaderCountingMoreThanTheFileHoldsIsKept) {
  WriteBehind(3, 5);
  Open(" exclusive");
  EXPECT_EQ(5, RecCount());
  Go(4);
  EXPECT_NE(0, DBFError);
  CloseArea();
  EXPECT_EQ(5u, HeaderCount());
}

TEST_F(RecordCountTest, ReleasingAnAppendOrFileLockBringsTheHeaderUpToDate) {
  for (bool (*lock)() : {&ALock, &FLock}) {
    test::WriteFileBytes(path_, Names(2).Bytes());
    Open();
    ASSERT_TRUE(lock());
    Append();
    Append();
    ASSERT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(2u, HeaderCount()) << "not yet: the lock is held";
    // The appends go through room reserved ahead, which the unlock cuts.
    const size_t records_end = shape_.HeaderLength() + 4u * shape_.RecordLength();
    EXPECT_LT(records_end + 1, Bytes().size());
    EXPECT_EQ('\x1A', Bytes().at(records_end)) << "each append writes the end mark with its record";
    Unlock();
    EXPECT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(4u, HeaderCount());
    const std::string bytes = Bytes();
    EXPECT_EQ(shape_.HeaderLength() + 4u * shape_.RecordLength() + 1, bytes.size());
    EXPECT_EQ('\x1A', bytes.back());
    CloseArea();
  }
}

// Each release writes the count and leaves the end mark where the records
// end, whichever program appended last; a bracket without appends leaves
// the file's length alone.
TEST_F(RecordCountTest, BracketsOfTwoProgramsInTurnKeepTheHeaderAndTheEndMarkTrue) {
  test::WriteFileBytes(path_, Names(2).Bytes());
  Open();
  test::KxShell peer;
  ASSERT_EQ("OK", peer.Ask("use " + path_));
  const auto expect_records = [&](uint32_t count) {
    const std::string bytes = Bytes();
    EXPECT_EQ(count, HeaderCount());
    EXPECT_EQ(shape_.HeaderLength() + count * shape_.RecordLength() + 1, bytes.size());
    EXPECT_EQ('\x1A', bytes.back());
  };
  ASSERT_TRUE(ALock());
  Append();
  Unlock();
  expect_records(3);
  ASSERT_EQ(".T.", peer.Ask("flock"));
  ASSERT_EQ("4", peer.Ask("append"));
  ASSERT_EQ(".T.", peer.Ask("unlock"));
  expect_records(4);
  ASSERT_TRUE(ALock());
  Append();
  EXPECT_EQ(5, RecNo());
  Append();
  Unlock();
  expect_records(6);
  ASSERT_TRUE(FLock());
  Go(6);
  Replace();
  Unlock();
  expect_records(6);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  CloseArea();
  expect_records(6);
}

TEST_F(RecordCountTest, AnotherProgramsAcknowledgedAppendSurvivesItsCrash) {
  test::WriteFileBytes(path_, Names(2).Bytes());
  {
    test::KxShell peer;
    ASSERT_EQ("OK", peer.Ask("use " + path_));
    ASSERT_EQ(".T.", peer.Ask("flock"));
    ASSERT_EQ("3", peer.Ask("append"));
    ASSERT_EQ("OK", peer.Ask("replace NAME with \"PEER\""));
    peer.Kill();
  }
  Open(" exclusive");
  EXPECT_EQ(3, RecCount());
  Append();
  EXPECT_EQ(4, RecNo());
  Go(3);
  EXPECT_EQ("PEER  ", SField(1));
  CloseArea();
  EXPECT_EQ(4u, HeaderCount());
}

// Moves within the records known ask for no count, so what the other
// program does must still show: its replace ahead of the scan at once, its
// append as soon as the scan moves past the last record known.
TEST_F(RecordCountTest, ASharedScanSeesAnotherProgramsReplaceAndAppendAsItGoes) {
  test::WriteFileBytes(path_, Names(3).Bytes());
  Open();
  test::KxShell peer;
  ASSERT_EQ("OK", peer.Ask("use " + path_));
  GoTop();
  EXPECT_EQ("R1    ", SField(1));
  ASSERT_EQ("2", peer.Ask("go 2"));
  ASSERT_EQ(".T.", peer.Ask("rlock"));
  ASSERT_EQ("OK", peer.Ask("replace NAME with \"PEER2\""));
  ASSERT_EQ(".T.", peer.Ask("unlock"));
  Skip(1);
  EXPECT_EQ("PEER2 ", SField(1));
  Skip(1);
  EXPECT_EQ(3, RecNo());
  ASSERT_EQ(".T.", peer.Ask("flock"));
  ASSERT_EQ("4", peer.Ask("append"));
  ASSERT_EQ("OK", peer.Ask("replace NAME with \"PEER4\""));
  ASSERT_EQ(".T.", peer.Ask("unlock"));
  EXPECT_FALSE(dEOF());
  Skip(1);
  EXPECT_FALSE(dEOF());
  EXPECT_EQ(4, RecNo());
  EXPECT_EQ("PEER4 ", SField(1));
  Skip(1);
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(0, DBFError) << test::EngineError();
}

// What a rebuild cut short leaves beside the table, and what the next open
// makes of it: the packed copy before its rename is dropped; the copy with
// a packed memo file's references is put in place once the memo file was
// replaced (no packed memo file left), else dropped with the memo file.
TEST_F(RecordCountTest, LeftoversOfAnInterruptedRebuildAreSettledAtOpen) {
  struct Case {
    std::vector<std::string> leftovers;
    int32_t expected_count;
  };
  const std::string old_table = Names(3).Bytes(), copy = Names(1).Bytes();
  for (const Case& c : {Case{{"count.$$T"}, 3}, Case{{"count.$$R", "count.$$$"}, 3}, Case{{"count.$$$"}, 3},
                        Case{{"count.$$R"}, 1}, Case{{"count.$$T", "count.$$R"}, 1}}) {
    test::WriteFileBytes(path_, old_table);
    for (const std::string& name : c.leftovers) test::WriteFileBytes(dir_.File(name), copy);
    Open();
    EXPECT_EQ(c.expected_count, RecCount()) << c.leftovers[0];
    CloseArea();
    for (const char* name : {"count.$$T", "count.$$R", "count.$$$"})
      EXPECT_FALSE(os::FileExists(dir_.File(name))) << name << " after " << c.leftovers[0];
    EXPECT_EQ(c.expected_count == 1 ? copy : old_table, Bytes());
  }
}

}  // namespace
}  // namespace kx
