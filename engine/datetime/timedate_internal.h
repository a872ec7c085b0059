// Small text helpers shared by the Timedate sources: trimming, zero
// padding, digit fields, and the reading of a date that validation
// accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/datetime/timedate.h"

namespace kx::timedate {

// Every date parameter is a text of at most 10 characters.
inline constexpr size_t kDateCapacity = 10;
inline constexpr size_t kTimeCapacity = 8;

// Trims blanks and control characters at both ends.
std::string TrimControls(std::string_view text);
std::string TrimRightBlanks(std::string_view text);
std::string PadZeros(std::string text, size_t width);
std::string BlanksToZeros(std::string text);
// n written with at least `width` digits, zero-filled ("-5" stays "-5").
std::string ZeroFilled(int64_t n, int width);

// A field of 1 to 9 decimal digits and nothing else.
bool ReadDigits(std::string_view field, int32_t* value);
// The numeric value of a field as written; 0 when blank or not a number.
int32_t FieldValue(std::string_view field);

// A date as read from its American form.
struct AmericanDate {
  DateTriple date;  // the full year (a two-digit one through ThisCentury)
  bool four_digit_year = false;
};

// Date validation without the rewrite: the date trimmed, in American form
// (left in *american), of digits, month 1..12, a day its month has (the
// Gregorian leap rule, also before 1582) and a full year 1..9999 (a
// two-digit one through ThisCentury). False for a blank date.
bool ReadValidDate(std::string_view date, std::string* american, AmericanDate* out);

// The American form of a display date (cut to 10 first).
std::string ToAmerican(std::string_view display_date);

}  // namespace kx::timedate
