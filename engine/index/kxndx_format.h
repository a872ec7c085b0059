// Kxndx, file level: the multiple-tag index file. Its 2048-byte header
// (file header and tag table), the tag header blocks and the B-tree nodes,
// each held as the exact bytes of the file and read and written through
// accessors at the named offsets below; and MdxFile, which moves them
// between memory and disk. Opening tags, navigation and key maintenance
// build on this.
//
// All numbers are little-endian. A page is 512 bytes (page n is at byte
// n x 512); every structure after the header is a block of 1024 bytes (two
// pages) appended at the end of the file, never reused.
//
//   PAGES   CONTENT
//   0       file header
//   1..3    tag table: 48 slots of 32 bytes
//   4..     tag header blocks and nodes, in the order they were written
//
// File header (page 0):
//   OFFSET SIZE MEANING
//     0     1   version, 2
//     1     3   created: year modulo 100, month, day
//     4    16   table name without folder and extension, zero-terminated
//    20     2   block size in pages, 2
//    22     2   block size in bytes, 1024
//    24     1   production index flag
//    25     1   tag-table slots, 48
//    26     2   slot length, 32
//    28     1   tags in use, 0..47
//    32     4   last page marker: the page count, written for other programs
//    44     3   last update: year modulo 100, month, day
//   511     1   being changed: 1 while a program writes records and keys
//               (ours; other writers leave the byte 0)
//   other       0
//
// Tag-table slot (slot n at byte 512 + 32n; slot 0 uses only byte 17, the
// number of the name tree's root):
//   OFFSET SIZE MEANING
//     0     4   page of the tag header block
//     4    11   tag name, upper case, zero-terminated
//    16     1   name tree: left child (a name sorting before), 0 for none
//    17     1   name tree: right child (sorting equal or after), 0 for none
//    18     1   name tree: parent, 0 for the root
//    19     1   2
//    20     1   key type letter: C, N, F or D
//   other       0
//
// Tag header block (bytes 0..982 are the anchor, read and written back
// whole; 983..1023 are 0):
//   OFFSET SIZE MEANING
//     0     4   root page
//     8     1   key format: 0x10, plus 0x08 descending, plus 0x40 unique
//     9     1   key type letter: C, N, F or D
//    12     2   key length: C 1..100, N and F 12, D 8
//    14     2   most keys a node: 1012 div item length
//    16     2   0 for a character key, 1 for the others
//    18     2   item length: key length rounded up to 4, plus 4 (N, F: 20)
//    23     1   unique flag
//    24   221   key expression, zero-terminated
//   245     1   FOR flag: the tag has a FOR expression
//   246     1   key present: some record passed the FOR expression
//   762   221   FOR expression, zero-terminated (with the FOR flag only)
//   other       0
//
// B-tree node (one block):
//   OFFSET       SIZE     MEANING
//     0           4       key count
//     4           4       0
//     8           count x item length
//                         entries: a 4-byte pointer, the key, zeros to the
//                         item's end
//     8 + count x item length
//                 4       rightmost child page; 0 in a leaf
//
// The tree: a leaf is known by the 0 after its last entry, and its pointers
// are record numbers. In an interior node each pointer is a child page and
// its key the greatest key under that child; the rightmost child holds the
// greater keys. Keys ascend in the tag's order; equal keys are adjacent.
// Subtrees may differ in depth: a search descends until it meets a leaf.
//
// Values from the file are validated before use (tag count, block size,
// key and item lengths, node counts), since a foreign or damaged file must
// give error 222, never an overrun.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/kxndxlow.h"
#include "platform/os/clock.h"
#include "platform/os/file.h"

