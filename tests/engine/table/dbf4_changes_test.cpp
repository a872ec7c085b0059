// Record changes: write permissions, the native record written back, the
// index hooks around each change, values the native form cannot hold, and
// the header kept current.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/table/dbf4_locks.h"
#include "platform/os/file_faults_internal.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/native_fields.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// Changes records through the engine and then reads the file itself to see what was stored. A test
// opens the sample table, moves to a record, alters fields in the native record buffer and calls
// Replace, Append or DeleteRec; Stored() fetches the bytes from disk for comparison. Index
// routines and write faults are simulated by hooks in global slots, which must be emptied again
// before the next test. Date format, century and epoch are global as well, so tests that change
// them set them back.
DbfImage Sample() {
  DbfImage image;
  image.fields = {{"NAME", 'C', 8}, {"BIG", 'N', 11}, {"PRICE", 'N', 5, 2},
                  {"WHEN", 'D', 8}, {"OK", 'L', 1},   {"QTY", 'N', 3}};
  // The first record holds values that are hard to carry through a native record: 3000000000 is
  // beyond a signed 32-bit integer, and "?" is neither true nor false. The second record is marked
  // deleted.
  image.records = {image.Record({"Ann", "3000000000", "1.50", "20050305", "?", "7"}),
                   image.Record({"Bob", "12", "2.25", "19991231", "T", "8"}, true),
                   image.Record({"Cid", "13", "3.00", "20000101", "F", "9"})};
  return image;
}

class ChangesTest : public test::TableFileTest {
 protected:
  ChangesTest() : TableFileTest("sample.dbf") {}
  void SetUp() override {
    TableFileTest::SetUp();
    test::WriteFileBytes(path_, Sample().Bytes());
  }
  // The hooks are emptied before the base class cleans up, so that nothing it does can call into a
  // test's own routines.
  void TearDown() override {
    IndexRoutines = {};
    INDEX4Present = false;
    TableFileTest::TearDown();
  }
  // Record n counts from 1 and the result begins with the deletion flag. A record is 1 + 8 + 11 +
  // 5 + 8 + 1 + 3 = 37 bytes, so record 3 starts 74 bytes after the header. Only the lengths come
  // from a fresh sample, which is why an appended record 4 can be read too.
  std::string Stored(int32_t n) {
    DbfImage image = Sample();
    return test::ReadFileBytes(path_).substr(image.HeaderLength() + (n - 1) * image.RecordLength(),
                                             image.RecordLength());
  }
};

TEST_F(ChangesTest, WritePermissions) {
  // The flag column covers both DeleteRec and RecallRec. A record lock allows changes to that
  // record but no append, and an append lock allows just the opposite.
  struct Case {
    const char* lock;
    bool replace, append, flag;
  } cases[] = {
      {"none", false, false, false},  {"record", true, false, true},   {"file", true, true, true},
      {"append", false, true, false}, {"exclusive", true, true, true},
  };
  for (const auto& c : cases) {
    std::string lock = c.lock;
    Open(lock == "exclusive" ? " exclusive" : "");
    Go(1);
    if (lock == "record") RLock();
    if (lock == "file") FLock();
    if (lock == "append") ALock();
    Replace();
    EXPECT_EQ(c.replace ? 0 : 1200, DBFError) << lock;
    DeleteRec();
    EXPECT_EQ(c.flag ? 0 : 1200, DBFError) << lock;
    RecallRec();
    EXPECT_EQ(c.flag ? 0 : 1200, DBFError) << lock;
    ClearRecord();
    Append();
    EXPECT_EQ(c.append ? 0 : 5, DBFError) << lock;
    CloseArea();
  }
  Open();
  Go(2);
  Replace();
  EXPECT_EQ("Record #2 in " + DBF() + " [REPLACE]", ErrorMessage);
  Append();
  EXPECT_EQ("File must be locked to append: " + DBF() + " [APPEND]", ErrorMessage);
}

