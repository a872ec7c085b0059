// Kxutils: the engine's general routines in the manner of the xBase function
// set: case tests, finding and counting text, padding and centring, number
// texts with the engine's separators, cheque amounts in words, and the file,
// disk and system utilities on top of the platform layer.
//
// Text is single-byte (the ANSI page) and routines that read or write numbers
// follow DecimalSymbol and ThousandsSeparator, never the C locale. Routines
// that touch files report through SetError and leave their code in DBFError.
// Trim, LTrim, StripClause and AdvanceRotor are Kxcommon's (kxcommon.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/kxcommon.h"

namespace kx {

// ---- Characters and case ------------------------------------------------------

// By the engine's letter tables of the selected code pages.
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
// Tests of the first character; false for an empty text.
bool IsAlpha(std::string_view s);
bool IsUpper(std::string_view s);
bool IsLower(std::string_view s);
char KxUpCase(char c);
char KxLoCase(char c);

// ---- Counting and finding -----------------------------------------------------

// Occurrences of sub in s: every equal character for a one-character sub,
// else non-overlapping from the left; 0 when either is empty.
int32_t CountOf(std::string_view sub, std::string_view s);
// 1-based position of the n-th occurrence of sub (overlaps count); n < 0
// counts from the end. 0 when there is none or n is 0.
int32_t PosOf(int32_t n, std::string_view sub, std::string_view s);
// The text before or after the first sub; empty when sub does not occur.
std::string Before(std::string_view sub, std::string_view s);
std::string After(std::string_view sub, std::string_view s);
// The text between the first start and the last stop after it.
std::string Between(std::string_view start, std::string_view stop, std::string_view s);
// 1-based position of the find_len bytes of find within the block_len bytes
// of block, ignoring case; 0 when absent. Blocks are at most 65535 bytes.
uint16_t BlkSearch(const void* find, const void* block, size_t find_len, size_t block_len);

// ---- Building text ------------------------------------------------------------

std::string Replicate(char c, int32_t n);         // n times c; empty for n <= 0
std::string Space(int32_t n);                     // n blanks
std::string Pad(std::string_view s, int32_t n);   // blanks after, up to n
std::string LPad(std::string_view s, int32_t n);  // blanks before, up to n
// (width - length) div 2 when s is shorter than width, else 0.
size_t Indent(std::string_view s, int32_t width);
std::string Center(std::string_view s, int32_t width);
std::string IIF(bool cond, std::string_view a, std::string_view b);
// Lower case, with the first letter and each one after a word delimiter
// upper-cased.
std::string ProperCase(std::string_view s);
// "No boxes", "1 box", "2 boxes".
std::string Plural(int32_t n, std::string_view word);
// Replaces the occurrences of find in s, from the left and non-overlapping;
// with whole_word only those standing between word delimiters or the ends.
// count gets the number replaced. When max_len is not 0 and the result would
// be longer, s stays as it was and count is the negated number. option3 has
// no effect. An empty find changes nothing.
void ReplaceStr(std::string_view find, std::string_view replace, std::string& s, bool case_sensitive, bool whole_word,
                bool option3, int32_t max_len, int32_t& count);

// ---- Numbers and text ---------------------------------------------------------

// The type codes Commas reads its value by.
enum VarTypes : uint8_t {
  _Undefined,
  _l,
  _b,
  _c,
  _d,
  _t,
  _r,
  _s,
  _w,
  _i,
  _si,
  _li,
  _M,
  _Static,
  _Password,
  _H,
  _P,
  _UDF,
  _Single,
  _Double,
  _Extended,
  _Comp,
};

std::string SInteger(int64_t n, int32_t width);  // right-aligned in width
// Rounded half away from zero; the first '.' becomes DecimalSymbol when
// there are decimals.
std::string SReal(double x, int32_t width, int32_t decimals);
char SBoolean(bool b);  // 'Y' or 'N'
// The number at `value` with ThousandsSeparator between groups of three
// digits, right-aligned in the width it was formatted in. `value` points to
// a uint8_t (_b), uint16_t (_w), int32_t (_i, _li), double (_r, _Double),
// float (_Single), long double (_Extended) or std::string (_s). Another type
// is engine error 220 and an empty result.
std::string Commas(const void* value, VarTypes type, int32_t width, int32_t decimals);
// Sign, the whole part in four places and a reduced fraction: " 2 3/8".
std::string FractString(double x, int32_t denominator);
// An amount in words for a cheque, German when Country is 5 (German words in
// OEM bytes), English otherwise. Empty for amounts below 0 or from
// 1 000 000 000 000 on.
std::string Dollars(double x);

// Numbers read from typed text: '$' and the thousands marks dropped,
// DecimalSymbol as the point, reading up to the first character that cannot
// continue the number; 0 when nothing is left. No exponents.
int32_t IntegerVal(std::string_view s);  // limited to -32768..32767
int32_t LongVal(std::string_view s);     // cut at the point; saturates
double RealVal(std::string_view s);
double DoubleVal(std::string_view s);
float SingleVal(std::string_view s);
long double ExtendedVal(std::string_view s);

// ---- Files --------------------------------------------------------------------

// A file (not a directory) found for the name, wildcards allowed.
bool FileExists(const std::string& name);
// True when a read-only compatibility-mode open fails with 5 or 32: some
// other open holds the file, or it may not be read.
bool FileInUse(const std::string& name);
// Copies source to dest with source's time stamp; refuses to copy a file
// onto itself under any name or link (220). A dest of "PRN" goes to
// PrinterOutput.
void CopyFile(const std::string& source, const std::string& dest);
// Erases one file, or every plain file matching a mask; files that could not
// be erased are kept for NotErased.
void EraseFile(const std::string& mask);
// Takes the last file EraseFile could not erase; false and a cleared record
// when there is none.
bool NotErased(TSearchRec& search_rec);
// Never replaces an existing file.
void RenameFile(const std::string& old_name, const std::string& new_name);
// "date time" of the file's time stamp in the display form; empty when the
// file is not found.
std::string GetFileDate(const std::string& name);
// Reads "date hh:mm:ss" (date of 8 or 10 characters) and stamps the file;
// false on a text that is no valid date and time, or on a file error.
bool SetFileDate(const std::string& name, const std::string& date_time);
// Days, hours, minutes and seconds since the file's time stamp (year and
// month stay 0); ok is false for a missing file.
void FileAge(const std::string& name, TKxDateTime& age, bool& ok);
// Whether a file of that name could be made. An existing file of the bare
// name in the current directory is left untouched.
bool ValidFileName(const std::string& name);
// A new empty file "KXP*.TMP" in the temporary directory, as a full name;
// empty on failure.
std::string UniqueFileName();
// Each component in its spelling on disk (there are no short names); empty
// when one is missing.
std::string ShortPathToLongPath(const std::string& path);
std::string LongPathToShortPath(const std::string& path);

// Called by SearchFile at each hit; it may set ExitSearch to stop.
using ScanProc = void (*)();
extern ScanProc ScanRoutine;
extern bool ExitSearch;
void SetSearchTo(ScanProc proc);  // sets ScanRoutine
void Set_Search_To(ScanProc proc);
// Searches the file for text, ignoring case. pos gets the 1-based offset of
// the first hit, or with ScanRoutine set of each hit in turn (the last one
// stays); 0 when none.
void SearchFile(const std::string& name, const std::string& text, int64_t& pos);

// Receives what a copy onto "PRN" writes: the printing unit installs it.
// Returns 0 or a DOS number. Without it such a copy fails with 160.
using PrinterOutputFunc = int (*)(const char* bytes, size_t length);
extern PrinterOutputFunc PrinterOutput;

// ---- Disks and system ---------------------------------------------------------

// Free space for the caller in KB on the file system of path (empty: the
// current directory); 2147483647 when unknown, and never more.
int32_t DiskFreeKbUNC(const std::string& path);
// Drive 0 is the current directory; drive letters name the root.
int32_t DiskFreeKb(uint8_t drive);
// Linux volumes have no labels: blank (the current drive) gives an empty
// text; a letter is engine error 220, "Drive "X:" not found.".
std::string VolumeLabel(char drive);
bool NetworkFound();  // true: every program may share the files
uint8_t CPUType();    // the processor family

// ---- Unit life ------------------------------------------------------------------

// Clears ScanRoutine, ExitSearch and the not-erased list.
void KxutilsInit();

}  // namespace kx
