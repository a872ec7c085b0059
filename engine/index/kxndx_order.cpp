// Kxndx: choosing the controlling tag and describing the open tags.
#include <algorithm>

#include "engine/common/kxutils.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_open_internal.h"
#include "engine/table/dbf4.h"

namespace kx {

namespace {

std::string OrderText(uint8_t n) { return std::to_string(n); }

// Slot 1 holds the controlling tag's cursor; the slot of the current order
// holds tag 1's. Puts tag `n` in slot 1 and every other tag in its own slot.
void ExchangeSlots(MdxDescriptorType& md, uint8_t n) {
  const uint8_t current = md.Slot[1]->TagNo;
  if (current != 1) std::swap(md.Slot[1], md.Slot[current]);  // back to the first arrangement
  if (n != 1) std::swap(md.Slot[1], md.Slot[n]);
  // The path belongs to the controlling cursor only.
  if (md.Slot[1] != nullptr) md.Slot[1]->Path.clear();
  if (current != n && md.Slot[n] != nullptr) md.Slot[n]->Path.clear();
}

void OrderTo(uint8_t n) {
  const std::string place = "[Set_Order_To(" + OrderText(n) + ")]";
  if (NotInUseError("Set_Order_To")) return;
  WorkAreaType& area = *CurrentWorkArea();
  MdxDescriptorType* md = area.Mdx;
  if (md == nullptr || md->Slot[1] == nullptr) {
    FatalIndexError(221, "Index not open. (DBF=" + area.Dbf.FileName + ") " + place);
    return;
  }
  DropError();
  if (n > md->File.header().TagCount()) {
    FatalIndexError(220, "Invalid Index Order Specified: SET_ORDER_TO. " + place + " (DBF=" + area.Dbf.FileName + ")");
    return;
  }
  if (n == 0) {
    md->NaturalOrder = true;
    return;
  }
  ReadBracket read(md->Semaphore);
  if (!read.entered()) return;
  SaveAndRestore<bool> keep_found(&Found);
  const bool was_natural = md->NaturalOrder;
  md->NaturalOrder = false;
  // From past the end the re-read gives the end position again.
  if (area.Dbf.RecordCount > 0) {
    Dbf4RawGoNoSync(area.Dbf.CurrentRecord);
    if (DBFError != 0) return;
  }
  // In natural order the cursor's end flag is from before: the table itself
  // says whether it stands past the end.
  const bool was_past_end = was_natural ? area.Dbf.CurrentRecord > area.Dbf.RecordCount : md->Slot[1]->Eof;
  if (n != md->Slot[1]->TagNo) {
    if (md->CursorOfTag(n) == nullptr) {
      FatalIndexError(221, "Index not open.. (DBF=" + area.Dbf.FileName + ") " + place);
      return;
    }
    ExchangeSlots(*md, n);
  }
  TagCursor& controlling = *md->Slot[1];
  if (area.Dbf.RecordCount == 0) {
    for (auto& slot : md->Slot)
      if (slot != nullptr) StoreCursorKey(*slot);
  } else if (was_past_end) {
    Dbf4RawGoNoSync(area.Dbf.RecordCount + 1);
    controlling.Eof = true;
    controlling.Entry = md->EmptyEntry.data();
    for (auto& slot : md->Slot)
      if (slot != nullptr) StoreCursorKey(*slot);
  }
  for (auto& slot : md->Slot) {
    if (slot == nullptr) continue;
    if (SyncTagHook != nullptr) SyncTagHook(*slot);
    if (DBFError != 0) return;
  }
  StoreCursorKey(controlling);
}

TagCursor* CursorInSlot(uint8_t slot) {
  MdxDescriptorType* md = AreaIndex();
  if (md == nullptr || slot < 1 || slot > kMdxMaxTags) return nullptr;
  return md->Slot[slot].get();
}

// Fills the description lines of the tags of an open file.
void DescribeTags(const MdxFile& file, std::vector<std::string>& list) {
  const uint8_t count = std::min<uint8_t>(file.header().TagCount(), kMdxMaxTags);
  for (uint8_t n = 1; n <= count; ++n) {
    const MdxTagSlot slot = file.header().Slot(n);
    MdxTagHeader header;
    if (slot.header_page < kMdxFirstBlockPage || file.ReadTagHeader(slot.header_page, &header) != 0) continue;
    const std::string name = TrimAll(slot.name);
    const std::string key = TrimAll(header.KeyExpression());
    if (name.empty() || key.empty()) continue;
    std::string line = name.substr(0, 20);
    line += header.Descending() ? ",T," : ",F,";
    line += header.Unique() ? "T," : "F,";
    line += key;
    list.push_back(line);
    list.push_back(TrimAll(header.ForExpression()));
  }
}

// A tag name as callers give it: at most 10 characters, trimmed.
std::string WantedTagName(const string10& name) {
  return TrimAll(name.substr(0, std::min<size_t>(name.size(), kString10Length)));
}

// The number of the tag whose whole name is `wanted` in any case, 0 for none.
uint8_t TagNumberOf(const MdxDescriptorType& md, const std::string& wanted) {
  if (wanted.empty()) return 0;
  const std::string upper = Upper(wanted);
  const uint8_t count = md.File.header().TagCount();
  for (uint8_t n = 1; n <= count; ++n)
    if (md.File.header().Slot(n).name == upper) return n;
  return 0;
}

}  // namespace

void Set_Order_To(uint8_t order) {
  EngineCall call("Set_Order_To");
  try {
    OrderTo(order);
  } catch (const EKestrixError&) {
    // Left in DBFError for the caller.
  }
}

void SetOrderTo(uint8_t order) { Set_Order_To(order); }

bool SetOrderToTag(const string10& name) {
  EngineCall call("SetOrderToTag");
  const std::string wanted = WantedTagName(name);
  const std::string place = "[SetOrderToTag(" + wanted + ")]";
  if (NotInUseError(call.tag())) return false;
  WorkAreaType& area = *CurrentWorkArea();
  MdxDescriptorType* md = area.Mdx;
  try {
    if (md == nullptr || md->Slot[1] == nullptr) {
      FatalIndexError(221, "Index not open. (DBF=" + area.Dbf.FileName + ") " + place);
      return false;
    }
    if (wanted.empty()) {
      Set_Order_To(0);
      return true;
    }
    if (const uint8_t n = TagNumberOf(*md, wanted); n != 0) {
      Set_Order_To(n);
      return DBFError == 0;
    }
    FatalIndexError(220, "Invalid Index Order Specified: SET_ORDER_TO. " + place + " (DBF=" + area.Dbf.FileName + ")");
  } catch (const EKestrixError&) {
    if (ExceptionMode) throw;
  }
  return false;
}

uint8_t CurrentOrder() {
  if (NotInUseError("CurrentOrder")) return 0;
  MdxDescriptorType* md = AreaIndex();
  if (md == nullptr || md->NaturalOrder || md->Slot[1] == nullptr) return 0;
  return md->Slot[1]->TagNo;
}

string10 CurrentTag() {
  const uint8_t n = CurrentOrder();
  if (n == 0) return {};
  return AreaIndex()->File.header().Slot(n).name;
}

uint8_t TagCount() {
  MdxDescriptorType* md = AreaIndex();
  return md == nullptr || !md->File.IsOpen() ? 0 : md->File.header().TagCount();
}

std::string Mdx() {
  MdxDescriptorType* md = AreaIndex();
  return md == nullptr ? std::string() : md->Name;
}

void CurrentIndexInfo(std::vector<std::string>& list) {
  list.clear();
  MdxDescriptorType* md = AreaIndex();
  if (md == nullptr || !md->File.IsOpen()) return;
  ReadBracket read(md->Semaphore);
  DescribeTags(md->File, list);
}

void IndexInfo(std::vector<std::string>& list, const std::string& name) {
  list.clear();
  std::string file = TrimAll(name);
  if (file.empty()) return;
  if (FSplit(file).Ext.empty()) file = AddExt(file, "MDX");
  if (file.find_first_of("\\/:") == std::string::npos && CurrentWorkArea() != nullptr)
    file = FSplit(CurrentWorkArea()->Dbf.FileName).Dir + file;
  if (!os::FileExists(file)) return;
  // A file of its own: the area's open index, if any, stays untouched.
  MdxFile mdx;
  SaveAndRestore<uint16_t> code(&DBFError);
  SaveAndRestore<std::string> message(&ErrorMessage);
  if (!mdx.Open(file, 64)) return;
  DescribeTags(mdx, list);
  mdx.file().Close();
}

// Found by name as SetOrderToTag finds it, but only a question: a missing
// table, index or tag is the answer false, not an error.
// Answers no for every name, as callers of this engine have always seen;
// tag descriptions come from IndexInfo.
bool GetTagInfo(const string10&, TTagInfo&) { return false; }

uint16_t Set_Cache_To(uint16_t size) {
  const uint16_t previous = CacheSize;
  CacheSize = std::min<uint16_t>(size, 65504);
  return previous;
}

void Set_IndexFlush_On() { IndexFlushOn = true; }
void Set_Index_Flush_On() { IndexFlushOn = true; }
void Set_IndexFlush_Off() { IndexFlushOn = false; }
void Set_Index_Flush_Off() { IndexFlushOn = false; }
void Set_Exact_On() { ExactOn = true; }
void SetExactOn() { ExactOn = true; }
void Set_Exact_Off() { ExactOn = false; }
void SetExactOff() { ExactOn = false; }

// ---- Hook routines ------------------------------------------------------------------

namespace detail {

TagCursor* HookCursor(uint8_t slot) { return CursorInSlot(slot); }

}  // namespace detail

}  // namespace kx
