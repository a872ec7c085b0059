// Memory wrappers. Sizes are size_t: a block is never shorter than asked.
#include <cstdlib>

#include "engine/common/kxcommon.h"

namespace kx {

void GetMem(void*& p, size_t size) {
  p = std::calloc(size == 0 ? 1 : size, 1);
  if (p == nullptr) SetError(8, "Not enough memory [GetMem()]");
}

void FreeMem(void*& p, size_t) {
  if (p == nullptr) {
    SetError(9, "Attempt to free NIL pointer [FreeMem()]");
    return;
  }
  std::free(p);
  p = nullptr;
}

// The engine's free-memory tests always pass, as they always did.
int32_t MemAvail() { return 2147483647; }
int32_t MaxAvail() { return 2147483647; }
int32_t StackAvail() { return 0; }

}  // namespace kx
