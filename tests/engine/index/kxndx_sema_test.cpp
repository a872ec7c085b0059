// The index semaphore between programs: this test program and copies of
// it run as children, and two work areas of one process, which lock like
// two programs.
#include "engine/index/kxndx_sema.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/table/dbf4.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"
#include "support/dbf_builder.h"
#include "support/second_program.h"
#include "support/test_support.h"

namespace kx {
namespace {

// Another program on the table. Commands: login, logout, read+ read-
// write+ write- (the brackets), "read- after MS" (replies first, then
// waits and closes the read bracket), seen, die (ends without logging
// out). Each reply is "DBFError users activity updates stale".
int SemaPeer(const std::vector<std::string>& args) {
  test::ResetEngine();
  SemaphoreTimeOut = static_cast<uint16_t>(std::stoi(args.at(1)));
  Use(args.at(0));
  if (DBFError != 0) return 1;
  IndexSemaphore sema;
  for (std::string command; (command = test::ReadCommand()) != "quit";) {
    bool delayed = false;
    try {
      if (command == "login")
        HandleSemafore(sema, Login);
      else if (command == "logout")
        HandleSemafore(sema, Logout);
      else if (command == "read+")
        SemaphoreReadBracket(sema, true);
      else if (command == "read-")
        SemaphoreReadBracket(sema, false);
      else if (command == "write+")
        SemaphoreLockBracket(sema, true);
      else if (command == "write-")
        SemaphoreLockBracket(sema, false);
      else if (command == "seen")
        MarkAnchorsCurrent(sema);
      else if (command == "die")
        std::_Exit(0);
      else if (command.rfind("read- after ", 0) == 0)
        delayed = true;
    } catch (const EKestrixError&) {
    }
    test::Reply(std::to_string(DBFError) + " " + std::to_string(sema.Last.Users) + " " +
                std::to_string(sema.Last.Activity) + " " + std::to_string(sema.Last.Updates) + " " +
                (AnchorsStale(sema) ? "stale" : "current"));
    if (delayed) {
      os::WaitMillis(static_cast<uint32_t>(std::stoi(command.substr(12))));
      try {
        SemaphoreReadBracket(sema, false);
      } catch (const EKestrixError&) {
      }
    }
  }
  HandleSemafore(sema, Logout);
  CloseDatabases();
  return 0;
}
KX_TEST_CHILD("sema-peer", SemaPeer);

class SemaphoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetEngine();
    SemaphoreDir.clear();
    SemaphoreTimeOut = 1820;
    test::DbfImage image;
    image.fields = {{"NAME", 'C', 8}};
    image.records.push_back(image.Record({"ONE"}));
    table_ = dir_.File("movie.dbf");
    test::WriteFileBytes(table_, image.Bytes());
  }
  void TearDown() override {
    for (uint8_t area : {1, 2}) {
      Select(area);
      try {
        HandleSemafore(sema_[area], Logout);
      } catch (const EKestrixError&) {
      }
    }
    SemaphoreTimeOut = 1820;
    test::ResetEngine();
  }

  void OpenIn(uint8_t area, const std::string& clauses = "") {
    Select(area);
    Use(table_ + " alias a" + std::to_string(area) + clauses);
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
  void Do(uint8_t area, ActionType action) {
    Select(area);
    HandleSemafore(sema_[area], action);
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
  std::string SemaFile() {
    Select(1);
    return os::ResolvePath(SemaphoreFilename());
  }
  // The record on disk as "users activity updates".
  std::string OnDisk() {
    std::string bytes = test::ReadFileBytes(SemaFile());
    if (bytes.size() != 4) return "size " + std::to_string(bytes.size());
    auto b = [&](int i) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[i])); };
    return std::to_string(b(0)) + " " + std::to_string(b(1)) + " " + std::to_string(b(2) | (b(3) << 8));
  }
  std::unique_ptr<test::ChildProcess> Peer(uint16_t timeout_ticks = 1820) {
    return std::make_unique<test::ChildProcess>(test::ChildArgv("sema-peer", {table_, std::to_string(timeout_ticks)}));
  }
  // Runs a step that must fail with a fatal report; returns the detail the
  // report raised (after the error's own text and a line break).
  template <typename Step>
  std::string ExpectFatal(Step step, uint16_t code, const std::string& message_start) {
    std::string detail;
    try {
      step();
      ADD_FAILURE() << "no fatal report";
    } catch (const EKestrixError& e) {
      const std::string text = e.what();
      detail = text.substr(text.find("\r\n") + 2);
    }
    EXPECT_EQ(code, DBFError);
    EXPECT_EQ(message_start, detail.substr(0, message_start.size())) << detail;
    DBFError = 0;  // as the next engine call starts
    return detail;
  }

  test::TempDir dir_;
  std::string table_;
  IndexSemaphore sema_[3];
};