TEST_F(ChangesTest, ReplaceNeedsARecord) {
  Open(" exclusive");
  // The table has three records, so going to 4 is refused and leaves the area at the end position,
  // where there is nothing to replace or delete.
  Go(4);
  Replace();
  EXPECT_EQ(212, DBFError);
  EXPECT_EQ("Database \"" + DBF() + "\" is at EOF. [REPLACE]", ErrorMessage);
  DeleteRec();
  EXPECT_EQ(1103, DBFError);
  EXPECT_EQ(DBF() + " at EOF [DeleteRec]", ErrorMessage);
  ASSERT_TRUE(Zap());
  Replace();
  EXPECT_EQ("Database \"" + DBF() + "\" is empty. [REPLACE]", ErrorMessage);
}

TEST_F(ChangesTest, ReplaceWritesTheNativeRecordAndShowsItAsStored) {
  Open();
  Go(3);
  ASSERT_TRUE(RLock());
  test::SetFieldText(1, "Di");
  // 1234.50 needs seven characters and the field has five, so the field is filled with asterisks
  // and DBFError stays 0.
  test::SetFieldValue(3, 1234.5);  // too wide for N(5,2)
  test::SetFieldValue<int32_t>(6, -42);
  // The logical is set directly in the native record, where the byte 1 is written out as T.
  FieldAddress(5)[0] = 1;
  test::SetFieldText(4, "02/29/24");
  Replace();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(" Di               13*****20240229T-42", Stored(3));
  EXPECT_EQ("Di      ", SField(1)) << "the native field shows the stored padding";
}

TEST_F(ChangesTest, ValuesTheNativeFormCannotHoldSurviveAnotherFieldsReplace) {
  Open(" exclusive");
  Go(1);
  test::SetFieldText(1, "Anna");
  Replace();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Only NAME differs. BIG and the "?" come back exactly as they were on disk, although the whole
  // record was written.
  EXPECT_EQ(" Anna     3000000000 1.5020050305?  7", Stored(1));
}

TEST_F(ChangesTest, DatesAreReadByTheDateFormat) {
  // Each row gives the date format, the century setting, the text typed and the eight characters
  // expected in the file. Format 0 puts the month first, 1 the year, and 2, 3 and 5 the day, so
  // 05-03-05 under format 3 is 5 March 2005.
  struct Case {
    uint8_t format;
    bool century;
    const char* text;
    const char* stored;
  } cases[] = {
      {0, false, "03/05/05", "20050305"},
      {0, true, "03/05/2005", "20050305"},
      {1, false, "05.03.05", "20050305"},
      {2, true, "05/03/1905", "19050305"},
      {3, false, "05-03-05", "20050305"},
      {5, true, "05.03.2005", "20050305"},
      {0, false, "  /  /  ", "        "},
      {0, false, "", "        "},
      {0, false, "3/5/05", "20050305"},
      {0, false, "13/45/05", "20051345"},  // a full-length text is not checked
      // A four-digit year is taken as given, whatever the century setting.
      {0, false, "12/31/1899", "18991231"},
      {1, false, "1899.12.31", "18991231"},
      {3, false, "31-12-2100", "21001231"},
  };
  for (const auto& c : cases) {
    // The table is written afresh for each case, so a date left by the case before cannot make
    // this one pass.
    test::WriteFileBytes(path_, Sample().Bytes());
    Open(" exclusive");
    Set_Date(c.format);
    if (c.century)
      Set_Century_On();
    else
      Set_Century_Off();
    Go(3);
    test::SetFieldText(4, c.text);
    Replace();
    ASSERT_EQ(0, DBFError) << c.text << test::EngineError();
    // WHEN follows the flag, NAME, BIG and PRICE: 1 + 8 + 11 + 5 = 25.
    EXPECT_EQ(c.stored, Stored(3).substr(25, 8)) << c.text;
    CloseArea();
  }
  Set_Century_Off();
  Set_Date(0);
}

