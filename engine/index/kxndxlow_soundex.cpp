// Soundex codes for sound-alike keys: the first character, then the codes
// of the consonant groups, vowels and H, W, Y separating equal codes.
#include "engine/index/kxndxlow.h"

namespace kx {

uint8_t SoundexLength = 4;

namespace {

constexpr uint8_t kMinimumSoundexLength = 4;
constexpr char kLetterCodes[] = "01230120022455012623010202";  // A..Z

bool IsLetterAZ(char c) { return c >= 'A' && c <= 'Z'; }

char CodeOf(char letter) { return kLetterCodes[letter - 'A']; }

// Only the letters a..z change case: the code knows no other letters.
char UpperAZ(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void Set_Soundex_To(uint8_t length) { SoundexLength = length < kMinimumSoundexLength ? kMinimumSoundexLength : length; }

std::string Soundex(std::string_view text) {
  std::string source = Fit(text, kKeyStringLength);
  for (char& c : source) c = UpperAZ(c);
  std::string code(SoundexLength, '0');
  // An empty text has no first character: its code is all "0".
  if (source.empty() || code.empty()) return code;
  code[0] = source[0];
  char last = IsLetterAZ(source[0]) ? CodeOf(source[0]) : '0';
  size_t position = 2;  // 1-based, as the code is written
  for (size_t i = 1; i < source.size() && position <= code.size(); ++i) {
    const char c = source[i];
    if (!IsLetterAZ(c)) continue;
    const char letter_code = CodeOf(c);
    if (letter_code == last) continue;
    if (letter_code != '0') code[position++ - 1] = letter_code;
    last = letter_code;
  }
  return code;
}

}  // namespace kx
