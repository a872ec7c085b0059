// Code pages and letter tables of the engine's text. Engine text is bytes in
// the ANSI page (1252, or 1251 for the Russian country); tables may be
// stored in the OEM page (437, or 866). Conversion, case and letter
// classification come from fixed 256-byte tables, never from the C library,
// whose answers change with the locale. The OEM/ANSI pair is a bijection,
// so every byte survives a round trip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::os {

enum class CodePagePair {
  kWestern,   // ANSI 1252, OEM 437
  kCyrillic,  // ANSI 1251, OEM 866
};

// Chooses the pair every routine below uses; the default is kWestern.
void SelectCodePages(CodePagePair pair);
CodePagePair SelectedCodePages();

uint8_t AnsiToOemChar(uint8_t c);
uint8_t OemToAnsiChar(uint8_t c);
std::string AnsiToOem(std::string_view text);  // same length as the input
std::string OemToAnsi(std::string_view text);
void AnsiToOemInPlace(char* bytes, size_t length);
void OemToAnsiInPlace(char* bytes, size_t length);

// Letter case and classes of the selected ANSI page.
uint8_t UpperChar(uint8_t c);
uint8_t LowerChar(uint8_t c);
bool IsAlphaChar(uint8_t c);
bool IsUpperChar(uint8_t c);
bool IsLowerChar(uint8_t c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Text for people: the selected ANSI (or OEM) page to UTF-8, for message
// boxes and the console.
std::string AnsiToUtf8(std::string_view text);
std::string OemToUtf8(std::string_view text);

// Text from and for people (UTF-8) in one page of the selected pair.
enum class TextPage { kAnsi, kOem };
inline constexpr uint16_t kNoLetter = 0xFFFD;
// 1252 or 437 (1251 or 866 for the Cyrillic pair).
int PageNumber(TextPage page);
// The letter a byte stands for in the page; kNoLetter for a byte the page
// leaves undefined.
uint16_t PageUnicode(TextPage page, uint8_t byte);
void AppendUtf8(uint16_t code, std::string* out);
// The page's bytes as UTF-8; U+FFFD for a byte the page leaves undefined.
std::string PageToUtf8(std::string_view bytes, TextPage page);
// UTF-8 into the page's bytes. False when a character has no byte in the
// page or the UTF-8 is malformed; *refused then holds that character (its
// bytes as given) and *out is unspecified.
bool Utf8ToPage(std::string_view utf8, TextPage page, std::string* out, std::string* refused);

}  // namespace kx::os
