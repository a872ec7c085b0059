// Kxndx, file level: the multiple-tag index file. Its 2048-byte header
// (file header and tag table), the tag header blocks and the B-tree nodes,
// each held as the exact bytes of the file and read and written through
// accessors at fixed offsets; and MdxFile, which moves them between memory
// and disk. Opening tags, navigation and key maintenance build on this.
//
// Layout (little-endian; a page is 512 bytes, a block 1024):
//   pages 0      file header
//   pages 1..3   tag table: 48 slots of 32 bytes; slot 0 anchors the
//                tag-name tree, slots 1..47 describe the tags
//   pages 4..    tag header blocks and nodes, appended at the end, never
//                reused
// Values from the file are validated before use (tag count, block size,
// key and item lengths, node counts), since a foreign or damaged file must
// give error 222, never an overrun.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Key format flags of a tag header.
inline constexpr uint8_t kMdxFormatAlways = 0x10;
inline constexpr uint8_t kMdxFormatDescending = 0x08;
inline constexpr uint8_t kMdxFormatUnique = 0x40;

// ---- Tag descriptions ----------------------------------------------------------------------

// A tag as callers describe it. A list of tags ends at an element whose
// tag name is empty.
struct TTagInfo {
  string10 TagName;            // 1 to 10 characters, stored in upper case
  ExprShortString KeyExpr;
  ExprShortString ForExpr;     // empty or blank for none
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

  uint8_t Version() const { return bytes[0]; }
  std::string TableName() const;
  uint16_t BlockPages() const;
  uint16_t BlockBytes() const;
  bool Production() const { return bytes[24] != 0; }
  uint8_t TagCount() const { return bytes[28]; }
  uint32_t LastPageMarker() const;
  void SetLastPageMarker(uint32_t pages);
  // Year modulo 100, month and day of the creation and the last update.
  std::array<uint8_t, 3> Created() const { return {bytes[1], bytes[2], bytes[3]}; }
  std::array<uint8_t, 3> Updated() const { return {bytes[44], bytes[45], bytes[46]}; }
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
  uint8_t* SlotBytes(uint8_t n) { return bytes.data() + kMdxTagTableOffset + kMdxSlotLength * n; }
  const uint8_t* SlotBytes(uint8_t n) const {
    return bytes.data() + kMdxTagTableOffset + kMdxSlotLength * n;
  }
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
  uint8_t KeyFormat() const { return bytes[8]; }
  char KeyType() const { return static_cast<char>(bytes[9]); }
  uint16_t KeyLength() const;
  uint16_t MaxKeys() const;
  uint16_t ItemLength() const;
  bool Descending() const { return (bytes[8] & kMdxFormatDescending) != 0; }
  bool Unique() const { return bytes[23] != 0 || (bytes[8] & kMdxFormatUnique) != 0; }
  std::string KeyExpression() const;
  bool HasFor() const { return bytes[245] != 0; }
  bool KeyPresent() const { return bytes[246] != 0; }
  void SetKeyPresent(bool present) { bytes[246] = present ? 1 : 0; }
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
  void SetEntry(uint32_t i, uint16_t item_length, uint32_t pointer, const uint8_t* key,
                uint16_t key_length);
  bool IsLeaf(uint16_t item_length) const { return Pointer(Count(), item_length) == 0; }
  // The count leaves room for its entries and the trailing pointer.
  bool CountFits(uint16_t item_length) const;
  // A leaf, or an interior node whose child pages are all different and
  // none of them `own_page` (CountFits checked first).
  bool ChildrenSound(uint16_t item_length, uint32_t own_page) const;
  void Clear() { bytes.fill(0); changed = true; }
};

// Where a node read is made, for the messages of a failed one.
struct MdxNodeOwner {
  std::string tag_name;
  uint16_t area = 0;   // work-area number
  uint8_t order = 0;   // tag slot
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
  bool WriteAnchor(uint32_t page, const MdxTagHeader& header, std::string_view tag_name,
                   bool flush);
  // Reads node `page` and checks its count against the item length and
  // its children against each other (222).
  // Page 0 is never a node (254).
  bool ReadNode(uint32_t page, MdxNode* into, uint16_t item_length, const MdxNodeOwner& owner) const;
  // Clears the node's changed mark and writes it.
  bool WriteNode(uint32_t page, MdxNode* node, std::string_view tag_name);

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
  bool BeginChange();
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
  os::File file_;
  std::string path_;
  MdxHeader header_;
  bool mark_inherited_ = false;
};

}  // namespace kx
