// Kxndx, building index files: a new file from a list of tag descriptions,
// one more tag into an existing file, removing a tag, rebuilding the open
// file from its own tags, and the progress routine of a build.
#include <functional>
#include <utility>
#include <vector>

#include "engine/common/kxutils.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_build_internal.h"
#include "engine/index/kxndx_open_internal.h"
#include "engine/table/dbf4.h"

namespace kx {

std::function<void()> IndexProgressRoutine;
int32_t IndexProgressSteps = 0;

namespace {

// The remembered tag and record of an open index, chosen again after a
// reopen.
struct Position {
  std::string tag;
  int32_t record = 0;
};

Position Remember() { return {CurrentTag(), CurrentWorkArea()->Dbf.CurrentRecord}; }

void Restore(const Position& p) {
  if (!p.tag.empty())
    SetOrderToTag(p.tag);
  else
    Set_Order_To(0);
  WorkAreaType& area = *CurrentWorkArea();
  if (DBFError == 0 && p.record >= 1 && p.record <= area.Dbf.RecordCount) Go(p.record);
}

}  // namespace

void SetIndexProgressTo(std::function<void()> routine, int32_t steps) {
  IndexProgressRoutine = std::move(routine);
  IndexProgressSteps = steps < 0 ? 0 : steps;
}

namespace {

// A build of several tags calls the progress routine `steps` times in all:
// each tag still ticks `steps` times and every n-th tick of n tags is passed
// on, so a caller's bar runs down once over the whole file.
class WholeFileProgress {
 public:
  explicit WholeFileProgress(int tags) : steps_(IndexProgressSteps) {
    if (tags < 1 || steps_ == 0 || !IndexProgressRoutine) return;
    caller_ = std::move(IndexProgressRoutine);
    IndexProgressRoutine = [this, tags] {
      if (++ticks_ % tags == 0) Pass();
    };
  }
  ~WholeFileProgress() {
    if (caller_) IndexProgressRoutine = std::move(caller_);
  }
  // The calls a tag that could not be built left out.
  void Finish() {
    while (caller_ && passed_ < steps_) Pass();
  }
  WholeFileProgress(const WholeFileProgress&) = delete;
  WholeFileProgress& operator=(const WholeFileProgress&) = delete;

