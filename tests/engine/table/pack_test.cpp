// Pack and zap: records removed, the exclusive reopen, the safety question,
// and an interrupted pack that leaves the old table as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "engine/table/dbf4_transfer.h"
#include "platform/os/codepage.h"
#include "platform/os/file_faults_internal.h"
#include "platform/os/ui.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/native_fields.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// Packs and zaps small tables, then checks both the engine's counts and the bytes left on disk.
// Numbered gives record n the ID n, flags the ones in `deleted`, and puts OEM line characters in
// record 3. PackTest::Open writes such an image and opens it shared, and Ids reads the surviving
// IDs back from the file. Some tests run a second program through KxShell to hold the table or
// append to it, and one makes chosen writes fail through a hook that counts down writes_left.
DbfImage Numbered(int count, std::set<int> deleted) {
  DbfImage image;
  image.fields = {{"ID", 'N', 6}, {"TEXT", 'C', 4}};
  for (int n = 1; n <= count; ++n)
    image.records.push_back(image.Record({std::to_string(n), n == 3 ? "\xB3\xC4\xDA " : "x"}, deleted.count(n) > 0));
  return image;
}

class PackTest : public test::TableFileTest {
 protected:
  PackTest() : TableFileTest("pack.dbf") {}
  // Hides the base class's Open, so a test that needs clauses such as " EXCLUSIVE" writes the file
  // itself and calls TableFileTest::Open.
  void Open(const DbfImage& image) {
    test::WriteFileBytes(path_, image.Bytes());
    TableFileTest::Open();
  }
  // Record ids in file order, flagged ones with a '*'.
  std::vector<std::string> Ids() {
    std::string bytes = test::ReadFileBytes(path_);
    // Only the header and record lengths are wanted, and they depend on the fields, not on the
    // records.
    DbfImage image = Numbered(0, {});
    std::vector<std::string> ids;
    // Goes by the file's size and ignores the header's count, so records the header missed are
    // listed too. The single end-of-file byte is shorter than a record and ends the loop.
    for (size_t at = image.HeaderLength(); at + image.RecordLength() <= bytes.size(); at += image.RecordLength()) {
      std::string id = TrimAll(bytes.substr(at + 1, 6));
      ids.push_back(bytes[at] == '*' ? "*" + id : id);
    }
    return ids;
  }
};

TEST_F(PackTest, PackRemovesDeletedRecordsInOrder) {
  // With 2 and 4 gone, record 3 becomes the second. Its TEXT then starts one record length plus 7
  // bytes after the header: one for the flag and six for ID.
  DbfImage image = Numbered(5, {2, 4});
  Open(image);
  ASSERT_TRUE(Pack()) << test::EngineError();
  EXPECT_EQ(3, RecCount());
  EXPECT_EQ(1, RecNo());
  EXPECT_FALSE(CurrentWorkArea()->Exclusive) << "shared again afterwards";
  std::string bytes = test::ReadFileBytes(path_);
  EXPECT_EQ(image.HeaderLength() + 3u * image.RecordLength() + 1, bytes.size());
  EXPECT_EQ('\x1A', bytes.back());
  // The header's record count starts at byte 4, low byte first, so a small count can be read from
  // that byte alone.
  EXPECT_EQ(3, bytes[4]);
  EXPECT_EQ((std::vector<std::string>{"1", "3", "5"}), Ids());
  // Stored bytes move as they are: OEM line characters are not converted.
  EXPECT_EQ("\xB3\xC4\xDA ", bytes.substr(image.HeaderLength() + image.RecordLength() + 7, 4));
}

TEST_F(PackTest, PackWithoutDeletionsAndOfAnEmptyTable) {
  Open(Numbered(3, {}));
  EXPECT_TRUE(Pack());
  EXPECT_EQ(3, RecCount());
  Open(Numbered(0, {}));
  // A table without records gives false but sets no error, so callers can't take false alone as a
  // failure. A table whose records are all deleted, below, packs to true and ends empty.
  EXPECT_FALSE(Pack());
  EXPECT_EQ(0, DBFError);
  Open(Numbered(3, {1, 2, 3}));
  EXPECT_TRUE(Pack());
  EXPECT_EQ(0, RecCount());
  EXPECT_EQ(0, RecNo());
  EXPECT_TRUE(dEOF());
}

// How many writes to the table's files still succeed before one fails; -1 means none will fail.
int writes_left = -1;
int FailAfterSomeWrites(const std::string& path, uint64_t, size_t) {
  if (path.find("/pack.") == std::string::npos || writes_left < 0) return 0;
  // The count is tested before it drops. Starting from 2, two writes pass, the third gets error
  // 101, and the count is then -1, so exactly one write fails.
  return writes_left-- == 0 ? 101 : 0;
}