TEST_F(ChangesTest, TwoDigitYearsKeepTheirCenturyWhenAnotherFieldChanges) {
  Open(" exclusive");
  Go(1);
  test::SetFieldText(4, "05/03/1905");  // stored 1905 while the years show two digits
  Set_Century_On();
  Replace();
  Set_Century_Off();
  Set_Date(3);
  // The record is read again under the new settings, so the field now shows only 05 for the year.
  // Replacing NAME must not turn this into 2005.
  Go(1);
  EXPECT_EQ("03-05-05", SField(4));
  test::SetFieldText(1, "Other");
  Replace();
  EXPECT_EQ("19050503", Stored(1).substr(25, 8));
  Set_Date(0);
}

// A full date keeps its century through the native record, also on the
// keyed path, where the record is read again before it is written.
TEST_F(ChangesTest, FullDatesKeepTheirCenturyAndInvalidOnesAreRefused) {
  Open(" exclusive");
  SaveAndRestore<uint16_t> keep_epoch(&Epoch);  // other tests read two-digit years by the start-up epoch
  for (const bool keyed : {false, true}) {
    INDEX4Present = keyed;
    IndexRoutines = {};
    // An active index is enough to send Replace down the keyed path; the other slots stay empty.
    if (keyed) IndexRoutines.IndexActive = [] { return true; };
    // The years 1899 and 2100 lie outside the hundred years that start at any of these epochs, and
    // 27 would mean 2027 from 1950 or 2000. Two digits alone could not bring the dates back.
    for (const uint16_t epoch : {1900, 1950, 2000}) {
      Set_Epoch_To(epoch);
      for (const char* date : {"18991231", "19270110", "21000301"}) {
        Go(3);
        ASSERT_TRUE(PutNativeDate(*CurrentWorkArea(), 4, date));
        Replace();
        ASSERT_EQ(0, DBFError) << test::EngineError();
        EXPECT_EQ(date, Stored(3).substr(25, 8)) << date << " epoch " << epoch << " keyed " << keyed;
      }
    }
  }
  Go(3);
  ASSERT_TRUE(PutNativeDate(*CurrentWorkArea(), 4, "        "));
  Replace();
  EXPECT_EQ("        ", Stored(3).substr(25, 8));
  // The native bytes are kept so that the loop below can show that a refused date changes nothing.
  // FieldAddress counts fields from 1 and Fields from 0, so both name WHEN.
  const std::string before(reinterpret_cast<const char*>(FieldAddress(4)),
                           NativeFieldSize(CurrentWorkArea()->Dbf.Fields[3]));
  // In turn: month 13, 29 February outside a leap year, a zero year and month, seven characters,
  // and eight characters with hyphens.
  for (const char* bad : {"20261340", "20230229", "00000101", "1999123", "1999-1-1"}) {
    EXPECT_FALSE(PutNativeDate(*CurrentWorkArea(), 4, bad)) << bad;
    EXPECT_EQ(220, DBFError) << bad;
    EXPECT_EQ(before, std::string(reinterpret_cast<const char*>(FieldAddress(4)), before.size())) << bad;
  }
  EXPECT_TRUE(IsStoredDate("20240229"));
  EXPECT_TRUE(IsStoredDate("15821004"));
  EXPECT_FALSE(IsStoredDate("15821010")) << "the days the calendar reform left out";
}

TEST_F(ChangesTest, AppendMakesTheNewRecordCurrent) {
  Open();
  ASSERT_TRUE(ALock());
  ClearRecord();
  test::SetFieldText(1, "New");
  Append();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(4, RecNo());
  EXPECT_EQ(4, RecCount());
  EXPECT_FALSE(dEOF());
  EXPECT_FALSE(dBOF());
  CloseArea();
  std::string bytes = test::ReadFileBytes(path_);
  EXPECT_EQ('\x1A', bytes.back());
  // Byte 4 is the lowest byte of the record count in the header, which must have grown from 3 to
  // 4.
  EXPECT_EQ(4, bytes[4]);
  EXPECT_EQ(" New      ", Stored(4).substr(0, 10));
}

