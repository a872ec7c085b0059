// Kxndx file level: tag header blocks, how a new tag's sizes are chosen,
// the checks a stored header must pass, and reading and writing anchors.
#include <cstring>

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "engine/common/kxutils.h"
#include "engine/index/kxndx_format.h"

namespace kx {
namespace {

// Stops at the first zero byte or after `room` bytes, so a stored field filled to its last byte
// without a terminator is read whole and no further.
std::string BoundedText(const uint8_t* p, size_t room) {
  size_t n = 0;
  while (n < room && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The whole field is cleared first, so a shorter expression leaves no tail of a longer one behind
// it. Text beyond kExprShortStringLength is cut without an error.
void PutExpression(uint8_t* p, std::string_view text) {
  std::memset(p, 0, kMdxExpressionLength);
  const size_t n = text.size() < kExprShortStringLength ? text.size() : kExprShortStringLength;
  std::memcpy(p, text.data(), n);
}

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace

// `key_length` counts only for types other than N, F and D, which have fixed lengths that replace
// whatever the caller passed.
MdxTagHeader MdxTagHeader::Make(char key_type, uint16_t key_length, const TTagInfo& info) {
  MdxTagHeader h;
  const bool character = key_type == 'C';
  const bool numeric = key_type == 'N' || key_type == 'F';
  if (numeric) key_length = static_cast<uint16_t>(kBcdLength);
  if (key_type == 'D') key_length = static_cast<uint16_t>(kDateKeyLength);
  // Numeric items keep 8 bytes beyond the key rather than 4.
  const uint16_t item_length = static_cast<uint16_t>(((key_length + 3) / 4) * 4 + (numeric ? 8 : 4));
  h.bytes[kMdxKeyFormatAt] = static_cast<uint8_t>(kMdxFormatAlways | (info.Descending ? kMdxFormatDescending : 0) |
                                                  (info.Unique ? kMdxFormatUnique : 0));
  h.bytes[kMdxKeyTypeAt] = static_cast<uint8_t>(key_type);
  PutU16LE(h.bytes.data(), kMdxKeyLengthAt, key_length);
  // Whole items that fit into a node's room; the remainder stays unused. Insertion compares a
  // node's count with this limit to decide on a split.
  PutU16LE(h.bytes.data(), kMdxMaxKeysAt, static_cast<uint16_t>(kMdxNodeRoom / item_length));
  // The stored flag is the reverse of `character`: 0 for type C, 1 for every other type.
  PutU16LE(h.bytes.data(), kMdxNotCharacterAt, character ? 0 : 1);
  // The key is rounded up to a multiple of 4 before the extra bytes are added. A character key of
  // 10 bytes becomes 12, plus 4 for the pointer, so its items take 16 bytes.
  PutU16LE(h.bytes.data(), kMdxItemLengthAt, item_length);
  h.bytes[kMdxUniqueAt] = info.Unique ? 1 : 0;
  h.SetKeyExpression(info.KeyExpr);
  h.SetForExpression(info.ForExpr);
  return h;
}

uint32_t MdxTagHeader::RootPage() const { return GetU32LE(bytes.data(), kMdxRootPageAt); }
// Changes the header in memory only; WriteAnchor has to follow before the file names the new root.
// Key insertion takes a root of 0 as a tag without nodes and creates the first one.
void MdxTagHeader::SetRootPage(uint32_t page) { PutU32LE(bytes.data(), kMdxRootPageAt, page); }
uint16_t MdxTagHeader::KeyLength() const { return GetU16LE(bytes.data(), kMdxKeyLengthAt); }
uint16_t MdxTagHeader::MaxKeys() const { return GetU16LE(bytes.data(), kMdxMaxKeysAt); }
uint16_t MdxTagHeader::ItemLength() const { return GetU16LE(bytes.data(), kMdxItemLengthAt); }

std::string MdxTagHeader::KeyExpression() const {
  return BoundedText(bytes.data() + kMdxKeyExpressionAt, kMdxExpressionLength);
}

std::string MdxTagHeader::ForExpression() const {
  if (!HasFor()) return "";
  return BoundedText(bytes.data() + kMdxForExpressionAt, kMdxExpressionLength);
}

void MdxTagHeader::SetKeyExpression(std::string_view text) { PutExpression(bytes.data() + kMdxKeyExpressionAt, text); }

// Keeps the flag and the text in step: blank or empty text clears both, so a condition of spaces
// or tabs counts as no condition.
void MdxTagHeader::SetForExpression(std::string_view text) {
  if (IsBlank(text)) {
    bytes[kMdxForFlagAt] = 0;
    std::memset(bytes.data() + kMdxForExpressionAt, 0, kMdxExpressionLength);
    return;
  }
  bytes[kMdxForFlagAt] = 1;
  PutExpression(bytes.data() + kMdxForExpressionAt, text);
}

// Checks the key type and the sizes that node arithmetic depends on. The root page and the
// expressions are not looked at here.
bool MdxTagHeader::IsSound() const {
  const uint16_t key_length = KeyLength();
  switch (KeyType()) {
    case 'C':
      if (key_length < 1 || key_length > kMaxCharKeyLength) return false;
      break;
    case 'N':
    case 'F':
      if (key_length != kBcdLength) return false;
      break;
    case 'D':
      if (key_length != kDateKeyLength) return false;
      break;
    default:
      return false;
  }
  const uint16_t item_length = ItemLength();
  // An item must hold its key and a 4-byte pointer, and two items must fit into a node. The lower
  // bound also rules out an item length of 0 before the division below.
  if (item_length < key_length + 4 || item_length > kMdxNodeRoom / 2) return false;
  const uint16_t max_keys = MaxKeys();
  // A stored limit below what would fit is accepted, but a greater one would let entries run past
  // the node's room.
  return max_keys >= 2 && max_keys <= kMdxNodeRoom / item_length;
}

// ---- Reading and writing anchors ------------------------------------------------------------

int MdxFile::ReadTagHeader(uint32_t page, MdxTagHeader* into) const {
  // The page number is widened to 64 bits before the multiplication, so the byte offset of a high
  // page does not wrap.
  return file_.ReadAtMapped(uint64_t{page} * kMdxPageSize, into->bytes.data(), kMdxTagHeaderLength);
}

bool MdxFile::ReadAnchor(uint32_t page, MdxTagHeader* into, std::string_view tag_name) const {
  if (const int rc = ReadTagHeader(page, into); rc != 0) {
    SetError(rc, "Error reading index file:  " + IndexName(tag_name) + " [ReadAnchorNodes]");
    return false;
  }
  return true;
}

bool MdxFile::WriteAnchor(uint32_t page, const MdxTagHeader& header, std::string_view tag_name, bool flush) {
  Forget(page);
  const int rc = file_.WriteAtMapped(uint64_t{page} * kMdxPageSize, header.bytes.data(), kMdxTagHeaderLength);
  if (rc != 0) {
    SetError(rc, "Error writing index file:  " + IndexName(tag_name) + " [WriteAnchor]");
    return false;
  }
  // A failed sync returns false although the write itself has already succeeded.
  if (flush) {
    if (const int sync_rc = file_.Sync(); sync_rc != 0) {
      SetError(sync_rc, "Unable to flush file  [kxndx.FlushFile]");
      return false;
    }
  }
  return true;
}

}  // namespace kx
