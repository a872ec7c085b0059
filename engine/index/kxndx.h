// Kxndx: the index engine over the work areas. One index file per area with
// a cursor for every tag, the choice of the controlling tag (the order), the
// descriptions of the tags, and the hooks through which the work-area layer
// reaches all of it.
//
// Slot 1 of an area always holds the controlling tag's cursor: choosing
// order j exchanges slots 1 and j, so slot j then holds tag 1 and every
// other slot n holds tag n.
//
// Contracts: the routines act on the selected area's index, report through
// SetError, and enter the index semaphore's read or write section
// (kxndx_sema.h) themselves, so callers hold no lock for them. Building and
// removing tags need the table to themselves: a shared table is reopened
// exclusively for the work (225 when another program has it open) and
// shared again on every way out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/kxcommon.h"
#include "engine/index/kxndx_format.h"
#include "engine/index/kxndx_sema.h"
#include "engine/index/kxndxlow.h"

namespace kx {

inline constexpr size_t kCurrentKeySize = 101;
inline constexpr size_t kEmptyEntrySize = 104;

struct MdxDescriptorType;

// One node on the way from the root to the current leaf.
struct MdxPathEntry {
  uint32_t page = 0;
  MdxNode node;
};

// The cursor of one open tag.
struct TagCursor {
  uint8_t TagNo = 0;                  // its place in the tag table, 1 to 47
  MdxDescriptorType* File = nullptr;  // the area's index file
  uint32_t HeaderPage = 0;            // page of the tag header block
  std::string Name;                   // from the tag table
  MdxTagHeader Header;                // the anchor, written back when changed
  KeyCompareFunc Compare = nullptr;
  bool AnchorChanged = false;
  bool CharacterKey = false;
  bool Bof = false, Eof = false;
  bool Descending = false;
  char KeyType = 'C';  // C, N (also for F) or D
  std::array<uint8_t, kCurrentKeySize> CurrentKey{};
  MdxNode Node;  // the node of the current entry
  uint32_t CurrentPage = 0;
  uint32_t Position = 0;
  const uint8_t* Entry = nullptr;  // into Node, or the area's empty-entry marker
  std::vector<MdxPathEntry> Path;  // controlling tag only
  ParseBufferStruct* KeyExpr = nullptr;
  ParseBufferStruct* ForExpr = nullptr;  // nullptr when the tag has none
  // The record's key and FOR result before a change, kept apart from the
  // node buffers so no forged entry can reach the file.
  std::array<uint8_t, kCurrentKeySize> StoredKey{};
  int32_t StoredRecord = 0;
  bool StoredIn = false;

  uint16_t KeyLength() const { return Header.KeyLength(); }
};

// The index record of one work area (the work area's Mdx).
struct MdxDescriptorType {
  MdxFile File;
  std::string Name;  // as opened
  uint16_t Mode = 0;
  std::array<std::unique_ptr<TagCursor>, kMdxMaxTags + 1> Slot;  // [1..47]
  bool NaturalOrder = false;
  std::array<uint8_t, kEmptyEntrySize> EmptyEntry{};
  IndexSemaphore Semaphore;

