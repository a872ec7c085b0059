// The memo unit: the memo file beside a table, which holds the contents of
// its memo fields as runs of fixed-size blocks, and the operations on them:
// text in lines, whole texts, binary objects as streams, copies between
// files and kinds, packing. Every routine acts on the selected work area.
//
// Block n begins at byte n x block size; block 0 is the header. The
// table's memo field holds the first block as decimal text; blank or 0 is
// no memo, a negative number (kind 131 only) a memo in header form.
//
// Kind 131 (DBT), little-endian, blocks of 512:
//   OFFSET SIZE MEANING
//     0     4   next free block
//     4   508   0
//   A new file is 513 bytes: next free block 1, and $1A at 512.
//   A memo: its text, ended by one $1A.
//
// Kind 139 (DBT), little-endian:
//   OFFSET SIZE MEANING
//     0     4   next free block, or the first link of the free chain
//     8     8   table name without folder and extension, zero-padded
//    18     2   258
//    20     2   block size
//    32     4   dead-block counter
//   other       0
//   A new file is 24 bytes; the first write pads block 0 to its size.
//   A memo: $FF $FF, 8 (16-bit), stored length = data + 8 (32-bit), data.
//
// Kind 245 (FPT), big-endian, a header of 512 bytes whatever the block size:
//   OFFSET SIZE MEANING
//     0     4   next free block
//     6     2   block size
//   other       0
//   A memo: type 1 (32-bit), data length (32-bit), data.
//
// A DBT memo starting $FF $FF $08 $00 is in header form whatever the kind.
//
// Contracts: a routine acts on the selected area's memo file (reporting
// through MemoError when there is none) and takes the memo-file lock itself
// around every write. A block returned is stored in a record by the caller,
// whose Replace needs the record's lock as any change does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/kxcommon.h"
#include "platform/os/file.h"