TEST(SemaphoreNames, BesideTheTableOrInTheChosenFolder) {
  SemaphoreDir.clear();
  EXPECT_EQ("C:\\DATA\\movie.@S@", SemaphoreFilenameFor("C:\\DATA\\movie.DBF"));
  SemaphoreDir = "D:\\SEMA";
  EXPECT_EQ("D:\\SEMA\\movie.@S@", SemaphoreFilenameFor("C:\\DATA\\movie.DBF"));
  SemaphoreDir.clear();
  EXPECT_EQ("LOGIN LOGOUT INCREAD DECREAD LOCKSEMAPHORE UNLOCKSEMAPHORE",
            ActionName(Login) + " " + ActionName(Logout) + " " + ActionName(IncRead) + " " + ActionName(DecRead) + " " +
                ActionName(LockSemaphore) + " " + ActionName(UnlockSemaphore));
}

TEST_F(SemaphoreTest, ProgramsLogInAndTheLastOneOutErasesTheFile) {
  OpenIn(1);
  Do(1, Login);
  EXPECT_EQ("1 0 0", OnDisk());
  auto peer = Peer();
  EXPECT_EQ("0 2 0 0 current", peer->Ask("login"));
  EXPECT_EQ("2 0 0", OnDisk());
  EXPECT_EQ(1, UserCount(sema_[1])) << "as last read";
  Do(1, Logout);
  EXPECT_EQ(0, UserCount(sema_[1]));
  EXPECT_EQ("1 0 0", OnDisk());
  EXPECT_EQ("0 0 0 0 current", peer->Ask("logout"));
  EXPECT_FALSE(os::FileExists(SemaFile()));

  // The other order, and a semaphore folder of its own.
  test::TempDir folder;
  SemaphoreDir = folder.path().string();
  Do(1, Login);
  const std::string in_folder = SemaFile();
  EXPECT_EQ(folder.path(), std::filesystem::path(in_folder).parent_path());
  EXPECT_TRUE(os::FileExists(in_folder));
  OpenIn(2);
  Do(2, Login);
  EXPECT_EQ("2 0 0", OnDisk());
  Do(2, Logout);
  Do(1, Logout);
  EXPECT_FALSE(os::FileExists(in_folder));
}

TEST_F(SemaphoreTest, ExclusiveTablesUseNoSemaphore) {
  OpenIn(1, " exclusive");
  Do(1, Login);
  SemaphoreReadBracket(sema_[1], true);
  SemaphoreLockBracket(sema_[1], true);
  SemaphoreLockBracket(sema_[1], false);
  SemaphoreReadBracket(sema_[1], false);
  EXPECT_EQ(0, DBFError);
  EXPECT_FALSE(os::FileExists(SemaFile()));
  EXPECT_EQ(0, UserCount(sema_[1]));
}

TEST_F(SemaphoreTest, WriterWaitsForAnotherProgramsReader) {
  auto peer = Peer();
  EXPECT_EQ("0 1 0 0 current", peer->Ask("login"));
  EXPECT_EQ("0 1 1 0 current", peer->Ask("read+"));
  OpenIn(1);
  Do(1, Login);
  SemaphoreTimeOut = 18;
  ExpectFatal([&] { SemaphoreLockBracket(sema_[1], true); }, 1202,
              "1 second timeout, cannot read: " + sema_[1].FileName +
                  "\r\nPossible cause: Other user's program has terminated abnormally.\r\n"
                  "Cure: Log all users of this application off the network,\r\nthen delete " +
                  sema_[1].FileName);
  EXPECT_EQ(0, sema_[1].LockBrackets) << "a failed opening leaves the bracket closed";

  // Without a limit the writer gets in once the reader is done.
  SemaphoreTimeOut = 0;
  EXPECT_EQ("0 1 1 0 current", peer->Ask("read- after 300"));
  SemaphoreLockBracket(sema_[1], true);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("2 1 0", OnDisk());
  SemaphoreLockBracket(sema_[1], false);
  EXPECT_EQ("2 0 1", OnDisk());
  EXPECT_FALSE(AnchorsStale(sema_[1])) << "its own update";
  // The other program learns of the update at its next read.
  EXPECT_EQ("0 2 1 1 stale", peer->Ask("read+"));
  EXPECT_EQ("0 2 1 1 current", peer->Ask("seen"));
  EXPECT_EQ("0 2 0 1 current", peer->Ask("read-"));
}

