// Day numbers of keys and expressions: the proleptic Gregorian calendar
// from 0001-01-01 (day 1721426), and the conversions between a day number,
// the YYYYMMDD form of tables and the display form of the date setting.
#include <algorithm>

#include "engine/common/pascal.h"
#include "engine/datetime/timedate.h"
#include "engine/index/kxndxlow.h"

namespace kx {

namespace {

constexpr int64_t kDayZero = 1721425;  // the day before 0001-01-01
constexpr int kMonthStarts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const std::string kBlankTableDate(8, ' ');

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t YearLength(int64_t year) { return IsLeap(year) ? 366 : 365; }

int64_t DaysBeforeYear(int64_t year) {
  const int64_t before = year - 1;
  if (before < 1) return 0;
  return 365 * before + before / 4 - before / 100 + before / 400;
}

// 1-based day of the year, or -1 when the parts are no date.
int64_t DayOfYear(int64_t year, int64_t month, int64_t day) {
  if (year < 0 || month < 1 || month > 12 || day < 1) return -1;
  const bool leap = IsLeap(year);
  const int64_t length = kMonthLengths[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > length) return -1;
  return kMonthStarts[month - 1] + day + (month > 2 && leap ? 1 : 0);
}

struct CalendarDate {
  int64_t year = 0, month = 0, day = 0;
};

// REQUIRES: days >= 1 (days since the day before 0001-01-01). The first
// guess of the year is never below 1: year 0 is a leap year of the rule
// and would shift every day of year 1.
CalendarDate DateOfDays(int64_t days) {
  int64_t year = std::max<int64_t>(1, days / 366);
  int64_t rest = days - DaysBeforeYear(year);
  while (rest > YearLength(year)) {
    rest -= YearLength(year);
    ++year;
  }
  const bool leap = IsLeap(year);
  if (leap && rest == 60) return {year, 2, 29};
  if (leap && rest > 60) --rest;
  int month = 12;
  while (kMonthStarts[month - 1] >= rest) --month;
  return {year, month, rest - kMonthStarts[month - 1]};
}

// The date of a day number inside 0001-01-01..9999-12-31; false outside,
// NaN included.
bool DateOfDayNumber(double day_number, CalendarDate* date) {
  if (!(day_number >= kFirstDayNumber && day_number <= kLastDayNumber)) return false;
  int64_t whole = 0;
  if (!PascalTrunc(day_number, &whole)) return false;
  *date = DateOfDays(whole - kDayZero);
  return true;
}

// The numeric value of a part of a date text; 0 when it is no number.
int64_t PartValue(std::string_view text, int64_t index, int64_t count) {
  int64_t value = 0;
  PascalVal(PCopy(text, index, count), &value);
  return value;
}

std::string Layout(const std::string& year, const std::string& month, const std::string& day) {
  switch (DateFormat) {
    case 0:
      return month + "/" + day + "/" + year;
    case 1:
      return year + "." + month + "." + day;
    case 2:
    case 8:
      return day + "/" + month + "/" + year;
    case 3:
      return day + "-" + month + "-" + year;
    case 4:
    case 5:
    case 6:
    case 7:
      return day + "." + month + "." + year;
    default:
      return {};
  }
}

struct AmericanParts {
  int64_t month = 0, day = 0, year = 0;
};

// A display date read through the American form with a four-digit year.
// CenturyOn is set directly: Set_Century_On would also rewrite the regional
// date pattern.
AmericanParts ReadDisplayDate(std::string_view display_date) {
  SaveAndRestore<bool> century(&CenturyOn, true);
  std::string american = Fit(display_date, 10);
  Convert2American(american);
  return {PartValue(american, 1, 2), PartValue(american, 4, 2), PartValue(american, 7, 4)};
}

}  // namespace

double IntsToInternal(int32_t year, int32_t month, int32_t day) {
  const int64_t day_of_year = DayOfYear(year, month, day);
  if (day_of_year < 0) return kBlankDate;
  return static_cast<double>(DaysBeforeYear(year) + day_of_year + kDayZero);
}

double DBFtoInternal(std::string_view text) {
  text = text.substr(0, 8);
  const int64_t year = PartValue(text, 1, 4);
  if (year == 0 && text == kBlankTableDate) return kBlankDate;
  // Parts of at most four characters always fit.
  return IntsToInternal(static_cast<int32_t>(year), static_cast<int32_t>(PartValue(text, 5, 2)),
                        static_cast<int32_t>(PartValue(text, 7, 2)));
}

std::string Internal2DBF(double day_number) {
  CalendarDate date;
  if (!DateOfDayNumber(day_number, &date)) return kBlankTableDate;
  return LeadingZeros(static_cast<uint16_t>(date.year), 4) + LeadingZeros(static_cast<uint16_t>(date.month), 2) +
         LeadingZeros(static_cast<uint16_t>(date.day), 2);
}

// The range starts at 0001-01-01: the day before it is day 0 of no year.
std::string InternalToDate(double day_number) {
  CalendarDate date;
  if (!DateOfDayNumber(day_number, &date)) return Layout(std::string(CenturyOn ? 4 : 2, ' '), "  ", "  ");
  const std::string year = CenturyOn ? LeadingZeros(static_cast<uint16_t>(date.year), 4)
                                     : LeadingZeros(static_cast<uint16_t>(date.year % 100), 2);
  return Layout(year, LeadingZeros(static_cast<uint16_t>(date.month), 2),
                LeadingZeros(static_cast<uint16_t>(date.day), 2));
}

double CtoDInternal(std::string_view display_date) {
  const AmericanParts parts = ReadDisplayDate(display_date);
  return IntsToInternal(static_cast<int32_t>(parts.year), static_cast<int32_t>(parts.month),
                        static_cast<int32_t>(parts.day));
}

std::string CtoDDBF(std::string_view display_date) {
  const AmericanParts parts = ReadDisplayDate(display_date);
  // Parts are taken as 16-bit numbers, a negative one as its complement.
  const std::string text = LeadingZeros(static_cast<uint16_t>(parts.year), 4) +
                           LeadingZeros(static_cast<uint16_t>(parts.month), 2) +
                           LeadingZeros(static_cast<uint16_t>(parts.day), 2);
  return text == "00000000" ? kBlankTableDate : text;
}

}  // namespace kx
