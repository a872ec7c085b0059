// Kxndx: attaching an index file to the selected work area, opening a
// cursor for every tag, making keys, and closing it all again.
#include <cstring>

#include "engine/common/kxutils.h"
#include "engine/expr/kxparser.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_build_internal.h"
#include "engine/index/kxndx_open_internal.h"
#include "engine/table/dbf4.h"
#include "platform/os/ui.h"

namespace kx {

bool Found = false;
bool ExactOn = false;
bool NearOn = false;
bool IndexFlushOn = false;
bool NeverCacheIndexes = false;
uint16_t CacheSize = 4096;
int32_t (*FirstVisibleRecordHook)(TagCursor& cursor) = nullptr;
void (*SyncTagHook)(TagCursor& cursor) = nullptr;

namespace {

constexpr const char* kOpenPlace = " [OpenIndex/Set_Index_To]";

bool HasPathSeparator(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

// The table's folder with its separator, "" for a table in the current one.
std::string TableFolder(const WorkAreaType& area) { return FSplit(area.Dbf.FileName).Dir; }

void DeleteCursor(std::unique_ptr<TagCursor>& cursor) {
  if (cursor == nullptr) return;
  DisposeExpr(cursor->KeyExpr);
  DisposeExpr(cursor->ForExpr);
  cursor.reset();
}

// Leftmost-first walk of the subtree at `page` for the first record the
// area shows. 0 when none; -1 when a node cannot be read.
int32_t FirstVisibleIn(TagCursor& cursor, uint32_t page, int depth) {
  if (depth > 32) return -1;  // a loop in a damaged file
  MdxNode node;
  const uint16_t item = cursor.Header.ItemLength();
  if (!ReadTagNode(cursor, page, &node)) return -1;
  const uint32_t count = node.Count();
  if (node.IsLeaf(item)) {
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t rec = static_cast<int32_t>(node.Pointer(i, item));
      if (rec <= 0 || rec > CurrentWorkArea()->Dbf.RecordCount) continue;
      Dbf4RawGoNoSync(rec);
      if (DBFError != 0) return -1;
      if (Dbf4ValidRecFunc()) {
        cursor.Node = node;
        cursor.CurrentPage = page;
        cursor.Position = i;
        cursor.Entry = cursor.Node.Key(i, item) - 4;  // the entry starts with its pointer
        return rec;
      }
    }
    return 0;
  }
  for (uint32_t i = 0; i <= count; ++i) {
    const int32_t rec = FirstVisibleIn(cursor, node.Pointer(i, item), depth + 1);
    if (rec != 0) return rec;
  }
  return 0;
}

int32_t FirstVisibleRecord(TagCursor& cursor) {
  if (FirstVisibleRecordHook != nullptr) return FirstVisibleRecordHook(cursor);
  const uint32_t root = cursor.Header.RootPage();
  if (root == 0) return 0;
  return FirstVisibleIn(cursor, root, 0);
}

// Opens tag n into slot n. False with the error reported.
bool OpenTag(MdxDescriptorType& md, uint8_t n) {
  WorkAreaType& area = *CurrentWorkArea();
  const std::string corrupt = "Invalid dBASE key expression or corrupted index file " + md.Name + kOpenPlace;
  auto cursor = std::make_unique<TagCursor>();
  TagCursor& c = *cursor;
  const MdxTagSlot slot = md.File.header().Slot(n);
  c.TagNo = n;
  c.File = &md;
  c.HeaderPage = slot.header_page;
  c.Name = slot.name;
  if (slot.header_page < kMdxFirstBlockPage || md.File.ReadTagHeader(slot.header_page, &c.Header) != 0 ||
      !c.Header.IsSound()) {
    SetError(222, corrupt);
    return false;
  }
  md.Slot[n] = std::move(cursor);

  // Only the compiled copy is normalised: the file keeps the texts as they
  // were given, which callers compare with their own.
  c.KeyExpr = AssignExpr(NormalizeExpression(c.Header.KeyExpression()));
  if (c.KeyExpr == nullptr) {
    SetError(222, corrupt);
    return false;
  }
  if (c.Header.HasFor()) {
    c.ForExpr = AssignExpr(NormalizeExpression(c.Header.ForExpression()));
    if (c.ForExpr == nullptr || c.ForExpr->ResultType != 'L') {
      SetError(222, corrupt);
      return false;
    }
  }
  // The stored key type must be what the expression gives, or keys would be
  // compared in the wrong form.
  const char result = c.KeyExpr->ResultType;
  char stored = c.Header.KeyType();
  if (stored == 'F') stored = 'N';
  if ((result != 'C' && result != 'N' && result != 'D') || result != stored) {
    SetError(222, corrupt);
    return false;
  }
  c.KeyType = result;
  c.Descending = c.Header.Descending();
  c.CharacterKey = result == 'C';
  c.Compare = KeyCompareFor(c.Header.KeyType(), c.Descending);
  c.Entry = md.EmptyEntry.data();
  if (n == 1) c.Path.clear();

  if (area.Dbf.RecordCount == 0) {
    c.Bof = c.Eof = true;
    c.CurrentKey.fill(0);
    if (c.CharacterKey) std::memset(c.CurrentKey.data(), ' ', c.KeyLength());
    return true;
  }
  if (n == 1) {
    const int32_t rec = FirstVisibleRecord(c);
    if (rec < 0) {
      if (DBFError == 0) SetError(222, corrupt);
      return false;
    }
    if (rec == 0) {
      Dbf4RawGoNoSync(area.Dbf.RecordCount + 1);
      c.Eof = true;
      c.Entry = md.EmptyEntry.data();
    }
  }
  const std::string key = MakeKey(c);
  if (DBFError != 0) return false;
  if (c.CharacterKey && key.size() != c.KeyLength()) {
    SetError(266, "Incorrect key length: Must be 1 to 100. " + md.Name + kOpenPlace);
    return false;
  }
  StoreCursorKey(c);
  return true;
}

// Frees everything of the area's index record without writing.
void ReleaseIndex(WorkAreaType& area) {
  MdxDescriptorType* md = area.Mdx;
  if (md == nullptr) return;
  for (auto& slot : md->Slot) DeleteCursor(slot);
  md->File.file().Close();
  if (md->Semaphore.LoggedIn) {
    SaveAndRestore<bool> no_halt(&AutoHalt, false);
    try {
      SemaphoreLogout(md->Semaphore);
    } catch (const EKestrixError&) {
    }
  }
  area.ControllingSlot = nullptr;
  delete md;
  area.Mdx = nullptr;
}

// Opens the file and its tags. With `check`, a file marked as being
// changed (seen inside the read bracket, so no live writer holds the mark)
// is left unopened and *unfinished set.
bool OpenIndexFile(MdxDescriptorType& md, bool check, bool* unfinished) {
  WorkAreaType& area = *CurrentWorkArea();
  uint16_t mode = 2;
  if (MultiUser && !area.Exclusive) mode = 66;
  if (FileModeOverride != 0xFFFF) mode = FileModeOverride;
  md.Mode = mode;
  {
    ReadBracket read(md.Semaphore);
    if (!read.entered()) return false;
    if (!md.File.Open(md.Name, mode)) return false;
    *unfinished = check && md.File.ChangeMarked();
    if (*unfinished) return false;
  }
  md.EmptyEntry.fill(0);
  const uint32_t none = 0xFFFFFFFFu;
  std::memcpy(md.EmptyEntry.data(), &none, 4);
  const uint8_t count = md.File.header().TagCount();
  for (uint8_t n = 1; n <= count; ++n) {
    ReadBracket read(md.Semaphore);
    if (!read.entered() || !OpenTag(md, n)) return false;
  }
  return true;
}

}  // namespace

TagCursor* MdxDescriptorType::CursorOfTag(uint8_t n) {
  for (auto& slot : Slot)
    if (slot != nullptr && slot->TagNo == n) return slot.get();
  return nullptr;
}

MdxDescriptorType* AreaIndex() {
  WorkAreaType* area = CurrentWorkArea();
  return area == nullptr ? nullptr : area->Mdx;
}

bool ReadTagNode(TagCursor& c, uint32_t page, MdxNode* node) {
  MdxDescriptorType& md = *c.File;
  const WorkAreaType* area = CurrentWorkArea();
  // Only the selected area's state tells who else may write the file.
  if (area == nullptr || area->Mdx != &md) {
    md.File.KeepNodes(-1);
  } else {
    md.File.KeepNodes(NodeEpoch(md.Semaphore, area->Exclusive));
  }
  return md.File.ReadNode(page, node, c.Header.ItemLength(), MdxNodeOwner{c.Name, Selected, c.TagNo});
}

void FatalIndexError(int32_t code, const std::string& msg) {
  SetError(code, msg);
  if (!AutoHalt) throw EKestrixError(ErrorText(DBFError) + "\r\n" + ErrorMessage);
}

namespace {

// Letters, digits, "." and "_" make up names, numbers and the logical
// operators, so a blank between two of them keeps them apart.
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

}  // namespace

std::string NormalizeExpression(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank_before = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      blank_before = true;
      ++i;
      continue;
    }
    if (blank_before && !out.empty() && IsNameChar(out.back()) && IsNameChar(c)) out += ' ';
    blank_before = false;
    if (c == '"' || c == '\'') {
      const size_t end = text.find(c, i + 1);
      if (end == std::string_view::npos) {  // unterminated: leave the rest as it is
        out.append(text.substr(i));
        break;
      }
      const std::string_view inner = text.substr(i + 1, end - i - 1);
      // A single-quoted literal holding a double quote keeps its quotes.
      const char quote = inner.find('"') == std::string_view::npos ? '"' : c;
      out += quote;
      out.append(inner);
      out += quote;
      i = end + 1;
      continue;
    }
    out += KxUpCase(c);
    ++i;
  }
  return out;
}

