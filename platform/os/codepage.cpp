// Code pages and letter tables: conversion, case and letter classes from the
// generated tables in codepage_tables.inc, one set per code-page pair.
#include "platform/os/codepage.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kx::os {
namespace {

#include "platform/os/codepage_tables.inc"

// Converts text between the ANSI page, the OEM page and UTF-8, and answers case and letter-class
// questions, by table lookup. One shared pointer names the table set of the selected pair, and the
// public functions reach their tables through it. Selecting another pair therefore changes later
// calls but does not convert text already held, so the pair has to be chosen before text is read
// or stored.
struct CodePageTables {
  CodePagePair pair;
  const uint8_t* ansi_to_oem;
  const uint8_t* oem_to_ansi;
  const uint8_t* upper;
  const uint8_t* lower;
  const uint8_t* flags;
  const uint16_t* ansi_unicode;
  const uint16_t* oem_unicode;
};

constexpr CodePageTables kWestern{CodePagePair::kWestern, kWesternAnsiToOem, kWesternOemToAnsi,   kWesternUpper,
                                  kWesternLower,          kWesternFlags,     kWesternAnsiUnicode, kWesternOemUnicode};
constexpr CodePageTables kCyrillic{CodePagePair::kCyrillic, kCyrillicAnsiToOem, kCyrillicOemToAnsi,
                                   kCyrillicUpper,          kCyrillicLower,     kCyrillicFlags,
                                   kCyrillicAnsiUnicode,    kCyrillicOemUnicode};

// Atomic only so that a test switching pages is not a data race; the engine
// chooses the pair once at start-up.
std::atomic<const CodePageTables*> selected{&kWestern};

// Relaxed order is enough because both table sets are compile-time constants: a reader needs
// nothing but the pointer itself.
const CodePageTables& Tables() { return *selected.load(std::memory_order_relaxed); }

void MapInPlace(char* bytes, size_t length, const uint8_t* table) {
  // The cast to uint8_t matters where char is signed: byte 0xE9 would otherwise index the table at
  // -23.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(table[static_cast<uint8_t>(bytes[i])]);
}

// Works for every byte table, including the case tables, which change ASCII letters and so must
// not go through ConvertInPlace.
std::string MapBytes(std::string_view text, const uint8_t* table) {
  std::string result(text);
  MapInPlace(result.data(), result.size(), table);
  return result;
}

// Every code-page conversion keeps the ASCII half as it is, so that a record
// of plain ASCII is passed over eight bytes at a time.
constexpr bool KeepsAscii(const uint8_t* table) {
  for (int c = 0; c < 0x80; ++c)
    if (table[c] != c) return false;
  return true;
}
// ConvertInPlace skips words without a high bit, which is right only while these tables map 0 to
// 0x7F to themselves. A table that breaks this stops the build.
static_assert(KeepsAscii(kWesternAnsiToOem) && KeepsAscii(kWesternOemToAnsi) && KeepsAscii(kCyrillicAnsiToOem) &&
              KeepsAscii(kCyrillicOemToAnsi));

// Makes two passes: the first only looks for a byte of 0x80 or more and returns without writing if
// there is none, the second converts. A 20-byte record is handled as two words and a tail of 4
// bytes.
void ConvertInPlace(char* bytes, size_t length, const uint8_t* conversion) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  // Most records hold no such letter at all: one test of every word at once.
  uint64_t any = 0;
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
    uint64_t word;
    // Copied with memcpy because the bytes may start at any address.
    std::memcpy(&word, bytes + i, sizeof word);
    any |= word;
  }
  // A tail byte lands in the lowest byte of the word, where kHighBits tests its top bit too.
  for (; i < length; ++i) any |= static_cast<uint8_t>(bytes[i]);
  if ((any & kHighBits) == 0) return;
  i = 0;
  for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    // One high byte sends the whole word through the table; its ASCII bytes come out unchanged.
    if ((word & kHighBits) != 0) MapInPlace(bytes + i, sizeof word, conversion);
  }
  MapInPlace(bytes + i, length - i, conversion);
}

std::string ToUtf8(std::string_view text, const uint16_t* unicode) {
  std::string result;
  // A lower bound only: a letter from 0x80 up grows to two or three bytes.
  result.reserve(text.size());
  for (char c : text) AppendUtf8(unicode[static_cast<uint8_t>(c)], &result);
  return result;
}

const uint16_t* UnicodeOf(TextPage page) {
  return page == TextPage::kOem ? Tables().oem_unicode : Tables().ansi_unicode;
}

