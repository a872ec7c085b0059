// Tests of the file layer: share modes, byte-range locks, erase and rename
// against other opens in this process and in a second one, positioned I/O,
// access checks and the write-fault seam.
#include "platform/os/file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/file_faults_internal.h"
#include "support/second_program.h"
#include "support/test_support.h"

namespace kx::os {
namespace {

using kx::test::FileHolder;
using kx::test::ReadFileBytes;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

// Exercises the File class on real files, where what one open may do depends on what other opens
// hold. The parameterised tests run each scenario twice, with the rival open made through a
// FileHolder in this process or in a second program, which shows that locks belong to an open and
// not to a process. The other tests cover the rules of a single open, reads and writes through a
// mapping, appends into reserved room, and hooks that refuse an operation before it acts. The
// hooks are global, so a test that sets one also takes it out.
constexpr uint16_t kReadCompat = kModeRead | kShareCompat;              // 0
constexpr uint16_t kReadWriteCompat = kModeReadWrite | kShareCompat;    // 2
constexpr uint16_t kDenyAll = kModeReadWrite | kShareDenyAll;           // 18
constexpr uint16_t kReadShared = kModeRead | kShareDenyNone;            // 64
constexpr uint16_t kReadWriteShared = kModeReadWrite | kShareDenyNone;  // 66

// The other open of the file: in this process, or in a second program.
enum class PeerKind { kSameProcess, kOtherProcess };

// Gives each test a seven-byte file and a peer that has not opened it yet. The tests open the peer
// themselves, because the order of the two opens is often what they check.
class FileSharingTest : public testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    path_ = dir_.File("TABLE.DBF");
    WriteFileBytes(path_, "payload");
    peer_ = MakePeer();
  }
  std::unique_ptr<FileHolder> MakePeer() const {
    return std::make_unique<FileHolder>(GetParam() == PeerKind::kOtherProcess);
  }

  // Members are destroyed in reverse order, so peer_ goes before the directory that holds its
  // file.
  TempDir dir_;
  std::string path_;
  std::unique_ptr<FileHolder> peer_;
};

INSTANTIATE_TEST_SUITE_P(Peers, FileSharingTest, testing::Values(PeerKind::kSameProcess, PeerKind::kOtherProcess),
                         [](const testing::TestParamInfo<PeerKind>& info) {
                           return info.param == PeerKind::kSameProcess ? "SameProcess" : "OtherProcess";
                         });

TEST_P(FileSharingTest, OnlyTwoDenyNoneOpensCoexist) {
  const uint16_t modes[] = {kReadCompat, kReadWriteCompat, kDenyAll, kReadShared, kReadWriteShared};
  // Masking drops the access bits: 66 is 2 for access plus 64 for sharing, so 64 and 66 count as
  // shared while 0, 2 and 18 do not.
  auto shared = [](uint16_t mode) { return (mode & kShareMask) == kShareDenyNone; };
  for (uint16_t first : modes) {
    for (uint16_t second : modes) {
      SCOPED_TRACE("first " + std::to_string(first) + ", second " + std::to_string(second));
      // Compatibility opens conflict with everything in this list, even two that only read, so 0
      // is expected for just four of the 25 pairs.
      const int expected = shared(first) && shared(second) ? 0 : kErrSharingViolation;
      File mine;
      // The peer first, then this open.
      ASSERT_EQ(0, peer_->Open(path_, first));
      EXPECT_EQ(expected, mine.Open(path_, second));
      // A refused open must leave the object closed and not holding a half-made descriptor.
      EXPECT_EQ(expected == 0, mine.IsOpen());
      mine.Close();
      ASSERT_EQ(0, peer_->Close());
      // This open first, then the peer.
      ASSERT_EQ(0, mine.Open(path_, first));
      EXPECT_EQ(expected, peer_->Open(path_, second));
      // The result is not checked, since in most rounds the peer was refused and has nothing open.
      peer_->Close();
      mine.Close();
    }
  }
}

// Creating empties an existing file, so the share lock has to be won before the truncation. The
// contents are read back because the error code alone would not reveal a file emptied first and
// refused afterwards.
TEST_P(FileSharingTest, CreateNeverEmptiesAFileAnotherOpenHolds) {
  ASSERT_EQ(0, peer_->Open(path_, kReadShared));
  File mine;
  EXPECT_EQ(kErrSharingViolation, mine.Create(path_, kDenyAll));
  // Not even a create that asks to share may empty it.
  EXPECT_EQ(kErrSharingViolation, mine.Create(path_, kReadWriteShared));
  EXPECT_FALSE(mine.IsOpen());
  EXPECT_EQ("payload", ReadFileBytes(path_));

  ASSERT_EQ(0, peer_->Close());
  ASSERT_EQ(0, mine.Create(path_, kReadWriteShared));
  EXPECT_EQ("", ReadFileBytes(path_));
  // The shared create holds the file shared afterwards.
  EXPECT_EQ(0, peer_->Open(path_, kReadShared));
  // The peer cannot turn exclusive because mine still holds its share. Had the create let go of
  // its lock, this change would succeed.
  EXPECT_EQ(kErrSharingViolation, peer_->ChangeMode(kDenyAll));
}

TEST_P(FileSharingTest, MappedReadsSeeOtherWritesAndCloseLetsGoOfTheFile) {
  File mine, writer;
  ASSERT_EQ(0, mine.Open(path_, kReadWriteShared));
  ASSERT_EQ(0, writer.Open(path_, kReadWriteShared));
  // Shrinks the buffer to the count reported, so a short read shows up as a shorter string and not
  // as trailing question marks.
  auto read = [&](uint64_t offset, size_t length) {
    std::string got(length, '?');
    size_t count = 0;
    EXPECT_EQ(0, mine.ReadSomeAtMapped(offset, got.data(), length, &count));
    got.resize(count);
    return got;
  };
  EXPECT_EQ("payload", read(0, 7));
  ASSERT_EQ(0, writer.WriteAt(0, "PAY", 3));
  EXPECT_EQ("PAYload", read(0, 7));
  ASSERT_EQ(0, writer.WriteAt(7, "+more", 5));  // past the mapped end
  // The file is now the 12 bytes "PAYload+more", so nine bytes from offset 3 reach exactly to its
  // end.
  EXPECT_EQ("load+more", read(3, 9));
  EXPECT_EQ("re", read(10, 8));  // cut short at the end, as ReadSomeAt
  ASSERT_EQ(0, writer.Close());
  ASSERT_EQ(0, mine.Close());
  // The mapping held the open, and its share lock, until the close.
  EXPECT_EQ(0, peer_->Open(path_, kDenyAll));
}