std::string MakeKey(TagCursor& cursor) {
  MakeParserHandle = cursor.KeyExpr;
  const void* result = MakeParserEnginePtr != nullptr ? MakeParserEnginePtr() : nullptr;
  if (result == nullptr) return {};
  switch (cursor.KeyType) {
    case 'C': {
      std::string text = ResultAsText(result);
      if (CurrentWorkArea() != nullptr && CurrentWorkArea()->Dbf.Oem) text = kxAnsiToOem(text);
      return text;
    }
    case 'N': {
      std::string key(kBcdLength, '\0');
      doubl2bcd(reinterpret_cast<uint8_t*>(key.data()), ResultAsDouble(result), cursor.KeyExpr->Decimals);
      return key;
    }
    default: {
      const double day = ResultAsDouble(result);
      std::string key(sizeof day, '\0');
      std::memcpy(key.data(), &day, sizeof day);
      return key;
    }
  }
}

bool ForHolds(TagCursor& cursor) {
  if (cursor.ForExpr == nullptr) return true;
  MakeParserHandle = cursor.ForExpr;
  const void* result = MakeParserEnginePtr != nullptr ? MakeParserEnginePtr() : nullptr;
  return result != nullptr && ResultAsLogical(result);
}

void StoreCursorKey(TagCursor& cursor) {
  const std::string key = MakeKey(cursor);
  cursor.CurrentKey.fill(0);
  const size_t n = std::min<size_t>(key.size(), std::min<size_t>(cursor.KeyLength(), kCurrentKeySize - 1));
  std::memcpy(cursor.CurrentKey.data(), key.data(), n);
  if (cursor.CharacterKey && n < cursor.KeyLength())
    std::memset(cursor.CurrentKey.data() + n, ' ', cursor.KeyLength() - n);
}

