// Binary objects as byte streams through the area's descriptor. Reading
// follows the object's group header, or a plain kind-131 text up to its
// $1A. Writing appends (or, in a kind-139 file with a declared size, reuses
// the old group) and holds the memo lock until the descriptor is destroyed,
// which writes the group header with the final length.
#include <algorithm>
#include <cstring>

#include "engine/common/coding.h"
#include "engine/common/kxutils.h"
#include "engine/memo/memo_internal.h"
#include "platform/os/codepage.h"

namespace kx {

using namespace memo;

namespace {

// Reports a failure of the descriptor routines: the descriptor is dropped
// first, so the report releases the lock.
void Fail(MemoAreaType& memo, int32_t code, const char* routine) {
  // Taken before the reset, so that the report can still name the block.
  const int32_t block = memo.Blob.Block;
  ResetDescriptor(memo, false);
  MemoError(code, IntToStr(block) + " " + MemoFileName() + " Record # " + RecordText() + " [" + routine + "]");
}

// Decides once, at the first bytes, whether the object is text to convert.
void DecideOem(BlobDescriptor_Rec& d, const uint8_t* bytes, size_t count) {
  // A zero byte marks binary data, which stays unconverted. Once -1 has become 0 or 1, later
  // chunks follow that choice whatever they contain.
  if (d.OemMode == -1) d.OemMode = std::memchr(bytes, 0, count) == nullptr ? 1 : 0;
}

// The object's length when only its $1A tells it: the bytes up to the
// first $1A, or to the end of the file.
int FindTextLength(const MemoAreaType& memo, RecordCodingProc decrypt, int32_t* length) {
  const BlobDescriptor_Rec& d = memo.Blob;
  int rc = 0;
  const uint64_t size = FileSize(memo, &rc);
  if (rc != 0) return rc;
  std::vector<uint8_t> chunk(kCodingUnit);
  uint64_t at = static_cast<uint64_t>(d.DataStart);
  while (at < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - at));
    if (rc = memo.File.ReadAt(at, chunk.data(), want); rc != 0) return rc;
    // The search sees decoded bytes, since the end mark is looked for as plain $1A.
    Code(decrypt, chunk.data(), want);
    const void* end = std::memchr(chunk.data(), kEndOfText, want);
    if (end != nullptr) {
      // Stops on the mark itself, so the length leaves it out: data from 1024 with $1A at index 5
      // of the first chunk gives 1029 - 1024 = 5.
      at += static_cast<size_t>(static_cast<const uint8_t*>(end) - chunk.data());
      break;
    }
    at += want;
  }
  *length = static_cast<int32_t>(std::min<uint64_t>(at - static_cast<uint64_t>(d.DataStart), INT32_MAX));
  return 0;
}

// Sets where the data begin and, for an object with a group header, how long they are. A plain
// text keeps Length at -1 until a read or a seek from the end finds its $1A.
bool OpenForRead(MemoAreaType& memo, int32_t block) {
  BlobDescriptor_Rec& d = memo.Blob;
  if (block == 0) {
    // An empty field reads as an empty object, not as the file header.
    d.Length = 0;
    return true;
  }
  int rc = 0;
  const uint64_t size = FileSize(memo, &rc);
  const uint64_t offset = BlockOffset(memo, block);
  // A block must begin before the file's last byte. In a new kind-131 file of 513 bytes, block 1
  // begins at 512, and 512 + 1 >= 513 refuses it.
  if (rc != 0 || offset + 1 >= size) {
    Fail(memo, rc != 0 ? rc : 1003, "CreateBlobDescriptor");
    return false;
  }
  uint8_t head[8];
  size_t got = 0;
  rc = memo.File.ReadSomeAt(offset, head, sizeof head, &got);
  // A short text at the end of the file may yield fewer than 8 bytes, which is fine for a DBT
  // file; a kind-245 memo must have its whole header.
  if (rc != 0 || (memo.Kind == 245 && got < sizeof head)) {
    Fail(memo, rc != 0 ? rc : 1003, "CreateBlobDescriptor");
    return false;
  }
  uint64_t length = 0;
  if (memo.Kind == 245) {
    length = GetU32BE(head, 4);
    d.HeaderSize = 8;
  } else if (got == sizeof head && IsHeaderForm(head, got)) {
    const uint32_t stored = GetU32LE(head, 4);
    // The stored length counts the 8 header bytes: 108 means 100 bytes of data. A value below 8
    // gives 0 instead of wrapping round in unsigned arithmetic.
    length = stored >= 8 ? stored - 8 : 0;
    d.HeaderSize = 8;
  }
  d.DataStart = static_cast<int64_t>(offset) + d.HeaderSize;
  if (d.HeaderSize > 0) {
    const uint64_t start = static_cast<uint64_t>(d.DataStart);
    // The header's length is cut to what the file holds: 5000 claimed from byte 1032 of a
    // 2048-byte file becomes 1016.
    d.Length = static_cast<int32_t>(std::min<uint64_t>({length, size > start ? size - start : 0, INT32_MAX}));
  }
  return true;
}