TEST(MappedReadTest, AFileCutShortUnderTheMappingGivesShortReadsNotACrash) {
  TempDir dir;
  const std::string path = dir.File("CUT.DBF");
  // Five pages of 4096 bytes. The read of the last one maps the file while it still has its full
  // length.
  WriteFileBytes(path, std::string(5 * 4096, 'x'));
  File mine;
  ASSERT_EQ(0, mine.Open(path, kReadShared));
  auto read = [&](uint64_t offset, size_t length) {
    std::string got(length, '?');
    size_t count = 0;
    EXPECT_EQ(0, mine.ReadSomeAtMapped(offset, got.data(), length, &count));
    return count;
  };
  ASSERT_EQ(10u, read(4 * 4096, 10));  // mapped whole
  // The file now ends at 4196. Nothing is left at 12288, and a read of 20 bytes from 4186 has just
  // 10 before the end. Touching a page wholly past the end of a mapped file raises SIGBUS, which
  // must come out as a short read.
  std::filesystem::resize_file(path, 4096 + 100);
  EXPECT_EQ(0u, read(3 * 4096, 10));
  EXPECT_EQ(10u, read(4096 + 90, 20)) << "a copy into a lost page falls back to the read";
  EXPECT_EQ(10u, read(0, 10));
  WriteFileBytes(path, std::string(5 * 4096, 'y'));
  EXPECT_EQ(10u, read(4 * 4096, 10)) << "the file grown again is mapped again";
}

// A fresh program with a SIGBUS handler of its own takes its first mapping
// and reads through it as a record and as slots (each kind of copy once),
// then meets a SIGBUS that is no mapped read's, then a second one: both
// reach its handler. Exit 0 when they did.
int BusErrorsAfterAMapping(const std::vector<std::string>& args) {
  // Static because a lambda converted to a plain function pointer cannot capture a local, and
  // volatile sig_atomic_t because a signal handler writes it.
  static volatile sig_atomic_t reached = 0;
  struct sigaction own {};
  own.sa_handler = [](int) { reached = reached + 1; };
  sigemptyset(&own.sa_mask);
  // Must come before the first mapped read, since the case is that of a handler which was there
  // first.
  sigaction(SIGBUS, &own, nullptr);
  File file;
  char byte = 0;
  size_t got = 0;
  // Exit 2 marks a failed preparation, apart from the 1 that means a signal did not arrive.
  if (file.Open(args.at(0), kReadShared) != 0 || file.ReadSomeAtMapped(0, &byte, 1, &got) != 0) return 2;
  if (file.ReadSlotsAtMapped(0, &byte, 1, 1, &got) != 0) return 2;
  raise(SIGBUS);
  // The second signal catches a hand-over that works once and then loses the program's handler.
  raise(SIGBUS);
  return reached == 2 ? 0 : 1;
}
// Registers the function under the name that ChildArgv passes when a test starts the second
// program.
KX_TEST_CHILD("bus-errors-after-a-mapping", BusErrorsAfterAMapping);

// A program's own mapping of a file cut short, touched after a mapped read
// took its first mapping: the fault is not ours, and ends the program.
int FaultOutsideMappedReads(const std::vector<std::string>& args) {
  File file;
  char byte = 0;
  size_t got = 0;
  if (file.Open(args.at(0), kReadShared) != 0 || file.ReadSomeAtMapped(0, &byte, 1, &got) != 0) return 2;
  const int fd = open(args.at(0).c_str(), O_RDWR);
  void* own = mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd, 0);
  // The order matters: the mapping is made while the file has two pages, and cutting it to nothing
  // afterwards leaves the second page without backing.
  if (fd < 0 || own == MAP_FAILED || ftruncate(fd, 0) != 0) return 3;
  // The volatile read keeps the compiler from dropping the access. It raises SIGBUS, so the return
  // is not meant to complete.
  return static_cast<volatile const char*>(own)[4096];
}
KX_TEST_CHILD("fault-outside-mapped-reads", FaultOutsideMappedReads);
#if defined(__SANITIZE_ADDRESS__)
constexpr int kEndedByBusError = 1;  // the sanitizer's handler reports it and exits
#else
// Wait reports a child ended by a signal as 128 plus the signal number.
constexpr int kEndedByBusError = 128 + SIGBUS;
#endif

// Both cases run in programs of their own. Signal handlers belong to the whole process, this one
// may already have mapped a file in an earlier test, and the second case ends in death by signal.
TEST(MappedReadTest, OtherBusErrorsGoWhereTheyWentBefore) {
  TempDir dir;
  const std::string path = dir.File("ANY.DBF");
  WriteFileBytes(path, std::string(2 * 4096, 'x'));
  {
    SCOPED_TRACE("to the program's own handler");
    kx::test::ChildProcess child(kx::test::ChildArgv("bus-errors-after-a-mapping", {path}));
    EXPECT_EQ(0, child.Wait());
  }
  {
    SCOPED_TRACE("to the default: the end of the program");
    kx::test::ChildProcess child(kx::test::ChildArgv("fault-outside-mapped-reads", {path}));
    EXPECT_EQ(kEndedByBusError, child.Wait());
  }
}

// The holder only reads and shares with everyone, yet a create from the other side is refused
// before it can empty the file.
TEST_P(FileSharingTest, PeerCreateIsRefusedWhileThisOpenHoldsTheFile) {
  File mine;
  ASSERT_EQ(0, mine.Open(path_, kReadShared));
  EXPECT_EQ(kErrSharingViolation, peer_->Create(path_, kDenyAll));
  EXPECT_EQ("payload", ReadFileBytes(path_));
}

TEST_P(FileSharingTest, EraseAndRenameRefuseWhileOpen) {
  const std::string target = dir_.File("MOVED.DBF");
  // Even a shared, read-only open blocks erase and rename, which plain POSIX calls would allow.
  // Checking both names shows that a refused rename neither removed the source nor made the
  // target.
  for (uint16_t mode : {kReadShared, kDenyAll}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(0, peer_->Open(path_, mode));
    EXPECT_EQ(kErrSharingViolation, EraseFile(path_));
    EXPECT_EQ(kErrSharingViolation, RenameFile(path_, target));
    EXPECT_TRUE(FileExists(path_));
    EXPECT_FALSE(FileExists(target));
    ASSERT_EQ(0, peer_->Close());
  }
  // With the peer gone the same calls succeed, so the refusals came from the open and left nothing
  // behind.
  EXPECT_EQ(0, RenameFile(path_, target));
  EXPECT_EQ(0, EraseFile(target));
  EXPECT_FALSE(FileExists(target));
}

TEST_P(FileSharingTest, RangeLocksConflictWithOtherOpens) {
  File mine;
  ASSERT_EQ(0, mine.Open(path_, kReadWriteShared));
  ASSERT_EQ(0, peer_->Open(path_, kReadWriteShared));

  // The peer now holds bytes 100 to 109. The file has only seven bytes, so ranges past its end can
  // be locked too. Byte 110 is the first free one, which is why a lock at 109 fails and one at 110
  // succeeds.
  ASSERT_EQ(0, peer_->Lock(100, 10));
  EXPECT_EQ(kErrLockViolation, mine.TryLockRange(105, 10));
  EXPECT_EQ(kErrLockViolation, mine.TryLockRange(109, 1));
  EXPECT_EQ(0, mine.TryLockRange(110, 5));
  EXPECT_EQ(kErrLockViolation, mine.TestRange(100, 1));
  EXPECT_EQ(0, mine.TestRange(120, 10));
  // An open's own locks do not count against it.
  EXPECT_EQ(0, mine.TestRange(110, 5));
  EXPECT_EQ(kErrLockViolation, peer_->Test(110, 1));
  // This hits the range 110 to 114 that mine took above, so conflicts work in both directions.
  EXPECT_EQ(kErrLockViolation, peer_->Lock(112, 1));

  ASSERT_EQ(0, peer_->Unlock(100, 10));
  EXPECT_EQ(0, mine.TestRange(100, 10));
  EXPECT_EQ(0, mine.TryLockRange(100, 10));
  // One unlock covers 100 to 114, which was taken in two pieces, so ranges need not be released as
  // they were locked.
  ASSERT_EQ(0, mine.UnlockRange(100, 15));
  EXPECT_EQ(0, peer_->Lock(100, 15));

  // Closing drops the locks.
  ASSERT_EQ(0, peer_->Close());
  EXPECT_EQ(0, mine.TryLockRange(100, 15));
}

