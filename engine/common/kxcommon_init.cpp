// Start-up and end of the settings unit: hook tables cleared, the country
// taken from the user's language, facts about the machine gathered.
#include "engine/common/kxcommon.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/system.h"

namespace kx {

namespace {

// Prepares the settings the rest of the engine reads. KxcommonInit empties the hook tables,
// derives number symbols and code pages from the user's locale, and stores machine facts;
// KxcommonDone clears two leftover strings.
void DetectCountry() {
  uint8_t code = static_cast<uint8_t>(os::CountryFromLocaleName(os::LocaleNameFromEnvironment()));
  Country = code;
  DateFormat = code;
  if (code >= 3 && code <= 6) {
    DecimalSymbol = ',';
    ThousandsSeparator = '.';
  } else if (code == 8) {
    DecimalSymbol = '.';
    ThousandsSeparator = ' ';
  } else {
    DecimalSymbol = '.';
    ThousandsSeparator = ',';
  }
  os::SelectCodePages(code == 8 ? os::CodePagePair::kCyrillic : os::CodePagePair::kWestern);
}

void GatherMachineFacts() {
  NumberOfParallelPorts = static_cast<uint8_t>(os::CountParallelPorts());
  NumberofSerialPorts = static_cast<uint8_t>(os::CountSerialPorts());
  NumberOfFloppyDrives = static_cast<uint8_t>(os::CountFloppyDrives());
  // Adding 512 rounds to the nearest kilobyte: 1535 bytes give 1, 1536 give 2.
  uint64_t kb = (os::PhysicalMemoryBytes() + 512) / 1024;
  TotalMemory = kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
  uint16_t version = DosVersion();
  SDosVersion = Fit(std::to_string(version & 0xFF) + "." + std::to_string(version >> 8), 7);
}

}  // namespace

void KxcommonInit() {
  IndexRoutines = {};
  DBFRoutines = {};
  EditorRoutines = {};
  ParserRoutines = {};
  DetectCountry();
  GatherMachineFacts();
  // Must follow the clearing of DBFRoutines above, which would wipe this slot.
  DBFRoutines.Slot[0] = &OnErrorHalt;
  Selected = 1;
  // The window starts 70 years back: in 2024 this is 1954.
  Epoch = static_cast<uint16_t>(os::LocalNow().year - 70);
}

void KxcommonDone() {
  ErrorMessage.clear();
  AlternateName.clear();
}

}  // namespace kx