  TagCursor* Controlling() { return Slot[1].get(); }
  // The cursor of tag n wherever it sits, nullptr when not open.
  TagCursor* CursorOfTag(uint8_t n);
};

// ---- Settings ----------------------------------------------------------------------

extern bool Found;              // result of the last seek
extern bool ExactOn;            // seeks need the whole key
extern bool NearOn;             // a failed seek stays near
extern bool IndexFlushOn;       // flush the file after every anchor write
extern bool NeverCacheIndexes;  // set when running multi-user; no effect otherwise
extern uint16_t CacheSize;      // stored only

// ---- Opening, closing, the order ---------------------------------------------------

// Closes the area's index file and opens the named one (empty: the
// production index, none being no fault); 222 for a file that is not an
// index. A file left marked as being changed is rebuilt first.
bool SetIndexTo(const std::string& name);
void CloseIndexes();  // writes what is pending and closes the area's index file
// Chooses the controlling tag by number, 0 the natural order; 220 (order
// kept) for a tag the file lacks.
void Set_Order_To(uint8_t order);
void SetOrderTo(uint8_t order);
// By name, an empty name the natural order; 220 when there is no such tag.
bool SetOrderToTag(const string10& name);
uint8_t CurrentOrder();  // 0 for the natural order or no index
string10 CurrentTag();   // empty for order 0
uint8_t TagCount();      // tags of the open file, 0 without one
std::string Mdx();       // the open file's name as opened, "" without one
// One line per tag of the open file, or of a named file that is not open.
void CurrentIndexInfo(std::vector<std::string>& list);
void IndexInfo(std::vector<std::string>& list, const std::string& name);
bool GetTagInfo(const string10& name, TTagInfo& info);  // false; fills nothing
uint16_t Set_Cache_To(uint16_t size);                   // stores the size; gives the previous one
void Set_IndexFlush_On();
void Set_Index_Flush_On();
void Set_IndexFlush_Off();
void Set_Index_Flush_Off();
// With exact on, seeks need the whole key.
void Set_Exact_On();
void SetExactOn();
void Set_Exact_Off();
void SetExactOff();

// The selected area's index record, nullptr without one.
MdxDescriptorType* AreaIndex();

// The key image of the current record for a tag (key length bytes).
std::string MakeKey(TagCursor& cursor);
// True when the tag takes the current record (no FOR expression, or it
// holds).
bool ForHolds(TagCursor& cursor);
// Copies the key of the current record into the cursor's current key.
void StoreCursorKey(TagCursor& cursor);

// Navigation hooks the ordered-navigation code fills: the first record of
// the controlling tag (0 when none is visible), and resynchronising a tag on
// the current record. Without them the open walks the tree itself and the
// order change stores keys only.
extern int32_t (*FirstVisibleRecordHook)(TagCursor& cursor);
extern void (*SyncTagHook)(TagCursor& cursor);

// The fatal report: the error is recorded and, with AutoHalt off, raised
// as EKestrixError so no caller goes on after it.
void FatalIndexError(int32_t code, const std::string& msg);

// ---- Building ----------------------------------------------------------------------

// Builds a new index file with every tag of the list (ended by an empty
// name); the file is not opened.
bool MakeIndex(const TTagInfo* tags, const std::string& name);
// MakeIndex, then SetIndexTo of the same file. False also when a tag could
// not be built, with that error kept.
bool IndexOn(const TTagInfo* tags, const std::string& name);
// IndexOn with one ascending tag on the expression.
bool IndexOnOne(const std::string& key_expr, const std::string& name);
// One more tag into the open index file, or into the production index.
bool AddIndexTag(const TTagInfo& tag);
// Removes a tag's slot from the file's tag table; true when one was removed.
bool DeleteTag(const string10& name);
// Rebuilds the open index file with its own tags. When one of them cannot
// be built, the file stays as it was and the error is reported.
void Reindex();
// A routine a build calls exactly `steps` times (none for 0 steps).
void SetIndexProgressTo(std::function<void()> routine, int32_t steps);

// ---- Navigation and seeking ---------------------------------------------------------

// Seeks the text in the controlling tag: Found and the record of the first
// visible match, or past the end when there is none. A cursor whose Path
// is cleared finds its place again before its next move, so code that
// changes nodes may simply clear the paths of the cursors it touched.
void Find(const KeyString& key);
// As Find, but stays on the first visible key not less than the text.
void FindNear(const KeyString& key);
// Puts every tag's cursor on the current record.
void SyncIndexAll();
// Fills the navigation, seeking and semaphore-bracket slots of
// IndexRoutines and the opening hooks above; called by KxndxInit.
void KxndxNavInit();

// ---- Key maintenance ------------------------------------------------------------------

// The IndexRoutines slots of the same names: the controlling key of the
// current record; every tag's key before a change; moving the changed keys
// after it; and the keys of an appended record into every tag.
void StoreCurrentKey();
void StoreKeys();
void UpdateKeys();
void AppendNewKey();

// ---- Unit life ------------------------------------------------------------------------

// Clears the unit's state, fills the IndexRoutines slots of opening,
// closing and describing, and sets INDEX4Present.
void KxndxInit();
// Closes the indexes of areas 1 to 34.
void KxndxDone();

}  // namespace kx
