// Day numbers and date arithmetic. Day 0 is 1 January 4713 BC; dates up to
// 4 October 1582 are Julian-calendar dates, later ones Gregorian with one
// more rule: a year divisible by 4000 is not a leap year. Sums and
// differences of dates rest on these numbers; only the years 1 to 9999 fit
// a date text, so results outside them are refused.
#include "engine/datetime/timedate_internal.h"

namespace kx {

using namespace timedate;

namespace {

constexpr int64_t kGregorianStart = 2299161;  // 15 October 1582
constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The American text of a calendar date; the year with four digits, or as
// its last two.
std::string AmericanOf(const DateTriple& date, bool four_digit_year) {
  const std::string year = four_digit_year ? ZeroFilled(date.Year, 4) : ZeroFilled(date.Year % 100, 2);
  return BlanksToZeros(ZeroFilled(date.Month, 2) + "/" + ZeroFilled(date.Day, 2) + "/" + year);
}

std::string DisplayOf(const DateTriple& date, bool four_digit_year) {
  std::string text = AmericanOf(date, four_digit_year);
  ConvertFromAmerican(text);
  return text;
}

bool InDateRange(int64_t day_number) { return day_number >= kFirstDateDay && day_number <= kLastDateDay; }

int32_t DayNumberOf(const DateTriple& date) { return JulianDayOf(date.Year, date.Month, date.Day); }

}  // namespace

bool IsGregorianLeap(int32_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int32_t JulianDayOf(int32_t year, int32_t month, int32_t day) {
  int64_t y = year;
  int64_t a = y < 0 ? y + 4717 : y + 4716;  // there is no year 0
  int64_t m = month;
  if (month < 3) {
    m += 12;
    a -= 1;
    y -= 1;
  }
  const int64_t julian = ((m + 1) * 153) / 5 + (a * 1461) / 4 + day - 1524;
  const int64_t gregorian = julian + 2 - y / 100 + y / 400 - y / 4000;
  // Compared as unsigned: a negative number counts as a late one.
  return static_cast<int32_t>(static_cast<uint32_t>(gregorian) >= kGregorianStart ? gregorian : julian);
}

DateTriple CalendarDateOf(int32_t day_number) {
  const int64_t j = day_number;
  int64_t a = j;
  if (j >= kGregorianStart) {
    int64_t t = j - 1721120;
    int64_t c = 31 * (t / 1460969);
    t %= 1460969;
    c += 3 * (t / 146097);
    t %= 146097;
    c += t == 146096 ? 3 : t / 36524;
    a = j + c - 2;
  }
  const int64_t b = a + 1524;
  const int64_t cy = (20 * b - 2442) / 7305;
  const int64_t e = b - (cy * 1461) / 4;
  const int64_t em = (e * 10000) / 306001;
  const int64_t day = e - (em * 306001) / 10000;
  const int64_t month = em < 14 ? em - 1 : em - 13;
  int64_t year = month > 2 ? cy - 4716 : cy - 4715;
  if (year < 1) year -= 1;
  return {static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

int32_t JulianFromDate(std::string_view date) {
  EngineCall call("DateToJulian");
  std::string american;
  AmericanDate read;
  if (!ReadValidDate(date, &american, &read)) {
    SetError(220, "[DateToJulian(" + Fit(date, kDateCapacity) + ")]");
    return 0;
  }
  return DayNumberOf(read.date);
}

std::string DateFromJulian(int32_t day_number) {
  EngineCall call("DateFromJulian");
  if (!InDateRange(day_number)) {
    SetError(220, "[DateFromJulian(" + IntToStr(day_number) + ")]");
    return {};
  }
  return DisplayOf(CalendarDateOf(day_number), CenturyOn);
}

std::string DatePlus(std::string_view date, int32_t days) {
  EngineCall call("DatePlus");
  const std::string start = BlanksToZeros(Fit(date, kDateCapacity));
  if (days == 0) return start;
  std::string american;
  AmericanDate read;
  int64_t target = 0;
  if (ReadValidDate(start, &american, &read)) target = int64_t{DayNumberOf(read.date)} + days;
  if (!InDateRange(target)) {
    SetError(220, "[DatePlus(" + start + "," + IntToStr(days) + ")]");
    return start;
  }
  return DisplayOf(CalendarDateOf(static_cast<int32_t>(target)), read.four_digit_year);
}

int32_t DateDiff(std::string_view first, std::string_view second) {
  EngineCall call("DateDiff");
  std::string american;
  AmericanDate one, two;
  if (!ReadValidDate(first, &american, &one) || !ReadValidDate(second, &american, &two)) {
    SetError(220, "[DateDiff(" + Fit(first, kDateCapacity) + "," + Fit(second, kDateCapacity) + ")]");
    return 0;
  }
  return DayNumberOf(one.date) - DayNumberOf(two.date);
}

uint16_t DayOfYear(std::string_view date) {
  std::string first_of_year = "01/01/" + CYear(date);
  ConvertFromAmerican(first_of_year);
  return static_cast<uint16_t>(DateDiff(date, first_of_year) + 1);
}

bool IsLeapYear(std::string_view date) {
  // The 365th day is 30 December only in a leap year of the day-number
  // calendar (so 1500 is one).
  const std::string day_365 = DatePlus(date, 365 - DayOfYear(date));
  return Day(day_365) == 30;
}

int16_t DaysInYear(std::string_view date) { return IsLeapYear(date) ? 366 : 365; }

uint8_t DaysInMonth(std::string_view date) {
  const uint8_t month = Month(date);
  if (month < 1 || month > 12) return 0;
  if (month != 2) return kDaysInMonth[month - 1];
  // A two-digit year is read through the Epoch window, as everywhere.
  const std::string year_text = PCopy(ToAmerican(date), 7, 4);
  int32_t year = FieldValue(year_text);
  if (year_text.size() < 4) year += ThisCentury(year_text);
  return IsGregorianLeap(year) ? 29 : 28;
}

}  // namespace kx