namespace kx {

// ---- Memo areas ---------------------------------------------------------

// A binary object being read or written as a stream.
struct BlobDescriptor_Rec {
  bool Active = false;
  TKxStreamMode Mode = smNone;
  int32_t Length = -1;     // data length, -1 while unknown (a text up to $1A)
  int64_t DataStart = 0;   // file offset of the first data byte
  int32_t HeaderSize = 0;  // 8 with a group header, 0 for a plain text
  int32_t Position = 0;    // from DataStart
  int32_t Block = 0;       // always positive
  int32_t OemMode = 0;     // 0 none, -1 decide from the data, 1 OEM <-> ANSI
};

// One open memo file, owned by its work area.
struct MemoAreaType {
  os::File File;
  std::string FullName;
  uint8_t Kind = 0;  // 131, 139 or 245
  uint16_t BlockSize = 0;
  bool MemoLocked = false;
  BlobDescriptor_Rec Blob;
};

// ---- Memo files ---------------------------------------------------------

// The kind of the selected area's memo file, by the table's version byte;
// DefaultKXMemoType when no table is open.
uint8_t GetMemoType();
// 131, 139 and 245 only; the block size of new files becomes 512 (64 for 245).
void SetNewMemoType(uint8_t kind);
uint8_t SetDefaultMemoType(uint8_t kind);  // returns the previous default
// Kinds 139 and 245 only: n <= 32 means n x 512 bytes, else n bytes (at most
// 16384). 0, and 33..35 for kind 139, are refused: kind 139 keeps its
// dead-block counter at bytes 32..35 of block 0.
void SetMemoBlockSize(uint16_t n);
// An empty memo file of the default kind and block size; reports a failed
// create or write.
void CreateMemofile(const std::string& name);
// The share of a kind-139 file still in use, from 0 to 1; 1 for other kinds.
double ActiveMemos();

// Opens the memo file of the selected area's table (name without
// extension) in the table's mode; reports a missing or unreadable file.
void OpenMemoFile(const std::string& table_name);
void CloseMemoFile();  // closes it, giving up a memo lock still held
// True (and reported) when the selected area has no table or no memo file.
bool RequireMemo(const std::string& routine);

// The one-byte lock at offset 10 that every writer holds from padding the
// file to updating its header. None on exclusive tables or with MultiUser off.
// False when the lock cannot be had within a short wait; reports nothing.
bool LockMemoFile();
bool UnlockMemoFile();
// Releases the selected area's memo lock, then reports.
void MemoError(int32_t code, const std::string& text);

// Header bytes 0..3 (big-endian for kind 245).
bool MainHeaderWrite(uint32_t value);
// Ends every write: bytes 0..3 get the file's size in blocks, the lock goes.
void UpdateMemoHeader();
// block in: a block number; out: the number of blocks its group covers.
void ReadGroupHeader(int32_t& block, uint8_t header[8]);
// The group header of a memo at `offset` (nothing for offset <= 0).
bool WriteGroupHeader(int64_t offset, int32_t data_length);
void AddDeadBlocks(int32_t count);  // kind 139 only
// Locks, pads the file to whole blocks and returns the end offset, where an
// appended memo begins (513 for a new kind-131 file: block 1); 0 on failure.
int64_t LockMemoPadAndSeekEOF(const std::string& caller);

// ---- Memo text ----------------------------------------------------------

// A line of memo text, at most 254 bytes, and what ended it: 0 nothing (the
// line was cut, or the memo ended), 13 a hard end (CR LF), 141 a soft end
// ($8D LF, written by word wrapping).
struct MemoLine {
  std::string Text;
  uint8_t Tail = 0;
};

// The program's line buffer that GetMemo fills and CloseMemo writes;
// Highestline counts its lines (1 for a memo without text).
std::vector<MemoLine>& MemoLineBuffer();
void FreeMemoLines();

// Reads a memo into the line buffer: all lines with limit 0, else the first
// `limit`. With Wrap, lines are joined into paragraphs and wrapped at
// MemoWordWrapWidth + 1.
bool GetMemo(int32_t block, uint8_t limit);
// Writes the line buffer's first Highestline lines as a memo, each followed
// by the line end its Tail names; with a kind-139 file the old group is
// reused when the memo still fits in it. Returns the new block, 0 when
// nothing was written.
int32_t CloseMemo(int32_t old_block);
// Appends the text, trailing blanks and controls cut, as a new memo.
int32_t AddMemo(const std::string& text);
// Reads a memo as zero-terminated text of at most size - 1 bytes: every line
// end becomes CR LF, soft breaks disappear, and with width > 0 lines are
// wrapped at that width. A negative block is refused.
bool WinReadMemo(int32_t block, char* buffer, uint16_t size, uint16_t width);
// Writes a zero-terminated text as a new memo, with a soft break $8D LF after
// every `width` characters of a line (0: none).
int32_t WinWriteMemo(const char* text, uint8_t width);
// The margins SendMemo reformats between (right >= left).
void Set_MemoWidth_To(uint8_t left, uint8_t right);
// A memo to the output channel (Alternate), reflowed between the margins;
// PrintMemo also to the printer.
void SendMemo(int32_t block);
void PrintMemo(int32_t block);

// Kind 139 space: a group of `needed` blocks, reusing the old block's group
// when it is large enough or a free group of the chain, else at the end.
int32_t FindMemoSpace(int32_t needed, int32_t old_block, const std::string& caller);
void ReleaseMemoBlocks(int32_t block, int32_t count);

// A text stream over one memo, in the manner of a run-time text file that
// AssignMemo binds to a memo of the selected area and to the caller's block
// variable, which must outlive the stream. Results are the run time's I/O
// codes: 0, 8 memory, 100 read, 101 write, 102 not assigned, 103 not open,
// 104 not open for reading, 105 not open for writing.
//   Reset: read the memo's lines. Rewrite: write a new memo (the block
//   variable becomes 0 at once, so the memo takes new space). Append: the
//   memo's lines, then what is written. Close writes an output stream's memo
//   and stores its block in the variable.
// Each stream keeps its own lines, so streams over different memos may be
// open at the same time.
class MemoTextStream {
 public:
  MemoTextStream() = default;
  ~MemoTextStream();  // an unclosed output stream is dropped, not written
  MemoTextStream(const MemoTextStream&) = delete;
  MemoTextStream& operator=(const MemoTextStream&) = delete;

