// Kxndx: the unit's start-up and shut-down, and the IndexRoutines hooks of
// opening, closing and describing tags through which the work-area layer
// reaches the index engine.
#include <charconv>
#include <utility>

#include "engine/common/kxutils.h"
#include "engine/expr/kxparser.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_open_internal.h"
#include "engine/table/dbf4.h"

namespace kx {

namespace detail {
TagCursor* HookCursor(uint8_t slot);
}  // namespace detail

namespace {

// The table layer asks the same without the call at every move; this
// serves the other callers of the hook.
bool HookIndexActive() { return ControllingTagInCurrentArea(); }

void HookCloseIndexes() { CloseIndexes(); }

void HookMarkIndexStale() {
  if (MdxDescriptorType* md = AreaIndex(); md != nullptr) md->File.MarkStale();
}

// Closes, then opens the production index when there is one; a table
// without one is no error.
bool HookCloseIndexFiles() {
  if (CurrentWorkArea() == nullptr) return false;
  CloseIndexes();
  // The indexes were closed before this test, so a false result does not mean that nothing
  // changed.
  if (!os::FileExists(IndexFileName(""))) return false;
  return SetIndexTo("");
}

// The text is emptied first, so a slot without a cursor gives an empty name rather than the
// caller's old text.
void HookTagName(uint8_t slot, std::string& text) {
  text.clear();
  TagCursor* c = detail::HookCursor(slot);
  if (c != nullptr) text = c->File->File.IndexName(c->Name);
}

// Pads on the left to `width`, and fills the width with asterisks when the number is too long:
// 3.14159 with width 8 and 2 decimals gives four spaces and 3.14, while 12345.6 with width 5 and 1
// decimal gives five asterisks. A width of 0 leaves the text as it is.
std::string FormatNumber(double value, int width, int decimals) {
  // The largest double has 309 digits before the point, so this leaves room for a sign, the point
  // and 89 decimals. If the conversion still fails, the text starts empty and is padded with
  // spaces.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string text = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
  if (width > 0 && static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  if (width > 0 && static_cast<int>(text.size()) > width) text.assign(width, '*');
  return text;
}

// The key of slot n's tag for the current record, as text.
std::string KeyTextOfSlot(uint8_t slot) {
  TagCursor* c = detail::HookCursor(slot);
  if (c == nullptr || c->KeyExpr == nullptr) return {};
  // The evaluation call takes no argument, so the expression has to be put into this shared handle
  // just before it. The earlier handle is not restored.
  MakeParserHandle = c->KeyExpr;
  const void* result = MakeParserEnginePtr != nullptr ? MakeParserEnginePtr() : nullptr;
  if (result == nullptr) return {};
  switch (c->KeyType) {
    case 'D':
      return InternalToDate(ResultAsDouble(result));
    case 'N':
      return FormatNumber(ResultAsDouble(result), c->KeyExpr->Width, c->KeyExpr->Decimals);
    default: {
      std::string text = ResultAsText(result);
      if (text.size() > kKeyStringLength) text.resize(kKeyStringLength);
      return text;
    }
  }
}

// The hook hands out a plain function without a slot argument, so each slot needs a function of
// its own with its number built in.
template <uint8_t N>
std::string KeyTextOf() {
  return KeyTextOfSlot(N);
}

template <size_t... I>
constexpr std::array<KeyTextFunc, sizeof...(I)> MakeKeyTexts(std::index_sequence<I...>) {
  return {&KeyTextOf<static_cast<uint8_t>(I)>...};
}

// Has an entry for slot 0 too, so a slot number indexes it directly.
constexpr auto kKeyTexts = MakeKeyTexts(std::make_index_sequence<kMdxMaxTags + 1>());

KeyTextFunc HookTagKeyFunc(uint8_t slot) {
  // An empty slot returns null before the table is indexed.
  if (detail::HookCursor(slot) == nullptr) return nullptr;
  return kKeyTexts[slot];
}

// Pads the record number to 10 places: record 42 gives "Rec:", eight spaces and 42. Without a work
// area the number is 0.
std::string NaturalOrderKey() {
  WorkAreaType* area = CurrentWorkArea();
  std::string n = std::to_string(area == nullptr ? 0 : area->Dbf.CurrentRecord);
  if (n.size() < 10) n.insert(0, 10 - n.size(), ' ');
  return "Rec:" + n;
}

KeyTextFunc HookOrderKeyFunc() {
  MdxDescriptorType* md = AreaIndex();
  // Tested before natural order, so an area with no tag in slot 1 gives null even when natural
  // order is set.
  if (md == nullptr || md->Slot[1] == nullptr) return nullptr;
  if (md->NaturalOrder) return &NaturalOrderKey;
  return HookTagKeyFunc(1);
}

bool HookTagAscending(uint8_t slot) {
  TagCursor* c = detail::HookCursor(slot);
  // A slot without a cursor counts as ascending.
  return c == nullptr || !c->Descending;
}

bool HookTagSoundex(uint8_t) { return false; }

}  // namespace

// Both checks come before the first hook is set, so a refused start leaves IndexRoutines as it
// was.
void KxndxInit() {
  Found = false;
  ExactOn = false;
  NearOn = false;
  IndexFlushOn = false;
  if (INDEX4Present) {
    SetError(254, "ERROR: BOTH INDEX4 and KXNDX units linked in. [IndexInit]");
    return;
  }
  if (!Parser_Dynamic) {
    SetError(254,
             "The KXPARSER unit was compiled with DYNAMIC_TYPE undefined and in the KXNDX unit "
             "DYNAMIC_TYPE is defined. Undefine DYNAMIC_TYPE and rebuild KXNDX [IndexInit]");
    return;
  }
  IndexRoutines.IndexActive = &HookIndexActive;
  IndexRoutines.IndexActiveInArea = true;
  // Hands over the address, so a reader of the hook sees later changes to Found.
  IndexRoutines.FoundPtr = &Found;
  IndexRoutines.CloseIndexes = &HookCloseIndexes;
  IndexRoutines.CloseIndexFiles = &HookCloseIndexFiles;
  IndexRoutines.TagName = &HookTagName;
  IndexRoutines.TagKeyFunc = &HookTagKeyFunc;
  IndexRoutines.OrderKeyFunc = &HookOrderKeyFunc;
  IndexRoutines.TagAscending = &HookTagAscending;
  IndexRoutines.TagSoundex = &HookTagSoundex;
  KxndxNavInit();
  IndexRoutines.StoreCurrentKey = &StoreCurrentKey;
  IndexRoutines.StoreKeys = &StoreKeys;
  IndexRoutines.UpdateKeys = &UpdateKeys;
  IndexRoutines.AppendNewKey = &AppendNewKey;
  IndexRoutines.Reindex = &Reindex;
  IndexRoutines.MarkIndexStale = &HookMarkIndexStale;
  // Set last, after all hooks are in place. It lets KxndxDone do its work and makes a second
  // KxndxInit stop with error 254.
  INDEX4Present = true;
}

void KxndxDone() {
  if (!INDEX4Present) return;
  const uint8_t saved = Selected;
  for (uint8_t n = 1; n <= kAllAreas - 1; ++n) {
    // CloseIndexes takes no area argument, so the selection is moved through the areas and put
    // back on both ways out.
    Selected = n;
    try {
      CloseIndexes();
    } catch (const EKestrixError&) {
      // The first failed close ends the walk, and the exception is not passed on to the caller.
      Selected = saved;
      INDEX4Present = false;
      return;
    }
  }
  Selected = saved;
}

}  // namespace kx
