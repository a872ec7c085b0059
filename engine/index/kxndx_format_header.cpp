// Kxndx file level: the file header fields, and opening, creating,
// writing, closing and growing the index file.
#include <cstring>

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "engine/index/kxndx_format.h"

namespace kx {
namespace {

// Bytes of a zero-terminated field, read no further than its end.
std::string BoundedText(const uint8_t* p, size_t room) {
  // The room is the limit when no zero is found, so a field that a foreign file filled to its last
  // byte gives its full length and the scan stays inside it.
  size_t n = 0;
  while (n < room && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void PutDate(uint8_t* p, const os::LocalDateTime& today) {
  // The second modulo keeps the result in 0..99 even for a negative year: 2031 gives 31, and -5
  // gives 95.
  p[0] = static_cast<uint8_t>(((today.year % 100) + 100) % 100);
  p[1] = static_cast<uint8_t>(today.month);
  p[2] = static_cast<uint8_t>(today.day);
}

// The table's file name without folder and extension.
std::string BareTableName(std::string_view path) {
  // The colon counts as a separator for paths like "C:orders.dbf". The folder goes first so that a
  // dot in a folder name cannot be taken for the extension.
  const size_t slash = path.find_last_of("/\\:");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  // Only the last extension is dropped: "C:\data\orders.v2.dbf" gives "orders.v2". The cut at 15
  // characters leaves the 16th byte of the field for the terminator.
  return std::string(path.substr(0, kMdxTableNameRoom));
}

}  // namespace

// ---- Header fields ------------------------------------------------------------------------

void MdxHeader::FillNew(std::string_view table_path, const os::LocalDateTime& today) {
  // The zeros supply the name's terminator, a tag count of 0 and a clear change mark, none of
  // which is set below.
  bytes.fill(0);
  bytes[kMdxVersionAt] = 2;
  PutDate(bytes.data() + kMdxCreatedAt, today);
  const std::string name = BareTableName(table_path);
  std::memcpy(bytes.data() + kMdxTableNameAt, name.data(), name.size());
  PutU16LE(bytes.data(), kMdxBlockPagesAt, kMdxBlockPages);
  PutU16LE(bytes.data(), kMdxBlockBytesAt, kMdxBlockSize);
  bytes[kMdxProductionAt] = 1;
  bytes[kMdxSlotCountAt] = kMdxSlotCount;
  PutU16LE(bytes.data(), kMdxSlotLengthAt, kMdxSlotLength);
  PutDate(bytes.data() + kMdxUpdatedAt, today);
  changed = true;
}

std::string MdxHeader::TableName() const { return BoundedText(bytes.data() + kMdxTableNameAt, kMdxTableNameRoom + 1); }
uint16_t MdxHeader::BlockPages() const { return GetU16LE(bytes.data(), kMdxBlockPagesAt); }
uint16_t MdxHeader::BlockBytes() const { return GetU16LE(bytes.data(), kMdxBlockBytesAt); }
uint32_t MdxHeader::LastPageMarker() const { return GetU32LE(bytes.data(), kMdxLastPageAt); }

void MdxHeader::SetLastPageMarker(uint32_t pages) {
  PutU32LE(bytes.data(), kMdxLastPageAt, pages);
  changed = true;
}

void MdxHeader::SetUpdated(const os::LocalDateTime& today) {
  PutDate(bytes.data() + kMdxUpdatedAt, today);
  changed = true;
}

bool MdxHeader::IsReadable() const {
  // The limit of 47 tags keeps slot access inside the buffer: slot 47 ends at 512 + 32 x 48 =
  // 2048, the header's last byte.
  return BlockPages() == kMdxBlockPages && BlockBytes() == kMdxBlockSize && bytes[kMdxSlotCountAt] == kMdxSlotCount &&
         GetU16LE(bytes.data(), kMdxSlotLengthAt) == kMdxSlotLength && TagCount() <= kMdxMaxTags;
}

// ---- The file ----------------------------------------------------------------------------

std::string MdxFile::IndexName(std::string_view tag_name) const {
  return path_ + " [tag: " + std::string(tag_name) + "]";
}

bool MdxFile::CreateOrOpen(const std::string& path, std::string_view table_path, uint16_t mode) {
  // Must run before path_ and the header change, as it may still write the previous file's header
  // and name that file in an error.
  Close();
  // Repeated here because Close returns early, without resetting these, when no file is open.
  KeepNodes(-1);
  mark_epoch_ = -1;
  path_ = path;
  header_.changed = false;
  if (os::FileExists(path)) {
    if (const int rc = file_.Open(path, mode); rc != 0) {
      SetError(rc, "Unable to open index: " + FileNameForError(path, rc) + " [OpenIndexHeader]");
      return false;
    }
    path_ = file_.os_path();
    if (file_.ReadAt(0, header_.bytes.data(), kMdxHeaderSize) != 0) {
      file_.Close();
      SetError(222, "Unable to open index: " + path + " [OpenIndexHeader]");
      return false;
    }
    return true;
  }
  header_.FillNew(table_path, os::LocalNow());
  if (const int rc = file_.Create(path, mode); rc != 0) {
    SetError(rc, "Unable to create index: " + FileNameForError(path, rc) + " [OpenIndexHeader]");
    return false;
  }
  path_ = file_.os_path();
  // FillNew marked the header changed, so this does write, and gives the new file its 2048 bytes.
  return WriteHeader();
}

bool MdxFile::Open(const std::string& path, uint16_t mode) {
  Close();
  KeepNodes(-1);
  mark_epoch_ = -1;
  path_ = path;
  header_.changed = false;
  if (const int rc = file_.Open(path, mode); rc != 0) {
    SetError(rc, "Unable to open index: " + FileNameForError(path, rc) + " [OpenIndex/Set_Index_To]");
    return false;
  }
  path_ = file_.os_path();
  const std::string message = "Unable to open index: " + path_ + " [OpenIndex/Set_Index_To]";
  uint64_t size = 0;
  // The order matters: the size is tested before the read, and IsReadable looks only at bytes just
  // read from this file.
  if (file_.Size(&size) != 0 || size < kMdxMinOpenSize || file_.ReadAt(0, header_.bytes.data(), kMdxHeaderSize) != 0 ||
      !header_.IsReadable()) {
    file_.Close();
    SetError(222, message);
    return false;
  }
  return true;
}

bool MdxFile::WriteHeader() {
  if (!header_.changed) return true;
  // On failure the changed mark stays set, so a later WriteHeader or Close tries again.
  if (const int rc = file_.WriteAtMapped(0, header_.bytes.data(), kMdxHeaderSize); rc != 0) {
    SetError(rc, "Error writing index file: " + path_ + " [WriteIndexHeader]");
    return false;
  }
  header_.changed = false;
  return true;
}

bool MdxFile::WriteChangeMark(uint8_t mark) {
  if (const int rc = file_.WriteAtMapped(kMdxChangingOffset, &mark, 1); rc != 0) {
    SetError(rc, "Error writing index file: " + path_ + " [WriteIndexHeader]");
    return false;
  }
  // The buffer follows the disk only after a successful write. A later write of the whole header
  // then carries the same mark instead of undoing it.
  header_.bytes[kMdxChangingOffset] = mark;
  return true;
}

bool MdxFile::BeginChange(int64_t epoch) {
  // With a known epoch the buffer's byte stands for the one on disk and the read is saved.
  // BeginChange(5), EndChange, BeginChange(5) reads the file at most once.
  const bool known = epoch >= 0 && epoch == mark_epoch_;
  // Cleared first, so that a failed read or write below leaves the mark unknown and the next call
  // reads it again.
  mark_epoch_ = -1;
  uint8_t mark = header_.bytes[kMdxChangingOffset];
  if (const int rc = known ? 0 : file_.ReadAtMapped(kMdxChangingOffset, &mark, 1); rc != 0) {
    SetError(rc, "Error reading index file: " + path_ + " [ReadIndexHeader]");
    return false;
  }
  // Calls must pair with EndChange: a second BeginChange before it would find this program's own
  // mark, take it as inherited, and EndChange would then leave it set.
  mark_inherited_ = mark != 0;
  if (!WriteChangeMark(1)) return false;
  mark_epoch_ = epoch;
  return true;
}

bool MdxFile::EndChange() {
  if (mark_inherited_) return true;
  if (WriteChangeMark(0)) return true;
  mark_epoch_ = -1;  // the byte on disk is not known now
  return false;
}

bool MdxFile::MarkStale() {
  // A later BeginChange finds this mark set and treats it as inherited, so the EndChange after it
  // does not clear it.
  if (!WriteChangeMark(1)) return false;
  if (const int rc = file_.Sync(); rc != 0) {
    SetError(rc, "Unable to flush file " + path_ + " [MarkStale]");
    return false;
  }
  return true;
}

bool MdxFile::Close() {
  if (!file_.IsOpen()) return true;
  // The file is closed even when this fails. A close error is then not reported, so that the first
  // error stands.
  bool ok = WriteHeader();
  const int rc = file_.Close();
  KeepNodes(-1);
  mark_epoch_ = -1;
  if (rc != 0 && ok) {
    SetError(rc, "Error closing index file:  " + path_);
    ok = false;
  }
  // A header that could not be written is given up here, so its changed mark cannot cause a write
  // into the next file opened.
  header_.changed = false;
  return ok;
}

uint32_t MdxFile::NewBlockPage(std::string_view tag_name) const {
  uint64_t size = 0;
  if (const int rc = file_.Size(&size); rc != 0) {
    SetError(rc, "Error writing index file: " + IndexName(tag_name) + " [SeekAndWrite]");
    return 0;
  }
  // A size of 5000 gives 5 blocks and page 10 (byte 5120), past the partial block; a size of 4096
  // gives 4 blocks and page 8, exactly the end.
  const uint64_t blocks = (size + kMdxBlockSize - 1) / kMdxBlockSize;
  const uint64_t page = blocks * kMdxBlockPages;
  // Leaves room for AppendBlock to add the block's two pages to the result without wrapping round.
  if (page > UINT32_MAX - kMdxBlockPages) {
    SetError(101, "Error writing index file: " + IndexName(tag_name) + " [SeekAndWrite]");
    return 0;
  }
  // A file shorter than its header still gets page 4, so a block never lands on the header. It
  // also keeps 0 free to mean failure.
  return page < kMdxFirstBlockPage ? kMdxFirstBlockPage : static_cast<uint32_t>(page);
}

bool MdxFile::AppendBlock(const uint8_t* block, std::string_view tag_name, uint32_t* page) {
  const uint32_t at = NewBlockPage(tag_name);
  if (at == 0) return false;
  // Done before the write, so that a failed one cannot leave an outdated copy of this page for
  // ReadNode to return.
  Forget(at);
  if (const int rc = file_.WriteAtMapped(uint64_t{at} * kMdxPageSize, block, kMdxBlockSize); rc != 0) {
    SetError(rc, "Error writing index file: " + IndexName(tag_name) + " [SeekAndWrite]");
    return false;
  }
  // The page count, which is also the next free page, as other programs
  // that write these files read it.
  header_.SetLastPageMarker(at + kMdxBlockPages);
  *page = at;
  return true;
}

bool MdxFile::AppendNode(MdxNode* node, std::string_view tag_name, uint32_t* page) {
  node->changed = false;
  if (!AppendBlock(node->bytes.data(), tag_name, page)) return false;
  // The item length is not known here, so 0 is kept with the bytes: the first ReadNode takes them
  // from memory but still checks the count and children.
  Keep(*page, node->bytes.data(), 0);
  return true;
}

bool MdxFile::AppendTagHeader(const MdxTagHeader& header, std::string_view tag_name, uint32_t* page) {
  // Zeroed so that the 41 bytes after the 983 of the anchor are written as 0 and fill the block to
  // 1024.
  std::array<uint8_t, kMdxBlockSize> block{};
  std::memcpy(block.data(), header.bytes.data(), kMdxTagHeaderLength);
  return AppendBlock(block.data(), tag_name, page);
}

}  // namespace kx