 private:
  void Pass() {
    if (passed_ >= steps_) return;
    ++passed_;
    caller_();
  }
  std::function<void()> caller_;
  int32_t steps_ = 0, passed_ = 0;
  int64_t ticks_ = 0;
};

int TagsListed(const TTagInfo* tags) {
  int n = 0;
  for (const TTagInfo* t = tags; t != nullptr && !TrimAll(t->TagName).empty(); ++t) ++n;
  return n;
}

// MakeIndex; with `whole`, a tag that cannot be built keeps the old file,
// so a rebuild never loses a tag's definition.
bool BuildIndexFile(const TTagInfo* tags, const std::string& name, bool whole) {
  EngineCall call("MakeIndex");
  if (NotInUseError(call.tag())) return false;
  WorkAreaType& area = *CurrentWorkArea();
  const std::string file = IndexFileName(name);
  CloseIndexes();
  DropError();
  ExclusiveForCommand exclusive;
  detail::IndexReplacement build(file);
  int rc = build.HoldOriginal();
  if ((rc == 5 || rc == 32) && !area.Exclusive) {
    // Another program has the old file open: it can only be replaced once
    // the table is this program's alone.
    if (exclusive.Take() != 0) {
      SetError(225, area.Dbf.FileName + " MakeIndex(" + file + ")");
      return false;
    }
    rc = build.HoldOriginal();
  }
  bool ok = true;
  if (rc != 0) {
    SetError(rc, "Cannot replace index file MakeIndex(" + file + ")");
    ok = false;
  }
  if (ok && !build.Begin(area.Dbf.FileName)) ok = false;
  if (ok) {
    KeepFirstError first;
    WholeFileProgress progress(TagsListed(tags));
    for (const TTagInfo* t = tags; t != nullptr && !TrimAll(t->TagName).empty(); ++t) {
      if (!detail::BuildTag(build.mdx(), *t, false)) {
        ok = false;
        RecordError(DBFError == 0 ? 254 : DBFError, ErrorMessage);
        first.Collect();
      }
    }
    progress.Finish();
    build.mdx().header().changed = true;
    if ((ok || !whole) && !build.Commit()) ok = false;
  }
  {
    const uint16_t pending = DBFError;
    if (const int32_t code = exclusive.Finish(); code != 0 && pending == 0) {
      SetError(code, "Cannot_Reopen_Database_Sharable MakeIndex(" + file + ")");
      return false;
    }
  }
  return ok && DBFError == 0;
}

bool OpenAfterBuild(const TTagInfo* tags, const std::string& name, bool whole) {
  const bool built = BuildIndexFile(tags, name, whole);
  if (CurrentWorkArea() == nullptr) return false;
  if (!built) RecordError(DBFError == 0 ? 254 : DBFError, ErrorMessage);
  // A tag that could not be built is not made good by the open.
  KeepFirstError keep;
  return SetIndexTo(IndexFileName(name)) && built;
}

}  // namespace

bool MakeIndex(const TTagInfo* tags, const std::string& name) { return BuildIndexFile(tags, name, false); }

bool IndexOn(const TTagInfo* tags, const std::string& name) { return OpenAfterBuild(tags, name, false); }

namespace detail {
bool RebuildIndexFile(const TTagInfo* tags, const std::string& file) { return BuildIndexFile(tags, file, true); }
}  // namespace detail

bool IndexOnOne(const std::string& key_expr, const std::string& name) {
  TTagInfo tags[2];
  tags[0].TagName = "dummy_tag";
  tags[0].KeyExpr = key_expr;
  return IndexOn(tags, name);
}

bool AddIndexTag(const TTagInfo& tag) {
  EngineCall call("AddIndexTag");
  if (NotInUseError(call.tag())) return false;
  WorkAreaType& area = *CurrentWorkArea();
  if (MdxDescriptorType* md = area.Mdx; md != nullptr) {
    const Position at = Remember();
    const std::string file = md->Name;
    bool ok = detail::BuildTag(md->File, tag, true);
    {
      KeepFirstError keep;
      md->File.header().changed = true;
      md->File.WriteHeader();
      if (SetIndexTo(file)) Restore(at);
    }
    return ok && DBFError == 0;
  }
  const std::string file = IndexFileName("");
  // A new file appears only complete; an existing one keeps its tags
  // until the header naming the new one is written.
  if (!os::FileExists(file)) {
    const TTagInfo list[2] = {tag, TTagInfo{}};
    return MakeIndex(list, file);
  }
  MdxFile mdx;
  if (!mdx.CreateOrOpen(file, area.Dbf.FileName, 18)) return false;
  const bool ok = detail::BuildTag(mdx, tag, true);
  {
    KeepFirstError keep;
    mdx.Close();
  }
  return ok && DBFError == 0;
}

bool DeleteTag(const string10& name) {
  EngineCall call("DeleteTag");
  if (NotInUseError(call.tag())) return false;
  WorkAreaType& area = *CurrentWorkArea();
  std::string tag = Upper(TrimAll(name));
  if (tag.size() > kString10Length) tag.resize(kString10Length);
  // The removal is written to the file, which needs it alone: another
  // program's header write would bring the slot back.
  const bool was_open = area.Mdx != nullptr;
  const std::string file = was_open ? area.Mdx->Name : IndexFileName("");
  Position at;
  if (was_open) {
    at = Remember();
    if (Upper(at.tag) == tag) at.tag.clear();
    CloseIndexes();
    DropError();
  }
  ExclusiveForCommand exclusive;
  if (exclusive.Take() != 0) {
    call.fail(225, " " + area.Dbf.FileName);
    if (was_open && SetIndexTo(file)) Restore(at);
    return false;
  }
  bool removed = false;
  {
    MdxFile mdx;
    if (mdx.Open(file, 18)) {
      removed = mdx.header().RemoveTag(tag);
      if (removed) mdx.header().changed = true;
      if (!mdx.Close()) removed = false;
    }
  }
  IgnoreError(static_cast<uint16_t>(exclusive.Finish()));
  if (was_open && SetIndexTo(file)) Restore(at);
  return removed && DBFError == 0;
}

void Reindex() {
  EngineCall call("Reindex");
  if (NotInUseError(call.tag())) return;
  MdxDescriptorType* md = AreaIndex();
  if (md == nullptr || md->Slot[1] == nullptr) {
    call.fail(254, "Index not open");
    return;
  }
  const uint8_t count = md->File.header().TagCount();
  std::vector<TTagInfo> tags(static_cast<size_t>(count) + 1);
  for (uint8_t n = 1; n <= count; ++n) {
    // Cursors sit in exchanged slots while an order is chosen: look the tag
    // up by its number.
    TagCursor* c = md->CursorOfTag(n);
    if (c == nullptr) {
      call.fail(254, "Index not open");
      return;
    }
    tags[n - 1] = detail::DescribeTag(md->File.header().Slot(n).name, c->Header);
  }
  const std::string file = md->Name;
  OpenAfterBuild(tags.data(), file, true);
}

}  // namespace kx
