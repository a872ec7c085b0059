// Kxndxlow: the pieces the index engine and the expression language share.
// Key images of the four key types (C text, N and F packed decimal, D day
// number) and the comparisons that order them; the day number and the
// three forms of a date; Soundex; circular block lists; pointer and
// zero-terminated text helpers; and the link variables through which the
// index engine has the expression language evaluate a key.
//
// Key images, as stored in index nodes:
//   C  the key text itself, exactly key-length bytes, no terminator;
//      compared bytewise unsigned (memCmp).
//   N, F  a BCDType of 12 bytes (bcdcmp):
//      byte 0     52 + integer digits, or 52 - zeros after the point
//      byte 1     bit 7 sign (negative), bits 2..6 significant digits
//                 (0..20), bit 0 always set
//      bytes 2..11  20 digit nibbles, high nibble first
//      Zero is 34 01 00...; its sign is never set.
//   D  the day number as a little-endian IEEE double (double_compare).
// A descending tag keeps the same bytes and swaps the comparison operands.
//
// Nothing here reports an error; bad input becomes a blank date, a zero
// key or a null block. Single-threaded, like the rest of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/kxcommon.h"

namespace kx {

// ---- Types ------------------------------------------------------------------

// Length-limited texts of the unit, held as std::string and cut with Fit().
inline constexpr size_t kKeyStringLength = 100;        // KeyString
inline constexpr size_t kExprShortStringLength = 220;  // ExprShortString
inline constexpr size_t kString10Length = 10;          // string10: a tag name
using KeyString = std::string;
using ExprShortString = std::string;
using string10 = std::string;

inline constexpr size_t kBcdLength = 12;
inline constexpr size_t kDateKeyLength = 8;
inline constexpr size_t kMaxCharKeyLength = 100;

// The numeric key. Comparisons take raw pointers, so a key inside a node
// buffer is used in place; this type is for keys held on their own.
struct BCDType {
  uint8_t Bytes[kBcdLength] = {};
  bool operator==(const BCDType&) const = default;
};
using PBCDType = BCDType*;

// Header of a block on a circular doubly linked list. The head variable
// points at the newest block (the tail); the tail's Next is the oldest.
// Size is the whole block, header included.
struct LINK {
  LINK* Next = nullptr;
  LINK* Prev = nullptr;
  uint32_t Size = 0;
};
using PLINK = LINK*;
using PPLINK = PLINK*;

// ---- Day numbers ------------------------------------------------------------------

// Julian day numbers of the proleptic Gregorian calendar.
inline constexpr double kBlankDate = 1e100;          // blank or invalid; after every date
inline constexpr int32_t kFirstDayNumber = 1721426;  // 0001-01-01
inline constexpr int32_t kLastDayNumber = 5373484;   // 9999-12-31

// Year, month and day to a day number; kBlankDate when not a date.
// Year 0 is accepted and falls on year 1.
double IntsToInternal(int32_t year, int32_t month, int32_t day);
// YYYYMMDD (at most 8 characters read) to a day number; 8 blanks and any
// invalid date give kBlankDate.
double DBFtoInternal(std::string_view text);
// A day number to YYYYMMDD; 8 blanks outside 0001-01-01..9999-12-31.
std::string Internal2DBF(double day_number);
// A day number to the display layout of DateFormat and CenturyOn; outside
// the date range the blank layout (blanks and separators), and "" for a
// format code above 8.
std::string InternalToDate(double day_number);
// A display date (first 10 characters) to a day number or YYYYMMDD, read
// with the century on whatever CenturyOn says. CtoDDBF does not validate;
// a text of no date gives 8 blanks.
double CtoDInternal(std::string_view display_date);
std::string CtoDDBF(std::string_view display_date);

// ---- Numeric keys -------------------------------------------------------------------

// Encodes number text (read as far as it is a number: blanks, a sign,
// digits, one point) into 12 bytes at dest. Keeps 20 significant digits;
// more than 20 integer digits still raise the exponent, up to the largest
// key, and more than 52 zeros after the point give zero.
void chars2bcd(uint8_t* dest, const char* text, size_t length, uint8_t decimals);
void chars2bcd(uint8_t* dest, std::string_view text, uint8_t decimals);
// Encodes a double written in fixed notation with `decimals` places
// (rounded half away from zero). NaN and infinities give zero.
void doubl2bcd(uint8_t* dest, double value, uint8_t decimals);
BCDType NumericKey(double value, uint8_t decimals);
BCDType NumericKey(std::string_view text, uint8_t decimals);

// ---- Comparisons ----------------------------------------------------------------------

// compare(search or new key, key in the node, key length): negative when
// the first sorts first, zero when equal, positive after.
using KeyCompareFunc = int (*)(const void* a, const void* b, uint16_t length);

// a[i] - b[i] at the first differing byte (unsigned), 0 when equal.
int memCmp(const void* a, const void* b, uint16_t length);
// -1, 0 or 1; NaN and every day number past 9999-12-31 count as the blank
// date. The length is ignored.
int double_compare(const void* a, const void* b, uint16_t length);
// Sign, then exponent (zero counts as exponent 0), then the digits over
// the larger digit count; the length is ignored.
int bcdcmp(const void* a, const void* b, uint16_t length);

// The comparison of a tag: key type 'C', 'N', 'F' or 'D', in the tag's
// direction. nullptr for any other type.
KeyCompareFunc KeyCompareFor(char key_type, bool descending);

// ---- Key images ---------------------------------------------------------------------------

// A character key: the expression's text, in the OEM set for a table
// flagged as holding OEM text (search keys are converted the same way).
std::string CharKeyImage(std::string_view text, bool oem_table);
// A date key: 8 little-endian bytes. NaN is stored as kBlankDate so that
// keys keep a total order.
void DateKeyImage(uint8_t* dest, double day_number);
double DateKeyValue(const uint8_t* key);

// ---- Soundex ------------------------------------------------------------------------------

extern uint8_t SoundexLength;  // 4 at start
// Sets SoundexLength; below 4 means 4.
void Set_Soundex_To(uint8_t length);
// The Soundex code of the first 100 characters of text, SoundexLength long.
std::string Soundex(std::string_view text);

// ---- Circular block lists ------------------------------------------------------------------

// Makes link the new tail of the list.
void add_to_llist(PLINK& head, PLINK link);
// Unlinks and returns the tail (nullptr for an empty list); the caller
// frees it.
PLINK remove_from_llist(PLINK& head);
// Walking from nullptr visits the oldest block first and ends after the
// tail with nullptr.
PLINK get_next_in_llist(PLINK head, PLINK link);
// From nullptr: the tail's Prev, backwards to the oldest, then the tail.
PLINK get_prev_in_llist(PLINK head, PLINK link);
// A zero-filled block of `size` bytes after a LINK header, added as the new
// tail; nullptr when memory is short. The block is freed with FreeMem
// (or FreeLList) once removed.
void* allocate_and_link(PLINK& head, uint16_t size);
// Removes and frees every block of the list.
void FreeLList(PLINK& head);

// ---- Pointers and texts ----------------------------------------------------------------------

void* PtrPlus(void* p, int32_t offset);
const void* PtrPlus(const void* p, int32_t offset);
// Length up to the terminator, at most 65535.
uint16_t strLen(const char* text);
// Copies the text and its terminator.
void strCpy(char* dest, const char* source);
// The text up to its terminator or max_length bytes, whichever is first.
void CopyC2String(std::string& out, const char* text, uint8_t max_length);
// The bytes of s and a zero byte; dest holds s.size() + 1.
void CopyString2C(char* dest, std::string_view s);
// Decimal text of value, left-padded with '0' to width; never cut.
std::string LeadingZeros(uint16_t value, uint16_t width);
// Exchanges the block of `first` bytes at buf with the `second` bytes
// after it.
void aswap(void* buf, uint16_t first, uint16_t second);

// ---- Link variables ---------------------------------------------------------------------------

// The expression language fills MakeParserEnginePtr at start-up. Set
// MakeParserHandle, call it, and read the result it points to by the
// expression's type: C a zero-terminated text; N, F and D a double; a
// logical a 32-bit value, non-zero for true.
using MakeParserEngineFunc = const void* (*)();
extern bool Parser_Dynamic;                       // true
extern ParseBufferStruct* MakeParserHandle;       // nullptr
extern MakeParserEngineFunc MakeParserEnginePtr;  // nullptr until filled

// The result of an evaluation, read without alignment assumptions.
double ResultAsDouble(const void* result);
bool ResultAsLogical(const void* result);
std::string ResultAsText(const void* result);

}  // namespace kx
