// Record, append and file locks: the area's bookkeeping, and conflicts with
// another area of this process and with another process (the kx shell).
#include "engine/table/dbf4_locks.h"

#include <gtest/gtest.h>

#include "platform/os/ui.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// Takes and releases locks on one table of ten records, either from two work areas of this process
// or against a kx shell running as another process. OpenIn selects an area and opens the table
// there; the lock functions then act on the selected area, so tests call Select before they switch
// sides. A refused lock returns false, and the tests also follow what the area records about
// itself through LockStatus, LockCount and LockList. Locks of different kinds exclude one another
// within an area, which is why Unlock stands between them.
class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetEngine();
    DbfImage image;
    image.fields = {{"NAME", 'C', 8}};
    for (int n = 1; n <= 10; ++n) image.records.push_back(image.Record({"R" + std::to_string(n)}));
    path_ = dir_.File("locks.dbf");
    test::WriteFileBytes(path_, image.Bytes());
  }
  void TearDown() override {
    Set_Retry_To(0, 0);
    MaxRecordLocks = 0;
    test::ResetEngine();
  }

  // The area number goes into the alias, so the same file can be open in two areas under different
  // names. A failed assertion leaves only this helper, not the test that called it.
  void OpenIn(uint8_t area, const std::string& clauses = "") {
    Select(area);
    Use(path_ + " alias a" + std::to_string(area) + clauses);
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }

  // A kx shell with the table open in it.
  std::unique_ptr<test::KxShell> Peer() {
    // The shell answers .T. or .F. to a lock command. The caller owns it and keeps it alive for as
    // long as its locks are needed.
    auto shell = std::make_unique<test::KxShell>();
    EXPECT_EQ("OK", shell->Ask("use " + path_));
    return shell;
  }

  test::TempDir dir_;
  std::string path_;
};

TEST_F(LocksTest, ExclusiveTablesKeepTheStateWithoutLocking) {
  OpenIn(1, " exclusive");
  EXPECT_TRUE(RLock());
  EXPECT_EQ(RecordLocked, LockStatus());
  Unlock();
  EXPECT_TRUE(FLock());
  EXPECT_EQ(FileLocked, LockStatus());
  Unlock();
  EXPECT_TRUE(ALock());
  Unlock();
  EXPECT_EQ(NotLocked, LockStatus());
}

TEST_F(LocksTest, KindsOfLockDoNotMix) {
  OpenIn(1);
  ASSERT_TRUE(RLock());
  EXPECT_FALSE(FLock());
  EXPECT_FALSE(ALock());
  // Locking the same record again succeeds without adding to the list, so the count stays 1.
  EXPECT_TRUE(RLock());
  EXPECT_EQ(1, LockCount());
  Unlock();
  ASSERT_TRUE(FLock());
  EXPECT_FALSE(RLock());
  EXPECT_TRUE(IsLocked(7)) << "a file lock covers every record";
  Unlock();
  EXPECT_EQ(NotLocked, LockStatus());
}