TEST_P(FileSharingTest, LockOfLengthZeroMakesNoCall) {
  File mine;
  ASSERT_EQ(0, mine.Open(path_, kReadWriteShared));
  ASSERT_EQ(0, peer_->Open(path_, kReadWriteShared));
  ASSERT_EQ(0, peer_->Lock(50, 10));
  // Length 0 would mean "to the end of all offsets" to the kernel.
  EXPECT_EQ(0, mine.TryLockRange(55, 0));
  EXPECT_EQ(0, mine.TestRange(55, 0));
  EXPECT_EQ(0, mine.TryLockRange(0, 0));
  // Passed on to the kernel, this would release the peer's own lock at 50, which the next check
  // finds still held.
  EXPECT_EQ(0, peer_->Unlock(0, 0));
  EXPECT_EQ(kErrLockViolation, mine.TestRange(50, 1));
  // Nothing reached the share sentinel either: shared opens still come in.
  ASSERT_EQ(0, peer_->Close());
  EXPECT_EQ(0, peer_->Open(path_, kReadShared));
}

// Classic POSIX locks belong to the process and vanish when it closes any descriptor of the file.
// Here a lock belongs to one open, so opening, reading and closing the file a second time must
// leave bytes 0 to 9 locked.
TEST_P(FileSharingTest, LockSurvivesClosingAnotherDescriptorOfTheFile) {
  File mine;
  ASSERT_EQ(0, mine.Open(path_, kReadWriteShared));
  ASSERT_EQ(0, mine.TryLockRange(0, 10));
  {
    File again;
    ASSERT_EQ(0, again.Open(path_, kReadShared));
    char byte = 0;
    ASSERT_EQ(0, again.ReadAt(0, &byte, 1));
    ASSERT_EQ(0, again.Close());
  }
  ASSERT_EQ(0, peer_->Open(path_, kReadWriteShared));
  EXPECT_EQ(kErrLockViolation, peer_->Test(0, 10));
  EXPECT_EQ(kErrLockViolation, peer_->Lock(5, 1));
}

// The change has to convert the share lock without giving it up on the way. If it released first
// and then failed, another open could take the file while mine still believed it held it.
TEST_P(FileSharingTest, ChangeModeConflictKeepsTheOldMode) {
  File mine;
  ASSERT_EQ(0, mine.Open(path_, kReadWriteShared));
  ASSERT_EQ(0, mine.TryLockRange(200, 4));
  ASSERT_EQ(0, peer_->Open(path_, kReadWriteShared));

  EXPECT_EQ(kErrSharingViolation, mine.ChangeMode(kDenyAll));
  EXPECT_EQ(kReadWriteShared, mine.mode());
  ASSERT_EQ(0, peer_->Close());
  // Still held shared: neither lost nor turned exclusive.
  File third;
  // An exclusive open is refused, so mine still has its share. The shared open that follows
  // succeeds, so the share did not become exclusive.
  EXPECT_EQ(kErrSharingViolation, third.Open(path_, kDenyAll));
  EXPECT_EQ(0, peer_->Open(path_, kReadWriteShared));
  ASSERT_EQ(0, peer_->Close());

  ASSERT_EQ(0, mine.ChangeMode(kDenyAll));
  EXPECT_EQ(kDenyAll, mine.mode());
  EXPECT_EQ(kErrSharingViolation, peer_->Open(path_, kReadShared));
  ASSERT_EQ(0, mine.ChangeMode(kReadWriteShared));
  ASSERT_EQ(0, peer_->Open(path_, kReadWriteShared));
  // The record lock lived through both changes.
  EXPECT_EQ(kErrLockViolation, peer_->Test(200, 4));
}

TEST(FileTest, RangeOperationsNeverTouchTheShareSentinel) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), "x");
  File mine, other;
  ASSERT_EQ(0, mine.Open(dir.File("f"), kReadWriteShared));
  // Share locks live at offset 2^62, and a range that would cover it is refused even though no one
  // else has the file open. A lock of two bytes from sentinel - 1 touches it, while one byte at
  // the same place stops just short and is granted later on.
  const uint64_t sentinel = uint64_t{1} << 62;
  EXPECT_EQ(kErrLockViolation, mine.TryLockRange(sentinel - 1, 2));
  EXPECT_EQ(kErrLockViolation, mine.TryLockRange(0, UINT64_MAX));
  EXPECT_EQ(0, mine.TestRange(0, UINT64_MAX));
  // Unlocking everything must not drop the share lock.
  EXPECT_EQ(0, mine.UnlockRange(0, UINT64_MAX));
  // The refusal proves that mine kept its share lock through the unlock of the whole range.
  EXPECT_EQ(kErrSharingViolation, other.Open(dir.File("f"), kDenyAll));
  EXPECT_EQ(0, mine.TryLockRange(sentinel - 1, 1));
  EXPECT_EQ(0, other.Open(dir.File("f"), kReadShared));
  // The single byte locked at sentinel - 1 is found, so a test of the whole range looks right up
  // to the sentinel.
  EXPECT_EQ(kErrLockViolation, other.TestRange(0, UINT64_MAX));
}

// The kernel drops locks together with the last descriptor, so a program that dies without closing
// leaves neither its share nor its range lock. No cleanup by the child is involved.
TEST(FileTest, DeadProgramLeavesNoShareOrLock) {
  TempDir dir;
  const std::string path = dir.File("T.DBF");
  WriteFileBytes(path, "x");
  {
    FileHolder child(true);
    ASSERT_EQ(0, child.Open(path, kReadWriteShared));
    ASSERT_EQ(0, child.Lock(0, 100));
    File mine;
    EXPECT_EQ(kErrSharingViolation, mine.Open(path, kDenyAll));
  }  // the child is killed here
  File mine;
  EXPECT_EQ(0, mine.Open(path, kDenyAll));
  EXPECT_EQ(0, mine.TryLockRange(0, 100));
}

TEST(FileTest, ChildProgramsDoNotInheritTheDescriptor) {
  TempDir dir;
  const std::string path = dir.File("T.DBF");
  WriteFileBytes(path, "x");
  File mine;
  ASSERT_EQ(0, mine.Open(path, kDenyAll));
  // An inherited descriptor would refer to the same open, and its deny-all lock would outlast the
  // Close below. The child's own open would then be refused.
  FileHolder child(true);  // started while the file is open
  ASSERT_EQ(0, mine.Close());
  EXPECT_EQ(0, child.Open(path, kDenyAll));
}

