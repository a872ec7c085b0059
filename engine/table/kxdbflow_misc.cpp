// Memo kinds and extensions, byte order flips and bare file names.
#include "engine/common/kxcommon.h"
#include "engine/table/kxdbflow.h"
#include "platform/os/codepage.h"

namespace kx {

uint8_t MemoKindOfVersion(uint8_t version) {
  switch (version) {
    case 0x8B:
      return 139;
    case 0x83:
      return 131;
    case 0xF5:
      return 245;
    default:
      // Custom version bytes land here too, so their memo files take the default kind.
      return DefaultKXMemoType;
  }
}

uint8_t LanguageByteFor(bool oem) {
  // Each byte returned here is one that IsOemLanguage maps back to the same oem value, so a
  // created table reopens with the setting it was made with.
  if (os::SelectedCodePages() == os::CodePagePair::kCyrillic) return oem ? 0x26 : 0xC9;
  return oem ? 0x01 : 0x03;
}

bool IsOemLanguage(uint8_t language, bool otherwise) {
  switch (language) {
    // Code page 437 under its country names, and 866.
    case 0x01:
    case 0x09:
    case 0x0B:
    case 0x0D:
    case 0x0F:
    case 0x11:
    case 0x15:
    case 0x18:
    case 0x19:
    case 0x1B:
    case 0x26:
    case 0x65:
      return true;
    // Code pages 1252 and 1251.
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
    case 0xC9:
      return false;
    default:
      // An unlisted byte such as 0 decides nothing, so the caller's setting stands; OpenDbf passes
      // the table's current Oem.
      return otherwise;
  }
}

std::string MemoExtension(uint8_t memo_kind) {
  if (memo_kind == 0) memo_kind = DefaultKXMemoType;
  return (memo_kind == 245 || memo_kind == 0x30) ? "FPT" : "DBT";
}

uint32_t flipLong(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// The shift happens in int, so 0x1234 gives 0x123412 until the cast drops the high bits and leaves
// 0x3412.
uint16_t flipWord(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

std::string FilenameWOExtOnly(const std::string& name) { return Fit(FSplit(name).Name, 64); }

}  // namespace kx
