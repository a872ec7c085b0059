// Kxutils number texts: numbers written right-aligned, with thousands
// separators and as fractions, and numbers read back from typed text. Every
// conversion goes through to_chars/from_chars and the engine's separators,
// so the C locale never shows in the result.
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "engine/common/kxutils.h"

namespace kx {

// ---- Writing ------------------------------------------------------------------

std::string SInteger(int64_t n, int32_t width) { return PascalStr(n, width); }

std::string SReal(double x, int32_t width, int32_t decimals) {
  std::string text = PascalStr(x, width, decimals);
  if (DecimalSymbol != '.' && decimals > 0) {
    const size_t point = text.find('.');
    if (point != std::string::npos) text[point] = DecimalSymbol;
  }
  return text;
}

char SBoolean(bool b) { return b ? 'Y' : 'N'; }

namespace {

// The number as Commas formats it before grouping; false for a type it does
// not read.
bool FormatForCommas(const void* value, VarTypes type, int32_t width, int32_t decimals, std::string* text) {
  if (value == nullptr) return false;
  switch (type) {
    case _b:
      *text = SInteger(*static_cast<const uint8_t*>(value), width);
      return true;
    case _w:
      *text = SInteger(*static_cast<const uint16_t*>(value), width);
      return true;
    case _i:
    case _li:
      *text = SInteger(*static_cast<const int32_t*>(value), width);
      return true;
    case _r:
    case _Double:
      *text = SReal(*static_cast<const double*>(value), width, decimals);
      return true;
    case _Single:
      *text = SReal(*static_cast<const float*>(value), width, decimals);
      return true;
    case _Extended:
      *text = SReal(static_cast<double>(*static_cast<const long double*>(value)), width, decimals);
      return true;
    case _s:
      *text = *static_cast<const std::string*>(value);
      return true;
    default:
      return false;
  }
}

std::string GroupThousands(std::string_view whole) {
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ThousandsSeparator;
    grouped += whole[i];
  }
  return grouped;
}

}  // namespace

// The formatted width is kept whole: cutting it to a fixed length would drop
// the last digits of a number formatted in a wide field.
std::string Commas(const void* value, VarTypes type, int32_t width, int32_t decimals) {
  std::string text;
  if (!FormatForCommas(value, type, width, decimals, &text)) {
    SetError(220, "Invalid type specified. [Commas()]");
    return {};
  }
  const int32_t formatted_length = static_cast<int32_t>(text.size());
  std::erase(text, ' ');
  bool negative = false;
  if (const size_t minus = text.find('-'); minus != std::string::npos) {
    text.erase(minus, 1);
    negative = true;
  }
  const size_t point = text.find(DecimalSymbol);
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : text.substr(point);
  return LPad((negative ? "-" : "") + GroupThousands(whole) + fraction, formatted_length);
}

std::string FractString(double x, int32_t denominator) {
  const char sign = x < 0 ? '-' : ' ';
  const double magnitude = std::fabs(x);
  int64_t whole = 0, numerator = 0, shown_denominator = denominator;
  if (denominator == 0) {
    if (!PascalRound(magnitude, &whole)) return {};
  } else {
    int64_t t = 0;
    if (!PascalRound(magnitude * denominator, &t)) return {};
    whole = t / denominator;
    numerator = t % denominator;
    if (numerator > 0) {
      const int64_t divisor = std::gcd(numerator, shown_denominator);
      numerator /= divisor;
      shown_denominator /= divisor;
    }
  }
  std::string text = sign + SInteger(whole, 4);
  if (numerator > 0) text += " " + SInteger(numerator, 0) + "/" + SInteger(shown_denominator, 0);
  return text;
}

// ---- Reading ------------------------------------------------------------------

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void DropLeading(std::string& text, std::string_view chars) {
  const size_t first = text.find_first_not_of(chars);
  text.erase(0, first == std::string::npos ? text.size() : first);
}

void CutAtFirst(std::string& text, char c) {
  if (const size_t at = text.find(c); at != std::string::npos) text.erase(at);
}

// The text of a typed number reduced to an optional '-', digits and one
// '.': currency marks and thousands marks dropped, DecimalSymbol made '.'.
std::string CleanNumberText(std::string_view typed) {
  std::string text(typed);
  std::erase(text, '$');
  DropLeading(text, " +");
  if (!text.empty() && text.front() == '-') {
    DropLeading(text, " +-");
    if (text.empty()) return text;
    if (text.front() == DecimalSymbol) text.insert(0, 1, '0');
    text.insert(0, 1, '-');
  }
  if (DecimalSymbol == '.') {
    std::erase(text, ',');
  } else {
    std::erase(text, '.');
    if (const size_t point = text.find(DecimalSymbol); point != std::string::npos) text[point] = '.';
  }
  if (text.empty()) return text;
  if (text.front() == '.') text.insert(0, 1, '0');
  CutAtFirst(text, ' ');
  size_t keep = 0;
  while (keep < text.size() && (IsDigit(text[keep]) || text[keep] == '.' || (keep == 0 && text[keep] == '-'))) ++keep;
  text.erase(keep);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The leading integer of text: an optional '-' and digits, saturated at the
// 64-bit range; 0 without digits.
int64_t LeadingInteger(std::string_view text) {
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range)
    return !text.empty() && text.front() == '-' ? std::numeric_limits<int64_t>::min()
                                                : std::numeric_limits<int64_t>::max();
  return result.ec == std::errc() ? value : 0;
}

int64_t Clamped(int64_t value, int64_t low, int64_t high) { return value < low ? low : value > high ? high : value; }

// The longest number at the start of a cleaned text; 0 for none or one out
// of the type's range.
template <typename Float>
Float LeadingFloat(const std::string& text) {
  Float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return result.ec == std::errc() ? value : Float{0};
}

}  // namespace

int32_t IntegerVal(std::string_view s) {
  if (s.empty()) return 0;
  std::string text(s);
  DropLeading(text, " ");
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  DropLeading(text, " ");
  std::erase(text, DecimalSymbol == '.' ? ',' : '.');
  if (const size_t dollar = text.find('$'); dollar != std::string::npos) text.erase(dollar, 1);
  CutAtFirst(text, ' ');
  size_t keep = 0;
  while (keep < text.size() && (text[keep] == '-' || NumberSet.Has(text[keep]))) ++keep;
  text.erase(keep);
  return static_cast<int32_t>(Clamped(LeadingInteger(text), -32768, 32767));
}

int32_t LongVal(std::string_view s) {
  std::string text = CleanNumberText(s);
  CutAtFirst(text, '.');
  return static_cast<int32_t>(
      Clamped(LeadingInteger(text), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

double RealVal(std::string_view s) { return LeadingFloat<double>(CleanNumberText(s)); }
double DoubleVal(std::string_view s) { return LeadingFloat<double>(CleanNumberText(s)); }
float SingleVal(std::string_view s) { return LeadingFloat<float>(CleanNumberText(s)); }
long double ExtendedVal(std::string_view s) { return LeadingFloat<long double>(CleanNumberText(s)); }

}  // namespace kx