// The engine's names ignore case while the file system's may not, so Create looks for an existing
// spelling first and empties that file. os_path reports the name found on disk, not the one asked
// for.
TEST(FileTest, CreateReusesACaseInsensitiveMatch) {
  TempDir dir;
  WriteFileBytes(dir.File("movie.DBF"), "old contents");
  File file;
  ASSERT_EQ(0, file.Create(dir.File("MOVIE.DBF"), kDenyAll));
  EXPECT_EQ(dir.File("movie.DBF"), file.os_path());
  EXPECT_EQ("", ReadFileBytes(dir.File("movie.DBF")));
  auto entries = [&dir] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted for the comparison.
    std::sort(names.begin(), names.end());
    return names;
  };
  // A single entry shows that no second file appeared beside the old spelling.
  EXPECT_EQ(std::vector<std::string>{"movie.DBF"}, entries());

  File fresh;
  ASSERT_EQ(0, fresh.Create(dir.File("New.Dbt"), kDenyAll));
  EXPECT_EQ(dir.File("New.Dbt"), fresh.os_path());
  // The sort is by byte value, which puts the capital N before the small m.
  EXPECT_EQ((std::vector<std::string>{"New.Dbt", "movie.DBF"}), entries());
}

TEST(FileTest, OpenErrorsAreDosNumbers) {
  TempDir dir;
  WriteFileBytes(dir.File("file"), "x");
  // One object serves all the attempts, since a failed open leaves it closed and ready for the
  // next.
  File file;
  EXPECT_EQ(kErrFileNotFound, file.Open(dir.File("missing"), kReadShared));
  EXPECT_EQ(3, file.Open(dir.File("nodir/missing"), kReadShared));
  // A plain file in the place of a directory counts as a path not found, like a missing directory.
  EXPECT_EQ(3, file.Open(dir.File("file/below"), kReadShared));
  EXPECT_EQ(kErrAccessDenied, file.Open(dir.path().string(), kReadShared));
  EXPECT_EQ(3, file.Create(dir.File("nodir/new"), kDenyAll));
  // Access 3 and sharing codes above deny-none are not open modes.
  EXPECT_EQ(kErrInvalidAccessCode, file.Open(dir.File("file"), 0x43));
  EXPECT_EQ(kErrInvalidAccessCode, file.Open(dir.File("file"), 0x50));
  EXPECT_FALSE(file.IsOpen());
}

TEST(FileTest, PositionedIoAtLargeOffsets) {
  TempDir dir;
  File file;
  ASSERT_EQ(0, file.Create(dir.File("big"), kDenyAll));
  // An offset cut to 32 bits would come out as 7, putting "tail" near the start and making the
  // file 11 bytes long. The size check below would catch it.
  const uint64_t far = (uint64_t{1} << 33) + 7;  // past 32 bits, sparse
  ASSERT_EQ(0, file.WriteAt(far, "tail", 4));
  ASSERT_EQ(0, file.WriteAt(0, "head", 4));
  uint64_t size = 0;
  ASSERT_EQ(0, file.Size(&size));
  EXPECT_EQ(far + 4, size);
  char buffer[8] = {};
  ASSERT_EQ(0, file.ReadAt(far, buffer, 4));
  EXPECT_EQ("tail", std::string(buffer, 4));

  // A read that runs past the end is a fault for ReadAt, a count for ReadSomeAt.
  EXPECT_EQ(kErrReadFault, file.ReadAt(far + 2, buffer, 4));
  size_t got = 0;
  ASSERT_EQ(0, file.ReadSomeAt(far + 2, buffer, 8, &got));
  EXPECT_EQ(2u, got);
  EXPECT_EQ("il", std::string(buffer, 2));
  ASSERT_EQ(0, file.ReadSomeAt(far + 100, buffer, 8, &got));
  EXPECT_EQ(0u, got);

  ASSERT_EQ(0, file.Truncate(2));
  ASSERT_EQ(0, file.Size(&size));
  EXPECT_EQ(2u, size);
  EXPECT_EQ(0, file.Sync());
}

TEST(FileTest, LogicalAccessIsEnforced) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), "abcd");
  File reader;
  ASSERT_EQ(0, reader.Open(dir.File("f"), kReadShared));
  // The refusal comes from the mode the file was opened with, since the descriptor underneath
  // could write.
  EXPECT_EQ(kErrAccessDenied, reader.WriteAt(0, "x", 1));
  EXPECT_EQ(kErrAccessDenied, reader.Truncate(0));
  char byte = 0;
  EXPECT_EQ(0, reader.ReadAt(3, &byte, 1));
  // A read-only open still locks ranges exclusively: the descriptor is writable.
  ASSERT_EQ(0, reader.TryLockRange(0, 1));
  File other;
  ASSERT_EQ(0, other.Open(dir.File("f"), kReadShared));
  // Both opens only read, and still they exclude each other, so the lock is an exclusive one.
  EXPECT_EQ(kErrLockViolation, other.TryLockRange(0, 1));
  // Changing the mode may grant writing, the descriptor allowing it.
  ASSERT_EQ(0, reader.ChangeMode(kReadWriteShared));
  EXPECT_EQ(0, reader.WriteAt(0, "x", 1));
  reader.Close();

  File writer;
  ASSERT_EQ(0, writer.Open(dir.File("f"), kModeWrite | kShareDenyNone));
  // The limit works the other way as well: an open for writing alone may not read.
  EXPECT_EQ(kErrAccessDenied, writer.ReadAt(0, &byte, 1));
  EXPECT_EQ(0, writer.WriteAt(0, "y", 1));
  writer.Close();
  EXPECT_EQ("ybcd", ReadFileBytes(dir.File("f")));
}

// Makes a file refuse writing even to root (immutable) or to its owner (no
// write bit); undone at the end.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) : path_(path) {
    // Root is not bound by permission bits, so removing the write bit would prove nothing there.
    // Root takes the immutable flag instead.
    if (geteuid() != 0) {
      ok_ = chmod(path.c_str(), 0444) == 0;
      return;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // Adds one flag to those just read, since the set call replaces the whole word.
      flags |= FS_IMMUTABLE_FL;
      // Both members stay false where the file system refuses the flag, and the tests then skip.
      ok_ = immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
  }
  // The flag must go before the file can be removed, because an immutable file cannot be unlinked
  // even by root.
  ~ReadOnlyFile() {
    if (immutable_) {
      // Opened for reading, because an immutable file cannot be opened for writing.
      int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) close(fd);
    } else {
      chmod(path_.c_str(), 0644);
    }
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
  bool immutable_ = false;
};