TEST_F(SemaphoreTest, ReadersWaitForAWriterAndCountersWrap) {
  OpenIn(1);
  Do(1, Login);
  auto peer = Peer(9);
  EXPECT_EQ("0 2 0 0 current", peer->Ask("login"));
  EXPECT_EQ("0 2 1 0 current", peer->Ask("write+"));
  // A second writer cannot even read the record while the first holds it.
  SemaphoreTimeOut = 9;
  ExpectFatal([&] { SemaphoreLockBracket(sema_[1], true); }, 1202, "0 second timeout, cannot read: ");
  EXPECT_EQ("0 2 0 1 current", peer->Ask("write-"));

  // The counter wraps at 16 bits.
  Select(1);
  {
    os::File file;
    ASSERT_EQ(0, file.Open(SemaFile(), os::kModeReadWrite | os::kShareDenyNone));
    const uint8_t bytes[4] = {2, 0, 0xFF, 0xFF};
    ASSERT_EQ(0, file.WriteAt(0, bytes, 4));
  }
  SemaphoreLockBracket(sema_[1], true);
  SemaphoreLockBracket(sema_[1], false);
  EXPECT_EQ("2 0 0", OnDisk());
  EXPECT_EQ("0 2 1 0 stale", peer->Ask("read+"));
  EXPECT_EQ("0 2 0 0 stale", peer->Ask("read-"));
}

TEST_F(SemaphoreTest, ADeadProgramLeavesItsCountsButNotItsLocks) {
  OpenIn(1);
  Do(1, Login);
  {
    auto peer = Peer();
    peer->Ask("login");
    EXPECT_EQ("0 2 1 0 current", peer->Ask("write+"));
    peer->Send("die");
    peer->Wait();
  }
  EXPECT_EQ("2 1 0", OnDisk());
  // Readers carry on: they need only the lock, which went with the program.
  SemaphoreReadBracket(sema_[1], true);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("2 2 0", OnDisk());
  SemaphoreReadBracket(sema_[1], false);
  // Writers wait for the writer that is gone until the timeout.
  SemaphoreTimeOut = 18;
  ExpectFatal([&] { SemaphoreLockBracket(sema_[1], true); }, 1202, "1 second timeout, cannot read: ");
  Do(1, Logout);
  EXPECT_EQ("1 1 0", OnDisk()) << "the dead program is still counted";
  // The next program to find nobody holding the file starts it afresh.
  Do(1, Login);
  EXPECT_EQ("1 0 0", OnDisk());
}

TEST_F(SemaphoreTest, BracketsNestAndAProgramsOwnReadingDoesNotBlockItsWrite) {
  OpenIn(1);
  Do(1, Login);
  OpenIn(2);
  Do(2, Login);
  Select(1);
  SemaphoreReadBracket(sema_[1], true);
  SemaphoreReadBracket(sema_[1], true);
  EXPECT_EQ("2 1 0", OnDisk()) << "nested brackets count once";
  SemaphoreTimeOut = 9;
  SemaphoreLockBracket(sema_[1], true);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("2 1 0", OnDisk());
  SemaphoreLockBracket(sema_[1], true);
  SemaphoreLockBracket(sema_[1], false);
  EXPECT_EQ("2 1 0", OnDisk()) << "only the last false unlocks";
  SemaphoreLockBracket(sema_[1], false);
  EXPECT_EQ("2 1 1", OnDisk()) << "its own reading is counted again";
  SemaphoreReadBracket(sema_[1], false);
  EXPECT_EQ("2 1 1", OnDisk());
  SemaphoreReadBracket(sema_[1], false);
  EXPECT_EQ("2 0 1", OnDisk());

  // Area 2 writes on anchors that area 1's update made stale: it learns so
  // when it takes the lock, and its own update does not hide that.
  Select(2);
  SemaphoreLockBracket(sema_[2], true);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_TRUE(AnchorsStale(sema_[2]));
  SemaphoreReadBracket(sema_[2], true);  // inside the write: no count
  EXPECT_EQ("2 1 1", OnDisk());
  SemaphoreReadBracket(sema_[2], false);
  SemaphoreLockBracket(sema_[2], false);
  EXPECT_EQ("2 0 2", OnDisk());
  EXPECT_TRUE(AnchorsStale(sema_[2]));
  MarkAnchorsCurrent(sema_[2]);
  EXPECT_FALSE(AnchorsStale(sema_[2]));
}

