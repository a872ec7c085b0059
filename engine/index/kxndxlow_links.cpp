// The link variables: how the index engine has the expression language
// evaluate a key or FOR expression without depending on it, and the
// reading of what an evaluation answers.
#include <cstring>

#include "engine/index/kxndxlow.h"

namespace kx {

bool Parser_Dynamic = true;
ParseBufferStruct* MakeParserHandle = nullptr;
MakeParserEngineFunc MakeParserEnginePtr = nullptr;

// Results sit in the expression's own buffers, not necessarily aligned
// for their type.
double ResultAsDouble(const void* result) {
  double value = 0;
  std::memcpy(&value, result, sizeof value);
  return value;
}

bool ResultAsLogical(const void* result) {
  int32_t value = 0;
  std::memcpy(&value, result, sizeof value);
  return value != 0;
}

std::string ResultAsText(const void* result) { return std::string(static_cast<const char*>(result)); }

}  // namespace kx