TEST(FileTest, FileThatAllowsOnlyReading) {
  TempDir dir;
  const std::string path = dir.File("ro.dbf");
  WriteFileBytes(path, "data");
  // Declared after the directory, so its destructor makes the file writable again before the
  // directory goes.
  ReadOnlyFile read_only(path);
  if (!read_only.ok()) GTEST_SKIP() << "cannot make a file read-only here";

  File first, second;
  ASSERT_EQ(0, first.Open(path, kReadShared));
  ASSERT_EQ(0, second.Open(path, kReadShared));
  char buffer[4];
  EXPECT_EQ(0, first.ReadAt(0, buffer, 4));
  // No write lock through a read-only descriptor: exclusive opens and
  // modes cannot be had.
  File exclusive;
  EXPECT_EQ(kErrAccessDenied, exclusive.Open(path, kReadCompat));
  // Denied for a different reason than the line above: the mode shares, but it asks to write.
  EXPECT_EQ(kErrAccessDenied, exclusive.Open(path, kReadWriteShared));
  EXPECT_EQ(kErrAccessDenied, exclusive.Create(path, kDenyAll));
  EXPECT_EQ(kErrAccessDenied, first.ChangeMode(kModeRead | kShareDenyAll));
  EXPECT_EQ(kErrAccessDenied, first.ChangeMode(kReadWriteShared));
  // The two refused changes left the mode as it was.
  EXPECT_EQ(kReadShared, first.mode());
  // Range locks are shared ones here.
  EXPECT_EQ(0, first.TryLockRange(0, 4));
  EXPECT_EQ(0, second.TryLockRange(0, 4));
  // The two shared locks coexist, but the test asks whether an exclusive lock could be had, and
  // first's shared lock stands in the way.
  EXPECT_EQ(kErrLockViolation, second.TestRange(0, 4));
}

// The operations on a File that was never opened report kErrFileNotOpen. Close is the exception:
// it succeeds with nothing to close and can be repeated.
TEST(FileTest, ClosedFileOperationsReportNotOpen) {
  File file;
  char byte = 0;
  uint64_t size = 0;
  size_t got = 0;
  FileIdentity identity;
  EXPECT_EQ(kErrFileNotOpen, file.ReadAt(0, &byte, 1));
  EXPECT_EQ(kErrFileNotOpen, file.ReadSomeAt(0, &byte, 1, &got));
  EXPECT_EQ(kErrFileNotOpen, file.WriteAt(0, &byte, 1));
  EXPECT_EQ(kErrFileNotOpen, file.Size(&size));
  EXPECT_EQ(kErrFileNotOpen, file.Truncate(0));
  EXPECT_EQ(kErrFileNotOpen, file.TryLockRange(0, 1));
  EXPECT_EQ(kErrFileNotOpen, file.ChangeMode(kDenyAll));
  EXPECT_EQ(kErrFileNotOpen, file.Identity(&identity));
  EXPECT_EQ(0, file.Close());
  EXPECT_EQ(0, file.Close());
}

TEST(FileTest, MovedFileKeepsItsShareLock) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), "x");
  File first;
  ASSERT_EQ(0, first.Open(dir.File("f"), kDenyAll));
  File moved(std::move(first));
  // The moved-from object must count as closed, or its destructor would release a lock that now
  // belongs to moved.
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  File other;
  EXPECT_EQ(kErrSharingViolation, other.Open(dir.File("f"), kReadShared));
  File assigned;
  assigned = std::move(moved);
  EXPECT_EQ(kErrSharingViolation, other.Open(dir.File("f"), kReadShared));
  // Assigning an empty File closes the one held before, which releases the share lock and lets the
  // next open in.
  assigned = File();
  EXPECT_EQ(0, other.Open(dir.File("f"), kReadShared));
}

// A hard link has the same inode and so the same identity, while "b" differs despite equal
// contents. The names "A" and "LINK" also show that lookups by name ignore case here.
TEST(FileTest, IdentityComparesDeviceAndInode) {
  TempDir dir;
  WriteFileBytes(dir.File("a"), "x");
  WriteFileBytes(dir.File("b"), "x");
  std::filesystem::create_hard_link(dir.File("a"), dir.File("link"));
  File a;
  ASSERT_EQ(0, a.Open(dir.File("A"), kReadShared));
  FileIdentity by_handle, by_name, by_link, other;
  ASSERT_EQ(0, a.Identity(&by_handle));
  ASSERT_EQ(0, FileIdentityOf(dir.File("a"), &by_name));
  ASSERT_EQ(0, FileIdentityOf(dir.File("LINK"), &by_link));
  ASSERT_EQ(0, FileIdentityOf(dir.File("b"), &other));
  EXPECT_EQ(by_handle, by_name);
  EXPECT_EQ(by_handle, by_link);
  EXPECT_NE(by_handle, other);
  EXPECT_EQ(kErrFileNotFound, FileIdentityOf(dir.File("missing"), &other));
}

TEST(FileTest, ModifyTimeThroughTheHandle) {
  TempDir dir;
  File file;
  ASSERT_EQ(0, file.Create(dir.File("t"), kDenyAll));
  ASSERT_EQ(0, file.SetModifyTime(1000000000));
  int64_t seconds = 0;
  ASSERT_EQ(0, file.ModifyTime(&seconds));
  EXPECT_EQ(1000000000, seconds);
  // A time before 1970 is refused, and the one set earlier stays.
  EXPECT_EQ(kErrAccessDenied, file.SetModifyTime(-1));
  ASSERT_EQ(0, file.ModifyTime(&seconds));
  EXPECT_EQ(1000000000, seconds);
}

TEST(FileTest, RenameNeverReplacesATarget) {
  TempDir dir;
  WriteFileBytes(dir.File("from.dbf"), "from");
  WriteFileBytes(dir.File("to.dbf"), "to");
  // The plain rename call would silently replace the target, so an existing one has to be refused.
  EXPECT_EQ(kErrAccessDenied, RenameFile(dir.File("from.dbf"), dir.File("to.dbf")));
  // A target that differs only in case is the same name to the engine.
  EXPECT_EQ(kErrAccessDenied, RenameFile(dir.File("from.dbf"), dir.File("TO.DBF")));
  EXPECT_EQ("from", ReadFileBytes(dir.File("from.dbf")));
  EXPECT_EQ("to", ReadFileBytes(dir.File("to.dbf")));
  EXPECT_EQ(kErrFileNotFound, RenameFile(dir.File("missing"), dir.File("new")));

  // Source found case-insensitively; a change of case alone is a rename.
  ASSERT_EQ(0, RenameFile(dir.File("FROM.DBF"), dir.File("moved.dbf")));
  EXPECT_EQ("from", ReadFileBytes(dir.File("moved.dbf")));
  // Without regard to case the target matches the source itself. That match must not count as an
  // existing target, or a name could never change its case.
  ASSERT_EQ(0, RenameFile(dir.File("moved.dbf"), dir.File("MOVED.DBF")));
  EXPECT_EQ("from", ReadFileBytes(dir.File("MOVED.DBF")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("moved.dbf")));
  EXPECT_EQ(0, RenameFile(dir.File("MOVED.DBF"), dir.File("MOVED.DBF")));
}

