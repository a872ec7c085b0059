// Files as the engine sees them: share modes, byte-range locks and
// positioned I/O over one descriptor, with every failure given as the DOS
// number the engine's error table uses. Nothing above this layer sees a
// descriptor, errno or fcntl.
//
// Share modes are kept with an open-file-description lock on one sentinel
// byte far past any data: deny-none opens hold a read lock there, deny-all
// and compatibility opens a write lock. So shared opens coexist, and an
// exclusive open fails while any other open of the file exists, in this
// process or another. OFD locks belong to the open file description, not
// the process, so closing another descriptor of the same file drops none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::os {

// Open modes are the run time's numbers: the low bits are the access
// (0 read, 1 write, 2 read and write), bits 4 to 6 the sharing ($00
// compatibility, $10 deny all, $20 deny write, $30 deny read, $40 deny none).
inline constexpr uint16_t kAccessMask = 0x03;
inline constexpr uint16_t kShareMask = 0x70;
inline constexpr uint16_t kModeRead = 0;
inline constexpr uint16_t kModeWrite = 1;
inline constexpr uint16_t kModeReadWrite = 2;
inline constexpr uint16_t kShareCompat = 0x00;
inline constexpr uint16_t kShareDenyAll = 0x10;
inline constexpr uint16_t kShareDenyNone = 0x40;

// DOS numbers this layer produces besides those mapped from errno.
inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrInvalidHandle = 6;
inline constexpr int kErrInvalidAccessCode = 12;  // access 3, or sharing above $40
inline constexpr int kErrReadFault = 100;
inline constexpr int kErrWriteFault = 101;
inline constexpr int kErrFileNotOpen = 103;
inline constexpr int kErrSharingViolation = 32;
inline constexpr int kErrLockViolation = 33;
// The name matches several entries that differ only in case, none exactly.
inline constexpr int kErrAmbiguousName = 1301;

