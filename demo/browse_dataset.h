// The dataset the browser shows: one table opened shared, each change
// written under the engine's record or append lock.
#pragma once

#include <string>
#include <vector>

#include "components/kxdataset.h"

namespace kx::demo {

class BrowseDataSet : public TKxDataSet {
 public:
  explicit BrowseDataSet(const std::string& file_name, const std::string& name = "Browse");
  ~BrowseDataSet() override { CloseBeforeDestroy(); }

  bool OpenDbfRunTime(const std::string& file_name) override;
  bool s_AppendWithLock() override;
  bool s_DeleteWithLock() override;
  bool s_RestoreWithLock() override;
  bool s_ReplaceWithLock() override;

  // The tags of the table's production index, in their order; none without one.
  std::vector<std::string> TagNames();
  void SetOrderToTag(const std::string& tag);

 private:
  bool Locked(const char* caller, bool (*lock)(), void (*change)());
};

}  // namespace kx::demo