TEST_F(PackTest, InterruptedPackLeavesTheOldTableWhole) {
  const std::vector<std::string> old_ids = {"1", "*2", "*3", "4", "5", "6", "*7", "8", "9", "10", "*11", "12"};
  // Every write of the pack fails once in turn, until one pack runs through.
  for (int fail_at = 0;; ++fail_at) {
    // Ends the loop should no pack ever run through.
    ASSERT_LT(fail_at, 100);
    Open(Numbered(12, {2, 3, 7, 11}));
    writes_left = fail_at;
    // Set only after the open and removed right after the pack, so that just the pack's own writes
    // are counted and the checks below run undisturbed.
    os::SetWriteFaultHook(&FailAfterSomeWrites);
    const bool packed = Pack();
    os::SetWriteFaultHook(nullptr);
    writes_left = -1;
    if (!packed) {
      EXPECT_EQ(101, DBFError) << fail_at;
    }
    // Four of the twelve records are flagged, which leaves 8. A failed pack must still count all
    // 12.
    EXPECT_EQ(packed ? 8 : 12, RecCount()) << fail_at;
    CloseArea();
    EXPECT_FALSE(os::FileExists(dir_.File("pack.$$T"))) << fail_at;
    if (!packed) {
      EXPECT_EQ(old_ids, Ids()) << "fail at " << fail_at;
      continue;
    }
    EXPECT_EQ((std::vector<std::string>{"1", "4", "5", "6", "8", "9", "10", "12"}), Ids());
    break;
  }
}

TEST_F(PackTest, RecordsAnotherProgramAppendedBeforeThePackAreKept) {
  Open(Numbered(3, {2}));
  test::KxShell peer;
  ASSERT_EQ("OK", peer.Ask("use " + path_));
  ASSERT_EQ(".T.", peer.Ask("flock"));
  ASSERT_EQ("4", peer.Ask("append"));
  ASSERT_EQ("OK", peer.Ask("replace ID with 4"));
  peer.Kill();  // before the header counts the record
  ASSERT_TRUE(Pack()) << test::EngineError();
  // Three records plus the peer's one, less the deleted 2. A pack that went by the old header
  // count would lose record 4.
  EXPECT_EQ(3, RecCount());
  CloseArea();
  EXPECT_EQ((std::vector<std::string>{"1", "3", "4"}), Ids());
}

TEST_F(PackTest, LocksHeldBeforeThePackStayHeld) {
  Open(Numbered(4, {2}));
  ASSERT_TRUE(FLock());
  ASSERT_TRUE(Pack()) << test::EngineError();
  // The pack reopens the table, so the lock has to be taken again on the packed file. The peer's
  // refused attempts below show that it is really held and not just remembered.
  EXPECT_EQ(FileLocked, LockStatus());
  test::KxShell peer;
  ASSERT_EQ("OK", peer.Ask("use " + path_));
  EXPECT_EQ(".F.", peer.Ask("flock"));
  EXPECT_EQ(".F.", peer.Ask("alock"));
  Unlock();
  EXPECT_EQ(".T.", peer.Ask("alock"));
}

TEST_F(PackTest, NothingChangesWhileAnotherProgramHasTheTable) {
  DbfImage image = Numbered(5, {2});
  Open(image);
  test::KxShell peer;
  EXPECT_EQ("OK", peer.Ask("use " + path_));
  // The peer holds no lock. Merely having the table open is enough to refuse the exclusive reopen
  // that both calls need.
  EXPECT_FALSE(Pack());
  EXPECT_FALSE(Zap());
  EXPECT_EQ(image.Bytes(), test::ReadFileBytes(path_));
  EXPECT_EQ(".F.", peer.Ask("pack")) << "we hold it too";
  peer.Send("quit");
  // The peer must be gone before the next pack, or its open table could still block it.
  peer.Wait();
  EXPECT_TRUE(Pack());
}

TEST_F(PackTest, SafetyCancelChangesNothing) {
  DbfImage image = Numbered(5, {2});
  Open(image);
  Set_Safety_On();
  os::HeadlessUi().ScriptAnswer(os::kAnswerCancel);
  EXPECT_FALSE(Pack());
  // An answer is scripted ahead of each call, one for the pack and one for the zap.
  os::HeadlessUi().ScriptAnswer(os::kAnswerCancel);
  EXPECT_FALSE(Zap());
  Set_Safety_Off();
  EXPECT_EQ(image.Bytes(), test::ReadFileBytes(path_));
  EXPECT_FALSE(CurrentWorkArea()->Exclusive);
  // Exclusive is only the engine's own record of its state. A second handle on the file shows that
  // the file itself can be shared.
  os::File other;
  EXPECT_EQ(0, other.Open(path_, 66)) << "shared again";
}

