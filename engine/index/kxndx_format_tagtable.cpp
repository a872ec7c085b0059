// Kxndx file level: the tag table, its slots and the tag-name tree.
#include <cstring>

#include "engine/common/coding.h"
#include "engine/common/kxutils.h"
#include "engine/index/kxndx_format.h"

namespace kx {
namespace {

// The 11 name bytes of a slot for `name`: upper case, cut to 10, zero padded.
std::array<uint8_t, kMdxSlotNameRoom> NameBytes(std::string_view name) {
  // Starting from zeros pads the name: "cust" becomes CUST and seven zero bytes. The cut to 10
  // leaves at least one zero at the end, which FindTag's whole-name match relies on.
  std::array<uint8_t, kMdxSlotNameRoom> out{};
  const std::string upper = Upper(name.substr(0, kString10Length));
  std::memcpy(out.data(), upper.data(), upper.size());
  return out;
}

}  // namespace

MdxTagSlot MdxHeader::Slot(uint8_t n) const {
  MdxTagSlot slot;
  // Slot 0 is no tag; its right link holds the root of the name tree. It and numbers past the
  // table give a default slot.
  if (n == 0 || n >= kMdxSlotCount) return slot;
  const uint8_t* p = SlotBytes(n);
  slot.header_page = GetU32LE(p, kMdxSlotHeaderPageAt);
  size_t length = 0;
  while (length < kMdxSlotNameRoom && p[kMdxSlotNameAt + length] != 0) ++length;
  slot.name.assign(reinterpret_cast<const char*>(p + kMdxSlotNameAt), length);
  slot.left = p[kMdxSlotLeftAt];
  slot.right = p[kMdxSlotRightAt];
  slot.parent = p[kMdxSlotParentAt];
  slot.key_type = static_cast<char>(p[kMdxSlotKeyTypeAt]);
  return slot;
}

uint8_t MdxHeader::NameTreeRoot() const { return SlotBytes(0)[kMdxSlotRightAt]; }

// Scans the slots in order and does not use the name tree. Case and characters after the tenth
// make no difference, and 0 means not found, since tags start at slot 1.
uint8_t MdxHeader::FindTag(std::string_view name) const {
  const auto wanted = NameBytes(name);
  // The count comes from the stored header, so it is capped to keep the scan within the tag slots.
  const uint8_t count = TagCount() <= kMdxMaxTags ? TagCount() : kMdxMaxTags;
  for (uint8_t n = 1; n <= count; ++n) {
    // Whole-name match: a stored name without its terminator never equals
    // a name of 10 characters or fewer.
    if (std::memcmp(SlotBytes(n) + kMdxSlotNameAt, wanted.data(), kMdxSlotNameRoom) == 0) return n;
  }
  return 0;
}

bool MdxHeader::AddTag(std::string_view name, uint32_t header_page, char key_type) {
  const uint8_t existing = FindTag(name);
  // A full table refuses only a new name; replacing a tag frees its slot first.
  if (existing == 0 && TagCount() >= kMdxMaxTags) return false;
  if (existing != 0) RemoveTag(name);
  // Counted after the removal, so a replaced tag may change slots. With 5 tags, replacing slot 2
  // moves slot 5 into it, and the new tag becomes slot 5.
  const uint8_t n = static_cast<uint8_t>(TagCount() + 1);
  uint8_t* p = SlotBytes(n);
  std::memset(p, 0, kMdxSlotLength);
  PutU32LE(p, kMdxSlotHeaderPageAt, header_page);
  const auto name_bytes = NameBytes(name);
  std::memcpy(p + kMdxSlotNameAt, name_bytes.data(), kMdxSlotNameRoom);
  p[kMdxSlotMarkerAt] = 2;
  p[kMdxSlotKeyTypeAt] = static_cast<uint8_t>(key_type);
  bytes[kMdxTagCountAt] = n;
  RebuildNameTree();
  return true;
}

bool MdxHeader::RemoveTag(std::string_view name) {
  const uint8_t n = FindTag(name);
  if (n == 0) return false;
  const uint8_t last = TagCount();
  // Moving the last slot into the gap keeps slots 1 to the count filled without holes. This
  // changes the moved tag's slot number.
  if (n != last) std::memcpy(SlotBytes(n), SlotBytes(last), kMdxSlotLength);
  std::memset(SlotBytes(last), 0, kMdxSlotLength);
  bytes[kMdxTagCountAt] = static_cast<uint8_t>(last - 1);
  // Tree links are slot numbers, so the move above has made them out of date.
  RebuildNameTree();
  return true;
}

// Drops all links and inserts the slots again in slot order, without balancing. With NAME, CITY
// and ZIP in slots 1 to 3, slot 1 gets left 2 and right 3, and both have parent 1.
void MdxHeader::RebuildNameTree() {
  const uint8_t count = TagCount() <= kMdxMaxTags ? TagCount() : kMdxMaxTags;
  for (uint8_t n = 0; n <= count; ++n) {
    uint8_t* p = SlotBytes(n);
    p[kMdxSlotLeftAt] = p[kMdxSlotRightAt] = p[kMdxSlotParentAt] = 0;
  }
  // Set before the return for an empty table, so removing the last tag also marks the header as
  // changed.
  changed = true;
  if (count == 0) return;
  SlotBytes(0)[kMdxSlotRightAt] = 1;
  for (uint8_t n = 2; n <= count; ++n) {
    const uint8_t* name = SlotBytes(n) + kMdxSlotNameAt;
    uint8_t node = 1;
    for (;;) {
      uint8_t* at = SlotBytes(node);
      const size_t side = memCmp(name, at + kMdxSlotNameAt, kMdxSlotNameRoom) < 0 ? kMdxSlotLeftAt : kMdxSlotRightAt;
      // A link of 0 means no child, which works because slot 0 is never a child.
      if (at[side] == 0) {
        at[side] = n;
        SlotBytes(n)[kMdxSlotParentAt] = node;
        break;
      }
      node = at[side];
    }
  }
}

}  // namespace kx