TEST(FileTest, EraseFindsTheFileCaseInsensitively) {
  TempDir dir;
  WriteFileBytes(dir.File("x.mdx"), "x");
  std::filesystem::create_directory(dir.File("sub"));
  EXPECT_TRUE(FileExists(dir.File("X.MDX")));
  EXPECT_FALSE(FileExists(dir.File("SUB")));  // a directory is no file
  EXPECT_EQ(0, EraseFile(dir.File("X.MDX")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.mdx")));
  EXPECT_FALSE(FileExists(dir.File("X.MDX")));
  EXPECT_EQ(kErrFileNotFound, EraseFile(dir.File("X.MDX")));
  // A directory is there but is not erased as a file, so the answer is access denied and not file
  // not found.
  EXPECT_EQ(kErrAccessDenied, EraseFile(dir.File("sub")));
}

// The fault seam: records each call and fails writes to one file.
struct FaultLog {
  std::string failing_path;
  std::vector<std::string> calls;
};
// The hook is a plain function and reaches its log through this pointer. It must be set before the
// hook goes in and stay valid until the hook is taken out.
FaultLog* g_fault_log = nullptr;

int RecordingFault(const std::string& os_path, uint64_t offset, size_t length) {
  // An entry reads path@offset+length, so a write of two bytes at 2 ends in "@2+2".
  g_fault_log->calls.push_back(os_path + "@" + std::to_string(offset) + "+" + std::to_string(length));
  return os_path == g_fault_log->failing_path ? kErrWriteFault : 0;
}

TEST(FileTest, WriteFaultHookFailsWritesAndTruncationBeforeTheyHappen) {
  TempDir dir;
  WriteFileBytes(dir.File("bad"), "keep");
  WriteFileBytes(dir.File("good"), "keep");
  FaultLog log{dir.File("bad"), {}};
  g_fault_log = &log;
  SetWriteFaultHook(RecordingFault);
  File bad, good;
  // Opened as "BAD" although the log names "bad": the hook gets the name on disk, so the
  // comparison there still matches.
  ASSERT_EQ(0, bad.Open(dir.File("BAD"), kDenyAll));
  ASSERT_EQ(0, good.Open(dir.File("good"), kDenyAll));
  EXPECT_EQ(kErrWriteFault, bad.WriteAt(2, "XY", 2));
  // A truncation is reported with the new size as its offset and length 0, hence "@1+0" in the
  // expected log.
  EXPECT_EQ(kErrWriteFault, bad.Truncate(1));
  EXPECT_EQ(0, good.WriteAt(0, "K", 1));
  EXPECT_EQ("keep", ReadFileBytes(dir.File("bad")));
  SetWriteFaultHook(nullptr);
  // The same open writes again once the hook is gone, so a fault leaves no lasting mark on it.
  EXPECT_EQ(0, bad.WriteAt(0, "K", 1));
  EXPECT_EQ("Keep", ReadFileBytes(dir.File("bad")));

  EXPECT_EQ("Keep", ReadFileBytes(dir.File("good")));
  const std::vector<std::string> expected = {dir.File("bad") + "@2+2", dir.File("bad") + "@1+0",
                                             dir.File("good") + "@0+1"};
  EXPECT_EQ(expected, log.calls);
  g_fault_log = nullptr;
}

// The general seam: each operation asks once, and a refused one does nothing.
FaultOp g_refused_op = FaultOp::kOpen;
std::vector<std::string> g_asked;

int RefuseOneOp(const FaultSite& site) {
  // Other operations pass unrecorded, since several cases need a close or an open around the one
  // under test.
  if (site.op != g_refused_op) return 0;
  g_asked.push_back(std::filesystem::path(site.os_path).filename().string() + "@" + std::to_string(site.offset) + "+" +
                    std::to_string(site.length));
  return 77;
}

TEST(FileTest, FaultHookRefusesEachOperationBeforeItActs) {
  TempDir dir;
  WriteFileBytes(dir.File("f"), "keep");
  struct Case {
    FaultOp op;
    std::function<int(File&)> run;
    std::string asked;
  };
  // Each row names the operation, a call that performs it and the single entry expected. Calls
  // without a range report 0 for both numbers. Create asks as kOpen, and the open of "F" is logged
  // as "f" because the hook sees the name on disk.
  const std::vector<Case> cases = {
      {FaultOp::kRead,
       [](File& f) {
         char b[2];
         return f.ReadAt(1, b, 2);
       },
       "f@1+2"},
      {FaultOp::kRead,
       [](File& f) {
         char b[9];
         size_t got;
         return f.ReadSomeAt(0, b, 9, &got);
       },
       "f@0+9"},
      {FaultOp::kWrite, [](File& f) { return f.WriteAt(0, "XY", 2); }, "f@0+2"},
      {FaultOp::kTruncate, [](File& f) { return f.Truncate(1); }, "f@1+0"},
      {FaultOp::kSync, [](File& f) { return f.Sync(); }, "f@0+0"},
      {FaultOp::kLock, [](File& f) { return f.TryLockRange(10, 3); }, "f@10+3"},
      {FaultOp::kChangeMode, [](File& f) { return f.ChangeMode(kReadShared); }, "f@0+0"},
      {FaultOp::kRename, [&](File&) { return RenameFile(dir.File("f"), dir.File("g")); }, "f@0+0"},
      {FaultOp::kErase, [&](File&) { return EraseFile(dir.File("f")); }, "f@0+0"},
      {FaultOp::kOpen,
       [&](File& f) {
         f.Close();
         return f.Open(dir.File("F"), kDenyAll);
       },
       "f@0+0"},
      {FaultOp::kOpen,
       [&](File& f) {
         f.Close();
         return f.Create(dir.File("f"), kDenyAll);
       },
       "f@0+0"},
  };
  for (const Case& c : cases) {
    File file;
    ASSERT_EQ(0, file.Open(dir.File("f"), kReadWriteShared));
    g_refused_op = c.op;
    g_asked.clear();
    // Set after the opening above, which the rows for kOpen would otherwise refuse before the case
    // could run.
    SetFaultHook(RefuseOneOp);
    EXPECT_EQ(77, c.run(file)) << c.asked;
    SetFaultHook(nullptr);
    // Comparing the whole list proves that the hook was asked exactly once.
    EXPECT_EQ(std::vector<std::string>{c.asked}, g_asked);
    file.Close();
    EXPECT_EQ("keep", ReadFileBytes(dir.File("f"))) << c.asked;
    // A deny-all open succeeds only when no other open holds the file, so this catches a lock or
    // descriptor left by a refused call.
    File other;
    EXPECT_EQ(0, other.Open(dir.File("f"), kDenyAll)) << "nothing may stay locked: " << c.asked;
  }
}

// Writes through the mapping.

// A second program reads the file with pread: exit 0 when it holds
// exactly the bytes given.
int FileHoldsExactly(const std::vector<std::string>& args) {
  const int fd = open(args.at(0).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  // One byte more than expected is asked for, so a file that is too long gives a larger count and
  // fails.
  std::string got(args.at(1).size() + 1, '?');
  const ssize_t n = pread(fd, got.data(), got.size(), 0);
  close(fd);
  return n == static_cast<ssize_t>(args.at(1).size()) && got.compare(0, n, args.at(1)) == 0 ? 0 : 1;
}
KX_TEST_CHILD("file-holds-exactly", FileHoldsExactly);

// The bytes travel as a program argument, which ends at a NUL, so they must not contain one. That
// is why the contents with a gap are compared in this process alone.
int HoldsInOtherProgram(const std::string& path, const std::string& bytes) {
  kx::test::ChildProcess child(kx::test::ChildArgv("file-holds-exactly", {path, bytes}));
  return child.Wait();
}

TEST(MappedWriteTest, OtherOpensAndProgramsSeeTheWriteAtOnceAndGrowthWorksAsWriteAt) {
  TempDir dir;
  const std::string path = dir.File("T.MDX");
  WriteFileBytes(path, "payload");
  File mine, other;
  ASSERT_EQ(0, mine.Open(path, kReadWriteShared));
  ASSERT_EQ(0, other.Open(path, kReadShared));
  auto read_other = [&] {
    std::string got(64, '?');
    size_t count = 0;
    EXPECT_EQ(0, other.ReadSomeAt(0, got.data(), got.size(), &count));
    got.resize(count);
    return got;
  };
  ASSERT_EQ(0, mine.WriteAtMapped(0, "PAY", 3));
  EXPECT_EQ("PAYload", read_other());
  EXPECT_EQ(0, HoldsInOtherProgram(path, "PAYload"));

  // Storing through a mapping cannot lengthen a file, so a write past the end has to grow it by
  // other means. The next write then falls inside the new part.
  ASSERT_EQ(0, mine.WriteAtMapped(7, "+more", 5));  // past the end
  ASSERT_EQ(0, mine.WriteAtMapped(10, "RE", 2));    // inside what it grew
  EXPECT_EQ("PAYload+moRE", read_other());
  EXPECT_EQ(0, HoldsInOtherProgram(path, "PAYload+moRE"));
  // The file is 12 bytes long, so writing at 14 leaves bytes 12 and 13 as zeros, as pwrite does.
  ASSERT_EQ(0, mine.WriteAtMapped(14, "z", 1));  // past the end, leaving a gap
  const std::string expected = std::string("PAYload+moRE") + std::string(2, '\0') + "z";
  EXPECT_EQ(expected, read_other());
  char back[3] = {};
  EXPECT_EQ(0, mine.ReadAtMapped(10, back, 2));
  EXPECT_STREQ("RE", back);
  // The file has 15 bytes, so one of the two asked for is there and the read is a fault.
  EXPECT_EQ(kErrReadFault, mine.ReadAtMapped(14, back, 2));  // short, as ReadAt
  EXPECT_EQ(0, mine.Sync());
  EXPECT_EQ(0, mine.WriteAtMapped(3, "", 0));
  EXPECT_EQ(expected, ReadFileBytes(path));
}

TEST(MappedWriteTest, AFileCutShortUnderTheMappingTakesTheWriteAsWriteAtWould) {
  TempDir dir;
  const std::string path = dir.File("CUT.MDX");
  WriteFileBytes(path, std::string(5 * 4096, 'x'));
  File mine;
  ASSERT_EQ(0, mine.Open(path, kDenyAll));
  ASSERT_EQ(0, mine.WriteAtMapped(4 * 4096, "a", 1));  // mapped whole
  std::filesystem::resize_file(path, 4096 + 100);      // as a program ignoring the lock would
  ASSERT_EQ(0, mine.WriteAtMapped(3 * 4096, "b", 1));
  // The cut leaves 4196 old bytes. The write at 12288 grows the file again, and the 8092 bytes
  // between read as zeros: 4196 + 8092 = 12288.
  std::string expected = std::string(4096 + 100, 'x') + std::string(2 * 4096 - 100, '\0') + "b";
  EXPECT_EQ(expected, ReadFileBytes(path));
  // The first page survived the cut, and a write there must still reach the file after the mapping
  // lost its tail.
  ASSERT_EQ(0, mine.WriteAtMapped(0, "c", 1));
  expected[0] = 'c';
  EXPECT_EQ(expected, ReadFileBytes(path));
}

TEST(MappedWriteTest, WhatTheMappingCannotTakeFailsAsWriteAt) {
  TempDir dir;
  const std::string path = dir.File("ro.mdx");
  WriteFileBytes(path, "data");
  {
    SCOPED_TRACE("an open for reading on a writable descriptor");
    File reader;
    ASSERT_EQ(0, reader.Open(path, kReadShared));
    char byte = 0;
    // Takes the mapping with a permitted read first, so the refusal below cannot come from a
    // missing mapping.
    ASSERT_EQ(0, reader.ReadAtMapped(0, &byte, 1));
    EXPECT_EQ(kErrAccessDenied, reader.WriteAtMapped(0, "X", 1));
  }
  {
    SCOPED_TRACE("a fault seam set after the mapping was taken");
    File writer;
    ASSERT_EQ(0, writer.Open(path, kDenyAll));
    // This write takes the mapping while no hook is set. The next one must still ask the hook, so
    // the question has to come with each write and not just when the file is mapped.
    ASSERT_EQ(0, writer.WriteAtMapped(0, "D", 1));
    FaultLog log{path, {}};
    g_fault_log = &log;
    SetWriteFaultHook(RecordingFault);
    EXPECT_EQ(kErrWriteFault, writer.WriteAtMapped(1, "A", 1));
    SetWriteFaultHook(nullptr);
    EXPECT_EQ(std::vector<std::string>{path + "@1+1"}, log.calls);
  }
  EXPECT_EQ("Data", ReadFileBytes(path));
  {
    SCOPED_TRACE("a file that allows only reading");
    ReadOnlyFile read_only(path);
    if (!read_only.ok()) GTEST_SKIP() << "cannot make a file read-only here";
    File reader;
    ASSERT_EQ(0, reader.Open(path, kReadShared));
    char byte = 0;
    ASSERT_EQ(0, reader.ReadAtMapped(0, &byte, 1));
    EXPECT_EQ(kErrAccessDenied, reader.WriteAtMapped(0, "X", 1));
  }
  EXPECT_EQ("Data", ReadFileBytes(path));
}

// Asks the file system, so reserved room is included. File::Size gives the logical size without
// it.
uint64_t SizeOnDisk(const std::string& path) { return std::filesystem::file_size(path); }

// While reserving, the file on disk is longer than what was written, and File keeps the logical
// size itself. Whatever ends the reserve must cut the surplus, or other programs would read the
// unused room as data.
TEST(ReservedAppendsTest, SizeIsTheLogicalOneAndTheRoomGoesAtEveryCut) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  WriteFileBytes(path, "head");
  // Each step ends reserve room its own way; after it the file on disk is
  // exactly what was written.
  const std::vector<std::pair<const char*, std::function<int(File&)>>> cuts = {
      {"close", [](File& f) { return f.Close(); }},
      {"sync", [](File& f) { return f.Sync(); }},
      {"end of the mode", [](File& f) { return f.EndReservedAppends(); }},
      {"change of mode", [](File& f) { return f.ChangeMode(kDenyAll); }},
  };
  // Carried from round to round: each one appends 1390 bytes, "<0>" to "<299>", to what the last
  // cut left, so a wrong cut also spoils the rounds after it. The last round changes to the mode
  // the file already has, and that cuts as well.
  std::string expected = "head";
  for (const auto& [how, cut] : cuts) {
    SCOPED_TRACE(how);
    File f;
    ASSERT_EQ(0, f.Open(path, kDenyAll));
    ASSERT_EQ(0, f.BeginReservedAppends());
    for (int n = 0; n < 300; ++n) {
      const std::string record = "<" + std::to_string(n) + ">";
      uint64_t size = 0;
      ASSERT_EQ(0, f.Size(&size));
      ASSERT_EQ(expected.size(), size);
      ASSERT_EQ(0, f.WriteAt(size, record.data(), record.size()));
      expected += record;
    }
    // A write inside the file must not move the logical end.
    ASSERT_EQ(0, f.WriteAt(0, "H", 1));
    expected[0] = 'H';
    EXPECT_GT(SizeOnDisk(path), expected.size()) << "no room was reserved";
    // Reads end at the logical size, through either path.
    std::string back(expected.size() + 10, '?');
    size_t got = 0;
    ASSERT_EQ(0, f.ReadSomeAt(0, back.data(), back.size(), &got));
    EXPECT_EQ(expected, back.substr(0, got));
    ASSERT_EQ(0, f.ReadSomeAtMapped(0, back.data(), back.size(), &got));
    EXPECT_EQ(expected, back.substr(0, got));
    ASSERT_EQ(0, cut(f));
    EXPECT_EQ(expected, ReadFileBytes(path));
    // In the first round the file is already closed, and closing it again must change nothing.
    ASSERT_EQ(0, f.Close());
    EXPECT_EQ(expected, ReadFileBytes(path));
  }
}

TEST(ReservedAppendsTest, TruncateAndReplaceOverCutToTheLogicalSize) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  const std::string copy = dir.File("t.tmp");
  WriteFileBytes(path, "old");
  File f;
  ASSERT_EQ(0, f.Create(copy, kDenyAll));
  ASSERT_EQ(0, f.BeginReservedAppends());
  ASSERT_EQ(0, f.WriteAt(0, "0123456789", 10));
  ASSERT_EQ(0, f.Truncate(4));
  uint64_t size = 0;
  ASSERT_EQ(0, f.Size(&size));
  EXPECT_EQ(4u, size);
  // The truncation removes the room at once, and the size on disk drops to the logical one. The
  // write of "abc" further down reserves afresh.
  EXPECT_EQ(4u, SizeOnDisk(copy));
  ASSERT_EQ(0, f.WriteAt(1000, "", 0));  // grows nothing, as pwrite
  ASSERT_EQ(0, f.Size(&size));
  EXPECT_EQ(4u, size);
  ASSERT_EQ(0, f.WriteAt(4, "abc", 3));
  EXPECT_GT(SizeOnDisk(copy), 7u);
  ASSERT_EQ(0, f.ReplaceOver(path));
  EXPECT_EQ("0123abc", ReadFileBytes(path));
  // After the replacement f is still open on the same file, now under the other name, so the write
  // lands in path and the close cuts its room there.
  ASSERT_EQ(0, f.WriteAt(7, "d", 1));
  ASSERT_EQ(0, f.Close());
  EXPECT_EQ("0123abcd", ReadFileBytes(path));
}

// Goes by where a write starts: eight bytes at 0 pass, while one byte at 8 gets 101.
int FailWritesPast(const std::string&, uint64_t offset, size_t) { return offset >= 8 ? 101 : 0; }

// A file created for this open alone, in reserve mode.
class ReservedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, file_.Create(path_, kDenyAll));
    ASSERT_EQ(0, file_.BeginReservedAppends());
  }
  TempDir dir_;
  // Built from dir_, so it has to be declared after it. file_ comes last and is closed before the
  // directory goes.
  const std::string path_ = dir_.File("t.dbf");
  File file_;
};

