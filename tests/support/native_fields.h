// Fields of the current record buffer set in their native form, as a
// caller of the engine fills them before an append or a replace.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/table/dbf4.h"

namespace kx::test {

// A text: its length byte, then its letters.
inline void SetFieldText(int field, const std::string& text) {
  uint8_t* at = FieldAddress(field);
  at[0] = static_cast<uint8_t>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
}

// A number, a logical or a memo block: the value's own bytes.
template <typename T>
void SetFieldValue(int field, T value) {
  std::memcpy(FieldAddress(field), &value, sizeof value);
}

}  // namespace kx::test
