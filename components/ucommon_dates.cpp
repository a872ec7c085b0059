// The regional settings in the engine, and date texts to date values.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "components/ucommon.h"
#include "engine/datetime/timedate.h"
#include "engine/table/dbf4.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/system.h"

namespace kx {

namespace {

// Day number of 30 December 1899, where date values count from.
int32_t DateValueOrigin() { return JulianDayOf(1899, 12, 30); }

// The order of day, month and year in the short date pattern, as 'd', 'M'
// and 'y'.
std::array<char, 3> PatternOrder(const std::string& pattern) {
  // For each part the first letter met sets its place and repeats are skipped, so "dd/MM/yyyy"
  // gives d, M, y.
  std::string order;
  for (char c : pattern) {
    const char part = c == 'D' ? 'd' : c == 'm' ? 'M' : c == 'Y' ? 'y' : c;
    const bool is_part = part == 'd' || part == 'M' || part == 'y';
    if (is_part && order.find(part) == std::string::npos) order += part;
  }
  // A pattern that lacks one of the three parts, or is empty, is read as month, day, year.
  if (order.size() != 3) order = "Mdy";
  return {order[0], order[1], order[2]};
}

// The digit count is kept beside the value because "05" and "0005" are both 5, yet StrToDate adds
// a century to the first alone.
struct DateNumber {
  int32_t value = 0;
  size_t digits = 0;
};

// The numbers of a date text between separators; false for anything else.
bool ScanNumbers(const std::string& text, char separator, std::vector<DateNumber>* numbers) {
  const std::string trimmed = TrimAll(text);
  size_t at = 0;
  while (at < trimmed.size()) {
    size_t end = at;
    while (end < trimmed.size() && trimmed[end] >= '0' && trimmed[end] <= '9') ++end;
    // Four digits at most also keep the number within int32_t; an empty part, as in "1//2", or a
    // fourth number ends the scan.
    if (end == at || end - at > 4 || numbers->size() == 3) return false;
    DateNumber number{0, end - at};
    std::from_chars(trimmed.data() + at, trimmed.data() + end, number.value);
    numbers->push_back(number);
    if (end == trimmed.size()) break;
    if (trimmed[end] != separator || end + 1 == trimmed.size()) return false;
    at = end + 1;
  }
  return numbers->size() >= 2;
}

std::string Digits(int32_t value, int width) {
  std::string text = IntToStr(value);
  return std::string(static_cast<size_t>(std::max<int>(0, width - static_cast<int>(text.size()))), '0') + text;
}

// The range check comes first so that the text handed to IsStoredDate has exactly eight digits.
bool IsCalendarDate(int32_t year, int32_t month, int32_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  return IsStoredDate(Digits(year, 4) + Digits(month, 2) + Digits(day, 2));
}

}  // namespace

void KxLoadRegionalSettings() {
  const os::RegionalSettings settings = os::RegionalSettingsOf(os::DateLocaleNameFromEnvironment());
  Regional.ShortDateFormat = settings.short_date_format;
  Regional.DateSeparator = settings.date_separator;
  Regional.DecimalSeparator = settings.decimal_separator;
  Regional.ThousandSeparator = settings.thousand_separator;
}

void KxReadEnvSettings() {
  ThousandsSeparator = Regional.ThousandSeparator;
  DecimalSymbol = Regional.DecimalSeparator;
  const std::string pattern = Regional.ShortDateFormat;
  CenturyOn = os::UpperCase(pattern).find("YYYY") != std::string::npos;
  DateFormat = 0;
  const char first = pattern.empty() ? ' ' : pattern[0];
  // Code 0 stays for a pattern that is empty or starts with neither day nor year.
  uint8_t code = 0;
  if (first == 'D' || first == 'd') {
    code = Regional.DateSeparator == '-' ? 3 : Regional.DateSeparator == '.' ? 5 : 2;
  } else if (first == 'Y' || first == 'y') {
    code = 1;
  }
  Set_Date(code);
}

TDateTime StrToDate(const std::string& text) {
  std::vector<DateNumber> numbers;
  if (!ScanNumbers(text, Regional.DateSeparator, &numbers)) throw EConvertError("'" + text + "' is not a valid date");
  const std::array<char, 3> order = PatternOrder(Regional.ShortDateFormat);
  int32_t day = 0, month = 0, year = os::LocalNow().year;
  size_t next = 0;
  for (char part : order) {
    // Two numbers are day and month in the pattern's order.
    if (part == 'y' && numbers.size() == 2) continue;
    const DateNumber& number = numbers[next++];
    if (part == 'd') day = number.value;
    if (part == 'M') month = number.value;
    if (part == 'y') {
      year = number.value;
      // One digit is padded first, so "5" asks ThisCentury about "05"; three or four digits are
      // taken as the full year.
      if (number.digits <= 2) year += ThisCentury(Digits(year, 2));
    }
  }
  if (!IsCalendarDate(year, month, day)) throw EConvertError("'" + text + "' is not a valid date");
  // Counting from the origin makes 31 December 1899 come out as 1, and 30 December 1899 as 0, the
  // value that also means no date.
  return JulianDayOf(year, month, day) - DateValueOrigin();
}

std::string DateToStr(TDateTime value) {
  const DateTriple date = CalendarDateOf(DateValueOrigin() + static_cast<int32_t>(std::floor(value)));
  const std::string& pattern = Regional.ShortDateFormat;
  std::string text;
  for (size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    // The length of the run of equal letters sets the width: day 7 prints as "7" for d and "07"
    // for dd or longer.
    size_t run = 1;
    while (at + run < pattern.size() && pattern[at + run] == c) ++run;
    const char part = c == 'D' ? 'd' : c == 'm' ? 'M' : c == 'Y' ? 'y' : c;
    if (part == 'd') {
      text += Digits(date.Day, static_cast<int>(std::min<size_t>(run, 2)));
    } else if (part == 'M') {
      text += Digits(date.Month, static_cast<int>(std::min<size_t>(run, 2)));
    } else if (part == 'y') {
      // Year 1999 gives "99" for y or yy and "1999" for a longer run.
      text += run <= 2 ? Digits(date.Year % 100, 2) : Digits(date.Year, 4);
    } else {
      text.append(run, c == '/' ? Regional.DateSeparator : c);
    }
    at += run;
  }
  return text;
}

std::string DateToStored(TDateTime value) {
  // The cast to int32_t below is undefined for NaN, infinities and values out of range, so those
  // are turned away first; 4e6 days still lies beyond the end of year 9999, day 2958465.
  if (!std::isfinite(value) || std::fabs(value) > 4e6) return "";
  const DateTriple date = CalendarDateOf(DateValueOrigin() + static_cast<int32_t>(std::floor(value)));
  if (!IsCalendarDate(date.Year, date.Month, date.Day)) return "";
  return Digits(date.Year, 4) + Digits(date.Month, 2) + Digits(date.Day, 2);
}

TDateTime StoredToDate(const std::string& stored) {
  // Checked before the conversions, since std::stoi throws on text without digits.
  if (!IsStoredDate(stored)) return 0;
  return JulianDayOf(std::stoi(stored.substr(0, 4)), std::stoi(stored.substr(4, 2)), std::stoi(stored.substr(6, 2))) -
         DateValueOrigin();
}

TDateTime KxStrToDatePrim(const std::string& text, bool fallback) {
  std::string s = PCopy(LTrim(text), 1, 10);
  if (KxValidateDate(s)) {
    if (s == EmptyDate(DateFormat) || TrimAll(s).empty()) return 0;
    if (s.size() <= 8) {
      // With century 19, "99/12/31" becomes "1999/12/31" in format 1, and "31/12/99" becomes
      // "31/12/1999" otherwise, the year starting after the sixth character.
      if (DateFormat == 1)
        s = DefaultCentury(s.substr(0, 2)) + s;
      else
        s.insert(6, DefaultCentury(s.substr(6, 2)));
    }
    try {
      return StrToDate(s);
    } catch (const EConvertError&) {
      // The engine read it; only a pattern at odds with DateFormat fails here.
      if (!fallback) return 0;
      throw;
    }
  }
  // The whole text is tried here, not the ten-character copy the engine turned down.
  if (fallback && !text.empty()) return StrToDate(text);
  return 0;
}

TDateTime KxStrToDate(const std::string& text) { return KxStrToDatePrim(text, true); }

}  // namespace kx
