// Kxndx: moving the controlling tag's cursor through the B-tree (first,
// last, next, prior), putting cursors on the current record, seeking keys
// (Find, FindNear), and the IndexRoutines slots of ordered navigation.
//
// Nodes have no sibling links, so every cursor keeps its own path from the
// root to the current leaf and climbs through it. A cursor whose path was
// dropped (order change, key maintenance) finds its place again by seeking
// the entry it stood on before it moves.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/common/kxutils.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_open_internal.h"
#include "engine/table/dbf4.h"

namespace kx {

namespace {

constexpr size_t kMaxDepth = 32;  // deeper than any sound file; a loop otherwise

uint16_t Item(const TagCursor& c) { return c.Header.ItemLength(); }
WorkAreaType& Area() { return *CurrentWorkArea(); }
int32_t PastEndRecord() { return Area().Dbf.RecordCount + 1; }

const uint8_t* EntryAt(const MdxNode& node, uint16_t item, uint32_t i) {
  return node.Key(i, item) - 4;  // the entry starts with its pointer
}

bool OnMarker(const TagCursor& c) { return c.Entry == c.File->EmptyEntry.data(); }

int32_t EntryRecord(const TagCursor& c) {
  if (c.Entry == nullptr || OnMarker(c)) return 0;
  uint32_t rec = 0;
  std::memcpy(&rec, c.Entry, 4);
  return static_cast<int32_t>(rec);
}

const uint8_t* EntryKey(const TagCursor& c) { return c.Entry + 4; }

// Makes entry `pos` of the path's leaf current.
void SetCurrent(TagCursor& c, uint32_t pos) {
  c.Node = c.Path.back().node;
  c.CurrentPage = c.Path.back().page;
  c.Position = pos;
  c.Entry = EntryAt(c.Node, Item(c), pos);
}

void ToMarker(TagCursor& c) { c.Entry = c.File->EmptyEntry.data(); }

bool Push(TagCursor& c, uint32_t page) {
  // A page already on the way down leads round in a circle.
  const bool again = std::any_of(c.Path.begin(), c.Path.end(), [&](const MdxPathEntry& e) { return e.page == page; });
  if (again || c.Path.size() >= kMaxDepth) {
    SetError(222, "Invalid dBASE key expression or corrupted index file " + c.File->File.IndexName(c.Name) +
                      " [add_path (InternalIndexFunction)]");
    return false;
  }
  MdxPathEntry& e = c.Path.emplace_back();
  e.page = page;
  if (!ReadTagNode(c, page, &e.node)) {
    c.Path.pop_back();
    if (DBFError == 0) SetError(222, "Unable to read node of " + c.File->File.IndexName(c.Name));
    return false;
  }
  return true;
}

// The tag has no keys by its header: no records, a FOR tag without its
// key-present flag, or no root.
bool EmptyByHeader(const TagCursor& c) {
  return Area().Dbf.RecordCount == 0 || (c.Header.HasFor() && !c.Header.KeyPresent()) || c.Header.RootPage() == 0;
}

enum class Walk { kOn, kNone, kError };

// Descends from `page` along the leftmost or rightmost pointers to a leaf
// and makes its first or last entry current. kNone for an empty leaf.
Walk DescendEdge(TagCursor& c, uint32_t page, bool leftmost) {
  const uint16_t item = Item(c);
  for (;;) {
    if (!Push(c, page)) return Walk::kError;
    const MdxNode& node = c.Path.back().node;
    const uint32_t count = node.Count();
    if (node.IsLeaf(item)) {
      if (count == 0) return Walk::kNone;
      SetCurrent(c, leftmost ? 0 : count - 1);
      return Walk::kOn;
    }
    page = node.Pointer(leftmost ? 0 : count, item);
  }
}

// Climbs from the path's leaf to the next (or previous) leaf holding keys.
// kNone at the end of the tag, with the path no longer meaningful.
Walk ClimbTo(TagCursor& c, bool forward) {
  const uint16_t item = Item(c);
  for (;;) {
    const uint32_t left = c.Path.back().page;
    c.Path.pop_back();
    if (c.Path.empty()) return Walk::kNone;
    const MdxNode& parent = c.Path.back().node;
    const uint32_t count = parent.Count();
    uint32_t i = 0;
    while (i <= count && parent.Pointer(i, item) != left) ++i;
    if (i > count) {
      // The parent no longer leads to the page just left: a stale path.
      SetError(222,
               "Index path does not lead to page " + std::to_string(left) + " in " + c.File->File.IndexName(c.Name));
      return Walk::kError;
    }
    if (forward ? i == count : i == 0) continue;
    const Walk w = DescendEdge(c, parent.Pointer(forward ? i + 1 : i - 1, item), forward);
    if (w != Walk::kNone) return w;
    // An emptied leaf: go on from it.
  }
}

Walk StepForward(TagCursor& c) {
  const uint32_t count = c.Path.back().node.Count();
  if (c.Position + 1 < count) {
    SetCurrent(c, c.Position + 1);
    return Walk::kOn;
  }
  return ClimbTo(c, true);
}

Walk StepBack(TagCursor& c) {
  if (c.Position > 0 && c.Position <= c.Path.back().node.Count()) {
    SetCurrent(c, c.Position - 1);
    return Walk::kOn;
  }
  return ClimbTo(c, false);
}

Walk PositionEdge(TagCursor& c, bool first) {
  c.Path.clear();
  if (EmptyByHeader(c)) return Walk::kNone;
  const Walk w = DescendEdge(c, c.Header.RootPage(), first);
  if (w != Walk::kNone) return w;
  return ClimbTo(c, first);
}

// Lower bound of `key` in a node: the first entry whose key is not less
// (over `length` bytes for character keys); the count when there is none.
uint32_t LowerBound(const TagCursor& c, const MdxNode& node, const uint8_t* key, uint16_t length) {
  const uint16_t item = Item(c);
  uint32_t lo = 0, hi = node.Count();
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (c.Compare(key, node.Key(mid, item), length) > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Descends by key. kOn with the first entry not less than the key current;
// kNone when every key is less (the cursor then stands on the last entry).
Walk SeekKey(TagCursor& c, const uint8_t* key, uint16_t length) {
  c.Path.clear();
  if (EmptyByHeader(c)) return Walk::kNone;
  const uint16_t item = Item(c);
  uint32_t page = c.Header.RootPage();
  for (;;) {
    if (!Push(c, page)) return Walk::kError;
    const MdxNode& node = c.Path.back().node;
    const uint32_t pos = LowerBound(c, node, key, length);
    if (node.IsLeaf(item)) {
      if (pos < node.Count()) {
        SetCurrent(c, pos);
        return Walk::kOn;
      }
      break;
    }
    page = node.Pointer(pos, item);
  }
  // Past this leaf's keys: the next key, if any, is in a later leaf.
  const uint32_t count = c.Path.back().node.Count();
  if (count > 0) SetCurrent(c, count - 1);
  const Walk w = ClimbTo(c, true);
  if (w == Walk::kNone) {
    if (PositionEdge(c, false) == Walk::kError) return Walk::kError;
    return Walk::kNone;
  }
  return w;
}

uint16_t FullLength(const TagCursor& c) { return c.KeyLength(); }

bool KeysEqual(const TagCursor& c, const uint8_t* a, const uint8_t* b, uint16_t length) {
  // Numbers and dates may be keyed in other bytes of the same value.
  if (c.KeyType == 'N' || c.KeyType == 'D') return c.Compare(a, b, length) == 0;
  return std::memcmp(a, b, length) == 0;
}

void CopyEntryKey(TagCursor& c) {
  if (OnMarker(c)) return;
  c.CurrentKey.fill(0);
  std::memcpy(c.CurrentKey.data(), EntryKey(c), std::min<size_t>(c.KeyLength(), kCurrentKeySize - 1));
}

std::string RightTrimmed(const uint8_t* key, uint16_t length) {
  std::string text(reinterpret_cast<const char*>(key), length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Puts the cursor on the entry of `key` with record `rec`. False when the
// entry is not in the tag (the cursor then stands on the first equal key,
// or on the last entry).
bool SeekEntry(TagCursor& c, const uint8_t* key, int32_t rec, bool* error) {
  *error = false;
  const Walk w = SeekKey(c, key, FullLength(c));
  if (w == Walk::kError) {
    *error = true;
    return false;
  }
  if (w == Walk::kNone) return false;
  std::array<uint8_t, kCurrentKeySize> wanted{};
  std::memcpy(wanted.data(), key, std::min<size_t>(c.KeyLength(), kCurrentKeySize - 1));
  for (;;) {
    if (!KeysEqual(c, EntryKey(c), wanted.data(), FullLength(c))) return false;
    if (EntryRecord(c) == rec) return true;
    const Walk s = StepForward(c);
    if (s == Walk::kError) {
      *error = true;
      return false;
    }
    if (s == Walk::kNone) {
      // Every equal key passed without the record: stand on the last one.
      if (PositionEdge(c, false) == Walk::kError) *error = true;
      return false;
    }
  }
}

// Walks forward from the current entry while keys hold no date; kOn on
// the entry of `rec`.
Walk WalkBlankDatesFor(TagCursor& c, int32_t rec) {
  for (;;) {
    if (!IsBlankDateKey(c, EntryKey(c))) return Walk::kNone;
    if (EntryRecord(c) == rec) return Walk::kOn;
    const Walk s = StepForward(c);
    if (s != Walk::kOn) return s;
  }
}

// A unique tag holds a key once, under the first record that had it: any
// entry with the key will do.
bool SeekHeldKey(TagCursor& c, const uint8_t* key, bool* error) {
  *error = false;
  const Walk w = SeekKey(c, key, FullLength(c));
  if (w == Walk::kError) *error = true;
  return w == Walk::kOn && KeysEqual(c, EntryKey(c), key, FullLength(c));
}

// Another program changed the index: take its anchors, re-read the
// record, and put the controlling cursor on it again.
void SyncTag(TagCursor& c, bool soft);

void CheckChanges(MdxDescriptorType& md) {
  if (!AnchorsStale(md.Semaphore)) return;
  for (auto& slot : md.Slot) {
    if (slot == nullptr) continue;
    if (!md.File.ReadAnchor(slot->HeaderPage, &slot->Header, slot->Name)) return;
    slot->Path.clear();
    slot->AnchorChanged = false;
  }
  MarkAnchorsCurrent(md.Semaphore);
  WorkAreaType& area = Area();
  RefreshRecCount(area);
  TagCursor& c = *md.Slot[1];
  if (area.Dbf.CurrentRecord > area.Dbf.RecordCount || area.Dbf.CurrentRecord <= 0) {
    Dbf4RawGoNoSync(area.Dbf.RecordCount + 1);
    if (PositionEdge(c, false) == Walk::kError) return;
    c.Eof = true;
    ToMarker(c);
    return;
  }
  Dbf4RawGoNoSync(area.Dbf.CurrentRecord);
  if (DBFError != 0) return;
  SyncTag(c, true);
}

void GoPastEnd(TagCursor& c) {
  if (PositionEdge(c, false) == Walk::kError) return;
  Dbf4RawGoNoSync(PastEndRecord());
  c.Eof = true;
  ToMarker(c);
}

std::string KeyLengthMessage(TagCursor& c, const std::string& key, const char* place) {
  std::string len = std::to_string(c.KeyLength());
  if (len.size() < 3) len.insert(0, 3 - len.size(), ' ');
  return "Incorrect key length: Must be 1 to 100.\n\rExpected Length= " + len + "\n\rKey= [" + key + "] " +
         c.File->File.IndexName(c.Name) + " " + place;
}

void SyncTag(TagCursor& c, bool soft) {
  MdxDescriptorType& md = *c.File;
  WorkAreaType& area = Area();
  const bool controlling = md.Slot[1].get() == &c && !md.NaturalOrder;
  SaveAndRestore<bool> natural(&md.NaturalOrder, false);
  const int32_t rec = area.Dbf.CurrentRecord;
  const bool in_tag = ForHolds(c);
  if (!in_tag || rec <= 0 || rec > area.Dbf.RecordCount) {
    if (controlling) {
      GoPastEnd(c);
    } else if (PositionEdge(c, false) == Walk::kNone) {
      c.Bof = c.Eof = true;
      ToMarker(c);
    }
    return;
  }
  const std::string key = MakeKey(c);
  if (DBFError != 0) return;
  const char* place0 = soft ? "[SoftSyncIndex]" : "[SyncIndex-0]";
  if (c.CharacterKey && key.size() != c.KeyLength()) {
    SetError(266, KeyLengthMessage(c, key, place0));
    return;
  }
  if (!soft) CheckChanges(md);
  if (DBFError != 0) return;
  std::array<uint8_t, kCurrentKeySize> image{};
  std::memcpy(image.data(), key.data(), std::min<size_t>(key.size(), kCurrentKeySize - 1));
  c.Bof = c.Eof = false;
  bool error = false;
  bool on = c.Header.Unique() ? SeekHeldKey(c, image.data(), &error) : SeekEntry(c, image.data(), rec, &error);
  if (!on && !error && IsBlankDateKey(c, image.data())) on = SeekBlankDateEntry(c, rec, &error);
  Found = on;
  if (error || on) return;
  const std::string shown = RightTrimmed(image.data(), c.KeyLength());
  const std::string name = md.File.IndexName(c.Name);
  if (soft) {
    SetError(212, "Record with key: \"" + shown + "\" not in index: " + name + ". [SoftSyncIndex]");
    return;
  }
  // Whether the key is there at all decides which of the two reports.
  const Walk w = SeekKey(c, image.data(), FullLength(c));
  if (w == Walk::kError) return;
  if (w == Walk::kNone || !KeysEqual(c, EntryKey(c), image.data(), FullLength(c))) {
    SetError(212, "Key: \"" + shown + "\" not in index: " + name + ". [SyncIndex-1] Record: " + std::to_string(rec));
  } else {
    SetError(212, "Record with key: \"" + shown + "\" not in index: " + name + ". [SyncIndex-2]");
  }
}

// ---- The moves --------------------------------------------------------------------------

std::string NotOpenMessage(const char* routine) {
  return "Index not open. (DBF=" + Area().Dbf.FileName + ") [" + routine + "]";
}

// The controlling cursor, or nullptr after the not-open report.
TagCursor* Controlling(const char* routine) {
  MdxDescriptorType* md = AreaIndex();
  if (md == nullptr || md->Slot[1] == nullptr) {
    FatalIndexError(221, NotOpenMessage(routine));
    return nullptr;
  }
  return md->Slot[1].get();
}

int32_t SetEmpty(TagCursor& c) {
  c.Bof = c.Eof = true;
  ToMarker(c);
  c.Path.clear();
  return PastEndRecord();
}

int32_t FindEdgeRec(bool first) {
  Found = false;
  if (CurrentWorkArea() == nullptr) return 0;
  TagCursor* c = Controlling("_FindFirst/LastRec");
  if (c == nullptr) return 0;
  WorkAreaType& area = Area();
  if (c->File->NaturalOrder) {
    Found = area.Dbf.RecordCount > 0;
    return first ? 1 : std::max<int32_t>(area.Dbf.RecordCount, 1);
  }
  CheckChanges(*c->File);
  if (DBFError != 0) return 0;
  const Walk w = PositionEdge(*c, first);
  if (w == Walk::kError) return 0;
  if (w == Walk::kNone) return SetEmpty(*c);
  c->Bof = c->Eof = false;
  Found = true;
  CopyEntryKey(*c);
  return EntryRecord(*c);
}

// Finds the cursor's place again when its path was dropped.
bool Reposition(TagCursor& c, const char* place) {
  std::array<uint8_t, kCurrentKeySize> key{};
  int32_t rec = Area().Dbf.CurrentRecord;
  if (!OnMarker(c) && c.Position < c.Node.Count()) {
    std::memcpy(key.data(), EntryKey(c), std::min<size_t>(c.KeyLength(), kCurrentKeySize - 1));
    rec = EntryRecord(c);
  } else {
    key = c.CurrentKey;
  }
  bool error = false;
  if (SeekEntry(c, key.data(), rec, &error)) return true;
  if (error) return false;
  if (c.Path.empty()) return true;  // the tag is empty now; the caller's step sees it
  // The entry is gone: stand on the first key not less than it.
  SetError(254, std::string(" [") + place + "]");
  SaveAndRestore<uint16_t> code(&DBFError);
  SeekKey(c, key.data(), FullLength(c));
  return true;
}

int32_t FindNextRec() {
  Found = false;
  if (CurrentWorkArea() == nullptr) return 0;
  TagCursor* c = Controlling("_FindNextRec");
  if (c == nullptr) return 0;
  WorkAreaType& area = Area();
  MdxDescriptorType& md = *c->File;
  if (md.NaturalOrder) {
    const int32_t cur = area.Dbf.CurrentRecord;
    return cur >= area.Dbf.RecordCount ? cur : cur + 1;
  }
  CheckChanges(md);
  if (DBFError != 0) return 0;
  if (EmptyByHeader(*c)) return SetEmpty(*c);
  c->Bof = false;
  if (c->Eof) {
    const Walk w = PositionEdge(*c, false);
    if (w == Walk::kError) return 0;
    if (w == Walk::kNone) return SetEmpty(*c);
    const int32_t last = EntryRecord(*c);
    ToMarker(*c);
    c->Eof = true;
    return last;
  }
  if (c->Path.empty() || OnMarker(*c)) {
    if (!Reposition(*c, "_FindNextRec")) return 0;
    if (c->Path.empty()) return SetEmpty(*c);
  }
  const Walk w = StepForward(*c);
  if (w == Walk::kError) return 0;
  if (w == Walk::kNone) {
    if (PositionEdge(*c, false) == Walk::kError) return 0;
    c->Eof = true;
    return EntryRecord(*c);
  }
  Found = !c->Eof;
  CopyEntryKey(*c);
  return EntryRecord(*c);
}

int32_t FindPriorRec() {
  Found = false;
  if (CurrentWorkArea() == nullptr) return 0;
  TagCursor* c = Controlling("_FindPriorRec");
  if (c == nullptr) return 0;
  WorkAreaType& area = Area();
  MdxDescriptorType& md = *c->File;
  if (md.NaturalOrder) {
    const int32_t cur = area.Dbf.CurrentRecord;
    return cur <= 1 ? 1 : cur - 1;
  }
  CheckChanges(md);
  if (DBFError != 0) return 0;
  if (EmptyByHeader(*c)) return SetEmpty(*c);
  c->Eof = false;
  if (OnMarker(*c)) {
    const Walk w = PositionEdge(*c, false);
    if (w == Walk::kError) return 0;
    if (w == Walk::kNone) return SetEmpty(*c);
    Found = true;
    CopyEntryKey(*c);
    return EntryRecord(*c);
  }
  if (c->Bof) return EntryRecord(*c);
  if (c->Path.empty()) {
    if (!Reposition(*c, "_FindPriorRec")) return 0;
    if (c->Path.empty()) return SetEmpty(*c);
  }
  const Walk w = StepBack(*c);
  if (w == Walk::kError) return 0;
  if (w == Walk::kNone) {
    if (PositionEdge(*c, true) == Walk::kError) return 0;
    c->Bof = true;
    return EntryRecord(*c);
  }
  Found = !c->Bof;
  CopyEntryKey(*c);
  return EntryRecord(*c);
}

// ---- Hook slots ------------------------------------------------------------------------

// The record-number slots let no EKestrixError escape: 0 means failure.
template <int32_t (*F)()>
int32_t Guarded() {
  try {
    return F();
  } catch (const EKestrixError&) {
    return 0;
  }
}

int32_t TopRec() { return FindEdgeRec(true); }
int32_t BottomRec() { return FindEdgeRec(false); }

TagCursor* SlotOne() {
  MdxDescriptorType* md = AreaIndex();
  return md == nullptr ? nullptr : md->Slot[1].get();
}

void HookSyncIndex() {
  TagCursor* c = SlotOne();
  if (c == nullptr) return;
  try {
    SyncTag(*c, false);
  } catch (const EKestrixError&) {
  }
}

bool HookIndexEOF() {
  TagCursor* c = SlotOne();
  if (c == nullptr) return Area().Dbf.EndOfFile;
  return c->File->NaturalOrder ? Area().Dbf.EndOfFile : c->Eof;
}

bool HookIndexBOF() {
  TagCursor* c = SlotOne();
  if (c == nullptr) return Area().Dbf.BeginningOfFile;
  return c->File->NaturalOrder ? Area().Dbf.BeginningOfFile : c->Bof;
}

void HookSetIndexBOF() {
  if (TagCursor* c = SlotOne()) c->Bof = true;
}
void HookSetIndexEOF() {
  if (TagCursor* c = SlotOne()) c->Eof = true;
}

void HookStoreCurrentKey() {
  if (TagCursor* c = SlotOne()) StoreCursorKey(*c);
}

// The fatal report carried the error's text away in the exception; the
// caller that reports the failure needs it back.
void KeepReportedText(const EKestrixError& e) {
  if (DBFError == 0) return;
  const std::string text = e.what();
  const size_t detail = text.find("\r\n");
  ErrorMessage = detail == std::string::npos ? text : text.substr(detail + 2);
  LastErrorCode = DBFError;
}

// The brackets run from destructors of the work-area layer, so nothing may
// escape them; a failure stays recorded.
void HookReadBracket(bool on) {
  MdxDescriptorType* md = AreaIndex();
  if (md == nullptr) return;
  try {
    SemaphoreReadBracket(md->Semaphore, on);
  } catch (const EKestrixError& e) {
    KeepReportedText(e);
  }
}

// The outermost write bracket also marks the file as being changed, inside
// the semaphore lock: a mark seen by a reader therefore belongs to a
// program that ended in the middle of an update.
void HookLockBracket(bool on) {
  MdxDescriptorType* md = AreaIndex();
  if (md == nullptr) return;
  IndexSemaphore& sema = md->Semaphore;
  try {
    if (on) {
      SemaphoreLockBracket(sema, true);
      // Unmarked, an update cut short would go unseen: give the lock back
      // with the error, and the caller writes nothing.
      const WorkAreaType* area = CurrentWorkArea();
      const bool alone = area != nullptr && area->Exclusive;
      if (sema.LockBrackets == 1 && !md->File.BeginChange(NodeEpoch(sema, alone))) SemaphoreLockBracket(sema, false);
    } else {
      if (sema.LockBrackets == 1) {
        // The mark goes even when the update failed: its keys were undone
        // or reported, and the lock is about to be given up.
        KeepFirstError keep;
        md->File.EndChange();
      }
      SemaphoreLockBracket(sema, false);
    }
  } catch (const EKestrixError& e) {
    KeepReportedText(e);
  }
}

// The first record of the tag the area shows, 0 when none, -1 on a read
// failure; used when an index is opened.
int32_t FirstVisible(TagCursor& c) {
  Walk w = PositionEdge(c, true);
  while (w == Walk::kOn) {
    const int32_t rec = EntryRecord(c);
    if (rec > 0 && rec <= Area().Dbf.RecordCount) {
      Dbf4RawGoNoSync(rec);
      if (DBFError != 0) return -1;
      if (Dbf4ValidRecFunc()) {
        c.Bof = c.Eof = false;
        CopyEntryKey(c);
        return rec;
      }
    }
    w = StepForward(c);
  }
  return w == Walk::kError ? -1 : 0;
}

void SyncAnyTag(TagCursor& c) { SyncTag(c, false); }

// The search image of a seek text and the number of bytes that decide a
// match.
struct SearchKey {
  std::array<uint8_t, kCurrentKeySize> bytes{};
  uint16_t length = 0;
};

SearchKey MakeSearchKey(const TagCursor& c, const std::string& text) {
  SearchKey k;
  switch (c.KeyType) {
    case 'N':
      chars2bcd(k.bytes.data(), text, 0);
      k.length = kBcdLength;
      break;
    case 'D':
      DateKeyImage(k.bytes.data(), CtoDInternal(TrimAll(text)));
      k.length = kDateKeyLength;
      break;
    default: {
      std::string s = text;
      if (ExactOn && s.size() < c.KeyLength()) s.append(c.KeyLength() - s.size(), ' ');
      if (Area().Dbf.Oem) s = kxAnsiToOem(s);
      if (s.size() > c.KeyLength()) s.resize(c.KeyLength());
      std::memcpy(k.bytes.data(), s.data(), s.size());
      k.length = static_cast<uint16_t>(s.size());
    }
  }
  return k;
}

void FindIn(const std::string& given, bool near) {
  const std::string text = given.substr(0, std::min(given.size(), kKeyStringLength));
  Found = false;
  if (NotInUseError("Find")) return;
  TagCursor* cp = Controlling("Find");
  if (cp == nullptr) return;
  TagCursor& c = *cp;
  MdxDescriptorType& md = *c.File;
  if (md.NaturalOrder) {
    SetError(254, "Cannot use Find() with index order 0 (natural order) [Find]");
    return;
  }
  if (text.empty()) return;
  DropError();
  WorkAreaType& area = Area();
  if (EmptyByHeader(c)) {
    ReadBracket read(md.Semaphore);
    if (!read.entered()) return;
    GoTop();
    if (area.Dbf.EndOfFile || c.Eof) return;
  }
  const SearchKey key = MakeSearchKey(c, text);
  ReadBracket read(md.Semaphore);
  if (!read.entered()) return;
  CheckChanges(md);
  if (DBFError != 0) return;
  c.Bof = c.Eof = false;
  const uint16_t descent = c.CharacterKey ? key.length : FullLength(c);
  const Walk w = SeekKey(c, key.bytes.data(), descent);
  if (w == Walk::kError) return;
  if (w == Walk::kNone) {
    if (c.Path.empty()) {  // no keys at all
      SetEmpty(c);
      Dbf4RawGo(PastEndRecord());
      return;
    }
    c.Eof = true;
  }
  Dbf4RawGoNoSync(EntryRecord(c));
  if (DBFError != 0) return;
  while (!Dbf4ValidRecFunc() && !c.Eof) {
    const int32_t rec = FindNextRec();
    if (DBFError != 0) return;
    Dbf4RawGoNoSync(rec);
    if (DBFError != 0) return;
  }
  CopyEntryKey(c);
  const int32_t at = EntryRecord(c);
  // The record read last is the entry's: only its relation is left to run.
  if (area.Dbf.CurrentRecord == at && !area.Dbf.EndOfFile)
    RunRelation();
  else
    Dbf4RawGo(at);
  if (DBFError != 0) return;
  uint16_t compared = FullLength(c);
  if (c.CharacterKey && !ExactOn && key.length < c.KeyLength()) compared = key.length;
  const bool equal = !OnMarker(c) && KeysEqual(c, EntryKey(c), key.bytes.data(), compared);
  Found = equal && !c.Eof;
  if (Found || near) {
    StoreCursorKey(c);
    return;
  }
  GoPastEnd(c);
  Found = false;
}

}  // namespace

void Find(const KeyString& key) {
  EngineCall call("Find");
  try {
    FindIn(key, false);
  } catch (const EKestrixError&) {
    if (ExceptionMode) throw;
  }
}

void FindNear(const KeyString& key) {
  EngineCall call("FindNear");
  if (key.empty()) return;
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = Area();
  const Proc relation = area.RelationRoutine;
  try {
    {
      SaveAndRestore<Proc> no_relation(&area.RelationRoutine, nullptr);
      SaveAndRestore<bool> no_exact(&ExactOn, false);
      SaveAndRestore<bool> near(&NearOn, true);
      FindIn(key, true);
    }
    TagCursor* c = SlotOne();
    if (c == nullptr || DBFError != 0) return;
    if (relation != nullptr && !OnMarker(*c)) Dbf4RawGo(area.Dbf.CurrentRecord);
    StoreCursorKey(*c);
  } catch (const EKestrixError&) {
    if (ExceptionMode) throw;
  }
}

void SyncIndexAll() {
  MdxDescriptorType* md = AreaIndex();
  if (md == nullptr) return;
  for (auto& slot : md->Slot) {
    if (slot == nullptr) continue;
    SyncTag(*slot, false);
    if (DBFError != 0) return;
  }
}

bool IsBlankDateKey(const TagCursor& c, const uint8_t* key) {
  return c.KeyType == 'D' && Internal2DBF(DateKeyValue(key)) == std::string(kDateKeyLength, ' ');
}

bool SeekBlankDateEntry(TagCursor& c, int32_t rec, bool* error) {
  *error = false;
  if (c.KeyType != 'D') return false;
  // Such keys gather at the two ends of the tag: past the last date, and
  // before the first.
  uint8_t past_dates[kDateKeyLength];
  DateKeyImage(past_dates, c.Descending ? std::nextafter(double(kFirstDayNumber), -1e300)
                                        : std::nextafter(double(kLastDayNumber), 1e300));
  for (const bool at_start : {false, true}) {
    Walk w = at_start ? PositionEdge(c, true) : SeekKey(c, past_dates, FullLength(c));
    if (w == Walk::kOn) w = WalkBlankDatesFor(c, rec);
    if (w == Walk::kError) {
      *error = true;
      return false;
    }
    if (w == Walk::kOn) return true;
  }
  return false;
}

void KxndxNavInit() {
  IndexRoutines.TopIndexRec = &Guarded<&TopRec>;
  IndexRoutines.BottomIndexRec = &Guarded<&BottomRec>;
  IndexRoutines.NextIndexRec = &Guarded<&FindNextRec>;
  IndexRoutines.PriorIndexRec = &Guarded<&FindPriorRec>;
  IndexRoutines.SyncIndex = &HookSyncIndex;
  IndexRoutines.IndexEOF = &HookIndexEOF;
  IndexRoutines.IndexBOF = &HookIndexBOF;
  IndexRoutines.SetIndexBOF = &HookSetIndexBOF;
  IndexRoutines.SetIndexEOF = &HookSetIndexEOF;
  if (IndexRoutines.StoreCurrentKey == nullptr) IndexRoutines.StoreCurrentKey = &HookStoreCurrentKey;
  IndexRoutines.SetReadSemaphoreProc = &HookReadBracket;
  IndexRoutines.SetLockSemaphoreProc = &HookLockBracket;
  FirstVisibleRecordHook = &FirstVisible;
  SyncTagHook = &SyncAnyTag;
}

}  // namespace kx