TEST_F(ChangesTest, DeleteAndRecallWriteOnlyTheFlag) {
  Open(" exclusive");
  Go(1);
  DeleteRec();
  EXPECT_TRUE(Deleted());
  EXPECT_EQ('*', Stored(1)[0]);
  Go(3);
  RecallRec();  // not deleted: a blank is written all the same
  EXPECT_EQ(' ', Stored(3)[0]);
  Go(2);
  RecallRec();
  EXPECT_FALSE(Deleted());
  // The flag is left out of the comparison; the remaining bytes have to be untouched by DeleteRec
  // and RecallRec.
  EXPECT_EQ(Sample().records[1].substr(1), Stored(2).substr(1));
  EXPECT_EQ(' ', Stored(2)[0]);
}

// A stand-in index engine that records the calls the work-area layer makes.
std::string calls;
// Global because FailWrites is installed as a plain function and cannot capture a flag from the
// test.
bool fail_writes = false;
void ResetCalls() { calls.clear(); }

// Each hook adds a word to calls, so the string shows the order as well as the number of calls.
// "[" and "]" stand for the lock semaphore being switched on and off.
void InstallRecordingIndex() {
  INDEX4Present = true;
  IndexRoutines = {};
  IndexRoutines.IndexActive = [] { return true; };
  IndexRoutines.StoreKeys = [] { calls += "store "; };
  IndexRoutines.UpdateKeys = [] { calls += "update "; };
  IndexRoutines.AppendNewKey = [] { calls += "append "; };
  IndexRoutines.SetLockSemaphoreProc = [](bool on) { calls += on ? "[ " : "] "; };
}

int FailWrites(const std::string&, uint64_t, size_t) { return fail_writes ? 101 : 0; }

TEST_F(ChangesTest, IndexHooksBracketEveryChangeAndSkipFailedWrites) {
  Open(" exclusive");
  InstallRecordingIndex();
  Go(3);
  ResetCalls();
  Replace();
  // Old keys are stored before the record is written and updated after it, all while the semaphore
  // is on.
  EXPECT_EQ("[ store update ] ", calls);
  ResetCalls();
  ReplaceNoUpdate();
  EXPECT_EQ("", calls);
  ResetCalls();
  Append();
  EXPECT_EQ("[ append ] ", calls);

  os::SetWriteFaultHook(&FailWrites);
  fail_writes = true;
  ResetCalls();
  Replace();
  EXPECT_EQ(101, DBFError);
  EXPECT_EQ("[ store ] ", calls) << "keys must not follow a record that was not written";
  ResetCalls();
  Append();
  EXPECT_EQ(101, DBFError);
  // The semaphore is released after a failed append too, and no key is added for the missing
  // record.
  EXPECT_EQ("[ ] ", calls);
  fail_writes = false;
  os::SetWriteFaultHook(nullptr);
}

TEST_F(ChangesTest, ReplaceKeepsTheOldKeysFromTheFile) {
  Open(" exclusive");
  INDEX4Present = true;
  IndexRoutines = {};
  IndexRoutines.IndexActive = [] { return true; };
  // Static so that the hook, a lambda without captures, can reach it.
  static std::string seen;
  IndexRoutines.StoreKeys = [] { seen = SField(1); };
  Go(3);
  test::SetFieldText(1, "Changed");
  Replace();
  // During StoreKeys the field shows the record as read from disk, although "Changed" had already
  // been set. Replace puts the new value back before it writes.
  EXPECT_EQ("Cid     ", seen) << "the keys stored are those of the record on disk";
  EXPECT_EQ("Changed ", SField(1));
}

TEST_F(ChangesTest, ReplaceAllRecordsFollowsSetDeleted) {
  Open();
  Set_Deleted_On();
  Go(3);
  ReplaceAllRecords();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(3, RecNo());
  EXPECT_FALSE(CurrentWorkArea()->Exclusive) << "shared again afterwards";
  EXPECT_EQ(Sample().records[1], Stored(2)) << "the deleted record was not rewritten";
}

int FailEveryWrite(const os::FaultSite& site) { return site.op == os::FaultOp::kWrite ? 29 : 0; }