// On success the memo lock taken here stays held, and DestroyBlobDescriptor writes the group
// header in the 8 bytes left free before DataStart. A size of 0 means unknown: Length stays -1 and
// the writes are not capped.
bool OpenForWrite(MemoAreaType& memo, int32_t old_block, int32_t size) {
  BlobDescriptor_Rec& d = memo.Blob;
  if (size > 0) {
    d.Length = size;
    if (DiskFreeKbUNC(memo.File.os_path()) <= size / 1024) {
      Fail(memo, 1004, "CreateBlobDescriptor");
      return false;
    }
  }
  const int64_t end = LockMemoPadAndSeekEOF("CreateBlobDescriptor");
  if (end == 0) {
    ResetDescriptor(memo, false);
    return false;
  }
  // The end lies on a block boundary, except in a new kind-131 file, where 513 / 512 still gives
  // block 1.
  int32_t block = static_cast<int32_t>(end / memo.BlockSize);
  if (memo.Kind == 139) {
    // Room for data and header: with blocks of 512, 100 bytes need 108 / 512 + 1 = 1 block and 600
    // need 2. An unknown size cannot be matched to an old group, so it takes the append value.
    const int64_t needed =
        size < 1 ? kAppendAlways : std::min<int64_t>((int64_t{size} + 8) / memo.BlockSize + 1, kAppendAlways);
    block = PlaceGroup(static_cast<int32_t>(needed), old_block, " [CreateBlobDescriptor]");
    if (block == 0) {
      ResetDescriptor(memo, false);
      return false;
    }
  }
  d.Block = block;
  d.HeaderSize = 8;
  d.DataStart = static_cast<int64_t>(BlockOffset(memo, block)) + 8;
  return true;
}

}  // namespace

// Opens the area's single stream; a mode other than smRead or smWrite fails and gives 0. Reading
// block 0 also gives 0, but with an active, empty object, so DBFError tells the two apart.
int32_t CreateBlobDescriptor(int32_t block, TKxStreamMode mode, int32_t size) {
  EngineCall call("CreateBlobDescriptor");
  if (RequireMemo(call.tag())) return 0;
  MemoAreaType& memo = *SelectedMemo();
  // A descriptor in hand is dropped unwritten.
  ResetDescriptor(memo, true);
  BlobDescriptor_Rec& d = memo.Blob;
  d.Block = AbsBlock(block);
  d.Mode = mode;
  bool ok = false;
  if (mode == smRead) ok = OpenForRead(memo, d.Block);
  if (mode == smWrite) ok = OpenForWrite(memo, d.Block, size);
  if (!ok) {
    ResetDescriptor(memo, false);
    return 0;
  }
  d.Active = true;
  return memo.Kind == 131 ? -d.Block : d.Block;
}

int32_t CreateBlobDescriptorOem(bool oem, int32_t block, TKxStreamMode mode) {
  const int32_t reference = CreateBlobDescriptor(block, mode, 0);
  MemoAreaType* memo = SelectedMemo();
  // Set after opening, so that the first bytes read or written decide on the conversion.
  if (oem && memo != nullptr && memo->Blob.Active) memo->Blob.OemMode = -1;
  return reference;
}

TKxStreamMode GetBlobDescriptorMode() {
  MemoAreaType* memo = SelectedMemo();
  return memo == nullptr ? smNone : memo->Blob.Mode;
}