TEST_F(SemaphoreTest, UnbalancedBracketsAndActions) {
  OpenIn(1);
  struct Case {
    std::function<void()> step;
    uint16_t code;
    std::string message;
  };
  const std::string file = SemaphoreFilename();
  const Case cases[] = {
      {[&] { SemaphoreReadBracket(sema_[1], false); }, 254, "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]"},
      {[&] { SemaphoreLockBracket(sema_[1], false); }, 254, "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]"},
      {[&] { HandleSemafore(sema_[1], DecRead); }, 254,
       "Unbalanced IncRead/DecRead for semaphore file: " + file + " DECREAD"},
      {[&] { HandleSemafore(sema_[1], UnlockSemaphore); }, 254,
       "Unbalanced Lock/Unlock for semaphore file: " + file + " UNLOCKSEMAPHORE"},
  };
  Do(1, Login);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.message, ExpectFatal(c.step, c.code, c.message));
  }
  EXPECT_EQ("1 0 0", OnDisk());

  // Closing brackets on the way out of a failed operation keep its error.
  SemaphoreReadBracket(sema_[1], true);
  SemaphoreLockBracket(sema_[1], true);
  SetError(222, "the operation's own failure");
  SemaphoreLockBracket(sema_[1], false);
  SemaphoreReadBracket(sema_[1], false);
  HandleSemafore(sema_[1], Logout);
  EXPECT_EQ(222, DBFError);
  EXPECT_EQ("the operation's own failure", ErrorMessage);
  EXPECT_FALSE(os::FileExists(SemaFile())) << "the closing actions were done";

  Selected = 35;
  ExpectFatal([&] { HandleSemafore(sema_[1], Login); }, 254, "Work area [35] out of range. [HandleSemafore]");
  Selected = 1;
}

TEST_F(SemaphoreTest, LogoutUndoesAnOpenWriteAndReadBracket) {
  OpenIn(1);
  Do(1, Login);
  OpenIn(2);
  Do(2, Login);
  Select(1);
  SemaphoreReadBracket(sema_[1], true);
  SemaphoreLockBracket(sema_[1], true);
  EXPECT_EQ("2 1 0", OnDisk());
  Do(1, Logout);
  EXPECT_EQ("1 0 1", OnDisk()) << "the update is finished and the writer gone";
  // The other area can write straight away.
  Select(2);
  SemaphoreTimeOut = 9;
  SemaphoreLockBracket(sema_[2], true);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  SemaphoreLockBracket(sema_[2], false);
  EXPECT_EQ("1 0 2", OnDisk());
}

TEST_F(SemaphoreTest, LoginStartsAfreshOnlyWhenNobodyHoldsTheFile) {
  OpenIn(1);
  Select(1);
  test::WriteFileBytes(dir_.File("MOVIE.@S@"), std::string("\x05\x03\x07\x00", 4));
  Do(1, Login);
  EXPECT_EQ("1 0 0", OnDisk()) << "left over by programs that ended abnormally";
  auto peer = Peer();
  EXPECT_EQ("0 2 0 0 current", peer->Ask("login"));
  Do(1, Logout);
  Do(1, Login);
  EXPECT_EQ("2 0 0", OnDisk()) << "the peer holds it: counts kept";
  EXPECT_EQ(2, UserCount(sema_[1]));
}

}  // namespace
}  // namespace kx
