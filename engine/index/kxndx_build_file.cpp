// Kxndx, building: a rebuilt index file put in place of the old one in one
// step, and the tag descriptions a rebuild starts from.
#include <utility>

#include "engine/common/kxcommon.h"
#include "engine/index/kxndx_build_internal.h"

namespace kx::detail {

// Builds a new index under the target's name plus ".tmp" and swaps it in, and reads back the tag
// descriptions of an existing index. Begin must succeed before tags are written through mdx(), and
// Commit comes last; until its replace succeeds, the destructor treats the new file as disposable.
IndexReplacement::IndexReplacement(std::string target) : target_(std::move(target)), temp_(target_ + ".tmp") {}

IndexReplacement::~IndexReplacement() {
  if (mdx_.IsOpen()) mdx_.file().Close();
  // The new file is closed above before it is erased here; after a commit the flag keeps this from
  // running.
  if (!committed_ && os::FileExists(temp_)) os::EraseFile(temp_);
  original_.Close();
}

int IndexReplacement::HoldOriginal() {
  if (original_.IsOpen() || !os::FileExists(target_)) return 0;
  return original_.Open(target_, os::kModeReadWrite | os::kShareDenyAll);
}

bool IndexReplacement::Begin(const std::string& table_path) {
  if (os::FileExists(temp_)) {
    if (const int rc = os::EraseFile(temp_); rc != 0) {
      SetError(rc, "Unable to create index: " + temp_ + " [MakeIndex]");
      return false;
    }
  }
  return mdx_.CreateOrOpen(temp_, table_path, os::kModeReadWrite | os::kShareDenyAll);
}

// The order matters: header written, data synced, file closed, and only then renamed, so the
// target name never refers to a half-written index.
bool IndexReplacement::Commit() {
  if (!mdx_.WriteHeader()) return false;
  if (const int rc = mdx_.file().Sync(); rc != 0) {
    SetError(rc, "Unable to flush file  [kxndx.FlushFile]");
    return false;
  }
  if (!mdx_.Close()) return false;
  if (const int rc = os::ReplaceFile(temp_, target_); rc != 0) {
    SetError(rc, "Cannot replace index file MakeIndex(" + target_ + ")");
    return false;
  }
  committed_ = true;
  original_.Close();
  return true;
}

TTagInfo DescribeTag(const std::string& name, const MdxTagHeader& header) {
  TTagInfo t;
  t.TagName = name;
  t.KeyExpr = header.KeyExpression();
  t.ForExpr = header.ForExpression();
  t.Descending = (header.KeyFormat() & kMdxFormatDescending) != 0;
  t.Unique = (header.KeyFormat() & kMdxFormatUnique) != 0;
  return t;
}

// On failure the list may still hold the tags read so far.
bool DescribeTagsOf(const std::string& file, std::vector<TTagInfo>* tags) {
  tags->clear();
  MdxFile mdx;
  if (!mdx.Open(file, os::kModeRead | os::kShareDenyNone)) return false;
  const uint8_t count = mdx.header().TagCount();
  for (uint8_t n = 1; n <= count; ++n) {
    const MdxTagSlot slot = mdx.header().Slot(n);
    MdxTagHeader header;
    if (mdx.ReadTagHeader(slot.header_page, &header) != 0) {
      mdx.file().Close();
      return false;
    }
    tags->push_back(DescribeTag(slot.name, header));
  }
  // An empty description ends the list, so two tags give three entries.
  tags->push_back(TTagInfo{});
  mdx.file().Close();
  return true;
}

}  // namespace kx::detail
