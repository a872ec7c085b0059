// Memo files: the settings for new ones, opening and closing, the one-byte
// memo lock, the header words and group headers, padding before a write,
// and the dead-block share.
#include <algorithm>
#include <memory>

#include "engine/common/coding.h"
#include "engine/common/kxutils.h"
#include "engine/memo/memo_internal.h"
#include "engine/table/dbf4_locks.h"
#include "platform/os/clock.h"

namespace kx {

namespace memo {

namespace {

// Up to eleven tries with a pause after each failed one but the last: ten pauses of 20 ms, so
// about 200 ms of waiting before LockMemoFile gives up.
constexpr int kLockAttempts = 11;
constexpr uint32_t kLockPauseMillis = 20;
// Byte offset of a four-byte little-endian counter, which therefore ends at byte 36.
// kMinBlockSize139 and the header buffer in ActiveMemos depend on this value.
constexpr size_t kDeadBlocksAt = 32;
constexpr uint16_t kMinBlockSize139 = 36;  // block 0 must hold the counter

}  // namespace

uint16_t OpenMode(const WorkAreaType& area) {
  uint16_t mode = 2;
  if ((MultiUser && !area.Exclusive) || ReopenDbfON) mode = 66;
  // 0xFFFF means no override. Any other value replaces the whole mode, including the choice
  // between shared and exclusive made above.
  if (FileModeOverride != 0xFFFF) mode = FileModeOverride;
  return mode;
}

WorkAreaType* Area() { return CurrentWorkArea(); }

MemoAreaType* SelectedMemo() {
  WorkAreaType* area = CurrentWorkArea();
  return area == nullptr ? nullptr : area->MemoArea;
}

std::string MemoFileName() {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr) return {};
  // With no memo area open, the kind comes from the first byte of the table's header, so a message
  // can still name the file.
  uint8_t kind = area->MemoArea != nullptr ? area->MemoArea->Kind : MemoKindOfVersion(area->Dbf.HeaderProlog[0]);
  return ReplaceExt(area->Dbf.FileName, MemoExtension(kind));
}

std::string RecordText() {
  WorkAreaType* area = CurrentWorkArea();
  return IntToStr(area == nullptr ? 0 : area->Dbf.CurrentRecord);
}

uint64_t FileSize(const MemoAreaType& memo, int* rc) {
  uint64_t size = 0;
  *rc = memo.File.Size(&size);
  return *rc == 0 ? size : 0;
}

int32_t GroupBlocks(uint64_t stored_length, uint16_t block_size) {
  if (block_size == 0) return 1;
  // Rounds up: 513 stored bytes in blocks of 512 give 2. The clamp makes even a length of 0 cover
  // one block and keeps a huge damaged length within int32_t.
  uint64_t blocks = (stored_length + block_size - 1) / block_size;
  return static_cast<int32_t>(std::clamp<uint64_t>(blocks, 1, INT32_MAX));
}

uint16_t HeaderBlockSize(uint8_t kind, const uint8_t* header, size_t got) {
  switch (kind) {
    case 139: {
      // A damaged or foreign header falls back to the size of new files.
      uint16_t size = got >= 22 ? GetU16LE(header, 20) : 0;
      return size < kMinBlockSize139 ? 512 : size;
    }
    case 245:
      return got >= 8 ? GetU16BE(header, 6) : 0;
    default:
      return 512;
  }
}

void Code(RecordCodingProc routine, uint8_t* data, size_t length) {
  if (routine == nullptr) return;
  // 1200 bytes go to the routine as 512, 512 and 176. Without a routine the data stays as it is.
  for (size_t at = 0; at < length; at += kCodingUnit)
    routine(data + at, static_cast<uint16_t>(std::min(kCodingUnit, length - at)));
}

// Reported without MemoError: the caller's header update still needs the lock.
void FlushMemo(MemoAreaType& memo) {
  if (!FlushEnabled) return;
  if (const int rc = memo.File.Sync(); rc != 0 && DBFError == 0)
    SetError(rc, "Unable to flush file " + memo.File.os_path() + " [FlushMemo]");
}

// Takes the file and kind instead of the selected area, because packing also writes to a file that
// belongs to no area. It only returns the error number; reporting is left to the caller.
int WriteHeaderWord(os::File& file, uint8_t kind, uint32_t value) {
  uint8_t word[4];
  if (kind == 245)
    PutU32BE(word, 0, value);
  else
    PutU32LE(word, 0, value);
  return file.WriteAt(0, word, sizeof word);
}

// The stored length counts differently by kind: for 100 data bytes kind 245 stores 100, the others
// 108 with the header included. ReadGroupHeader relies on the same difference.
int WriteGroupHeaderTo(os::File& file, uint8_t kind, uint64_t offset, uint32_t data_length) {
  uint8_t head[8];
  if (kind == 245) {
    PutU32BE(head, 0, 1);
    PutU32BE(head, 4, data_length);
  } else {
    head[0] = 0xFF;
    head[1] = 0xFF;
    PutU16LE(head, 2, 8);
    PutU32LE(head, 4, data_length + 8);
  }
  return file.WriteAt(offset, head, sizeof head);
}

void ResetDescriptor(MemoAreaType& memo, bool unlock) {
  // Must be worked out before the descriptor is cleared. The unlock below acts on the selected
  // area, so with unlock set, memo has to be that area's memo.
  const bool writing = memo.Blob.Active && memo.Blob.Mode == smWrite;
  memo.Blob = BlobDescriptor_Rec{};
  if (writing && unlock) IgnoreError(UnlockMemoFile() ? 0 : 1018);
}

}  // namespace memo