std::string IndexFileName(const std::string& name) {
  WorkAreaType& area = *CurrentWorkArea();
  std::string file = TrimAll(name);
  if (file.empty()) return ReplaceExt(area.Dbf.FileName, "MDX");
  if (FSplit(file).Ext.empty()) file = AddExt(file, "MDX");
  if (!HasPathSeparator(file)) file = TableFolder(area) + file;
  return file;
}

namespace {

void Warn(const std::string& text) { WDialogBox(text, "Warning", os::kBoxOk); }

// An index file left marked as being changed by a program that ended:
// its tags may lack records or keep keys of old values. Rebuilt from its
// own tag definitions when this program may write it and no other uses
// it; reported otherwise. The open that follows takes the file as it is.
void RebuildUnfinished(const std::string& file, uint16_t mode) {
  const std::string what = "Index " + file + " was left by a program that ended while changing its keys; ";
  if ((mode & os::kAccessMask) == os::kModeRead) {
    Warn(what + "opened read-only, it may not match the table: reindex it.");
    return;
  }
  std::vector<TTagInfo> tags;
  bool rebuilt = false;
  {
    SaveAndRestore<bool> no_halt(&AutoHalt, false);
    try {
      rebuilt = detail::DescribeTagsOf(file, &tags) && detail::RebuildIndexFile(tags.data(), file);
    } catch (const EKestrixError&) {
    }
  }
  DropError();
  if (rebuilt) {
    Warn(what + "its tags were rebuilt from the table.");
  } else if (MultiUser || CurrentWorkArea()->Exclusive) {
    // Without MultiUser the mark may be a live writer's, since nothing
    // locks: only a rebuild that worked is worth a word.
    Warn(what + "it could not be rebuilt now (in use by other programs?): reindex it.");
  }
}

bool OpenIndex(const std::string& file, bool check);

}  // namespace