namespace kx {

// ---- Sizes ----------------------------------------------------------------------------

inline constexpr uint32_t kMdxPageSize = 512;
inline constexpr uint32_t kMdxBlockSize = 1024;
inline constexpr uint16_t kMdxBlockPages = 2;
inline constexpr size_t kMdxHeaderSize = 2048;
inline constexpr size_t kMdxTagTableOffset = 512;
inline constexpr uint8_t kMdxSlotCount = 48;
inline constexpr uint8_t kMdxSlotLength = 32;
inline constexpr uint8_t kMdxMaxTags = 47;
inline constexpr uint32_t kMdxFirstBlockPage = 4;
// The last byte of the file header's page, reserved (zero as other writers
// leave it): 1 while a program is changing records and keys.
inline constexpr size_t kMdxChangingOffset = 511;
// A file must hold the header and at least one block to be opened.
inline constexpr uint64_t kMdxMinOpenSize = 3072;
inline constexpr size_t kMdxTagHeaderLength = 983;  // the anchor part of a tag header block
inline constexpr size_t kMdxNodeSize = 1024;
// Room for the entries of a node: 1024 less the count word, the zero word
// and the trailing pointer.
inline constexpr uint16_t kMdxNodeRoom = 1012;
inline constexpr size_t kMdxExpressionLength = 221;  // with its terminator

// Offsets in the file header, as mapped above.
inline constexpr size_t kMdxVersionAt = 0;
inline constexpr size_t kMdxCreatedAt = 1;
inline constexpr size_t kMdxTableNameAt = 4;
inline constexpr size_t kMdxTableNameRoom = 15;  // and its terminator
inline constexpr size_t kMdxBlockPagesAt = 20;
inline constexpr size_t kMdxBlockBytesAt = 22;
inline constexpr size_t kMdxProductionAt = 24;
inline constexpr size_t kMdxSlotCountAt = 25;
inline constexpr size_t kMdxSlotLengthAt = 26;
inline constexpr size_t kMdxTagCountAt = 28;
inline constexpr size_t kMdxLastPageAt = 32;
inline constexpr size_t kMdxUpdatedAt = 44;

// Offsets in a tag-table slot.
inline constexpr size_t kMdxSlotHeaderPageAt = 0;
inline constexpr size_t kMdxSlotNameAt = 4;
inline constexpr size_t kMdxSlotNameRoom = 11;  // 10 characters and the terminator
inline constexpr size_t kMdxSlotLeftAt = 16;
inline constexpr size_t kMdxSlotRightAt = 17;  // in slot 0: the name tree's root
inline constexpr size_t kMdxSlotParentAt = 18;
inline constexpr size_t kMdxSlotMarkerAt = 19;
inline constexpr size_t kMdxSlotKeyTypeAt = 20;

// Offsets in a tag header block.
inline constexpr size_t kMdxRootPageAt = 0;
inline constexpr size_t kMdxKeyFormatAt = 8;
inline constexpr size_t kMdxKeyTypeAt = 9;
inline constexpr size_t kMdxKeyLengthAt = 12;
inline constexpr size_t kMdxMaxKeysAt = 14;
inline constexpr size_t kMdxNotCharacterAt = 16;
inline constexpr size_t kMdxItemLengthAt = 18;
inline constexpr size_t kMdxUniqueAt = 23;
inline constexpr size_t kMdxKeyExpressionAt = 24;
inline constexpr size_t kMdxForFlagAt = 245;
inline constexpr size_t kMdxKeyPresentAt = 246;
inline constexpr size_t kMdxForExpressionAt = 762;

// Offsets in a node.
inline constexpr size_t kMdxKeyCountAt = 0;
inline constexpr size_t kMdxFirstEntryAt = 8;
inline constexpr size_t kMdxPointerSize = 4;

// Key format flags of a tag header.
inline constexpr uint8_t kMdxFormatAlways = 0x10;
inline constexpr uint8_t kMdxFormatDescending = 0x08;
inline constexpr uint8_t kMdxFormatUnique = 0x40;

// ---- Tag descriptions ----------------------------------------------------------------------

// A tag as callers describe it. A list of tags ends at an element whose
// tag name is empty.
struct TTagInfo {
  string10 TagName;  // 1 to 10 characters, stored in upper case
  ExprShortString KeyExpr;
  ExprShortString ForExpr;  // empty or blank for none
  bool Descending = false;
  bool Unique = false;
};
using PTagInfo = TTagInfo*;

// One tag-table slot as read.
struct MdxTagSlot {
  uint32_t header_page = 0;
  std::string name;
  uint8_t left = 0, right = 0, parent = 0;
  char key_type = 0;
};

// ---- File header and tag table ------------------------------------------------------------

class MdxHeader {
 public:
  std::array<uint8_t, kMdxHeaderSize> bytes{};
  bool changed = false;

  // The header of a new file, with no tags: version 2, both dates today,
  // the table's name (folder and extension dropped, at most 15 characters).
  void FillNew(std::string_view table_path, const os::LocalDateTime& today);

  uint8_t Version() const { return bytes[kMdxVersionAt]; }
  std::string TableName() const;
  uint16_t BlockPages() const;
  uint16_t BlockBytes() const;
  bool Production() const { return bytes[kMdxProductionAt] != 0; }
  uint8_t TagCount() const { return bytes[kMdxTagCountAt]; }
  uint32_t LastPageMarker() const;
  void SetLastPageMarker(uint32_t pages);
  // Year modulo 100, month and day of the creation and the last update.
  std::array<uint8_t, 3> Created() const { return DateAt(kMdxCreatedAt); }
  std::array<uint8_t, 3> Updated() const { return DateAt(kMdxUpdatedAt); }
  void SetUpdated(const os::LocalDateTime& today);

  // True when this engine can read the file: blocks of 2 pages and 1024
  // bytes, a slot table of 48 by 32, at most 47 tags.
  bool IsReadable() const;

