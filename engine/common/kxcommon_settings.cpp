// The SET-style settings with their defaults, and the country, date and
// century switches that rewrite several of them together.
#include "engine/common/kxcommon.h"

namespace kx {

// Holds the engine-wide settings as plain globals, with switches that change several of them
// together. Set_Country_To picks a set of letters and number marks, copies it into the globals and
// then calls Set_Date, which builds the date pattern in Regional from the code and CenturyOn. The
// century switches replay the stored DateFormat through Set_Date. The starting letters and marks
// equal those of country 0, but this code fills Regional only once a country, date or century
// switch runs.
bool AutoHalt = true;
ErrorHandlerProc UserErrorHandler = nullptr;
bool MultiUser = true;
bool Safety_On = false;
bool IgnoreDel = false;
bool Indexing = false;
bool ExclusiveOverride = false;
// 0xFFFF means no override: CopyFile then opens its source with the plain read mode.
uint16_t FileModeOverride = 0xFFFF;
bool UseAnsiTables = false;
bool CenturyOn = false;
uint16_t Epoch = 1900;
uint8_t DateFormat = 0;
uint8_t Country = 0;
char DecimalSymbol = '.';
char ThousandsSeparator = ',';
char TimeSymbol = ':';
char BooleanSaySet[2] = {'N', 'Y'};
CharSet TrueSet{'T', 'Y'};
CharSet FalseSet{' ', 'F', 'N'};
CharSet BooleanSet{'F', 'N', 'T', 'Y', 'f', 'n', 't', 'y'};
CharSet NumberSet = CharSet::Range('0', '9');
CharSet dBASEValidTypes{'C', 'D', 'F', 'L', 'M', 'N'};
uint8_t DefaultKXMemoType = 0x8B;
uint16_t DefaultKXMemoBlockSize = 512;
uint16_t MemoWordWrapWidth = 78;
uint16_t MaxLines = 1024;
int32_t Highestline = 1;
void* Linebuffer = nullptr;
void* MemoLineTails = nullptr;
bool MemoIn = false, Txtin = false, Wrap = false;
char EndE[2] = {'\r', '\n'};
bool Console_On = false, Print_On = false, Alternate_On = false, Alternate_Open = false;
std::string AlternateName;
void* UserPrinterCheck = nullptr;
int32_t PrinterStatus = 0;
bool DisableMaxAvail = false;
uint8_t Selected = 1;
uint16_t LockUnlockReason = 0;
int32_t DOSError = 0;
bool HelpEnabled = false, dBASEOrder = false, UsingDbaseOrder = false, Show = false;
uint16_t SaveStackSize = 0;
uint16_t RuntimeFileMode = 2;
RegionalFormats Regional;
uint8_t NumberOfParallelPorts = 0, NumberofSerialPorts = 0, NumberOfFloppyDrives = 0;
uint32_t TotalMemory = 0;
std::string SDosVersion;

namespace {

// LettersOf fills this by position, so reordering fields of the same type would silently swap
// their values.
struct CountryLetters {
  CharSet true_set, false_set;
  char say_false, say_true;
  CharSet boolean_set;
  char decimal, thousands;
};

// OEM 866 capital and small De and En, the Russian yes and no.
constexpr uint8_t kCyrDe = 132, kCyrEn = 141, kCyrDeSmall = 164, kCyrEnSmall = 173;

// Codes without a case of their own, such as 0 and 2, get the T/Y and F/N letters.
CountryLetters LettersOf(uint8_t code) {
  switch (code) {
    case 3:
      return {{'S', 'V'}, {' ', 'I', 'N'}, 'N', 'S', {'I', 'N', 'S', 'V', 'i', 'n', 's', 'v'}, ',', '.'};
    case 4:
    case 7:
      return {{'O', 'V'}, {' ', 'I', 'N'}, 'N', 'O', {'I', 'N', 'O', 'V', 'i', 'n', 'o', 'v'}, ',', '.'};
    case 5:
      return {{'J', 'R'}, {' ', 'F', 'N'}, 'N', 'J', {'F', 'J', 'N', 'R', 'f', 'j', 'n', 'r'}, ',', '.'};
    case 6:
      return {{'S', 'V'}, {' ', 'F', 'N'}, 'N', 'S', {'F', 'N', 'S', 'V', 'f', 'n', 's', 'v'}, ',', '.'};
    case 8:
      return {{'X', kCyrDe},
              {' ', kCyrEn},
              static_cast<char>(kCyrEn),
              static_cast<char>(kCyrDe),
              {' ', 'X', 'x', kCyrDe, kCyrEn, kCyrDeSmall, kCyrEnSmall},
              '.',
              ' '};
    default:
      return {{'T', 'Y'}, {' ', 'F', 'N'}, 'N', 'Y', {'F', 'N', 'T', 'Y', 'f', 'n', 't', 'y'}, '.', ','};
  }
}

}  // namespace

// Code 1 and codes above 8 become 0, so the year-first date of code 1 is reached only through
// Set_Date. Because the country also resets the date format, a differing Set_Date must come after
// this call.
void Set_Country_To(uint8_t code) {
  if (code == 1 || code > 8) code = 0;
  Country = code;
  CountryLetters letters = LettersOf(code);
  TrueSet = letters.true_set;
  FalseSet = letters.false_set;
  // Index 0 holds the letter for false, index 1 the one for true.
  BooleanSaySet[0] = letters.say_false;
  BooleanSaySet[1] = letters.say_true;
  BooleanSet = letters.boolean_set;
  DecimalSymbol = letters.decimal;
  ThousandsSeparator = letters.thousands;
  Set_Date(code);
  Regional.DecimalSeparator = DecimalSymbol;
  Regional.ThousandSeparator = ThousandsSeparator;
}

void Set_Date(uint8_t code) {
  if (code > 8) code = 0;
  // Kept so that the century switches can rebuild the pattern in the same order.
  DateFormat = code;
  // CenturyOn is read only at this moment; assigning it directly, as SetFileDate does for a while,
  // leaves the pattern unchanged.
  const std::string year = CenturyOn ? "yyyy" : "yy";
  switch (code) {
    case 0:
      Regional.ShortDateFormat = "MM/dd/" + year;
      Regional.DateSeparator = '/';
      break;
    case 1:
      Regional.ShortDateFormat = year + ".MM.dd";
      Regional.DateSeparator = '.';
      break;
    case 2:
      Regional.ShortDateFormat = "dd/MM/" + year;
      Regional.DateSeparator = '/';
      break;
    case 3:
      Regional.ShortDateFormat = "dd-MM-" + year;
      Regional.DateSeparator = '-';
      break;
    // Codes 4 to 8 share this form: code 5 with the century on gives "dd.MM.yyyy".
    default:
      Regional.ShortDateFormat = "dd.MM." + year;
      Regional.DateSeparator = '.';
      break;
  }
}

void Set_Century_On() {
  CenturyOn = true;
  // Must follow the assignment, since Set_Date takes the year's width from CenturyOn.
  Set_Date(DateFormat);
}

void Set_Century_Off() {
  CenturyOn = false;
  Set_Date(DateFormat);
}

void Set_Epoch_To(uint16_t year) { Epoch = year; }

}  // namespace kx
