// Kxndx, index building: the shared pieces of the tag build, the sort of
// its elements (key image and record number) in memory or through sorted
// runs in a temporary file, and the bottom-up writer of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/index/kxndx.h"

namespace kx::detail {

// Elements held in memory before a sorted run goes to the temporary file.
// Lowered by tests to make a build spill; the file built is the same.
extern size_t BuildElementBudget;
// Runs written by the last build (0 when it sorted in memory).
extern uint32_t BuildRunsWritten;

// A new index file built beside the one it replaces and put in its place
// only when complete and on disk, so a build cut short leaves the old file
// whole. A leftover from such a build is emptied by the next one and never
// opened as an index.
class IndexReplacement {
 public:
  explicit IndexReplacement(std::string target);
  ~IndexReplacement();  // an uncommitted new file is erased
  // Keeps other programs from opening the old file during the build: 0,
  // or the DOS number when another open holds it (32). Nothing to hold
  // when there is no old file.
  int HoldOriginal();
  // Creates the new file with an empty header for the table.
  bool Begin(const std::string& table_path);
  MdxFile& mdx() { return mdx_; }
  // Writes the header, forces the file to disk and renames it over the old.
  bool Commit();
  IndexReplacement(const IndexReplacement&) = delete;
  IndexReplacement& operator=(const IndexReplacement&) = delete;

 private:
  std::string target_, temp_;
  os::File original_;
  MdxFile mdx_;
  bool committed_ = false;
};

// MakeIndex for a rebuild: when one of the tags cannot be built the old
// file stays as it was, so no tag definition is lost.
bool RebuildIndexFile(const TTagInfo* tags, const std::string& file);

// The description of a tag from its name and header, as a rebuild needs it.
TTagInfo DescribeTag(const std::string& name, const MdxTagHeader& header);
// The descriptions of every tag of an index file that is not open; false
// when the file or one of its tag headers cannot be read.
bool DescribeTagsOf(const std::string& file, std::vector<TTagInfo>* tags);

// Builds one tag into the file `md` whose header is in memory. `reopen`
// allows the exclusive reopening of a shared table. True on success.
bool BuildTag(MdxFile& file, const TTagInfo& info, bool reopen);

}  // namespace kx::detail