  // Slot 1 to 47 (slot 0 holds only the tree root, at byte 17).
  MdxTagSlot Slot(uint8_t n) const;
  uint8_t NameTreeRoot() const;
  // The tag number whose name equals `name` in upper case, 0 when none.
  uint8_t FindTag(std::string_view name) const;
  // Replaces any tag of the same name, then adds the tag as the new last
  // one and rebuilds the name tree. False, with nothing changed, when 47
  // tags would not leave room.
  bool AddTag(std::string_view name, uint32_t header_page, char key_type);
  // Moves the last slot into the removed one (renumbering that tag) and
  // rebuilds the name tree. False when there is no such tag.
  bool RemoveTag(std::string_view name);
  // Rebuilds the tree bytes of slots 0 to the tag count from scratch: tag 1
  // is the root, the others are inserted in number order, unbalanced.
  void RebuildNameTree();

 private:
  std::array<uint8_t, 3> DateAt(size_t at) const { return {bytes[at], bytes[at + 1], bytes[at + 2]}; }
  uint8_t* SlotBytes(uint8_t n) { return bytes.data() + kMdxTagTableOffset + kMdxSlotLength * n; }
  const uint8_t* SlotBytes(uint8_t n) const { return bytes.data() + kMdxTagTableOffset + kMdxSlotLength * n; }
};

// ---- Tag header ---------------------------------------------------------------------------

class MdxTagHeader {
 public:
  std::array<uint8_t, kMdxTagHeaderLength> bytes{};

  // The header of a new tag with root page 0: key length as given (forced
  // to 12 for N and F, 8 for D), item length the key length rounded up to
  // 4 plus 4 (20 for N and F), maximum keys 1012 div item length. A blank
  // FOR expression means none; the tag name is not part of the header.
  static MdxTagHeader Make(char key_type, uint16_t key_length, const TTagInfo& info);

  uint32_t RootPage() const;
  void SetRootPage(uint32_t page);
  uint8_t KeyFormat() const { return bytes[kMdxKeyFormatAt]; }
  char KeyType() const { return static_cast<char>(bytes[kMdxKeyTypeAt]); }
  uint16_t KeyLength() const;
  uint16_t MaxKeys() const;
  uint16_t ItemLength() const;
  bool Descending() const { return (KeyFormat() & kMdxFormatDescending) != 0; }
  bool Unique() const { return bytes[kMdxUniqueAt] != 0 || (KeyFormat() & kMdxFormatUnique) != 0; }
  std::string KeyExpression() const;
  bool HasFor() const { return bytes[kMdxForFlagAt] != 0; }
  bool KeyPresent() const { return bytes[kMdxKeyPresentAt] != 0; }
  void SetKeyPresent(bool present) { bytes[kMdxKeyPresentAt] = present ? 1 : 0; }
  // "" when the FOR flag is clear.
  std::string ForExpression() const;
  // Texts longer than 220 characters are cut.
  void SetKeyExpression(std::string_view text);
  void SetForExpression(std::string_view text);  // blank clears the FOR flag

  // True when the stored sizes can be used without overrunning a node: a
  // known key type, its key length (C 1 to 100, N and F 12, D 8), an item
  // length that holds the pointer and key, and 2 to 1012 div item length
  // keys a node.
  bool IsSound() const;
};

// ---- Nodes ---------------------------------------------------------------------------------

// A node: key count, then count entries of item length (pointer and key),
// then the pointer that ends it (rightmost child, or 0 in a leaf). Entry
// index `count` is that last pointer.
class MdxNode {
 public:
  std::array<uint8_t, kMdxNodeSize> bytes{};
  bool changed = false;

  uint32_t Count() const;
  void SetCount(uint32_t count);
  uint32_t Pointer(uint32_t i, uint16_t item_length) const;
  void SetPointer(uint32_t i, uint16_t item_length, uint32_t pointer);
  // The key of entry i; i must be below the count (CountFits checked).
  const uint8_t* Key(uint32_t i, uint16_t item_length) const;
  // Entry i: the pointer, the key bytes and zeros to the item's end.
  void SetEntry(uint32_t i, uint16_t item_length, uint32_t pointer, const uint8_t* key, uint16_t key_length);
  bool IsLeaf(uint16_t item_length) const { return Pointer(Count(), item_length) == 0; }
  // The count leaves room for its entries and the trailing pointer.
  bool CountFits(uint16_t item_length) const;
  // A leaf, or an interior node whose child pages are all different and
  // none of them `own_page` (CountFits checked first).
  bool ChildrenSound(uint16_t item_length, uint32_t own_page) const;
  void Clear() {
    bytes.fill(0);
    changed = true;
  }
};

// Where a node read is made, for the messages of a failed one.
struct MdxNodeOwner {
  std::string tag_name;
  uint16_t area = 0;  // work-area number
  uint8_t order = 0;  // tag slot
};

// ---- The file ---------------------------------------------------------------------------------

// One open index file with its header buffer. Routines report through
// SetError and return false on failure; the first error stands.
class MdxFile {
 public:
  MdxFile() = default;
  MdxFile(const MdxFile&) = delete;
  MdxFile& operator=(const MdxFile&) = delete;