using namespace memo;

// ---- Settings ---------------------------------------------------------------

uint8_t GetMemoType() {
  if (NotInUseError("GetMemoType")) return DefaultKXMemoType;
  return MemoTypeOfArea(Selected);
}

void SetNewMemoType(uint8_t kind) {
  if (kind != 131 && kind != 139 && kind != 245) return;
  DefaultKXMemoType = kind;
  // Choosing a kind also resets the block size, so SetMemoBlockSize has to be called after this,
  // not before.
  DefaultKXMemoBlockSize = kind == 245 ? 64 : 512;
}

uint8_t SetDefaultMemoType(uint8_t kind) {
  const uint8_t previous = DefaultKXMemoType;
  SetNewMemoType(kind);
  return previous;
}

void SetMemoBlockSize(uint16_t n) {
  if (DefaultKXMemoType != 139 && DefaultKXMemoType != 245) return;
  if (n == 0) return;
  // 1 to 32 count units of 512 bytes, so 8 gives 4096; larger values are bytes, so 100 stays 100
  // and 20000 is cut to 16384. For kind 139 the next check turns down 33 to 35.
  const uint32_t size = n <= 32 ? uint32_t{n} * 512 : std::min<uint32_t>(n, 16384);
  if (DefaultKXMemoType == 139 && size < kMinBlockSize139) return;
  DefaultKXMemoBlockSize = static_cast<uint16_t>(size);
}

void CreateMemofile(const std::string& name) {
  EngineCall call("CreateMemofile()");
  CreateMemofilePrim(name, DefaultKXMemoType, DefaultKXMemoBlockSize, call.tag());
}

// ---- Opening and closing ------------------------------------------------------

void OpenMemoFile(const std::string& table_name) {
  EngineCall call("OpenMemoFile");
  const uint8_t kind = GetMemoType();
  if (DBFError != 0) return;
  WorkAreaType& area = *CurrentWorkArea();
  // The table's own memo takes the case of the table's extension.
  const std::string& table = area.Dbf.FileName;
  const std::string name =
      RemoveExt(table) == table_name ? ReplaceExt(table, MemoExtension(kind)) : AddExt(table_name, MemoExtension(kind));
  // Refused before anything is opened: storing a second memo area would lose the pointer to the
  // first, which the work area owns.
  if (area.MemoArea != nullptr) {
    MemoError(1007, name + " [USE]");
    return;
  }
  // Owned here until the release at the end, so every early return frees it and the work area
  // never holds a half-opened memo.
  auto memo = std::make_unique<MemoAreaType>();
  memo->Kind = DefaultKXMemoType;
  memo->BlockSize = DefaultKXMemoBlockSize;
  memo->FullName = name;
  if (int rc = memo->File.Open(name, OpenMode(area)); rc != 0) {
    MemoError(rc, "Memo file not found: " + FileNameForError(name, rc) + " [USE]");
    return;
  }
  memo->FullName = memo->File.os_path();
  uint8_t header[24] = {};
  size_t got = 0;
  // Just enough to cover the block size: bytes 20 and 21 for kind 139, bytes 6 and 7 for kind 245.
  // Other kinds read nothing, as their size is fixed at 512.
  const size_t want = kind == 139 ? 24 : (kind == 245 ? 8 : 0);
  if (want > 0) {
    int rc = memo->File.ReadSomeAt(0, header, want, &got);
    if (rc == 0 && got < want) rc = os::kErrReadFault;
    // A file too short for its header cannot be used: the open fails, and
    // Use gives the area up.
    if (rc != 0) {
      MemoError(rc, name + " [USE]");
      return;
    }
  }
  memo->Kind = (kind == 139 || kind == 245) ? kind : 131;
  memo->BlockSize = HeaderBlockSize(memo->Kind, header, got);
  if (memo->BlockSize == 0) {
    MemoError(1300, "Memo block size 0: " + name + " [USE]");
    return;
  }
  area.MemoArea = memo.release();
}

