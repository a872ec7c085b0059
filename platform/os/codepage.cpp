// Code pages and letter tables: conversion, case and letter classes from the
// generated tables in codepage_tables.inc, one set per code-page pair.
#include "platform/os/codepage.h"

#include <atomic>

namespace kx::os {
namespace {

#include "platform/os/codepage_tables.inc"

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

constexpr CodePageTables kWestern{
    CodePagePair::kWestern, kWesternAnsiToOem, kWesternOemToAnsi, kWesternUpper,
    kWesternLower,          kWesternFlags,     kWesternAnsiUnicode, kWesternOemUnicode};
constexpr CodePageTables kCyrillic{
    CodePagePair::kCyrillic, kCyrillicAnsiToOem, kCyrillicOemToAnsi, kCyrillicUpper,
    kCyrillicLower,          kCyrillicFlags,     kCyrillicAnsiUnicode, kCyrillicOemUnicode};

// Atomic only so that a test switching pages is not a data race; the engine
// chooses the pair once at start-up.
std::atomic<const CodePageTables*> selected{&kWestern};

const CodePageTables& Tables() { return *selected.load(std::memory_order_relaxed); }

std::string MapBytes(std::string_view text, const uint8_t* table) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
  return result;
}

void MapInPlace(char* bytes, size_t length, const uint8_t* table) {
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>(table[static_cast<uint8_t>(bytes[i])]);
  }
}

// Every table entry lies in the Basic Multilingual Plane.
std::string ToUtf8(std::string_view text, const uint16_t* unicode) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    const uint16_t code = unicode[static_cast<uint8_t>(c)];
    if (code < 0x80) {
      result += static_cast<char>(code);
    } else if (code < 0x800) {
      result += static_cast<char>(0xC0 | (code >> 6));
      result += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      result += static_cast<char>(0xE0 | (code >> 12));
      result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return result;
}

}  // namespace

void SelectCodePages(CodePagePair pair) {
  selected.store(pair == CodePagePair::kCyrillic ? &kCyrillic : &kWestern,
                 std::memory_order_relaxed);
}

CodePagePair SelectedCodePages() { return Tables().pair; }

uint8_t AnsiToOemChar(uint8_t c) { return Tables().ansi_to_oem[c]; }
uint8_t OemToAnsiChar(uint8_t c) { return Tables().oem_to_ansi[c]; }

std::string AnsiToOem(std::string_view text) { return MapBytes(text, Tables().ansi_to_oem); }
std::string OemToAnsi(std::string_view text) { return MapBytes(text, Tables().oem_to_ansi); }

void AnsiToOemInPlace(char* bytes, size_t length) {
  MapInPlace(bytes, length, Tables().ansi_to_oem);
}
void OemToAnsiInPlace(char* bytes, size_t length) {
  MapInPlace(bytes, length, Tables().oem_to_ansi);
}

uint8_t UpperChar(uint8_t c) { return Tables().upper[c]; }
uint8_t LowerChar(uint8_t c) { return Tables().lower[c]; }
bool IsAlphaChar(uint8_t c) { return (Tables().flags[c] & kFlagAlpha) != 0; }
bool IsUpperChar(uint8_t c) { return (Tables().flags[c] & kFlagUpper) != 0; }
bool IsLowerChar(uint8_t c) { return (Tables().flags[c] & kFlagLower) != 0; }

std::string UpperCase(std::string_view text) { return MapBytes(text, Tables().upper); }
std::string LowerCase(std::string_view text) { return MapBytes(text, Tables().lower); }

std::string AnsiToUtf8(std::string_view text) { return ToUtf8(text, Tables().ansi_unicode); }
std::string OemToUtf8(std::string_view text) { return ToUtf8(text, Tables().oem_unicode); }

}  // namespace kx::os