  // Opens an existing file and reads its first 2048 bytes (at least those
  // must be there); otherwise fills a new header for `table_path` and
  // creates the file with exactly those 2048 bytes.
  bool CreateOrOpen(const std::string& path, std::string_view table_path, uint16_t mode);
  // Opens a file to use its tags: longer than 3071 bytes, its header read
  // in full and readable (IsReadable), else 222 "Unable to open index: ".
  bool Open(const std::string& path, uint16_t mode);
  // Writes the 2048 bytes when the header is marked changed.
  bool WriteHeader();
  // Writes the header as above and closes the file. Closing a closed file
  // does nothing.
  bool Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // The anchor part of tag header block `page`; 0 or the DOS number, with
  // no error reported (the opener reports 222).
  int ReadTagHeader(uint32_t page, MdxTagHeader* into) const;
  // Re-reads an anchor, reporting a failure [ReadAnchorNodes].
  bool ReadAnchor(uint32_t page, MdxTagHeader* into, std::string_view tag_name) const;
  // Writes the anchor back; with `flush`, flushes the file to disk after.
  bool WriteAnchor(uint32_t page, const MdxTagHeader& header, std::string_view tag_name, bool flush);
  // Reads node `page` and checks its count against the item length and
  // its children against each other (222).
  // Page 0 is never a node (254).
  bool ReadNode(uint32_t page, MdxNode* into, uint16_t item_length, const MdxNodeOwner& owner) const;
  // Clears the node's changed mark and writes it.
  bool WriteNode(uint32_t page, MdxNode* node, std::string_view tag_name);
  // Lets ReadNode answer from the nodes last read or written while
  // `epoch` names the file's content as this program knows it: a new
  // epoch drops them, a negative one keeps none (another program may
  // change the file meanwhile).
  void KeepNodes(int64_t epoch);

  // The page a new block gets: the end of the file rounded up to a whole
  // block, so a partial block left by an interrupted append is never
  // written over out of step. 0 (with the error reported) when the size
  // cannot be read.
  uint32_t NewBlockPage(std::string_view tag_name) const;
  // Append a node or a tag header block (983 bytes and 41 zeros) at
  // NewBlockPage, set *page, and record the new page count as the last
  // page marker (marking the header changed).
  bool AppendNode(MdxNode* node, std::string_view tag_name, uint32_t* page);
  bool AppendTagHeader(const MdxTagHeader& header, std::string_view tag_name, uint32_t* page);

  // Marks the file as being changed, in the header byte alone, before a
  // record and its keys are written, so an update cut short by the end of
  // its program is seen by the next open. A mark found already set was
  // left by such a program and stays until the file is rebuilt.
  // `epoch` names the file's content as this program knows it (as for
  // KeepNodes): while it is the one of the last mark read or written
  // here, no other program has written the file since, and the mark on
  // disk is that one; negative: unknown, the mark is read.
  bool BeginChange(int64_t epoch = -1);
  bool EndChange();
  // Sets the mark and forces it to disk, ahead of a change to the table
  // that only a rebuild of the file can follow.
  bool MarkStale();
  // The mark as the header was last read or written.
  bool ChangeMarked() const { return header_.bytes[kMdxChangingOffset] != 0; }
  // "file name [tag: TAG]", the index name of the error messages.
  std::string IndexName(std::string_view tag_name) const;

  MdxHeader& header() { return header_; }
  const MdxHeader& header() const { return header_; }
  const std::string& path() const { return path_; }
  os::File& file() { return file_; }

 private:
  bool AppendBlock(const uint8_t* block, std::string_view tag_name, uint32_t* page);

  bool WriteChangeMark(uint8_t mark);
  // Kept nodes, by block number modulo their number; an item length of 0 marks
  // bytes not yet checked against a tag's item length.
  struct KeptNode {
    uint32_t page = 0;
    uint16_t item_length = 0;
    std::array<uint8_t, kMdxNodeSize> bytes{};
  };
  KeptNode* KeptSlot(uint32_t page) const;
  void Keep(uint32_t page, const uint8_t* bytes, uint16_t item_length) const;
  void Forget(uint32_t page) const;
  mutable std::vector<KeptNode> kept_;
  int64_t kept_epoch_ = -1;
  os::File file_;
  std::string path_;
  MdxHeader header_;
  bool mark_inherited_ = false;
  int64_t mark_epoch_ = -1;  // of the mark as last read or written in BeginChange
};

}  // namespace kx