TEST_F(ReservedFileTest, WritesGoThroughTheFaultSeamWhileAHookIsSet) {
  SetWriteFaultHook(&FailWritesPast);
  EXPECT_EQ(0, file_.WriteAt(0, "12345678", 8));
  EXPECT_EQ(101, file_.WriteAt(8, "9", 1));
  SetWriteFaultHook(nullptr);
  uint64_t size = 0;
  ASSERT_EQ(0, file_.Size(&size));
  // The refused byte did not advance the logical size, so the same write can be repeated at 8 once
  // the hook is gone.
  EXPECT_EQ(8u, size);
  ASSERT_EQ(0, file_.WriteAt(8, "9", 1));
  ASSERT_EQ(0, file_.Close());
  EXPECT_EQ("123456789", ReadFileBytes(path_));
}

TEST_F(ReservedFileTest, AFileCutUnderTheRoomGetsPlainWritesNotACrash) {
  ASSERT_EQ(0, file_.WriteAt(0, "abcd", 4));
  // A program that ignores the share lock cuts the file under the mapping.
  const int fd = open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, 0));
  close(fd);
  // The logical end is still 4 although the file is empty, so the write goes to offset 4. The
  // bytes "abcd" were lost in the cut and read as zeros afterwards.
  ASSERT_EQ(0, file_.WriteAt(4, "efgh", 4));
  ASSERT_EQ(0, file_.WriteAt(8, "ij", 2));
  ASSERT_EQ(0, file_.Close());
  EXPECT_EQ(std::string(4, '\0') + "efghij", ReadFileBytes(path_));
}

