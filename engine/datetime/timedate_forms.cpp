// Two-digit years and the American form: the century window of Epoch, the
// blank dates of the nine formats, and the conversions between a display
// form and the canonical MM/DD/YY[YY] that every date routine goes through.
#include "engine/datetime/timedate_internal.h"

namespace kx {

using timedate::kDateCapacity;
using timedate::PadZeros;
using timedate::TrimControls;

namespace {

constexpr size_t kFieldCapacity = 4;

// A code above 8 is read as 0, the same fallback EmptyDate applies to its argument, so the
// conversions and the blank dates agree on the format in force.
uint8_t CurrentFormat() { return DateFormat > 8 ? 0 : DateFormat; }

std::string CutAtNul(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The field of a date text: trimmed, at most four characters.
std::string DateField(std::string_view raw) { return Fit(TrimControls(raw), kFieldCapacity); }

struct Fields {
  std::string first, second, rest;
  bool AllEmpty() const { return first.empty() && second.empty() && rest.empty(); }
  void PadToTwo() {
    first = PadZeros(first, 2);
    second = PadZeros(second, 2);
    rest = PadZeros(rest, 2);
  }
};

// Before the first separator, between the first and the second, the rest.
Fields SplitAt(std::string_view text, char separator) {
  // At most two cuts are made. "12/25" fills first and second and leaves rest empty, which
  // PadToTwo later turns into "00"; in "1/2/3/4" the third separator stays inside rest as "3/4".
  Fields fields;
  const size_t one = text.find(separator);
  if (one == std::string_view::npos) {
    fields.first = DateField(text);
    return fields;
  }
  fields.first = DateField(text.substr(0, one));
  const std::string_view after = text.substr(one + 1);
  const size_t two = after.find(separator);
  if (two == std::string_view::npos) {
    fields.second = DateField(after);
    return fields;
  }
  fields.second = DateField(after.substr(0, two));
  fields.rest = DateField(after.substr(two + 1));
  return fields;
}

// With the century on, a two-digit year gets its century in front and any
// shorter field is zero-filled to four.
std::string NormaliseCentury(std::string year) {
  // With the century off the year passes through as it came, so a four-digit year stays four
  // digits long. With it on and Epoch 1950, "49" becomes "2049", "50" becomes "1950" and "123"
  // becomes "0123".
  if (!CenturyOn) return year;
  if (year.size() == 2) year = DefaultCentury(year) + year;
  return PadZeros(std::move(year), 4);
}

char FormatSeparator(uint8_t code) {
  switch (code) {
    case 0:
    case 2:
      return '/';
    case 3:
      return '-';
    default:
      return '.';
  }
}

}  // namespace

// Epoch opens a window of one hundred years. With Epoch 1950 the base is 1900: years 50 to 99 stay
// there, while 00 to 49 lie below the window's start and move on to 2000. A text that is not a
// number counts as year 0.
int32_t ThisCentury(std::string_view two_digit_year) {
  int64_t year = 0;
  if (!PascalVal(Fit(two_digit_year, 2), &year)) year = 0;
  const int32_t base = (Epoch / 100) * 100;
  return year < Epoch % 100 ? base + 100 : base;
}

std::string DefaultCentury(std::string_view two_digit_year) {
  return timedate::ZeroFilled(ThisCentury(two_digit_year), 4).substr(0, 2);
}

std::string EmptyDate(uint8_t code) {
  if (code > 8) code = 0;
  const std::string sep(1, FormatSeparator(code));
  // Format 1 puts the year first, so the field that widens with CenturyOn is the leading one here
  // and the last one in the other formats.
  if (code == 1) return (CenturyOn ? "    " : "  ") + sep + "  " + sep + "  ";
  return "  " + sep + "  " + sep + (CenturyOn ? "    " : "  ");
}

void Convert2American(std::string& date) {
  std::string text = Fit(date, kDateCapacity);
  char separator = 0;
  // The loop has no break, so the last candidate found wins: a slash beats a hyphen and a hyphen
  // beats a dot. The separator comes from the text and not from DateFormat, which decides only the
  // order of the fields.
  for (char candidate : {'.', '-', '/'})
    if (text.find(candidate) != std::string::npos) separator = candidate;
  if (separator == 0) {
    date = text;
    return;
  }
  Fields fields = SplitAt(CutAtNul(text), separator);
  // This test has to come before the padding, since PadToTwo would turn a blank date into
  // "00/00/00" and it could no longer be told from a typed one.
  if (fields.AllEmpty()) {
    date = EmptyDate(0);
    return;
  }
  fields.PadToTwo();
  std::string month, day, year;
  // The fields are taken by position: "25.12.99" under format 4 becomes "12/25/99", or
  // "12/25/1999" with the century on and Epoch 1950.
  switch (CurrentFormat()) {
    case 0:
      month = fields.first, day = fields.second, year = fields.rest;
      break;
    case 1:
      year = fields.first, month = fields.second, day = fields.rest;
      break;
    default:
      day = fields.first, month = fields.second, year = fields.rest;
      break;
  }
  date = Fit(month + "/" + day + "/" + NormaliseCentury(year), kDateCapacity);
}

void ConvertFromAmerican(std::string& date) {
  const std::string text = CutAtNul(Fit(date, kDateCapacity));
  Fields fields;
  if (text.find('/') == std::string::npos) {
    // A text without a slash is taken as the year alone, unlike in SplitAt, which would put it
    // first. "1999" therefore gives "00/00/1999" in format 0.
    fields.rest = DateField(text);
  } else {
    fields = SplitAt(text, '/');
  }
  const uint8_t code = CurrentFormat();
  if (fields.AllEmpty()) {
    date = EmptyDate(code);
    return;
  }
  fields.PadToTwo();
  const std::string& month = fields.first;
  const std::string& day = fields.second;
  const std::string year = NormaliseCentury(fields.rest);
  std::string result;
  switch (code) {
    case 0:
      result = month + "/" + day + "/" + year;
      break;
    case 1:
      result = year + "." + month + "." + day;
      break;
    case 2:
      result = day + "/" + month + "/" + year;
      break;
    case 3:
      result = day + "-" + month + "-" + year;
      break;
    default:
      result = day + "." + month + "." + year;
      break;
  }
  date = Fit(result, kDateCapacity);
}

}  // namespace kx
