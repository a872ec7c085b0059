// Kxndx: keeping every open tag in step with the table when a record is
// appended or changed: B-tree insertion with node splits, removal with
// unlinking of emptied nodes, and the IndexRoutines slots around them.
//
// Nodes are written through at once and never merged or reused. Every
// change clears the touched cursor's path, so navigation finds its place
// again before its next move.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/common/kxutils.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_open_internal.h"
#include "engine/table/dbf4.h"

namespace kx {

namespace {

constexpr size_t kMaxDepth = 32;
// Room a path takes at once, so a descent does not move its nodes while it
// grows; deeper trees still work.
constexpr size_t kUsualDepth = 8;

using KeyImage = std::array<uint8_t, kCurrentKeySize>;

struct Level {
  uint32_t page = 0;
  MdxNode node;
  uint32_t idx = 0;  // the entry (or trailing pointer) taken at this level
};
using TreePath = std::vector<Level>;

// The entries of a node taken apart, so an insertion may overfill it
// before it is split.
struct Entries {
  std::vector<uint32_t> ptr;
  std::vector<KeyImage> key;
  uint32_t last = 0;
  size_t size() const { return ptr.size(); }
};

uint16_t Item(const TagCursor& c) { return c.Header.ItemLength(); }
// The key bytes an entry carries, at most what a key image holds: another
// program's file may give its items more room than the key needs.
uint16_t Room(const TagCursor& c) {
  return static_cast<uint16_t>(std::min<size_t>(Item(c) - kMdxPointerSize, kCurrentKeySize));
}
WorkAreaType& Area() { return *CurrentWorkArea(); }

Entries Split(const TagCursor& c, const MdxNode& node) {
  Entries e;
  const uint16_t item = Item(c);
  const uint32_t n = node.Count();
  // One more than the node holds: the entry an insertion adds.
  e.ptr.reserve(n + 1);
  e.key.reserve(n + 1);
  for (uint32_t i = 0; i < n; ++i) {
    e.ptr.push_back(node.Pointer(i, item));
    KeyImage k{};
    std::memcpy(k.data(), node.Key(i, item), Room(c));
    e.key.push_back(k);
  }
  e.last = node.Pointer(n, item);
  return e;
}

// Whether a node of `count` entries takes one more without a split.
bool HasRoom(const TagCursor& c, uint32_t count) {
  constexpr int32_t kEntryArea = static_cast<int32_t>(kMdxNodeSize - kMdxFirstEntryAt);
  return count < c.Header.MaxKeys() &&
         kEntryArea - static_cast<int32_t>(count) * Item(c) >= static_cast<int32_t>(kMdxPointerSize);
}

// Puts an entry into a node with room without taking the node apart; the
// bytes come out as Join lays them out.
void InsertEntry(const TagCursor& c, MdxNode* node, uint32_t at, uint32_t pointer, const uint8_t* key) {
  const uint16_t item = Item(c);
  const uint32_t n = node->Count();
  uint8_t* bytes = node->bytes.data();
  const size_t from = kMdxFirstEntryAt + size_t{at} * item;
  const size_t end = kMdxFirstEntryAt + size_t{n} * item + kMdxPointerSize;  // past the last pointer
  std::memmove(bytes + from + item, bytes + from, end - from);
  std::memset(bytes + kMdxKeyCountAt + 4, 0, kMdxFirstEntryAt - kMdxKeyCountAt - 4);
  std::memset(bytes + end + item, 0, kMdxNodeSize - end - item);
  node->SetEntry(at, item, pointer, key, Room(c));
  node->SetCount(n + 1);
}

void Join(const TagCursor& c, const Entries& e, MdxNode* node) {
  const uint16_t item = Item(c);
  node->bytes.fill(0);
  node->SetCount(static_cast<uint32_t>(e.size()));
  for (size_t i = 0; i < e.size(); ++i)
    node->SetEntry(static_cast<uint32_t>(i), item, e.ptr[i], e.key[i].data(), Room(c));
  node->SetPointer(static_cast<uint32_t>(e.size()), item, e.last);
}

bool ReadNode(TagCursor& c, uint32_t page, MdxNode* node) {
  if (ReadTagNode(c, page, node)) return true;
  if (DBFError == 0) SetError(222, "Unable to read node of " + c.File->File.IndexName(c.Name));
  return false;
}

bool WriteNode(TagCursor& c, uint32_t page, MdxNode* node) { return c.File->File.WriteNode(page, node, c.Name); }

bool WriteEmpty(TagCursor& c, Level& lv) {
  lv.node.bytes.fill(0);
  return WriteNode(c, lv.page, &lv.node);
}

int Cmp(const TagCursor& c, const uint8_t* a, const uint8_t* b) { return c.Compare(a, b, c.KeyLength()); }

uint32_t LowerBound(const TagCursor& c, const MdxNode& node, const uint8_t* key) {
  const uint16_t item = Item(c);
  uint32_t lo = 0, hi = node.Count();
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (Cmp(c, key, node.Key(mid, item)) > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool TooDeep(TagCursor& c, const TreePath& p) {
  if (p.size() < kMaxDepth) return false;
  SetError(222,
           "Invalid dBASE key expression or corrupted index file " + c.File->File.IndexName(c.Name) + " [AppendIndex]");
  return true;
}

// Root to leaf by key: at every level the first entry not less than the key.
bool Descend(TagCursor& c, const uint8_t* key, TreePath* p) {
  p->clear();
  p->reserve(kUsualDepth);
  uint32_t page = c.Header.RootPage();
  for (;;) {
    if (TooDeep(c, *p)) return false;
    Level& lv = p->emplace_back();
    lv.page = page;
    if (!ReadNode(c, page, &lv.node)) return false;
    lv.idx = LowerBound(c, lv.node, key);
    if (lv.node.IsLeaf(Item(c))) return true;
    page = lv.node.Pointer(lv.idx, Item(c));
  }
}

// The greatest key under a node: its last key, or under its rightmost
// pointer for an interior node. False for an empty leaf.
bool Greatest(TagCursor& c, const MdxNode& start, KeyImage* out) {
  MdxNode node = start;
  for (size_t depth = 0; depth < kMaxDepth; ++depth) {
    const uint32_t n = node.Count();
    if (node.IsLeaf(Item(c))) {
      if (n == 0) return false;
      out->fill(0);
      std::memcpy(out->data(), node.Key(n - 1, Item(c)), Room(c));
      return true;
    }
    const uint32_t page = node.Pointer(n, Item(c));
    if (!ReadNode(c, page, &node)) return false;
  }
  return false;
}

// After level `lv` changed, puts the greatest key under it into the
// separator that points to it; a rightmost child passes the change upward.
bool FixSeparators(TagCursor& c, TreePath& p, size_t lv) {
  for (; lv > 0; --lv) {
    Level& parent = p[lv - 1];
    const uint32_t i = parent.idx;
    if (i >= parent.node.Count()) continue;  // rightmost: no separator here
    KeyImage g{};
    if (!Greatest(c, p[lv].node, &g)) return DBFError == 0;
    if (std::memcmp(g.data(), parent.node.Key(i, Item(c)), c.KeyLength()) == 0) return true;
    parent.node.SetEntry(i, Item(c), parent.node.Pointer(i, Item(c)), g.data(), Room(c));
    return WriteNode(c, parent.page, &parent.node);
  }
  return true;
}

bool NewNode(TagCursor& c, const Entries& e, uint32_t* page) {
  MdxNode node;
  Join(c, e, &node);
  return c.File->File.AppendNode(&node, c.Name, page);
}

// Writes level `lv` with its entries `e`, one more than it held, the
// added one at `ins`; a node without room splits and its parent takes the
// new half.
//
// The tree kept (kxndx_format.h draws the node): each interior key is the
// greatest key under its child, the rightmost child holds the greater keys,
// leaves point to records. A split writes in this order: the upper half as
// a new block at the end of the file, then the node in place with the lower
// half, then the parent with the new separator, or a new root and the
// anchor naming it. Until the node is rewritten the tree is as it was and
// the new block unreferenced; after that the upper half is out of reach
// until the parent is written. An update cut short between the two is why
// the header's being-changed mark is held around every update: the next
// open finds it and rebuilds the file.
bool Place(TagCursor& c, TreePath& p, size_t lv, Entries e, uint32_t ins) {
  Level& at = p[lv];
  const bool leaf = at.node.IsLeaf(Item(c));
  const uint32_t before = static_cast<uint32_t>(e.size()) - 1;
  if (HasRoom(c, before)) {
    Join(c, e, &at.node);
    if (!WriteNode(c, at.page, &at.node)) return false;
    return FixSeparators(c, p, lv);
  }
  const uint32_t keep = before - before / 2;
  const uint32_t m = ins < keep ? keep + 1 : keep;
  Entries low, high;
  low.ptr.assign(e.ptr.begin(), e.ptr.begin() + m);
  low.key.assign(e.key.begin(), e.key.begin() + m);
  high.ptr.assign(e.ptr.begin() + m, e.ptr.end());
  high.key.assign(e.key.begin() + m, e.key.end());
  high.last = e.last;
  if (leaf) {
    low.last = 0;
  } else {
    low.last = low.ptr.back();  // the last kept entry becomes the rightmost pointer
    low.ptr.pop_back();
    low.key.pop_back();
  }
  uint32_t high_page = 0;
  if (!NewNode(c, high, &high_page)) return false;
  Join(c, low, &at.node);
  if (!WriteNode(c, at.page, &at.node)) return false;
  MdxNode high_node;
  Join(c, high, &high_node);
  KeyImage g_low{}, g_high{};
  if (!Greatest(c, at.node, &g_low) || !Greatest(c, high_node, &g_high)) {
    if (DBFError == 0) SetError(254, "Index file corrupted. " + c.File->File.IndexName(c.Name) + " [AppendIndex]");
    return false;
  }
  if (lv == 0) {
    Entries root;
    root.ptr.push_back(at.page);
    root.key.push_back(g_low);
    root.last = high_page;
    uint32_t root_page = 0;
    if (!NewNode(c, root, &root_page)) return false;
    c.Header.SetRootPage(root_page);
    c.AnchorChanged = true;
    return true;
  }
  Level& parent = p[lv - 1];
  Entries pe = Split(c, parent.node);
  const uint32_t i = parent.idx;
  pe.ptr.insert(pe.ptr.begin() + i, at.page);
  pe.key.insert(pe.key.begin() + i, g_low);
  if (i + 1 == pe.size()) {
    pe.last = high_page;
  } else {
    pe.ptr[i + 1] = high_page;
    pe.key[i + 1] = g_high;
  }
  return Place(c, p, lv - 1, std::move(pe), i);
}

bool WriteAnchor(TagCursor& c) {
  if (!c.File->File.WriteAnchor(c.HeaderPage, c.Header, c.Name, IndexFlushOn)) return false;
  c.AnchorChanged = false;
  return true;
}

// Inserts the key of record `rec`, in front of any equal keys. A unique
// tag that has the key already keeps its first record. When the key went
// into a leaf that had room, `landed` (if given) gets the path to it, the
// leaf's idx on the new entry; otherwise it is left empty.
bool AppendIndex(TagCursor& c, const KeyImage& key, int32_t rec, TreePath* landed = nullptr) {
  if (landed != nullptr) landed->clear();
  if (!ForHolds(c)) return true;
  c.Path.clear();
  if (!c.Header.KeyPresent()) {
    c.Header.SetKeyPresent(true);
    c.AnchorChanged = true;
  }
  if (c.Header.RootPage() == 0) {
    Entries e;
    e.ptr.push_back(static_cast<uint32_t>(rec));
    e.key.push_back(key);
    uint32_t page = 0;
    if (!NewNode(c, e, &page)) return false;
    c.Header.SetRootPage(page);
    return WriteAnchor(c);
  }
  TreePath p;
  if (!Descend(c, key.data(), &p)) return false;
  Level& leaf = p.back();
  if (c.Header.Unique() && leaf.idx < leaf.node.Count() && Cmp(c, key.data(), leaf.node.Key(leaf.idx, Item(c))) == 0)
    return true;
  if (HasRoom(c, leaf.node.Count())) {
    InsertEntry(c, &leaf.node, leaf.idx, static_cast<uint32_t>(rec), key.data());
    if (!WriteNode(c, leaf.page, &leaf.node) || !FixSeparators(c, p, p.size() - 1)) return false;
    if (landed != nullptr) *landed = std::move(p);
  } else {
    Entries e = Split(c, leaf.node);
    e.ptr.insert(e.ptr.begin() + leaf.idx, static_cast<uint32_t>(rec));
    e.key.insert(e.key.begin() + leaf.idx, key);
    if (!Place(c, p, p.size() - 1, std::move(e), leaf.idx)) return false;
  }
  // An anchor written unchanged would cost a write per key; a flushing
  // setting still asks for its flush after every key.
  return !c.AnchorChanged && !IndexFlushOn ? true : WriteAnchor(c);
}

// Steps the path to the first entry of the next leaf; false at the end.
bool NextLeaf(TagCursor& c, TreePath& p) {
  p.pop_back();
  while (!p.empty()) {
    Level& lv = p.back();
    if (lv.idx < lv.node.Count()) {
      ++lv.idx;
      uint32_t page = lv.node.Pointer(lv.idx, Item(c));
      for (;;) {
        if (TooDeep(c, p)) return false;
        Level& down = p.emplace_back();
        down.page = page;
        down.idx = 0;
        if (!ReadNode(c, page, &down.node)) return false;
        if (down.node.IsLeaf(Item(c))) return true;
        page = down.node.Pointer(0, Item(c));
      }
    }
    p.pop_back();
  }
  return false;
}

// Takes the pointer at level lv's idx out of its node; a node left with no
// pointer at all is emptied and unlinked in turn.
bool RemovePointer(TagCursor& c, TreePath& p, size_t lv) {
  Level& at = p[lv];
  Entries e = Split(c, at.node);
  const uint32_t i = at.idx;
  if (i < e.size()) {
    e.ptr.erase(e.ptr.begin() + i);
    e.key.erase(e.key.begin() + i);
  } else if (e.size() == 0) {
    if (!WriteEmpty(c, at)) return false;
    if (lv == 0) {
      c.Header.SetKeyPresent(false);
      c.AnchorChanged = true;
      return true;
    }
    return RemovePointer(c, p, lv - 1);
  } else {
    e.last = e.ptr.back();
    e.ptr.pop_back();
    e.key.pop_back();
  }
  if (e.size() == 0 && lv == 0) {
    // A root with one pointer left hands the tag to that child.
    c.Header.SetRootPage(e.last);
    c.AnchorChanged = true;
    return true;
  }
  Join(c, e, &at.node);
  if (!WriteNode(c, at.page, &at.node)) return false;
  return FixSeparators(c, p, lv);
}

enum class Removal { kDone, kAbsent, kError };

Removal RemoveKeyAsStored(TagCursor& c, const KeyImage& key, int32_t rec);

// Removes the entry of `key` and record `rec`. A record a FOR tag or a
// unique tag does not hold is no fault. Another program may key a blank
// date as a number of its own, so that entry is looked for by record.
Removal RemoveKey(TagCursor& c, const KeyImage& key, int32_t rec) {
  Removal r = RemoveKeyAsStored(c, key, rec);
  if (r == Removal::kAbsent && IsBlankDateKey(c, key.data())) {
    bool error = false;
    if (SeekBlankDateEntry(c, rec, &error)) {
      KeyImage stored{};
      std::memcpy(stored.data(), c.Entry + 4, c.KeyLength());
      if (std::memcmp(stored.data(), key.data(), c.KeyLength()) != 0) r = RemoveKeyAsStored(c, stored, rec);
    } else if (error) {
      r = Removal::kError;
    }
  }
  const bool may_lack = c.ForExpr != nullptr || c.Header.HasFor() || c.Header.Unique();
  return r == Removal::kAbsent && may_lack ? Removal::kDone : r;
}

Removal RemoveKeyAsStored(TagCursor& c, const KeyImage& key, int32_t rec) {
  c.Path.clear();
  if (c.Header.RootPage() == 0) return Removal::kAbsent;
  TreePath p;
  if (!Descend(c, key.data(), &p)) return Removal::kError;
  for (;;) {
    Level& leaf = p.back();
    if (leaf.idx >= leaf.node.Count()) {
      if (!NextLeaf(c, p)) {
        if (DBFError != 0) return Removal::kError;
        return Removal::kAbsent;
      }
      continue;
    }
    if (Cmp(c, key.data(), leaf.node.Key(leaf.idx, Item(c))) != 0) return Removal::kAbsent;
    if (leaf.node.Pointer(leaf.idx, Item(c)) == static_cast<uint32_t>(rec)) break;
    ++leaf.idx;
  }
  const size_t lv = p.size() - 1;
  Level& leaf = p[lv];
  Entries e = Split(c, leaf.node);
  e.ptr.erase(e.ptr.begin() + leaf.idx);
  e.key.erase(e.key.begin() + leaf.idx);
  bool ok = true;
  if (e.size() == 0) {
    ok = WriteEmpty(c, leaf);
    if (ok && lv == 0) {
      c.Header.SetKeyPresent(false);
      c.AnchorChanged = true;
    } else if (ok) {
      ok = RemovePointer(c, p, lv - 1);
    }
  } else {
    Join(c, e, &leaf.node);
    ok = WriteNode(c, leaf.page, &leaf.node) && FixSeparators(c, p, lv);
  }
  if (ok && c.AnchorChanged) ok = WriteAnchor(c);
  return ok ? Removal::kDone : Removal::kError;
}

// ---- Keys of the current record ---------------------------------------------------------

std::string KeyLengthMessage(TagCursor& c, const std::string& key, const std::string& place) {
  std::string len = std::to_string(c.KeyLength());
  if (len.size() < 3) len.insert(0, 3 - len.size(), ' ');
  return "Incorrect key length: Must be 1 to 100.\n\rExpected Length= " + len + "\n\rKey= [" + key + "] " +
         c.File->File.IndexName(c.Name) + " " + place;
}

// The key of the current record with its length checked; false after 266.
bool CheckedKey(TagCursor& c, const char* routine, KeyImage* out) {
  const std::string key = MakeKey(c);
  if (DBFError != 0) return false;
  if (c.CharacterKey && key.size() != c.KeyLength()) {
    std::string place = std::string("[") + routine + "]";
    if (std::strcmp(routine, "StoreKeys") == 0) {
      place += "\n\rRecCount: " + std::to_string(Area().Dbf.RecordCount) +
               " RecNo: " + std::to_string(Area().Dbf.CurrentRecord);
    }
    SetError(266, KeyLengthMessage(c, key, place));
    return false;
  }
  out->fill(0);
  std::memcpy(out->data(), key.data(),
              std::min<size_t>(key.size(), std::min<size_t>(c.KeyLength(), kCurrentKeySize - 1)));
  return true;
}

void BlankKey(TagCursor& c, KeyImage* out) {
  out->fill(0);
  if (c.CharacterKey) std::memset(out->data(), ' ', std::min<size_t>(c.KeyLength(), kCurrentKeySize - 1));
}

// Another program changed the index since the anchors were read: take its
// anchors before writing.
bool RefreshStale(MdxDescriptorType& md) {
  if (!AnchorsStale(md.Semaphore)) return true;
  for (auto& slot : md.Slot) {
    if (slot == nullptr) continue;
    if (!md.File.ReadAnchor(slot->HeaderPage, &slot->Header, slot->Name)) return false;
    slot->Path.clear();
    slot->AnchorChanged = false;
  }
  MarkAnchorsCurrent(md.Semaphore);
  return true;
}

bool WriteHeaderIfChanged(MdxDescriptorType& md) { return !md.File.header().changed || md.File.WriteHeader(); }

void StoreControlling(MdxDescriptorType& md) {
  TagCursor* c = md.Controlling();
  if (c == nullptr) return;
  const dbfRecord& t = Area().Dbf;
  if (t.CurrentRecord <= 0 || t.RecordCount == 0 || t.CurrentRecord > t.RecordCount) {
    BlankKey(*c, &c->CurrentKey);
    return;
  }
  KeyImage k{};
  if (CheckedKey(*c, "StoreKeys", &k)) c->CurrentKey = k;
}

// Puts the controlling cursor on the entry just inserted at the end of
// `landed`, with the record's key as its current key: where a seek of
// that entry would put it, since the seek descends the same tree by the
// same lower bound and the new entry stands first among its equal keys.
void StandOnInserted(TagCursor& c, const TreePath& landed, const KeyImage& key) {
  c.Path.clear();
  for (const Level& lv : landed) c.Path.push_back(MdxPathEntry{lv.page, lv.node});
  const Level& leaf = landed.back();
  c.Node = leaf.node;
  c.CurrentPage = leaf.page;
  c.Position = leaf.idx;
  c.Entry = c.Node.Key(leaf.idx, Item(c)) - kMdxPointerSize;  // the entry starts with its pointer
  c.Bof = c.Eof = false;
  c.CurrentKey = key;
  Found = true;
}

// A unique tag lacks every later record of a key it holds, so not finding
// the record there is no fault.
void SyncControlling(MdxDescriptorType& md) {
  TagCursor* c = md.Controlling();
  if (c == nullptr || SyncTagHook == nullptr) return;
  const uint16_t code = DBFError, last = LastErrorCode;
  const std::string message = ErrorMessage;
  SyncTagHook(*c);
  if (DBFError == 212 && c->Header.Unique()) {
    DBFError = code;
    LastErrorCode = last;
    ErrorMessage = message;
  }
}

template <void (*F)(MdxDescriptorType&)>
void Guarded() {
  MdxDescriptorType* md = AreaIndex();
  if (md == nullptr || md->Controlling() == nullptr) return;
  try {
    F(*md);
  } catch (const EKestrixError&) {
  }
}

void StoreKeysIn(MdxDescriptorType& md) {
  if (!RefreshStale(md)) return;
  const dbfRecord& t = Area().Dbf;
  const bool none = t.CurrentRecord <= 0 || t.RecordCount == 0;
  for (auto& slot : md.Slot) {
    if (slot == nullptr) continue;
    TagCursor& c = *slot;
    if (none) {
      BlankKey(c, &c.StoredKey);
      c.StoredRecord = 0;
      c.StoredIn = false;
    } else {
      if (!CheckedKey(c, "StoreKeys", &c.StoredKey)) return;
      c.StoredRecord = t.CurrentRecord;
      c.StoredIn = ForHolds(c);
    }
    c.CurrentKey = c.StoredKey;
  }
}

void UpdateKeysIn(MdxDescriptorType& md) {
  if (!RefreshStale(md)) return;
  const int32_t rec = Area().Dbf.CurrentRecord;
  {
    SaveAndRestore<bool> natural(&md.NaturalOrder, false);
    for (auto& slot : md.Slot) {
      if (slot == nullptr) continue;
      TagCursor& c = *slot;
      KeyImage key{};
      if (!CheckedKey(c, "CompareKeys", &key)) return;
      if (!c.Header.Unique() && c.StoredRecord != rec) {
        SetError(254, "Record number " + std::to_string(rec) + " not found in index. " + md.File.IndexName(c.Name) +
                          " [CompareKeys]");
        return;
      }
      const bool now_in = ForHolds(c);
      const bool changed = std::memcmp(key.data(), c.StoredKey.data(), c.KeyLength()) != 0;
      // A FOR tag also follows a record entering or leaving it.
      if (!changed && now_in == c.StoredIn) continue;
      if (c.StoredIn && c.StoredRecord == rec) {
        const Removal r = RemoveKey(c, c.StoredKey, rec);
        if (r == Removal::kError) return;
        if (r == Removal::kAbsent) {
          SetError(254, "Index file corrupted. " + md.File.IndexName(c.Name) + " [CompareKeys]");
          return;
        }
      }
      if (now_in && !AppendIndex(c, key, rec)) return;
      c.StoredKey = key;
      c.StoredIn = now_in;
      c.CurrentKey = key;
    }
  }
  if (!WriteHeaderIfChanged(md)) return;
  SyncControlling(md);
  if (DBFError != 0) return;
  StoreControlling(md);
}

void AppendNewKeyIn(MdxDescriptorType& md) {
  if (!RefreshStale(md)) return;
  const int32_t rec = Area().Dbf.CurrentRecord;
  // The controlling tag's way to its new entry, which spares a second
  // descent to find it again.
  TreePath landed;
  KeyImage controlling_key{};
  {
    SaveAndRestore<bool> natural(&md.NaturalOrder, false);
    size_t failed = 0;
    for (size_t n = 1; n <= kMdxMaxTags; ++n) {
      TagCursor* c = md.Slot[n].get();
      if (c == nullptr) continue;
      KeyImage key{};
      if (!CheckedKey(*c, "AppendNewKey", &key) || !AppendIndex(*c, key, rec, n == 1 ? &landed : nullptr)) {
        failed = n;
        break;
      }
      if (n == 1) controlling_key = key;
    }
    // The record goes into no tag when one of them failed.
    for (size_t n = failed; n-- > 1;) {
      TagCursor* c = md.Slot[n].get();
      if (c == nullptr) continue;
      KeyImage key{};
      bool ok;
      {
        KeepFirstError keep;
        ok = CheckedKey(*c, "AppendNewKey", &key) && RemoveKey(*c, key, rec) == Removal::kDone;
      }
      if (!ok) {
        SetError(254, "Index file corrupted. " + md.File.IndexName(c->Name) + " [AppendNewKey]");
        break;
      }
    }
    if (failed != 0) {
      WriteHeaderIfChanged(md);
      return;
    }
  }
  if (!WriteHeaderIfChanged(md)) return;
  if (!landed.empty() && SyncTagHook != nullptr) return StandOnInserted(*md.Controlling(), landed, controlling_key);
  SyncControlling(md);
  if (DBFError != 0) return;
  StoreControlling(md);
}

}  // namespace

void StoreCurrentKey() { Guarded<&StoreControlling>(); }
void StoreKeys() { Guarded<&StoreKeysIn>(); }
void UpdateKeys() { Guarded<&UpdateKeysIn>(); }
void AppendNewKey() { Guarded<&AppendNewKeyIn>(); }

}  // namespace kx