int32_t ReadBlobStream(void* buffer, int32_t count) {
  EngineCall call("ReadBlobStream");
  MemoAreaType* memo = SelectedMemo();
  if (memo == nullptr) return 0;
  BlobDescriptor_Rec& d = memo->Blob;
  if (!d.Active || d.Mode != smRead || count <= 0 || d.Block == 0) return 0;
  int rc = 0;
  const uint64_t size = FileSize(*memo, &rc);
  if (rc != 0) {
    Fail(*memo, rc, call.tag());
    return 0;
  }
  const uint64_t start = static_cast<uint64_t>(d.DataStart) + static_cast<uint32_t>(d.Position);
  if (start >= size) return 0;
  int64_t wanted = std::min<int64_t>(count, static_cast<int64_t>(size - start));
  // Past the known end this turns zero or negative, the loop is skipped and 0 bytes are returned.
  if (d.Length >= 0) wanted = std::min<int64_t>(wanted, int64_t{d.Length} - d.Position);
  RecordCodingProc decrypt = Area()->Dbf.Decrypt;
  uint8_t* into = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < wanted) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(wanted - done, kStreamChunk));
    uint8_t* bytes = into + done;
    if (rc = memo->File.ReadAt(start + static_cast<uint32_t>(done), bytes, chunk); rc != 0) {
      Fail(*memo, rc, call.tag());
      return 0;
    }
    // Decoding comes first, then the search for $1A, then the conversion, which touches just the
    // bytes before the mark.
    Code(decrypt, bytes, chunk);
    size_t taken = chunk;
    bool ended = false;
    if (d.Length < 0) {
      const void* end = std::memchr(bytes, kEndOfText, chunk);
      if (end != nullptr) {
        taken = static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes);
        ended = true;
      }
    }
    DecideOem(d, bytes, taken);
    if (d.OemMode == 1) os::OemToAnsiInPlace(reinterpret_cast<char*>(bytes), taken);
    done += static_cast<int32_t>(taken);
    if (ended) {
      d.Position += done;
      // The end is now known: a text of 300 bytes read with a count of 512 returns 300, and the
      // next read finds nothing left to take.
      d.Length = d.Position;
      return done;
    }
  }
  d.Position += done;
  return done;
}

int32_t WriteBlobStream(const void* buffer, int32_t count) {
  EngineCall call("WriteBlobStream");
  MemoAreaType* memo = SelectedMemo();
  if (memo == nullptr) return 0;
  BlobDescriptor_Rec& d = memo->Blob;
  if (!d.Active || d.Mode != smWrite || count <= 0) return 0;
  // A declared size is a hard limit, as the group was chosen for it: with 100 declared and 90
  // written, a count of 20 writes 10.
  if (d.Length >= 0) count = static_cast<int32_t>(std::min<int64_t>(count, int64_t{d.Length} - d.Position));
  if (count <= 0) return 0;
  RecordCodingProc encrypt = Area()->Dbf.Encrypt;
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  // Converted and coded in a copy: the caller's data stay as they are.
  std::vector<uint8_t> chunk;
  const uint64_t start = static_cast<uint64_t>(d.DataStart) + static_cast<uint32_t>(d.Position);
  for (int32_t done = 0; done < count;) {
    const size_t length = static_cast<size_t>(std::min(count - done, kStreamChunk));
    chunk.assign(from + done, from + done + length);
    DecideOem(d, chunk.data(), length);
    if (d.OemMode == 1) os::AnsiToOemInPlace(reinterpret_cast<char*>(chunk.data()), length);
    // Encoding comes last, because the zero-byte test and the conversion need plain text.
    Code(encrypt, chunk.data(), length);
    if (int rc = memo->File.WriteAt(start + static_cast<uint32_t>(done), chunk.data(), length); rc != 0) {
      Fail(*memo, rc, call.tag());
      return 0;
    }
    done += static_cast<int32_t>(length);
  }
  d.Position += count;
  return count;
}