TEST_F(ReservedFileTest, ARefusedReserveLeavesTheWritesToPwriteAndItsErrors) {
  // A file size limit refuses the room at the reserve, as a full disk does.
  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
  // Only the soft limit is lowered, because a process without privileges could not raise the hard
  // one again.
  rlimit small = before;
  small.rlim_cur = 64 * 1024;
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error instead.
  const auto handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  const std::string block(1000, 'x');
  uint64_t at = 0;
  int rc = 0;
  while ((rc = file_.WriteAt(at, block.data(), block.size())) == 0) at += block.size();
  // Restored before the checks, since the limit applies to the whole process and not to this file
  // alone.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);
  // The limit is 65536 bytes. Sixty-five blocks of 1000 fit, and the next would end at 66000.
  EXPECT_EQ(65000u, at) << "every write the limit allows is done";
  EXPECT_NE(0, rc);
  uint64_t size = 0;
  ASSERT_EQ(0, file_.Size(&size));
  ASSERT_EQ(0, file_.Close());
  const std::string bytes = ReadFileBytes(path_);
  // Part of the failed block may have been written up to the limit, so only agreement between the
  // two sizes is required, and the contents are compared up to 65000.
  EXPECT_EQ(size, bytes.size());
  EXPECT_EQ(std::string(65000, 'x'), bytes.substr(0, 65000));
}

TEST(ReservedAppendsTest, AReadOnlyOpenCannotReserve) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  WriteFileBytes(path, "x");
  File f;
  ASSERT_EQ(0, f.Open(path, kReadShared));
  // Reserving lengthens the file, so it needs an open that may write.
  EXPECT_EQ(kErrAccessDenied, f.BeginReservedAppends());
  EXPECT_FALSE(f.ReservesAppends());
  File closed;
  EXPECT_EQ(kErrFileNotOpen, closed.BeginReservedAppends());
}

TEST_F(ReservedFileTest, MovedFileKeepsItsRoomAndCutsItAtClose) {
  ASSERT_EQ(0, file_.WriteAt(0, "abc", 3));
  File moved(std::move(file_));
  EXPECT_TRUE(moved.ReservesAppends());
  // The old object must give up the reserve, or its end could cut a file that moved is still
  // appending to.
  EXPECT_FALSE(file_.ReservesAppends());
  ASSERT_EQ(0, moved.WriteAt(3, "d", 1));
  ASSERT_EQ(0, moved.Close());
  EXPECT_EQ("abcd", ReadFileBytes(path_));
}

}  // namespace
}  // namespace kx::os