TEST_F(LocksTest, LockListKeepsTheLockingOrder) {
  OpenIn(1);
  for (int32_t n : {5, 9, 7}) {
    Go(n);
    ASSERT_TRUE(RLock()) << n;
  }
  EXPECT_EQ(5, LockList(1));
  EXPECT_EQ(9, LockList(2));
  EXPECT_EQ(7, LockList(3));
  // Two negative arguments are special: -1 asks for the earliest lock and -2 for the latest. The
  // order is that of locking, 5, 9, 7, not that of the record numbers.
  EXPECT_EQ(7, LockList(-2));
  EXPECT_EQ(5, LockList(-1));
  EXPECT_EQ(0, LockList(4));
  Go(1);
  // Record 1 is current and not locked, while three others are; the status tells this apart from
  // having no locks.
  EXPECT_EQ(OtherRecordsAreLocked, LockStatus());
  EXPECT_TRUE(IsLocked(9));
  EXPECT_FALSE(IsLocked(1));

  AutoHalt = true;  // a record that is not locked is reported without a halt
  EXPECT_FALSE(UnlockRec(8));
  AutoHalt = false;
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Record not locked. [UnlockRec(8)]", ErrorMessage);
  EXPECT_TRUE(UnlockRec(-1));  // the earliest: 5
  EXPECT_EQ(9, LockList(1));
  EXPECT_TRUE(UnlockRec(-2));  // the latest: 7
  EXPECT_EQ(1, LockCount());
  EXPECT_TRUE(UnlockRec(9));
  EXPECT_EQ(NotLocked, LockStatus());
  EXPECT_FALSE(UnlockRec(-1));
  EXPECT_EQ(220, DBFError);
  // Other negative numbers do not select a lock and are refused.
  EXPECT_FALSE(UnlockRec(-7));
  EXPECT_EQ("[UnlockRec(-7)]", ErrorMessage);
}

TEST_F(LocksTest, RecordLockLimit) {
  OpenIn(1);
  MaxRecordLocks = 2;
  Go(1);
  ASSERT_TRUE(RLock());
  Go(2);
  ASSERT_TRUE(RLock());
  Go(3);
  EXPECT_FALSE(RLock());
  EXPECT_EQ(212, DBFError);
  EXPECT_EQ("Kestrix record lock limit exceeded [RLock]", ErrorMessage);
}

TEST_F(LocksTest, NoRecordLockWithoutACurrentRecord) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 8}};
  // The file is replaced by one without records before it is opened, so there is no record for
  // RLock to lock.
  test::WriteFileBytes(path_, image.Bytes());
  OpenIn(1);
  EXPECT_FALSE(RLock());
  Select(2);
  Use(path_ + " alias other");
  EXPECT_TRUE(ALock()) << "the append lock must stay free";
  EXPECT_TRUE(SLockDbfFile()) << "the semaphore byte must stay free";
}

TEST_F(LocksTest, TwoAreasOfOneProcessConflictLikeTwoPrograms) {
  OpenIn(1);
  OpenIn(2);
  Select(1);
  Go(3);
  ASSERT_TRUE(RLock());
  Select(2);
  Go(3);
  EXPECT_FALSE(RLock());
  // The reason is left in LockUnlockReason when the lock is refused.
  EXPECT_EQ(33, LockUnlockReason);
  EXPECT_FALSE(FLock());
  Go(4);
  EXPECT_TRUE(RLock());
  EXPECT_TRUE(ALock() == false) << "record locks held";
  Unlock();
  EXPECT_TRUE(ALock());
  Select(1);
  // Area 1 first gives up its record lock, so the two refusals that follow are due to area 2
  // alone.
  EXPECT_TRUE(UnlockRec(3));
  EXPECT_FALSE(ALock()) << "area 2 holds the append lock";
  EXPECT_FALSE(FLock());
}

TEST_F(LocksTest, ALockSurvivesClosingAnotherOpenOfTheFile) {
  OpenIn(1);
  ASSERT_TRUE(FLock());
  {
    // On POSIX systems, closing any descriptor of a file drops the process's ordinary record locks
    // on it, so the engine has to guard against that.
    os::File probe;
    ASSERT_EQ(0, probe.Open(path_, 64));
  }  // closing another descriptor must not drop area 1's lock
  OpenIn(2);
  // OpenIn left area 2 selected, so this closes the second open and not the one that holds the
  // lock.
  CloseArea();
  auto peer = Peer();
  EXPECT_EQ(".F.", peer->Ask("flock"));
  EXPECT_EQ(".F.", peer->Ask("rlock"));
  Select(1);
  Unlock();
  EXPECT_EQ(".T.", peer->Ask("flock"));
}

