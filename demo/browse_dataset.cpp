#include "demo/browse_dataset.h"

#include "engine/index/kxndx.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"

namespace kx::demo {

namespace {
constexpr int kFileNotFound = 2;
}

BrowseDataSet::BrowseDataSet(const std::string& file_name, const std::string& name) {
  SetName(name);
  SetDbfFileNameValue(file_name);
}

bool BrowseDataSet::OpenDbfRunTime(const std::string& file_name) {
  Use(file_name + " ALIAS " + Name());
  if (DBFError != 0) return false;
  // The production index keeps its tags current with every change here.
  if (!SetIndexTo("") && DBFError == kFileNotFound) ForgetError();
  return DBFError == 0;
}

bool BrowseDataSet::Locked(const char* caller, bool (*lock)(), void (*change)()) {
  if (!SelectThisArea(caller) || !lock()) return false;
  change();
  const bool changed = DBFError == 0;
  Unlock();
  return changed;
}

bool BrowseDataSet::s_AppendWithLock() { return Locked("s_AppendWithLock", ALock, kx::Append); }
bool BrowseDataSet::s_DeleteWithLock() { return Locked("s_DeleteWithLock", RLock, kx::DeleteRec); }
bool BrowseDataSet::s_RestoreWithLock() { return Locked("s_RestoreWithLock", RLock, kx::RecallRec); }
bool BrowseDataSet::s_ReplaceWithLock() { return Locked("s_ReplaceWithLock", RLock, kx::Replace); }

std::vector<std::string> BrowseDataSet::TagNames() {
  std::vector<std::string> names;
  if (!Active() || !SelectThisArea("TagNames")) return names;
  // Read from the index header: choosing each order would move the engine.
  MdxDescriptorType* index = AreaIndex();
  if (index == nullptr) return names;
  for (uint8_t n = 1; n <= TagCount(); ++n) names.push_back(index->File.header().Slot(n).name);
  return names;
}

void BrowseDataSet::SetOrderToTag(const std::string& tag) {
  // A new order shows other records: an edit in progress is dropped.
  if (State() == dataset::dsEdit || State() == dataset::dsInsert) Cancel();
  if (!SelectThisArea("SetOrderToTag")) return;
  kx::SetOrderToTag(tag);
  First();
}

}  // namespace kx::demo