void CloseMemoFile() {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr || area->MemoArea == nullptr) return;
  std::unique_ptr<MemoAreaType> memo(area->MemoArea);
  // Cleared before the close, so that a MemoError for a failed close finds no memo area and tries
  // no unlock on it.
  area->MemoArea = nullptr;
  // Closing drops the memo lock with the descriptor.
  ResetDescriptor(*memo, false);
  const std::string name = memo->FullName;
  if (int rc = memo->File.Close(); rc != 0) MemoError(rc, name + " [CloseMemofile]");
}

// True means there is no memo and the error is already set, so callers return at once on true.
bool RequireMemo(const std::string& routine) {
  const std::string name = Fit(routine, 80);
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr) {
    MemoError(215, " [" + name + "]");
    return true;
  }
  if (area->MemoArea != nullptr) return false;
  MemoError(1019, area->Dbf.FileName + " No Memo Field [" + name + "]");
  return true;
}

// ---- The memo lock -------------------------------------------------------------

bool LockMemoFile() {
  WorkAreaType* area = CurrentWorkArea();
  // No lock is needed here and MemoLocked stays untouched, so success does not imply that the flag
  // is set.
  if (!MultiUser || (area != nullptr && area->Exclusive)) return true;
  if (area == nullptr || area->MemoArea == nullptr) return false;
  MemoAreaType& memo = *area->MemoArea;
  bool locked = false;
  for (int attempt = 0; attempt < kLockAttempts && !locked; ++attempt) {
    locked = LockUnlock(false, memo.File, kLockByte, 1) == 0;
    if (!locked && attempt + 1 < kLockAttempts) os::WaitMillis(kLockPauseMillis);
  }
  memo.MemoLocked = locked;
  return locked;
}

bool UnlockMemoFile() {
  WorkAreaType* area = CurrentWorkArea();
  if (!MultiUser || area == nullptr || area->Exclusive || area->MemoArea == nullptr) return true;
  MemoAreaType& memo = *area->MemoArea;
  if (!memo.MemoLocked) return true;
  // Cleared before the attempt: if the unlock fails, this call returns false, but a later one
  // finds no lock noted and returns true.
  memo.MemoLocked = false;
  return LockUnlock(true, memo.File, kLockByte, 1) == 0;
}

void MemoError(int32_t code, const std::string& text) {
  // An object being written keeps the lock until it is finished: other
  // writers would otherwise append where its data is going.
  MemoAreaType* memo = SelectedMemo();
  // The unlock's own result is dropped so that the code passed in is the one reported. Failing
  // routines rely on this release and do not unlock themselves.
  if (memo != nullptr && !(memo->Blob.Active && memo->Blob.Mode == smWrite)) IgnoreError(UnlockMemoFile() ? 0 : 1);
  SetError(code, text);
}

// ---- Headers ----------------------------------------------------------------------

bool MainHeaderWrite(uint32_t value) {
  EngineCall call("MainHeaderWrite()");
  if (RequireMemo(call.tag())) return false;
  MemoAreaType& memo = *SelectedMemo();
  if (WriteHeaderWord(memo.File, memo.Kind, value) != 0) {
    MemoError(29, call.tagged(MemoFileName()));
    return false;
  }
  return true;
}

void UpdateMemoHeader() {
  MemoAreaType* memo = SelectedMemo();
  if (memo == nullptr) return;
  int rc = 0;
  // Measured from the file itself, so the data must already be written and the lock still held. A
  // partly filled last block counts: 1025 bytes in blocks of 512 give 3.
  const uint64_t size = FileSize(*memo, &rc);
  const uint64_t blocks = (size + memo->BlockSize - 1) / memo->BlockSize;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(blocks, INT32_MAX));
  if (rc == 0) rc = WriteHeaderWord(memo->File, memo->Kind, count);
  if (rc != 0) {
    MemoError(29, MemoFileName() + " [UpdateMemoHeader()]");
    return;
  }
  // The dead-block counter grows only where a group is given up: counting
  // the memo last read here would count live blocks, again at every write.
  if (MultiUser && !UnlockMemoFile()) MemoError(1018, MemoFileName());
}