TEST_F(LocksTest, LocksConflictWithAnotherProcessBothWays) {
  OpenIn(1);
  auto peer = Peer();
  EXPECT_EQ("2", peer->Ask("go 2"));
  EXPECT_EQ(".T.", peer->Ask("rlock"));
  Go(2);
  EXPECT_FALSE(RLock());
  Go(3);
  EXPECT_TRUE(RLock());
  EXPECT_EQ("3", peer->Ask("go 3"));
  EXPECT_EQ(".F.", peer->Ask("rlock"));
  EXPECT_EQ(".T.", peer->Ask("unlock"));
  Unlock();
  // The shell's append lock blocks an append lock and a file lock here; the same is then tried the
  // other way round.
  EXPECT_EQ(".T.", peer->Ask("alock"));
  EXPECT_FALSE(ALock());
  EXPECT_FALSE(FLock());
  EXPECT_EQ(".T.", peer->Ask("unlock"));
  EXPECT_TRUE(ALock());
  EXPECT_EQ(".F.", peer->Ask("alock"));
  EXPECT_EQ(".F.", peer->Ask("flock"));
  peer->Send("quit");
  EXPECT_EQ(0, peer->Wait());
}

// Counts calls of the network error handler, not attempts at the lock; those are counted by tries.
int attempts = 0;
class CountingUi : public os::HeadlessUiService {
 public:
  void ProcessMessages() override { ++pumps; }
  int pumps = 0;
};

TEST_F(LocksTest, RetriesWaitBetweenAttemptsAndAskTheHandlerAtTheEnd) {
  OpenIn(1);
  auto peer = Peer();
  EXPECT_EQ(".T.", peer->Ask("flock"));
  CountingUi ui;
  // The service is a local object, so it must be taken out again before the test returns.
  os::SetUiService(&ui);
  attempts = 0;
  Set_NetError_To([] {
    ++attempts;
    return false;
  });
  // Three retries a second apart, after a first attempt: four attempts and three waits.
  Set_Retry_To(3, 1);
  Go(1);
  static int tries;
  // A static keeps its value when the test is repeated in one process, so it is cleared here.
  tries = 0;
  RotorHook = [] { ++tries; };  // called before every attempt
  EXPECT_FALSE(RLock());
  RotorHook = nullptr;
  os::SetUiService(nullptr);
  Set_NetError_To(nullptr);
  EXPECT_EQ(4, tries);
  EXPECT_EQ(1, attempts) << "the handler is asked once all four attempts failed";
  // Three waits of a second, with the window's messages processed all along.
  EXPECT_GT(ui.pumps, 3 * 20);
  EXPECT_EQ(".T.", peer->Ask("unlock"));
  EXPECT_TRUE(RLock());
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST_F(LocksTest, SemaphoreByteIsOneProgramsAtATime) {
  OpenIn(1);
  OpenIn(2);
  Select(1);
  ASSERT_TRUE(SLockDbfFile());
  Select(2);
  EXPECT_FALSE(SLockDbfFile());
  // Area 2 can lock its current record while area 1 holds the semaphore, so the two do not
  // overlap.
  EXPECT_TRUE(RLock()) << "the semaphore byte is no record's";
  Select(1);
  SUnLockDbfFile();
  EXPECT_EQ(0, DBFError);
  Select(2);
  EXPECT_TRUE(SLockDbfFile());
  SUnLockDbfFile();
}

TEST_F(LocksTest, OnlyTheCurrentDirectoryCanBeAskedIfRemote) {
  EXPECT_FALSE(DriveIsRemote(0)) << "the tests run on a local disk";
  EXPECT_EQ(0, DBFError);
  // Another drive number is refused with an error, so false here does not mean that the drive is
  // local.
  EXPECT_FALSE(DriveIsRemote(3));
  EXPECT_EQ(3, DBFError);
  EXPECT_EQ("Error determining location of device: [DriveIsRemote(3)]", ErrorMessage);
}

}  // namespace
}  // namespace kx
