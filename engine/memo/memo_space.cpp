// Where a rewritten memo goes in a kind-139 file: in its old group when it
// still fits, in a free group of the chain another program may have left,
// or at the end. Files this unit writes carry no chain: every completed
// write sets header bytes 0..3 to the file's block count.
//
// A free group starts with two 32-bit words, the next free group and its
// own block count; header bytes 0..3 are the first link. The chain ascends
// and ends at a link not below the block count, or at a link whose low 16
// bits are $FFFF, which is the start of a used group ($FF $FF ...). Walks
// are bounded and stop at a link that does not ascend, so a damaged chain
// neither loops nor lets a used group be written over.
#include <algorithm>

#include "engine/common/coding.h"
#include "engine/memo/memo_internal.h"

namespace kx {

using namespace memo;

namespace {

constexpr int kMaxSteps = 100;

struct Link {
  uint32_t next = 0;
  uint32_t size = 0;
};

bool IsUsedMarker(uint32_t link) { return (link & 0xFFFF) == 0xFFFF; }

// Rounded up, as UpdateMemoHeader counts them: a file whose last block is
// not full yet carries no chain for that.
int32_t BlockCount(const MemoAreaType& memo, int* rc) {
  const uint64_t blocks = (FileSize(memo, rc) + memo.BlockSize - 1) / memo.BlockSize;
  return static_cast<int32_t>(std::clamp<uint64_t>(blocks, 1, INT32_MAX));
}

bool ReadLink(const MemoAreaType& memo, int32_t block, Link* link) {
  uint8_t bytes[8];
  size_t got = 0;
  if (memo.File.ReadSomeAt(BlockOffset(memo, block), bytes, sizeof bytes, &got) != 0 || got < sizeof bytes)
    return false;
  link->next = GetU32LE(bytes, 0);
  link->size = GetU32LE(bytes, 4);
  return true;
}

bool WriteWord(MemoAreaType& memo, int32_t block, uint32_t value) {
  uint8_t bytes[4];
  PutU32LE(bytes, 0, value);
  return memo.File.WriteAt(BlockOffset(memo, block), bytes, sizeof bytes) == 0;
}

bool WriteLink(MemoAreaType& memo, int32_t block, uint32_t next, uint32_t size) {
  uint8_t bytes[8];
  PutU32LE(bytes, 0, next);
  PutU32LE(bytes, 4, size);
  return memo.File.WriteAt(BlockOffset(memo, block), bytes, sizeof bytes) == 0;
}

}  // namespace

void ReleaseMemoBlocks(int32_t block, int32_t count) {
  MemoAreaType* memo = SelectedMemo();
  if (memo == nullptr || memo->Kind != 139 || block <= 0 || count <= 0) return;
  const std::string where = MemoFileName() + " [EditMemo/CloseMemo]";
  int rc = 0;
  const int32_t total = BlockCount(*memo, &rc);
  uint8_t header[24];
  size_t got = 0;
  if (rc != 0 || memo->File.ReadSomeAt(0, header, sizeof header, &got) != 0 || got < sizeof header) {
    MemoError(30, where);
    return;
  }
  const uint32_t head = GetU32LE(header, 0);
  if (head == static_cast<uint32_t>(total)) return;  // no chain: the blocks stay as they are
  if (head >= static_cast<uint32_t>(block)) {
    if (!MainHeaderWrite(static_cast<uint32_t>(block))) return;
    if (!WriteLink(*memo, block, head, static_cast<uint32_t>(count))) MemoError(29, where);
    return;
  }
  uint32_t current = head;
  for (int step = 0; step < kMaxSteps; ++step) {
    Link link;
    if (!ReadLink(*memo, static_cast<int32_t>(current), &link)) {
      MemoError(30, where);
      return;
    }
    // A used group, or a link that does not ascend: the chain is damaged,
    // and the blocks are better left out of it than linked wrongly.
    if (IsUsedMarker(link.next) || link.next <= current) return;
    if (link.next > static_cast<uint32_t>(block)) {
      if (!WriteWord(*memo, static_cast<int32_t>(current), static_cast<uint32_t>(block)) ||
          !WriteLink(*memo, block, link.next, static_cast<uint32_t>(count)))
        MemoError(29, where);
      return;
    }
    current = link.next;
  }
}

int32_t FindMemoSpace(int32_t needed, int32_t old_block, const std::string& caller) {
  if (RequireMemo("FindMemoSpace") || needed < 1) return 0;
  MemoAreaType& memo = *SelectedMemo();
  const std::string where = MemoFileName() + caller;
  int rc = 0;
  const int32_t total = BlockCount(memo, &rc);
  if (rc != 0) {
    MemoError(30, where);
    return 0;
  }
  old_block = AbsBlock(old_block);
  if (old_block != 0) {
    uint8_t head[8];
    size_t got = 0;
    if (memo.File.ReadSomeAt(BlockOffset(memo, old_block), head, sizeof head, &got) != 0 || got < sizeof head) {
      MemoError(30, where);
      return 0;
    }
    if (head[0] == 0xFF && head[1] == 0xFF) {
      const uint32_t stored = GetU32LE(head, 4);
      const int64_t have = (stored >= 8 ? (stored - 8) / memo.BlockSize : 0) + 1;
      if (have >= needed) {
        if (have > needed) ReleaseMemoBlocks(old_block + needed, static_cast<int32_t>(have - needed));
        return DBFError == 0 ? old_block : 0;
      }
    }
  }
  // Walk the chain from the header, remembering the block whose link led
  // to the current one.
  int32_t current = 0, previous = 0;
  int steps = 0;
  bool on_used_group = false;
  for (;;) {
    ++steps;
    Link link;
    if (!ReadLink(memo, current, &link)) {
      MemoError(30, where);
      return 0;
    }
    if (current == 0) link.size = 0;  // the header is never taken
    if (current != 0 && IsUsedMarker(link.next)) {
      on_used_group = true;
      break;
    }
    if (steps > kMaxSteps || link.next >= static_cast<uint32_t>(total) || needed == kAppendAlways ||
        IsUsedMarker(link.next))
      break;
    if (current != 0 && link.size >= static_cast<uint32_t>(needed) && int64_t{current} + link.size <= int64_t{total}) {
      if (link.size > static_cast<uint32_t>(needed))
        ReleaseMemoBlocks(current + needed, static_cast<int32_t>(link.size) - needed);
      return DBFError == 0 ? current : 0;
    }
    if (link.next <= static_cast<uint32_t>(current)) break;  // damaged: not ascending
    previous = current;
    current = static_cast<int32_t>(link.next);
  }
  const uint32_t next =
      int64_t{total} + needed > INT32_MAX ? static_cast<uint32_t>(needed) : static_cast<uint32_t>(total + needed);
  // A used group is never written over: the link goes into the block that
  // pointed at it.
  const int32_t link_block = on_used_group ? previous : current;
  if (!WriteWord(memo, link_block, next)) {
    MemoError(29, where);
    return 0;
  }
  if (steps > kMaxSteps && !MainHeaderWrite(next)) return 0;
  return total;
}

namespace memo {

int32_t PlaceGroup(int32_t needed, int32_t old_block, const std::string& caller) {
  old_block = AbsBlock(old_block);
  int32_t count = 0;
  if (old_block != 0) {
    uint8_t header[8];
    count = old_block;
    ReadGroupHeader(count, header);
    if (DBFError != 0) return 0;
    if (count > 0 && count < needed) {
      ReleaseMemoBlocks(old_block, count);
      if (DBFError != 0) return 0;
      AddDeadBlocks(count);
      if (DBFError != 0) return 0;
    }
  }
  const int32_t block = FindMemoSpace(needed, old_block, caller);
  // The old group was large enough by its count but not by the in-place
  // test: it is left behind as well.
  if (block != 0 && old_block != 0 && block != old_block && count >= needed) AddDeadBlocks(count);
  return DBFError == 0 ? block : 0;
}

}  // namespace memo

}  // namespace kx
