// Kxndx, index building: the shared pieces of the tag build, the sort of
// its elements (key image and record number) in memory or through sorted
// runs in a temporary file, and the bottom-up writer of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/index/kxndx.h"

namespace kx::detail {

// Elements held in memory before a sorted run goes to the temporary file.
// Lowered by tests to make a build spill; the file built is the same.
extern size_t BuildElementBudget;
// Runs written by the last build (0 when it sorted in memory).
extern uint32_t BuildRunsWritten;

// Puts a table reopened exclusively for a build back to shared use when the
// build is left by an exception; the normal way out calls Finish.
class SharedAgain {
 public:
  SharedAgain() = default;
  ~SharedAgain();
  void Arm() { armed_ = true; }
  // The code of the shared reopen, 0 when none was due.
  int32_t Finish();
  SharedAgain(const SharedAgain&) = delete;
  SharedAgain& operator=(const SharedAgain&) = delete;

 private:
  bool armed_ = false;
};

// Builds one tag into the file `md` whose header is in memory. `reopen`
// allows the exclusive reopening of a shared table. True on success.
bool BuildTag(MdxFile& file, const TTagInfo& info, bool reopen);

}  // namespace kx::detail
