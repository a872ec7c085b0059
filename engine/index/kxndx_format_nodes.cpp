// Kxndx file level: B-tree node entries, and reading and writing nodes.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "engine/index/kxndx_format.h"

namespace kx {
namespace {

size_t EntryOffset(uint32_t i, uint16_t item_length) { return kMdxFirstEntryAt + static_cast<size_t>(i) * item_length; }

// Enough for the inner nodes of four tags over a million keys (4 MB), and
// taken only by a file whose nodes may be kept.
constexpr size_t kKeptNodes = 4096;

}  // namespace

uint32_t MdxNode::Count() const { return GetU32LE(bytes.data(), kMdxKeyCountAt); }

void MdxNode::SetCount(uint32_t count) {
  PutU32LE(bytes.data(), kMdxKeyCountAt, count);
  changed = true;
}

// Offsets past the node read as 0 and are not written, so a caller's bad
// index cannot reach outside the buffer.
uint32_t MdxNode::Pointer(uint32_t i, uint16_t item_length) const {
  const size_t at = EntryOffset(i, item_length);
  return at + kMdxPointerSize <= kMdxNodeSize ? GetU32LE(bytes.data(), at) : 0;
}

void MdxNode::SetPointer(uint32_t i, uint16_t item_length, uint32_t pointer) {
  const size_t at = EntryOffset(i, item_length);
  if (at + kMdxPointerSize > kMdxNodeSize) return;
  PutU32LE(bytes.data(), at, pointer);
  changed = true;
}

const uint8_t* MdxNode::Key(uint32_t i, uint16_t item_length) const {
  return bytes.data() + EntryOffset(i, item_length) + kMdxPointerSize;
}

void MdxNode::SetEntry(uint32_t i, uint16_t item_length, uint32_t pointer, const uint8_t* key, uint16_t key_length) {
  const size_t at = EntryOffset(i, item_length);
  if (item_length < kMdxPointerSize || at + item_length > kMdxNodeSize) return;
  const size_t key_room = item_length - kMdxPointerSize;
  const size_t n = key_length < key_room ? key_length : key_room;
  PutU32LE(bytes.data(), at, pointer);
  std::memcpy(bytes.data() + at + kMdxPointerSize, key, n);
  std::memset(bytes.data() + at + kMdxPointerSize + n, 0, key_room - n);
  changed = true;
}

bool MdxNode::CountFits(uint16_t item_length) const {
  return item_length != 0 && Count() <= kMdxNodeRoom / item_length;
}

bool MdxNode::ChildrenSound(uint16_t item_length, uint32_t own_page) const {
  if (IsLeaf(item_length)) return true;
  std::array<uint32_t, kMdxNodeRoom / kMdxPointerSize + 1> pages{};
  const uint32_t n = Count() + 1;
  for (uint32_t i = 0; i < n; ++i) {
    pages[i] = Pointer(i, item_length);
    if (pages[i] == own_page) return false;
  }
  std::sort(pages.begin(), pages.begin() + n);
  return std::adjacent_find(pages.begin(), pages.begin() + n) == pages.begin() + n;
}

// ---- Reading and writing nodes ----------------------------------------------------------------

void MdxFile::KeepNodes(int64_t epoch) {
  if (epoch == kept_epoch_) return;
  kept_epoch_ = epoch;
  if (epoch < 0) {
    std::vector<KeptNode>().swap(kept_);
  } else if (kept_.empty()) {
    kept_.resize(kKeptNodes);
  } else {
    for (KeptNode& k : kept_) k.page = 0;
  }
}

// By block, not page: blocks start on even pages, so slots by page would
// leave every odd one unused.
MdxFile::KeptNode* MdxFile::KeptSlot(uint32_t page) const {
  return kept_.empty() ? nullptr : &kept_[(page / kMdxBlockPages) % kept_.size()];
}

void MdxFile::Keep(uint32_t page, const uint8_t* bytes, uint16_t item_length) const {
  if (KeptNode* k = KeptSlot(page)) {
    k->page = page;
    k->item_length = item_length;
    std::memcpy(k->bytes.data(), bytes, kMdxNodeSize);
  }
}

void MdxFile::Forget(uint32_t page) const {
  if (KeptNode* k = KeptSlot(page); k != nullptr && k->page == page) k->page = 0;
}

bool MdxFile::ReadNode(uint32_t page, MdxNode* into, uint16_t item_length, const MdxNodeOwner& owner) const {
  if (page == 0) {
    SetError(254, "Invalid Node Number (0) in DBF Area " + std::to_string(owner.area) + ", Order " +
                      std::to_string(owner.order) + " " + IndexName(owner.tag_name) + " [GetNode]");
    return false;
  }
  KeptNode* kept = KeptSlot(page);
  const bool hit = kept != nullptr && kept->page == page;
  if (hit) {
    into->bytes = kept->bytes;
    if (kept->item_length == item_length) {
      into->changed = false;
      return true;
    }
  } else if (const int rc = file_.ReadAtMapped(uint64_t{page} * kMdxPageSize, into->bytes.data(), kMdxNodeSize);
             rc != 0) {
    SetError(rc, "Error reading index file: " + IndexName(owner.tag_name) + " [SeekAndRead]");
    return false;
  }
  into->changed = false;
  // A child met twice would make every walk through the node go round.
  if (!into->CountFits(item_length) || !into->ChildrenSound(item_length, page)) {
    if (hit) kept->page = 0;
    SetError(222,
             "Invalid dBASE key expression or corrupted index file " + IndexName(owner.tag_name) + " [SeekAndRead]");
    return false;
  }
  Keep(page, into->bytes.data(), item_length);
  return true;
}

bool MdxFile::WriteNode(uint32_t page, MdxNode* node, std::string_view tag_name) {
  // Pages below 4 are the header; a node written there would destroy it.
  if (page < kMdxFirstBlockPage) {
    SetError(254, "Invalid Node Number (" + std::to_string(page) + ") " + IndexName(tag_name) + " [SeekAndWrite]");
    return false;
  }
  node->changed = false;
  if (const int rc = file_.WriteAtMapped(uint64_t{page} * kMdxPageSize, node->bytes.data(), kMdxNodeSize); rc != 0) {
    node->changed = true;
    Forget(page);  // the file may hold part of it
    SetError(rc, "Error writing index file: " + IndexName(tag_name) + " [SeekAndWrite]");
    return false;
  }
  Keep(page, node->bytes.data(), 0);
  return true;
}

}  // namespace kx
