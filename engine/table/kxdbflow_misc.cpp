// Memo kinds and extensions, byte order flips and bare file names.
#include "engine/common/kxcommon.h"
#include "engine/table/kxdbflow.h"

namespace kx {

uint8_t MemoKindOfVersion(uint8_t version) {
  switch (version) {
    case 0x8B: return 139;
    case 0x83: return 131;
    case 0xF5: return 245;
    default: return DefaultKXMemoType;
  }
}

std::string MemoExtension(uint8_t memo_kind) {
  if (memo_kind == 0) memo_kind = DefaultKXMemoType;
  return (memo_kind == 245 || memo_kind == 0x30) ? "FPT" : "DBT";
}

uint32_t flipLong(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t flipWord(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

std::string FilenameWOExtOnly(const std::string& name) { return Fit(FSplit(name).Name, 64); }

}  // namespace kx