  int Reset();
  int Rewrite();
  int Append();
  int Close();
  bool IsOpen() const { return mode_ != kClosed; }

  // The next line without its line end (CR, LF, CR LF, or $8D LF).
  int ReadLn(std::string* line);
  bool Eof();
  // CR (with an LF after it) ends a line, $8D LF ends it softly; a line
  // longer than 254 bytes goes on in the next one.
  int Write(std::string_view text);
  int WriteLn(std::string_view text = {});
  int Flush() { return mode_ == kClosed ? 103 : 0; }

 private:
  friend void AssignMemo(MemoTextStream& stream, int32_t& block);
  enum Mode : uint8_t { kClosed, kInput, kOutput };

  int OpenCommon();
  int LoadMemo();
  void PutChar(char c);
  void AppendChar(char c);
  void EndLine(uint8_t tail);
  void Drop();
  bool NextDeliveredLine();

  uint8_t area_ = 0;
  int32_t* block_ = nullptr;
  Mode mode_ = kClosed;
  bool loaded_ = false;
  std::vector<MemoLine> lines_;
  int32_t highest_ = 0;
  size_t current_ = 0;       // 0-based index of the next line
  std::string unfinished_;   // output: the line being written
  bool after_cr_ = false;    // output: an LF next is part of the line end
  bool after_soft_ = false;  // output: a $8D waits for its LF
  std::string delivered_;    // input: bytes of lines not yet taken by ReadLn
  size_t taken_ = 0;
  uint8_t last_tail_ = 13;
};

void AssignMemo(MemoTextStream& stream, int32_t& block);

// ---- Copies, packing, binary objects -------------------------------------

// A memo of another area into the selected area's file, converted to its
// kind: at the end (CopyMemo) or at the same block (CopyMemoInPlace).
int32_t CopyMemo(uint8_t source_area, int32_t block);
int32_t CopyMemoInPlace(uint8_t source_area, int32_t block);
int32_t CopyMemoFrom(uint8_t source_area, int32_t block);  // CopyMemo, reporting a missing memo file

// Rewrites the memo file with only the memos records refer to, in record
// and field order, and the records' references to match. The table must be
// exclusive (Pack makes it so); PackMemoFile checks.
void PackMemo();
void PackMemoFile();
// Replaces the memo file by an empty one of the same kind and block size.
void RecreateMemoFile();

// Binary objects as one stream per area. The descriptor opens the object at
// `block` for reading, or a new one for writing (`size` bytes expected;
// block 0 appends), and gives its block reference (negative in a kind-131
// file), 0 after a report. Destroying it writes a written object's header.
int32_t CreateBlobDescriptor(int32_t block, TKxStreamMode mode, int32_t size);
int32_t CreateBlobDescriptorOem(bool oem, int32_t block, TKxStreamMode mode);
void DestroyBlobDescriptor();
TKxStreamMode GetBlobDescriptorMode();
// Bytes moved, at most count; 0 at the end or after a report.
int32_t ReadBlobStream(void* buffer, int32_t count);
int32_t WriteBlobStream(const void* buffer, int32_t count);
// Origin 0 the start, 1 the position, 2 the end; gives the new position.
int32_t SeekBlobStream(int32_t offset, uint16_t origin);
// The first count bytes of an object, then the next ones; bytes read.
int32_t ReadBlob(int32_t block, void* buffer, uint16_t count);
int32_t ReadBlobNext(void* buffer, uint16_t count);
// Count 0 removes the object and gives 0.
int32_t WriteBlobLow(int32_t block, const void* data, uint16_t count);
int32_t WriteBlob(const void* data, uint16_t count);  // WriteBlobLow with block 0

// ---- Unit life ------------------------------------------------------------

// Fills MemoRoutines; may be called again.
void MemoInit();
void MemoDone();  // frees the line buffer; the areas close their memo files

}  // namespace kx