// Moves the position without touching the file, apart from the scan for a text's end. An unknown
// origin leaves the position as it is.
int32_t SeekBlobStream(int32_t offset, uint16_t origin) {
  EngineCall call("SeekBlobStream");
  MemoAreaType* memo = SelectedMemo();
  if (memo == nullptr) return 0;
  BlobDescriptor_Rec& d = memo->Blob;
  if (!d.Active || d.Block == 0 || d.Mode == smNone) return 0;
  int64_t target = d.Position;
  switch (origin) {
    case 0:
      target = offset;
      break;
    case 1:
      target = int64_t{d.Position} + offset;
      break;
    case 2:
      if (d.Length < 0 && d.Mode == smRead) {
        int32_t length = 0;
        if (int rc = FindTextLength(*memo, Area()->Dbf.Decrypt, &length); rc != 0) {
          Fail(*memo, rc, call.tag());
          return 0;
        }
        // Kept in the descriptor, so the scan runs once and later reads are bounded by it.
        d.Length = length;
      }
      // An object being written without a declared size has no known end, so the position stays
      // and the offset is ignored.
      target = d.Length >= 0 ? int64_t{d.Length} + offset : d.Position;
      break;
    default:
      break;
  }
  // Stops at 0 but not at the object's end; a read from beyond the end returns 0.
  d.Position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, INT32_MAX));
  return d.Position;
}

void DestroyBlobDescriptor() {
  EngineCall call("DestroyBlobDescriptor");
  if (RequireMemo(call.tag())) return;
  MemoAreaType& memo = *SelectedMemo();
  BlobDescriptor_Rec& d = memo.Blob;
  if (d.Active && d.Mode == smWrite) {
    // Always a header, an empty one too: the reference handed out must name
    // an object.
    const int64_t offset = static_cast<int64_t>(BlockOffset(memo, d.Block));
    // The position counts, not the declared size: 100 declared and 60 written in sequence gives a
    // length of 60.
    const int32_t length = d.Position;
    d.Active = false;  // the reports below may release the lock now
    if (!WriteGroupHeader(offset, length)) {
      ResetDescriptor(memo, false);
      return;
    }
    // Releases the memo lock held since the descriptor was created, so it must follow the group
    // header.
    UpdateMemoHeader();
    FlushMemo(memo);
  }
  ResetDescriptor(memo, false);
}

// Leaves the descriptor open, so that ReadBlobNext goes on where this read stopped.
int32_t ReadBlob(int32_t block, void* buffer, uint16_t count) {
  CreateBlobDescriptor(block, smRead, 0);
  if (DBFError != 0) return 0;
  return ReadBlobStream(buffer, count);
}

int32_t ReadBlobNext(void* buffer, uint16_t count) { return ReadBlobStream(buffer, count); }

int32_t WriteBlobLow(int32_t block, const void* data, uint16_t count) {
  EngineCall call("WriteBlobLow");
  if (count == 0) {
    if (RequireMemo(call.tag())) return 0;
    MemoAreaType& memo = *SelectedMemo();
    // Kinds 131 and 245 keep no chain of free blocks, so there is nothing to give back.
    if (memo.Kind != 139 || block == 0) return 0;
    if (!LockMemoFile()) {
      MemoError(1017, call.tagged(MemoFileName()));
      return 0;
    }
    int32_t blocks = AbsBlock(block);
    uint8_t header[8];
    // Turns blocks from a block number into the group's block count, which is why the number is
    // worked out again from block below.
    ReadGroupHeader(blocks, header);
    if (DBFError == 0 && blocks > 0) {
      ReleaseMemoBlocks(AbsBlock(block), blocks);
      if (DBFError == 0) AddDeadBlocks(blocks);
    }
    // After an error the lock is already gone, since MemoError releases it.
    if (DBFError == 0 && !UnlockMemoFile()) MemoError(1018, MemoFileName());
    return 0;
  }
  // Passing count as the size lets a kind-139 file reuse the old group.
  const int32_t reference = CreateBlobDescriptor(block, smWrite, count);
  if (DBFError != 0 || reference == 0) return 0;
  WriteBlobStream(data, count);
  // A failed write has already dropped the descriptor, so there is no header to write.
  if (DBFError != 0) return 0;
  DestroyBlobDescriptor();
  return DBFError == 0 ? reference : 0;
}

int32_t WriteBlob(const void* data, uint16_t count) { return WriteBlobLow(0, data, count); }

}  // namespace kx