TEST_F(PackTest, ZapEmptiesTheTable) {
  DbfImage image = Numbered(5, {});
  Open(image);
  ASSERT_TRUE(Zap()) << test::EngineError();
  EXPECT_EQ(0, RecCount());
  EXPECT_TRUE(dEOF());
  // With no records the table is at its beginning and its end at once.
  EXPECT_TRUE(dBOF());
  std::string bytes = test::ReadFileBytes(path_);
  EXPECT_EQ(image.HeaderLength() + 1u, bytes.size());
  EXPECT_EQ(0, bytes[4]);
}

// An exclusive open appends through room reserved ahead; a copy, a pack and
// a zap afterwards see the table as written, and no room is left behind.
TEST_F(PackTest, CopyPackAndZapAfterAppendsThroughTheRoom) {
  const DbfImage image = Numbered(2, {});
  test::WriteFileBytes(path_, image.Bytes());
  TableFileTest::Open(" EXCLUSIVE");
  std::vector<std::string> kept = {"1", "2"};
  for (int n = 3; n <= 60; ++n) {
    ClearRecord();
    test::SetFieldValue<int32_t>(1, n);
    test::SetFieldText(2, "x");
    Append();
    ASSERT_EQ(0, DBFError) << test::EngineError();
    // The record just appended is the current one, so this flags every third: 20 of the 60,
    // leaving 40 for the pack.
    if (n % 3 == 0) DeleteRec();
    if (n % 3 != 0) kept.push_back(std::to_string(n));
  }
  const size_t records_end = image.HeaderLength() + 60u * image.RecordLength();
  // Without reserved room the rest of the test would prove nothing, so it stops here.
  ASSERT_GT(test::ReadFileBytes(path_).size(), records_end + 1) << "no room was reserved";
  const std::string copy = dir_.File("copy.dbf");
  CopyTo(copy);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  const std::string copied = test::ReadFileBytes(copy);
  EXPECT_EQ(records_end + 1, copied.size());
  // Leaves out the headers and compares all 60 records, flagged ones included, and the end-of-file
  // byte. The copy must stop there and not take the room along.
  EXPECT_EQ(test::ReadFileBytes(path_).substr(image.HeaderLength(), records_end + 1 - image.HeaderLength()),
            copied.substr(image.HeaderLength()));

  ASSERT_TRUE(Pack()) << test::EngineError();
  EXPECT_EQ(40, RecCount());
  EXPECT_EQ(image.HeaderLength() + 40u * image.RecordLength() + 1, test::ReadFileBytes(path_).size());
  EXPECT_EQ(kept, Ids());
  // Appends once more so that the zap, too, follows an append to an exclusively open table. The
  // append after the zap checks the same for the close.
  ClearRecord();
  Append();
  ASSERT_TRUE(Zap()) << test::EngineError();
  EXPECT_EQ(image.HeaderLength() + 1u, test::ReadFileBytes(path_).size());
  ClearRecord();
  Append();
  CloseArea();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(image.HeaderLength() + image.RecordLength() + 1u, test::ReadFileBytes(path_).size());
}

TEST_F(PackTest, ZapLeavesAnEmptyMemoFileOfTheSameKindAndBlockSize) {
  DefaultKXMemoBlockSize = 1024;
  FieldRecord notes;
  notes.Fldname = "NOTES";
  notes.FieldType = 'M';
  dbfRecord work;
  CreateDbf(work, dir_.File("memo"), 1, &notes);
  // The default is changed back after the memo file is created with 1024. The zap can then only
  // match by taking the block size from the old memo file, not from the default.
  DefaultKXMemoBlockSize = 512;
  ASSERT_EQ(0, DBFError) << test::EngineError();
  const std::string empty = test::ReadFileBytes(dir_.File("memo.dbt"));
  Use(dir_.File("memo") + " exclusive");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  ClearRecord();
  int32_t block = MemoRoutines.AddMemo("a memo that will go");
  // The record refers to its memo by block number, so the number must be in the native field
  // before Append stores the record.
  std::memcpy(FieldAddress(1), &block, sizeof block);
  Append();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Makes sure the memo reached the file, as otherwise the final comparison would hold even if the
  // zap did nothing.
  ASSERT_NE(empty, test::ReadFileBytes(dir_.File("memo.dbt")));
  ASSERT_TRUE(Zap()) << test::EngineError();
  CloseArea();
  EXPECT_EQ(empty, test::ReadFileBytes(dir_.File("memo.dbt")));
}

}  // namespace
}  // namespace kx
