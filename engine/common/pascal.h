// The string and number conventions the engine's routines are written in:
// 1-based positions, copies that clamp, texts cut to a capacity on
// assignment, and number text that never depends on the C locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// Text cut to at most `capacity` bytes, as a length-limited string keeps it.
inline std::string Fit(std::string_view text, size_t capacity) { return std::string(text.substr(0, capacity)); }

// Copy(s, index, count): index counts from 1; out-of-range arguments clamp.
std::string PCopy(std::string_view s, int64_t index, int64_t count);
// Pos(sub, s): 1-based position of the first occurrence, 0 when none.
size_t PPos(std::string_view sub, std::string_view s);
// Delete(s, index, count) and Insert(sub, s, index), clamping.
void PDelete(std::string& s, int64_t index, int64_t count);
void PInsert(std::string_view sub, std::string& s, int64_t index);

// Str(x:width:decimals): fixed notation of the exact value, rounded half
// away from zero, right-aligned in width and never cut. -0 prints as 0.
std::string PascalStr(double x, int width, int decimals);
// The exact |x|·10^decimals rounded half away from zero, as Str writes its
// digits; false when decimals is above 9 or the result would not fit 64 bits.
bool FixedUnits(double magnitude, int decimals, uint64_t* units);
// Str(n:width) for integers.
std::string PascalStr(int64_t n, int width = 0);
inline std::string IntToStr(int64_t n) { return PascalStr(n, 0); }

// Val: the whole text must be a number (leading blanks allowed); returns
// false and leaves *value at 0 otherwise. '.' is the decimal point.
bool PascalVal(std::string_view text, double* value);
bool PascalVal(std::string_view text, int64_t* value);

// Round and Trunc to an integer with a range check first (no undefined
// conversion): Round takes halves to even.
bool PascalRound(double x, int64_t* result);
bool PascalTrunc(double x, int64_t* result);

}  // namespace kx