bool SetIndexTo(const std::string& name) {
  EngineCall call("SetIndexTo");
  if (NotInUseError(call.tag())) return false;
  return OpenIndex(IndexFileName(name), true);
}

namespace {

bool OpenIndex(const std::string& file, bool check) {
  WorkAreaType& area = *CurrentWorkArea();
  CloseIndexes();
  DropError();
  if (!os::FileExists(file)) {
    SetError(2, "SetIndexTo(" + file + ")");
    return false;
  }
  if (MultiUser) NeverCacheIndexes = true;
  area.Mdx = new MdxDescriptorType;
  MdxDescriptorType& md = *area.Mdx;
  area.ControllingSlot = &md.Slot[1];
  md.Name = file;
  bool opened = false, unfinished = false;
  try {
    if (FileModeOverride == 0xFFFF || (FileModeOverride & 0x40) != 0) SemaphoreLogin(md.Semaphore);
    if (DBFError == 0) opened = OpenIndexFile(md, check, &unfinished);
  } catch (const EKestrixError&) {
    ReleaseIndex(area);
    throw;
  }
  if (unfinished) {
    const uint16_t mode = md.Mode;
    ReleaseIndex(area);
    RebuildUnfinished(file, mode);
    return OpenIndex(file, false);
  }
  if (!opened) {
    KeepFirstError keep;
    ReleaseIndex(area);
    return false;
  }
  return true;
}

}  // namespace

void CloseIndexes() {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr || area->Mdx == nullptr) return;
  MdxDescriptorType& md = *area->Mdx;
  md.NaturalOrder = false;
  SaveAndRestore<bool> no_halt(&AutoHalt, false);
  KeepFirstError first;
  for (uint8_t s = 1; s <= kMdxMaxTags; ++s) {
    TagCursor* c = md.Slot[s].get();
    if (c == nullptr || !c->AnchorChanged) continue;
    const std::string index_name = md.File.IndexName(c->Name);
    bool locked = false;
    if (!area->Exclusive) {
      if (const int rc = md.File.file().TryLockRange(0, 1); rc != 0) {
        SetError(rc, "Could not lock index for writing anchor node " + index_name);
        first.Collect();
        continue;
      }
      locked = true;
    }
    try {
      if (md.File.WriteAnchor(c->HeaderPage, c->Header, c->Name, IndexFlushOn)) c->AnchorChanged = false;
    } catch (const EKestrixError&) {
    }
    first.Collect();
    if (locked) {
      if (const int rc = md.File.file().UnlockRange(0, 1); rc != 0) {
        SetError(rc, "Could not unlock index after writing anchor node " + index_name);
        first.Collect();
      }
    }
  }
  // A slot whose anchor could not be written is released all the same: the
  // area is left without an index rather than with a cursor into a freed
  // file.
  try {
    md.File.WriteHeader();
  } catch (const EKestrixError&) {
  }
  first.Collect();
  if (md.File.IsOpen()) {
    if (const int rc = md.File.file().Close(); rc != 0) {
      SetError(rc, "Error closing index file:  " + md.Name);
      first.Collect();
    }
  }
  try {
    if (md.Semaphore.LoggedIn) SemaphoreLogout(md.Semaphore);
  } catch (const EKestrixError&) {
  }
  first.Collect();
  ReleaseIndex(*area);
}

}  // namespace kx