// Identity of a file on disk, for "is this the same file" questions.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class File {
 public:
  File() = default;
  ~File();  // closes; never reports
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file. The path goes through ResolvePath first.
  // Returns 0 or the DOS number (32 on a share conflict); on failure *this
  // stays closed. A file that allows only reading is opened read-only
  // underneath: deny-none reads work, a deny-all or compatibility open
  // cannot hold its write lock and gives 5. An open File is closed first.
  int Open(const std::string& path, uint16_t mode);

  // Creates the file, or empties an existing one, and opens it in `mode`
  // (normally deny-all). An existing file is emptied only while this open
  // holds it exclusively, whatever `mode` says, so a file another open holds
  // is never touched (32).
  // The path is resolved as for Open: an existing case-insensitive match is
  // reused rather than a second spelling made; without one the file gets
  // the spelling given.
  int Create(const std::string& path, uint16_t mode);

  // Closes; returns 0 or the DOS number. Closing a closed file returns 0.
  int Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Positioned I/O. ReadAt fails with 100 on a short read; ReadSomeAt
  // reports how much arrived. WriteAt fails with 101 on a short write.
  // Writes and truncation through a read-only open, and reads through a
  // write-only one, give 5.
  int ReadAt(uint64_t offset, void* into, size_t length) const;
  int ReadSomeAt(uint64_t offset, void* into, size_t length, size_t* got) const;
  // ReadSomeAt through a shared mapping of the file that this
  // open keeps (taken on first use, widened when the file has grown), so a
  // read makes no system call. Every program's writes show through it at
  // once. Reads the mapping cannot serve go to ReadSomeAt. When a program
  // that ignores our locks cuts the file short under the mapping, a read of
  // a lost page does not crash: the mapping is dropped and the read goes to
  // ReadSomeAt, which reports what is left (a short read). Bytes past the
  // new end within its last page still read as zeros until the mapping is
  // taken again. This relies on a SIGBUS handler installed on the first
  // mapping, which passes other faults to the handler it found; a SIGBUS
  // handler installed later must do the same.
  int ReadSomeAtMapped(uint64_t offset, void* into, size_t length, size_t* got);
  int WriteAt(uint64_t offset, const void* from, size_t length);
  // ReadSomeAtMapped of slots of `slot` bytes (records) that may be
  // appended meanwhile by a program in reserve mode, which stores a slot's
  // first byte last: the first bytes are read after the rest, in acquire
  // order, so a slot whose first byte shows as written shows whole to every
  // later read.
  int ReadSlotsAtMapped(uint64_t offset, void* into, size_t length, size_t slot, size_t* got);

  // Writes and full reads through the same mapping, now writable where the
  // descriptor is: the bytes go straight into the page cache every pread
  // and pwrite of every program shares, so others see them at once and a
  // crash of this program keeps them as it keeps a pwrite; Sync forces
  // them to disk. What the mapping cannot take goes to WriteAt with its
  // errors: a write that extends the file, one through a read-only
  // descriptor, one while a fault seam is set, one that meets a page
  // another program cut off. Unlike pwrite, a write through the mapping
  // stamps the modification time only now and then. A program that cuts
  // the file short in the middle of a page under the mapping loses what is
  // written past its new end on that page; our own truncations drop the
  // mapping first. ReadAtMapped fails as ReadAt does.
  int WriteAtMapped(uint64_t offset, const void* from, size_t length);
  int ReadAtMapped(uint64_t offset, void* into, size_t length) const;

  int Size(uint64_t* size) const;  // the size now, whoever wrote it (in reserve mode, ours)
  int Truncate(uint64_t size);
  int Sync();  // data and metadata to disk

  // Modification time in seconds since 1970 UTC, kept to the second. A
  // negative time is refused (5).
  int ModifyTime(int64_t* seconds) const;
  int SetModifyTime(int64_t seconds);

  // Changes the share mode in place, in one step: on a conflict (32) the old
  // mode stays in force. Byte-range locks survive. Access may not grow past
  // what the descriptor was physically opened with (5).
  int ChangeMode(uint16_t mode);

  // Exclusive byte-range locks that never wait: 0 or 33 on a conflict with
  // another open. A length of 0 makes no call and succeeds. A range that
  // reaches the share sentinel is refused (33). Through a descriptor the file
  // only allowed read-only, the lock is a shared one: it still excludes every
  // writable open, but not another read-only one.
  int TryLockRange(uint64_t offset, uint64_t length);
  int UnlockRange(uint64_t offset, uint64_t length);
  // 0 when no other open holds a lock overlapping the range, else 33.
  int TestRange(uint64_t offset, uint64_t length) const;

  // Puts this open file in the place of `to` in one step, as ReplaceFile,
  // and goes on under that name.
  int ReplaceOver(const std::string& to);

  // Reserve mode, for a file this open holds alone and appends to: a write
  // that extends the file first reserves room ahead of it on disk, so a full
  // disk is an error of that write and never a fault on a later store, and
  // writes within the room are stores into a writable shared mapping,
  // without a system call. A reserve that fails leaves the write to WriteAt's
  // own path and its errors. The file keeps its logical size: Size answers
  // it, reads end there, and the file is cut back to it before Close,
  // Truncate, Sync, ChangeMode and ReplaceOver and when the mode ends (a cut
  // that fails is reported there; the mode ends even so). A program killed meanwhile leaves the
  // room's zeros after the data. ChangeMode ends the mode. A store puts its
  // first byte last (see ReadSlotsAtMapped), so others may read the file
  // meanwhile.
  int BeginReservedAppends();
  int EndReservedAppends();
  bool ReservesAppends() const { return reserving_; }

  uint16_t mode() const { return mode_; }
  const std::string& os_path() const { return os_path_; }  // the resolved path opened
  int Identity(FileIdentity* identity) const;              // 0 or the DOS number

 private:
  bool Maps(uint64_t offset, size_t length, bool writing = false) const;
  void Unmap() const;
  bool MapAnew(uint64_t size, uint64_t least) const;

  int OpenResolved(const std::string& os_path, uint16_t mode, bool create);

  void TakeReserveOf(File& other);
  bool StoresInReserve(uint64_t offset, const void* from, size_t length);
  bool ReservesRoomTo(uint64_t end);
  int CutBackReserve();

  int fd_ = -1;
  uint16_t mode_ = 0;
  bool physically_writable_ = false;
  std::string os_path_;
  // The mapping is a cache of the file's bytes, kept through const reads.
  // It reaches past the file's end, so a file that grows is seldom mapped
  // again: mapped_size_ is the part known to lie inside the file.
  mutable unsigned char* mapped_ = nullptr;
  mutable uint64_t mapped_size_ = 0;
  mutable uint64_t mapped_reach_ = 0;
  mutable bool unmappable_ = false;
  // Reserve mode: the size the file has for its users, and how far it
  // really reaches with the room reserved ahead.
  bool reserving_ = false;
  uint64_t logical_size_ = 0;
  uint64_t reserved_end_ = 0;
  bool reserve_unmappable_ = false;
};

// Turns an engine path into the path to use on disk: '\' becomes '/', a
// leading drive "X:" is dropped, and each component that does not exist
// exactly is matched case-insensitively (engine upper-case table on both
// sides). A component with no match, or with several (which one was meant
// cannot be told), is kept as given. Opening, creating, erasing, renaming
// and FileIdentityOf refuse a path with several matches: 1301.
std::string ResolvePath(const std::string& engine_path);
// The full paths of the matches where a path is ambiguous, sorted; empty
// when it is not.
std::vector<std::string> AmbiguousMatches(const std::string& engine_path);

bool FileExists(const std::string& path);                             // a file, not a directory
int FileIdentityOf(const std::string& path, FileIdentity* identity);  // 0 or the DOS number

// Erase and rename refuse with 32 while any open holds the file. A rename
// never replaces an existing target (5).
int EraseFile(const std::string& path);
int RenameFile(const std::string& from, const std::string& to);
// Puts `from` in the place of `to` in one step (a rebuilt file replacing
// its original, which the caller holds), keeping the permission bits of
// the file it replaces; the directory is then forced to disk.
int ReplaceFile(const std::string& from, const std::string& to);

}  // namespace kx::os
