// Text helpers of the Timedate sources: trimming, zero padding, digit
// fields, and the American form of a display date.
#include <charconv>

#include "engine/datetime/timedate_internal.h"

namespace kx::timedate {

namespace {
// Where char is signed, OEM letters from 0x80 up would compare as negative and be trimmed as
// control characters; the cast prevents that.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }
}  // namespace

std::string TrimControls(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlankOrControl(text[first])) ++first;
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string TrimRightBlanks(std::string_view text) {
  size_t last = text.size();
  while (last > 0 && text[last - 1] == ' ') --last;
  return std::string(text.substr(0, last));
}

std::string PadZeros(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// Blanks are replaced wherever they stand, so " 1/ 5/1999" becomes "01/05/1999".
std::string BlanksToZeros(std::string text) {
  for (char& c : text)
    if (c == ' ') c = '0';
  return text;
}

// The number is first right-aligned with blanks, which then become zeros: 7 at width 2 goes
// through " 7" to "07".
std::string ZeroFilled(int64_t n, int width) { return BlanksToZeros(PascalStr(n, width)); }

bool ReadDigits(std::string_view field, int32_t* value) {
  *value = 0;
  // Nine digits are at most 999999999, which fits an int32_t. With the digit check below, this is
  // why the result of from_chars needs no test.
  if (field.empty() || field.size() > 9) return false;
  for (char c : field)
    if (c < '0' || c > '9') return false;
  std::from_chars(field.data(), field.data() + field.size(), *value);
  return true;
}

int32_t FieldValue(std::string_view field) {
  int32_t value = 0;
  return ReadDigits(field, &value) ? value : 0;
}

std::string ToAmerican(std::string_view display_date) {
  std::string american = Fit(display_date, kDateCapacity);
  Convert2American(american);
  return american;
}

}  // namespace kx::timedate