TEST_F(ChangesTest, ReplaceAllRecordsLeftByAnExceptionLeavesTheTableShared) {
  Open();
  // Together these two settings make an engine error arrive as an EKestrixError. They are switched
  // off again once the throw has been seen.
  AutoHalt = true;
  SetKxException(true);
  os::SetFaultHook(FailEveryWrite);
  EXPECT_THROW(ReplaceAllRecords(), EKestrixError);
  os::SetFaultHook(nullptr);
  SetKxException(false);
  AutoHalt = false;
  EXPECT_EQ(29, DBFError);
  EXPECT_FALSE(CurrentWorkArea()->Exclusive);
  // A separate process can open the table only if the exclusive open made by ReplaceAllRecords was
  // really given up, not just the area's Exclusive flag cleared.
  test::ChildProcess shell({test::KxTool(), "shell"});
  EXPECT_EQ("OK", shell.Ask("use " + path_)) << "another program opens the table shared";
  shell.CloseInput();
  EXPECT_EQ(0, shell.Wait());
}

TEST_F(ChangesTest, LastUpdateInTheDateFormats) {
  std::string bytes = Sample().Bytes();
  // Bytes 1 to 3 hold the year since 1900, the month and the day, so 105, 3, 5 is 5 March 2005.
  bytes[1] = 105;
  bytes[2] = 3;
  bytes[3] = 5;
  test::WriteFileBytes(path_, bytes);
  Open();
  EXPECT_EQ("03/05/05", LUpdate());
  Set_Century_On();
  EXPECT_EQ("03/05/2005", LUpdate());
  Set_Date(5);
  EXPECT_EQ("05.03.2005", LUpdate());
  Set_Century_Off();
  Set_Date(0);
}

TEST_F(ChangesTest, CommitKeepsTheExclusiveReopen) {
  Open();
  // The table was opened shared and becomes exclusive here; a commit must not fall back to the
  // first mode.
  ASSERT_EQ(0, ReOpenDbf(true));
  Go(1);
  test::SetFieldText(1, "X");
  Replace();
  CommitDbf();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  os::File other;
  EXPECT_EQ(32, other.Open(path_, 66)) << "still exclusive after the commit";
  EXPECT_EQ(Updated == CurrentWorkArea()->Dbf.Status, false);
}

TEST_F(ChangesTest, CommitOfPendingChangesNeedsALock) {
  Open();
  Go(1);
  ASSERT_TRUE(RLock());
  Replace();
  CommitDbf();
  EXPECT_EQ(5, DBFError);
  EXPECT_EQ("File must be locked " + DBF() + " [CommitDbf]", ErrorMessage);
  // The record lock that allowed Replace stands in the way of the file lock that CommitDbf wants,
  // so Unlock has to come between them.
  ASSERT_TRUE(FLock() == false);  // record locks still held
  Unlock();
  ASSERT_TRUE(FLock());
  CommitDbf();
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(NotLocked, LockStatus());
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(UnitsNotLinkedIn, AnEmptySlotIsReportedAsNotLinkedIn) {
  test::ResetEngine();
  test::TempDir dir;
  FieldRecord notes;
  notes.Fldname = "NOTES";
  notes.FieldType = 'M';
  dbfRecord work;
  CreateDbf(work, dir.File("memo"), 1, &notes);
  Use(dir.File("memo") + " exclusive");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  {
    // Empties the memo slots for this block only. The closing brace restores them, whatever the
    // checks inside report.
    SaveAndRestore<MemoRoutinesRecord> without_memo_unit(&MemoRoutines, MemoRoutinesRecord{});
    ReplaceAllRecords();
    EXPECT_EQ(220, DBFError);
    EXPECT_EQ("Memo unit not linked in [ReplaceAllRecords()]", ErrorMessage);
    EXPECT_FALSE(Zap());
    EXPECT_EQ(220, DBFError);
    EXPECT_NE(std::string::npos, ErrorMessage.find("not linked in"));
  }
  CloseArea();  // with the memo unit back, which closes its memo file
}

}  // namespace
}  // namespace kx
