// Failed reads, locks, opens and syncs, injected through the file layer's
// fault seam: each gives the engine's error or answer, and nothing crashes.
#include <gtest/gtest.h>

#include "engine/table/dbf4_locks.h"
#include "platform/os/file.h"
#include "platform/os/file_faults_internal.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// Which operation fails, with what code; every other operation runs.
struct Injected {
  os::FaultOp op;
  int code;
  // Counts the hits on the chosen operation, so a test can tell an injected error from a real one
  // and see how often the engine tried.
  int calls = 0;
};
// The hook is a plain function without an argument for the test's data, so it reaches the
// fixture's Injected through this pointer.
Injected* g_injected = nullptr;

// Answering 0 lets the operation run; another value becomes its error code.
int FailInjected(const os::FaultSite& site) {
  if (g_injected == nullptr || site.op != g_injected->op) return 0;
  ++g_injected->calls;
  return g_injected->code;
}

// Gives each test a table with Ann, Bob and Cid. A test normally opens it, calls Inject to make
// one kind of operation fail, checks the engine's answer, and calls Heal to see whether the area
// still works.
class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetEngine();
    DbfImage image;
    image.fields = {{"NAME", 'C', 8}};
    image.records = {image.Record({"Ann"}), image.Record({"Bob"}), image.Record({"Cid"})};
    path_ = dir_.File("people.dbf");
    test::WriteFileBytes(path_, image.Bytes());
  }
  void TearDown() override {
    // The hook goes first, so that resetting the engine runs without injected failures, and the
    // pointer is cleared before the fixture it points into is gone.
    os::SetFaultHook(nullptr);
    g_injected = nullptr;
    test::ResetEngine();
  }
  void Open(const std::string& clauses = "") {
    Use(path_ + clauses);
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
  void Inject(os::FaultOp op, int code) {
    // Assigning a new value also sets the call count back to 0.
    injected_ = {op, code};
    g_injected = &injected_;
    os::SetFaultHook(FailInjected);
  }
  // Leaves injected_ alone, so its count can still be read.
  void Heal() { os::SetFaultHook(nullptr); }
  std::string Name() { return Trim(std::string(reinterpret_cast<const char*>(FieldAddress(1)) + 1, 8)); }

  test::TempDir dir_;
  std::string path_;
  Injected injected_{os::FaultOp::kRead, 0};
};

TEST_F(FaultsTest, AFailedReadWhileMovingIsReportedAndTheAreaStaysUsable) {
  Open();
  Inject(os::FaultOp::kRead, os::kErrReadFault);
  Go(2);
  EXPECT_EQ(os::kErrReadFault, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("people.dbf")) << ErrorMessage;
  Skip(1);
  EXPECT_EQ(os::kErrReadFault, DBFError);
  GoBottom();
  EXPECT_EQ(os::kErrReadFault, DBFError);
  // Shows that the errors came through the hook.
  EXPECT_GT(injected_.calls, 0);

  Heal();
  Go(2);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("Bob", Name());
}

TEST_F(FaultsTest, AFailedOpenLeavesTheAreaFree) {
  // The fault must be in place before Use, as opening is what should fail. The later Open uses the
  // same area, which proves it free.
  Inject(os::FaultOp::kOpen, os::kErrSharingViolation);
  Use(path_);
  EXPECT_EQ(os::kErrSharingViolation, DBFError);
  EXPECT_EQ(nullptr, CurrentWorkArea());
  Heal();
  Open();
}

TEST_F(FaultsTest, FailedLocksAnswerFalseAndHoldNothing) {
  Open();
  Inject(os::FaultOp::kLock, os::kErrLockViolation);
  EXPECT_FALSE(RLock());
  EXPECT_FALSE(FLock());
  EXPECT_FALSE(ALock());
  EXPECT_EQ(NotLocked, CurrentWorkArea()->LockState);
  EXPECT_EQ(0, CurrentWorkArea()->LockCount);
  // One call each for RLock, FLock and ALock: none of them tries again on a lock violation.
  EXPECT_EQ(3, injected_.calls);

  Heal();
  EXPECT_TRUE(RLock());
  Unlock();
  EXPECT_TRUE(FLock());
}

TEST_F(FaultsTest, AFailedExclusiveReopenKeepsTheTableShared) {
  Open();
  // Pack on a shared table first has to switch it to exclusive. When that step fails it answers
  // false, with the table still shared and its three records in place.
  Inject(os::FaultOp::kChangeMode, os::kErrSharingViolation);
  EXPECT_FALSE(Pack());
  EXPECT_FALSE(CurrentWorkArea()->Exclusive);
  Heal();
  EXPECT_EQ(3, RecCount());
}

TEST_F(FaultsTest, APackThatCannotRetakeALockSaysSoAndForgetsTheLock) {
  Open();
  Go(2);
  ASSERT_TRUE(RLock());
  // The lock on record 2 is taken before the fault is set, or it would fail itself. Pack gives it
  // up to reopen the table and cannot get it back afterwards, so it answers false although the
  // packing is done.
  Inject(os::FaultOp::kLock, os::kErrLockViolation);
  EXPECT_FALSE(Pack());
  EXPECT_EQ(os::kErrLockViolation, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("Lock lost on reopening")) << ErrorMessage;
  EXPECT_EQ(NotLocked, CurrentWorkArea()->LockState);
  EXPECT_EQ(0, CurrentWorkArea()->LockCount);
  EXPECT_FALSE(IsLocked(2));
  Heal();
  EXPECT_EQ(3, RecCount()) << "the pack itself is done";
  EXPECT_TRUE(RLock());
}

TEST_F(FaultsTest, AFailedSyncIsReportedByCommitFlushAndFlushedWrites) {
  Open();
  // With nothing to write first, the commit's own flush is what fails.
  Inject(os::FaultOp::kSync, os::kErrWriteFault);
  CommitDbf();
  EXPECT_EQ(os::kErrWriteFault, DBFError);
  EXPECT_EQ("Unable to flush file " + CurrentWorkArea()->Dbf.FileName + " [CommitDbf]", ErrorMessage);
  Heal();

  ASSERT_TRUE(FLock());
  Replace();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // The fault is set after Replace, so what fails is CommitDbf's sync of a record that has been
  // written.
  Inject(os::FaultOp::kSync, os::kErrWriteFault);
  CommitDbf();
  EXPECT_EQ(os::kErrWriteFault, DBFError) << "a commit that did not reach the disk must say so";

  ASSERT_TRUE(FLock());
  Replace();
  FlushDbf();
  EXPECT_EQ(os::kErrWriteFault, DBFError);

  // With this setting Append syncs its own write, so the same fault surfaces there.
  Set_Flush_On();
  Append();
  EXPECT_EQ(os::kErrWriteFault, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("flush")) << ErrorMessage;
  Set_Flush_Off();
  Heal();
  CommitDbf();
  EXPECT_EQ(0, DBFError) << test::EngineError();
  // 3 + 1 records: the Append that reported the failed sync had still added its record.
  EXPECT_EQ(4, RecCount());
}

}  // namespace
}  // namespace kx
