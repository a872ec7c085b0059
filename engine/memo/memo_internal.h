// What the memo unit's files share: the selected area's memo state, the
// names used in messages, block arithmetic, and reading one memo's data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"

namespace kx::memo {

inline constexpr uint64_t kLockByte = 10;
inline constexpr int32_t kAppendAlways = 2147483647;  // blocks needed: never reuse
inline constexpr size_t kCodingUnit = 512;
inline constexpr int32_t kStreamChunk = 32767;
inline constexpr uint8_t kEndOfText = 0x1A;
inline constexpr uint8_t kSoftBreak = 0x8D;

WorkAreaType* Area();          // the selected area, or nullptr
MemoAreaType* SelectedMemo();  // its memo area, or nullptr
// The memo file's name in messages: the table's name with the memo extension.
std::string MemoFileName();
std::string RecordText();  // the selected area's record number

// The open mode of a memo file: shared with a shared table, or while a
// table is reopened exclusively for a while; FileModeOverride wins.
uint16_t OpenMode(const WorkAreaType& area);

// Size of the memo file; on failure 0, with the DOS number in *rc.
uint64_t FileSize(const MemoAreaType& memo, int* rc);
inline uint64_t BlockOffset(const MemoAreaType& memo, int32_t block) {
  return static_cast<uint64_t>(block < 0 ? -static_cast<int64_t>(block) : block) * memo.BlockSize;
}
inline int32_t AbsBlock(int32_t block) { return block == INT32_MIN ? INT32_MAX : (block < 0 ? -block : block); }
// $FF $FF $08 $00: a DBT memo with a group header.
inline bool IsHeaderForm(const uint8_t* head, size_t got) {
  return got >= 4 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00;
}
// Blocks covered by a group whose stored length (header included) is n.
int32_t GroupBlocks(uint64_t stored_length, uint16_t block_size);
// The block size a memo file's header gives, for opening and copying;
// 0 when the header makes no sense for its kind.
uint16_t HeaderBlockSize(uint8_t kind, const uint8_t* header, size_t got);

// Codes or decodes data in place, in units the coding routines accept.
void Code(RecordCodingProc routine, uint8_t* data, size_t length);
// Syncs the memo file when FlushEnabled asks for it; a failure is reported.
void FlushMemo(MemoAreaType& memo);

// Header words and group headers on any memo file of a kind.
int WriteHeaderWord(os::File& file, uint8_t kind, uint32_t value);
int WriteGroupHeaderTo(os::File& file, uint8_t kind, uint64_t offset, uint32_t data_length);

// One memo's data, decoded.
struct MemoData {
  std::vector<uint8_t> bytes;
  bool header_form = false;  // it had a group header
};
// Reading rules that differ between the routines.
struct ReadRules {
  bool nul_ends_text = false;  // a zero byte also ends a text memo
};
inline constexpr int kBeyondFile = -1;
// Reads the memo at |block|: a group by its header, else text up to $1A or
// the end of the file. Returns 0, kBeyondFile for a block at or past the
// end of the file, or the DOS number of a failed read. Damaged lengths are
// cut at the end of the file.
int ReadMemoData(const MemoAreaType& memo, RecordCodingProc decrypt, int32_t block, const ReadRules& rules,
                 MemoData* out);

// Copies the memo at `block` of `source` to `offset` (a block boundary) of
// `destination`, in the destination's form; returns the reference to store,
// 0 when the memo holds nothing. *rc: 0, 30 (read) or 1005 (write).
int32_t CopyMemoData(const MemoAreaType& source, RecordCodingProc decrypt, MemoAreaType& destination,
                     RecordCodingProc encrypt, int32_t block, uint64_t offset, int* rc);

// Kind 139: gives up the old group (into the free chain when there is one)
// and finds room for `needed` blocks; 0 on failure.
int32_t PlaceGroup(int32_t needed, int32_t old_block, const std::string& caller);

// Drops the descriptor's state; an active write descriptor's lock goes too.
void ResetDescriptor(MemoAreaType& memo, bool unlock);

// Loads the lines of a memo of the selected area.
bool LoadLines(int32_t block, uint8_t limit, std::vector<MemoLine>* lines);
// Writes lines, each with its line end, and an unfinished last line without
// one, as a memo of the selected area. 0 when there was nothing to write.
int32_t WriteLines(const std::vector<MemoLine>& lines, size_t count, const std::string& unfinished, int32_t old_block);

}  // namespace kx::memo