// block goes in as a block number and comes out as the number of blocks the group covers. After a
// failed or short read it still holds the block number, so DBFError has to be checked before using
// it.
void ReadGroupHeader(int32_t& block, uint8_t header[8]) {
  if (block <= 0) return;
  EngineCall call("ReadGroupHeader()");
  if (RequireMemo(call.tag())) return;
  MemoAreaType& memo = *SelectedMemo();
  size_t got = 0;
  int rc = memo.File.ReadSomeAt(BlockOffset(memo, block), header, 8, &got);
  if (rc != 0 || got < 8) {
    MemoError(30, call.tagged(MemoFileName()));
    return;
  }
  if (memo.Kind == 245) {
    block = GroupBlocks(uint64_t{GetU32BE(header, 4)} + 8, memo.BlockSize);
  } else if (IsHeaderForm(header, got)) {
    block = GroupBlocks(GetU32LE(header, 4), memo.BlockSize);
  } else {
    block = 0;  // not a group: nothing to give up
  }
}

bool WriteGroupHeader(int64_t offset, int32_t data_length) {
  // Offset 0 belongs to the file's own header. Such a call returns true without writing, so true
  // alone does not prove that a group header was written.
  if (offset <= 0) return true;
  EngineCall call("WriteGroupHeader()");
  if (RequireMemo(call.tag())) return false;
  MemoAreaType& memo = *SelectedMemo();
  if (WriteGroupHeaderTo(memo.File, memo.Kind, static_cast<uint64_t>(offset), static_cast<uint32_t>(data_length)) !=
      0) {
    MemoError(29, call.tagged(MemoFileName()));
    return false;
  }
  return true;
}

void AddDeadBlocks(int32_t count) {
  MemoAreaType* memo = SelectedMemo();
  if (count <= 0 || memo == nullptr || memo->Kind != 139) return;
  uint8_t word[4];
  size_t got = 0;
  if (memo->File.ReadSomeAt(kDeadBlocksAt, word, sizeof word, &got) != 0 || got < sizeof word) {
    MemoError(30, MemoFileName());
    return;
  }
  // Added in 64 bits and held at UINT32_MAX, so a full counter stays full instead of wrapping to a
  // small number.
  const uint64_t dead = std::min<uint64_t>(uint64_t{GetU32LE(word, 0)} + static_cast<uint32_t>(count), UINT32_MAX);
  PutU32LE(word, 0, static_cast<uint32_t>(dead));
  if (memo->File.WriteAt(kDeadBlocksAt, word, sizeof word) != 0) MemoError(29, MemoFileName());
}

// On success the lock stays held and the result is the offset for new data; the caller ends with
// UpdateMemoHeader, or with UnlockMemoFile if it wrote nothing. 0 means failure, with the error
// set.
int64_t LockMemoPadAndSeekEOF(const std::string& caller) {
  if (RequireMemo(caller)) return 0;
  MemoAreaType& memo = *SelectedMemo();
  const std::string where = MemoFileName() + " [" + caller + "]";
  // Within one area, an object being written owns the end of the file.
  if (memo.Blob.Active && memo.Blob.Mode == smWrite) {
    MemoError(1017, where);
    return 0;
  }
  if (!LockMemoFile()) {
    MemoError(1017, where);
    return 0;
  }
  int rc = 0;
  const uint64_t size = FileSize(memo, &rc);
  if (rc != 0) {
    MemoError(rc, where);
    return 0;
  }
  // Returned without padding; Copy recognises 513 and writes at 512 instead, so the first memo
  // lands in block 1.
  if (memo.Kind == 131 && size == 513) return 513;
  // With blocks of 512, a file of 1300 bytes has a rest of 276, gets 236 zeros and yields 1536,
  // the start of block 3.
  const uint64_t rest = size % memo.BlockSize;
  if (rest == 0) return static_cast<int64_t>(size);
  std::vector<uint8_t> zeros(memo.BlockSize - rest, 0);
  if (rc = memo.File.WriteAt(size, zeros.data(), zeros.size()); rc != 0) {
    MemoError(rc, MemoFileName() + " [LockMemoPadAndSeekEOF]");
    return 0;
  }
  return static_cast<int64_t>(size + zeros.size());
}

double ActiveMemos() {
  EngineCall call("ActiveMemos");
  if (RequireMemo(call.tag())) return 1;
  MemoAreaType& memo = *SelectedMemo();
  uint8_t header[36] = {};
  size_t got = 0;
  IgnoreError(static_cast<uint16_t>(memo.File.ReadSomeAt(0, header, sizeof header, &got)));
  const double n = GetU32LE(header, 0);
  const double dead = GetU32LE(header, kDeadBlocksAt);
  // Block 0 is not counted as memo space. A count of 101 with 25 dead blocks gives 1 - 25 / 100 =
  // 0.75; a count of 0 or 1 returns 1 and avoids dividing by zero.
  if (n - 1 <= 0) return 1;
  return std::clamp(1 - dead / (n - 1), 0.0, 1.0);
}

}  // namespace kx