// One character of UTF-8 at text[*at]: its code point and the bytes taken;
// false for a malformed or overlong sequence.
bool NextCodePoint(std::string_view text, size_t* at, uint32_t* code) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(*at);
  // The lead byte's top bits give the length; 0 marks a byte that cannot start a character, such
  // as a stray continuation byte 0x80 to 0xBF.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // Also catches a sequence cut off by the end of the text, before any byte past it is read. The
  // caller must pass *at below text.size().
  if (length == 0 || *at + length > text.size()) {
    *at += 1;
    return false;
  }
  // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // E2 82 AC starts with 2, then becomes 0x82, then 0x20AC.
  uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    // On a bad continuation byte the position stops at that byte, so it is not counted as part of
    // the broken sequence.
    if ((byte(*at + i) & 0xC0) != 0x80) {
      *at += i;
      return false;
    }
    value = (value << 6) | (byte(*at + i) & 0x3F);
  }
  *at += length;
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  *code = value;
  // Rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  return value >= kLeast[length];
}

}  // namespace

void SelectCodePages(CodePagePair pair) {
  // Any value other than kCyrillic selects the Western set.
  selected.store(pair == CodePagePair::kCyrillic ? &kCyrillic : &kWestern, std::memory_order_relaxed);
}

CodePagePair SelectedCodePages() { return Tables().pair; }

uint8_t AnsiToOemChar(uint8_t c) { return Tables().ansi_to_oem[c]; }
uint8_t OemToAnsiChar(uint8_t c) { return Tables().oem_to_ansi[c]; }

// The table is fetched once per call, so one string is converted wholly by one pair.
std::string AnsiToOem(std::string_view text) { return MapBytes(text, Tables().ansi_to_oem); }
std::string OemToAnsi(std::string_view text) { return MapBytes(text, Tables().oem_to_ansi); }

void AnsiToOemInPlace(char* bytes, size_t length) { ConvertInPlace(bytes, length, Tables().ansi_to_oem); }
void OemToAnsiInPlace(char* bytes, size_t length) { ConvertInPlace(bytes, length, Tables().oem_to_ansi); }

uint8_t UpperChar(uint8_t c) { return Tables().upper[c]; }
uint8_t LowerChar(uint8_t c) { return Tables().lower[c]; }
bool IsAlphaChar(uint8_t c) { return (Tables().flags[c] & kFlagAlpha) != 0; }
bool IsUpperChar(uint8_t c) { return (Tables().flags[c] & kFlagUpper) != 0; }
bool IsLowerChar(uint8_t c) { return (Tables().flags[c] & kFlagLower) != 0; }

std::string UpperCase(std::string_view text) { return MapBytes(text, Tables().upper); }
std::string LowerCase(std::string_view text) { return MapBytes(text, Tables().lower); }

std::string AnsiToUtf8(std::string_view text) { return ToUtf8(text, Tables().ansi_unicode); }
std::string OemToUtf8(std::string_view text) { return ToUtf8(text, Tables().oem_unicode); }

int PageNumber(TextPage page) {
  const bool cyrillic = SelectedCodePages() == CodePagePair::kCyrillic;
  if (page == TextPage::kOem) return cyrillic ? 866 : 437;
  return cyrillic ? 1251 : 1252;
}

uint16_t PageUnicode(TextPage page, uint8_t byte) { return UnicodeOf(page)[byte]; }

std::string PageToUtf8(std::string_view bytes, TextPage page) { return ToUtf8(bytes, UnicodeOf(page)); }

// Every table entry lies in the Basic Multilingual Plane.
void AppendUtf8(uint16_t code, std::string* out) {
  // 16 bits need at most three bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// ASCII passes straight through; other characters are looked up backwards by scanning the page's
// upper half. Since *out is emptied first, utf8 must not be a view of it.
bool Utf8ToPage(std::string_view utf8, TextPage page, std::string* out, std::string* refused) {
  const uint16_t* unicode = UnicodeOf(page);
  out->clear();
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    uint32_t code = 0;
    bool held = NextCodePoint(utf8, &at, &code);
    if (held && code >= 0x80) {
      held = false;
      for (int b = 0x80; b < 256 && !held; ++b) {
        // Undefined bytes hold kNoLetter in the table, so without the second test a U+FFFD in the
        // input would match one of them instead of being refused.
        if (unicode[b] != code || code == kNoLetter) continue;
        code = static_cast<uint32_t>(b);
        held = true;
      }
    }
    // NextCodePoint moves forward even when it fails, so the refused text holds at least one byte.
    if (!held) {
      *refused = std::string(utf8.substr(start, at - start));
      return false;
    }
    *out += static_cast<char>(code);
  }
  return true;
}

}  // namespace kx::os
