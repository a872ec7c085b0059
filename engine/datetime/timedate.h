// Timedate: the engine's calendar. Dates travel as short texts: the display
// form chosen by DateFormat and CenturyOn, the storage form YYYYMMDD of
// table files, and the American form MM/DD/YY[YY] every conversion passes
// through. Day numbers count from 1 January 4713 BC (Julian calendar up to
// 4 October 1582, Gregorian with a 4000-year rule after). Times are
// hh:mm:ss texts separated by TimeSymbol.
//
// Texts are bytes; the day and month names are in the OEM code page (437,
// or 866 for Russian). Single-threaded, like the settings it reads.
//
// Contracts: DatePlus, DateDiff, JulianFromDate, DateFromJulian and DateFrom
// report a date they cannot use as 220 through SetError, naming themselves
// and their arguments; the other date routines report nothing (validation
// answers false, names and parts answer blanks for a blank date). Time
// routines never report: they leave TimeError and answer the blank time or 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/kxcommon.h"

namespace kx {

// ---- Types ----------------------------------------------------------------

enum TimeUnits : uint8_t { Hours, Minutes, Seconds, Ticks };

// A calendar date: no year 0 (the year before 1 is -1).
struct DateTriple {
  int16_t Year = 0;
  uint8_t Month = 0;
  uint8_t Day = 0;
  bool operator==(const DateTriple&) const = default;
};

// Outcome of the last time routine: 0, or 239 malformed, 240 not a number,
// 241 out of range, 242 negative amount, 243 TimeDiff negative.
extern int32_t TimeError;

// Timer ticks per second of the classic PC clock.
inline constexpr double kTicksPerSecond = 18.20648193;

// The day numbers a date text can carry: 1 January 1 to 31 December 9999.
inline constexpr int32_t kFirstDateDay = 1721424;
inline constexpr int32_t kLastDateDay = 5373482;
// The span over which the two calendar routines below are exact inverses.
inline constexpr int32_t kLastCalendarDay = 9026059;

// ---- Settings aliases -------------------------------------------------------

inline void SetDate(uint8_t code) { Set_Date(code); }
inline void SetCenturyOn() { Set_Century_On(); }
inline void SetCenturyOff() { Set_Century_Off(); }
inline void SetEpochTo(uint16_t year) { Set_Epoch_To(year); }

// ---- Two-digit years and the American form ----------------------------------

// The century (a multiple of 100) a two-digit year falls into under Epoch.
int32_t ThisCentury(std::string_view two_digit_year);
// The first two digits of ThisCentury, e.g. "19".
std::string DefaultCentury(std::string_view two_digit_year);
// The blank date of a format code under the current CenturyOn.
std::string EmptyDate(uint8_t code);
// Display form (of the current DateFormat) to American form, in place.
void Convert2American(std::string& date);
// American form to display form, in place.
void ConvertFromAmerican(std::string& date);

// ---- Conversions and validation -----------------------------------------------

std::string CTOD(std::string_view display_date);      // to storage form
std::string DTOC(std::string_view storage_date);      // to display form
std::string AnsiDate(std::string_view display_date);  // to the ANSI form
// True for a valid or blank date; a valid one is rewritten normalised.
bool KxValidateDate(std::string& date);
// A valid date that is not blank.
bool ValidDate(std::string_view date);
// A year below 100 is a two-digit year. The text is returned even when the
// parts are refused (DBFError 220).
std::string DateFrom(int16_t year, uint8_t month, uint8_t day);
std::string SystemDate();                        // today in display form
int32_t JulianFromDate(std::string_view date);   // 0 when invalid
std::string DateFromJulian(int32_t day_number);  // "" when out of range

// ---- Calendar -------------------------------------------------------------------

// Day number of a calendar date, and back; exact inverses over
// 0..kLastCalendarDay.
int32_t JulianDayOf(int32_t year, int32_t month, int32_t day);
DateTriple CalendarDateOf(int32_t day_number);
// Divisible by 400, or by 4 and not by 100; also before 1582.
bool IsGregorianLeap(int32_t year);

// ---- Arithmetic -------------------------------------------------------------------

// Display dates in, display dates out.
std::string DatePlus(std::string_view date, int32_t days);          // days may be negative
int32_t DateDiff(std::string_view first, std::string_view second);  // first minus second, in days
uint16_t DayOfYear(std::string_view date);                          // 1 for 1 January
bool IsLeapYear(std::string_view date);
int16_t DaysInYear(std::string_view date);
uint8_t DaysInMonth(std::string_view date);

// ---- Parts and names ----------------------------------------------------------------

uint8_t DOW(std::string_view date);  // 1 Sunday .. 7 Saturday
// The fields as written (a two-digit year stays so); 0 for a blank one.
uint8_t Month(std::string_view date);
uint8_t Day(std::string_view date);
int32_t Year(std::string_view date);
// Names padded to the language's width, the day without a leading zero,
// the year in four digits when the date or CenturyOn has them.
std::string CDOW(std::string_view date);
std::string CMonth(std::string_view date);
std::string CDay(std::string_view date);
std::string CYear(std::string_view date);
std::string FullDate(std::string_view date);    // "Friday, January 1st, 1999"
std::string LetterDate(std::string_view date);  // "January 1, 1999"

// ---- Times ----------------------------------------------------------------------------

// Parses and normalises a time; the lenient mode takes AM/PM and N./M.
// suffixes, the strict one needs three parts. Leaves the outcome in
// TimeError and the parts for InHours and its siblings.
std::string NormalizeTime(std::string_view time, bool strict);

// The three numbers as two digits each, unchecked.
std::string TimeFrom(int32_t hours, int32_t minutes, int32_t seconds);
std::string SystemTime();                                               // now, on the 24-hour clock
std::string Time(double amount, TimeUnits unit);                        // an amount of the unit as hh:mm:ss
std::string TimeDiff(std::string_view first, std::string_view second);  // the absolute difference
std::string TimePlus(std::string_view first, std::string_view second);
// A time in the unit; 0 for a time that is not valid.
double InHours(std::string_view time);
double InMinutes(std::string_view time);
double InSeconds(std::string_view time);
double InTicks(std::string_view time);
std::string AM_PM(std::string_view time);  // with a twelve-hour suffix
// True for a valid time, rewritten normalised; TimeError is reset after.
bool KxValidateTime(std::string& time);

}  // namespace kx
