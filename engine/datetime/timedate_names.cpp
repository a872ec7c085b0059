// Parts and names of dates: the numeric fields, the day of the week, day
// and month names in six languages, and the long written forms. Names are
// OEM bytes (437; 866 for Russian) in fixed-width fields, since index keys
// may hold them.
#include "engine/datetime/timedate_internal.h"

namespace kx {

using namespace timedate;

namespace {

// The order of both arrays is fixed by their users: CDOW indexes days with DOW minus 1, and CMonth
// indexes months with the month number minus 1. The widths are the field sizes that short names
// are padded to.
struct Language {
  const char* days[7];     // Sunday first
  const char* months[12];  // January first
  size_t day_width, month_width;
};

const Language kEnglish = {{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
                           {"January", "February", "March", "April", "May", "June", "July", "August", "September",
                            "October", "November", "December"},
                           9,
                           9};
const Language kItalian = {{"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
                           {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
                            "Settembre", "Ottobre", "Novembre", "Dicembre"},
                           9,
                           9};
// The December literal is split after its escape because a hexadecimal escape takes in every hex
// digit that follows; joined up, the "c" of "cembre" would become part of the character code.
const Language kFrench = {
    {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"},
    {"Janvier", "F\x82vrier", "Mars", "Avril", "Mai", "Juin", "Juillet", "Ao\x96t", "Septembre", "Octobre", "Novembre",
     "D\x82"
     "cembre"},
    8,
    9};
const Language kGerman = {{"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
                          {"Januar", "Februar", "M\x84rz", "April", "Mai", "Juni", "Juli", "August", "September",
                           "Oktober", "November", "Dezember"},
                          10,
                          9};
const Language kSpanish = {{"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"},
                           {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
                            "Octubre", "Noviembre", "Diciembre"},
                           9,
                           10};
const Language kRussian = {
    {"\x82\xAE\xE1\xAA\xE0\xA5\xE1\xA5\xAD\xEC\xA5", "\x8F\xAE\xAD\xA5\xA4\xA5\xAB\xEC\xAD\xA8\xAA",
     "\x82\xE2\xAE\xE0\xAD\xA8\xAA", "\x91\xE0\xA5\xA4\xA0", "\x97\xA5\xE2\xA2\xA5\xE0\xA3",
     "\x8F\xEF\xE2\xAD\xA8\xE6\xA0", "\x91\xE3\xA1\xA1\xAE\xE2\xA0"},
    {"\x9F\xAD\xA2\xA0\xE0\xEC", "\x94\xA5\xA2\xE0\xA0\xAB\xEC", "\x8C\xA0\xE0\xE2", "\x80\xAF\xE0\xA5\xAB\xEC",
     "\x8C\xA0\xA9", "\x88\xEE\xAD\xEC", "\x88\xEE\xAB\xEC", "\x80\xA2\xA3\xE3\xE1\xE2",
     "\x91\xA5\xAD\xE2\xEF\xA1\xE0\xEC", "\x8E\xAA\xE2\xEF\xA1\xE0\xEC", "\x8D\xAE\xEF\xA1\xE0\xEC",
     "\x84\xA5\xAA\xA0\xA1\xE0\xEC"},
    11,
    8};

// Small Cyrillic letters of code page 866 that the genitive of a month
// name drops or adds.
constexpr char kCyrShortI = '\xA9', kCyrSoftSign = '\xEC', kCyrA = '\xA0', kCyrYa = '\xEF';

// The date format also selects the language. Codes 4 and 7 share French, and codes 0, 1, 2 and
// those above 8 get English.
const Language& CurrentLanguage() {
  switch (DateFormat) {
    case 3:
      return kItalian;
    case 4:
    case 7:
      return kFrench;
    case 5:
      return kGerman;
    case 6:
      return kSpanish;
    case 8:
      return kRussian;
    default:
      return kEnglish;
  }
}

// Only fills up with blanks; a text already longer than the width is returned whole.
std::string PadRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Dropping the blanks at the end lets one comparison match both blank forms, the one with a
// two-character year and the one with four.
bool IsBlankAmerican(const std::string& american) { return TrimRightBlanks(american) == "  /  /"; }

// 11, 12 and 13 take "th" although they end in 1, 2 and 3, so the cases list whole day numbers
// instead of testing the last digit.
std::string EnglishSuffix(int32_t day) {
  switch (day) {
    case 1:
    case 21:
    case 31:
      return "st";
    case 2:
    case 22:
      return "nd";
    case 3:
    case 23:
      return "rd";
    default:
      return "th";
  }
}

// "Января", "Марта", "Мая": the month name in the genitive.
std::string RussianGenitive(std::string month_name, uint8_t month) {
  if (month_name.empty()) return month_name;
  // January loses its soft sign and May its short i before the ending is added. March and August
  // end in another consonant, so they lose nothing and take the other vowel.
  if ((month_name.back() == kCyrShortI || month_name.back() == kCyrSoftSign)) month_name.pop_back();
  month_name += (month == 3 || month == 8) ? kCyrA : kCyrYa;
  return month_name;
}

// The year with four digits, whatever CenturyOn says.
std::string FourDigitYear(std::string_view date) {
  // CYear and the conversion beneath it both read CenturyOn, so it is switched on for this call
  // and put back when the guard goes out of scope. The guard must stay alive until CYear has
  // returned.
  SaveAndRestore<bool> century(&CenturyOn, true);
  return CYear(date);
}

}  // namespace

// Month, Day and Year read fixed, one-based positions of the American form: 1, 4 and 7. Nothing is
// validated here, so month 13 comes back as 13 and callers that index a table must check the range
// first, as DaysInMonth does.
uint8_t Month(std::string_view date) { return static_cast<uint8_t>(FieldValue(PCopy(ToAmerican(date), 1, 2))); }

uint8_t Day(std::string_view date) { return static_cast<uint8_t>(FieldValue(PCopy(ToAmerican(date), 4, 2))); }

int32_t Year(std::string_view date) { return FieldValue(PCopy(ToAmerican(date), 7, 4)); }

uint8_t DOW(std::string_view date) {
  const std::string american = ToAmerican(date);
  int32_t month = FieldValue(PCopy(american, 1, 2));
  const int32_t day = FieldValue(PCopy(american, 4, 2));
  const std::string year_text = PCopy(american, 7, 4);
  int32_t year = FieldValue(year_text);
  // A two-digit year is placed in its century first, since the weekday depends on the full year.
  if (year_text.size() < 4) year += ThisCentury(year_text);
  int32_t century = year / 100, year_of_century = year % 100;
  // Zeller's congruence counts January and February as months 13 and 14 of the year before, which
  // puts the leap day at the end of the counted year.
  if (month < 3) {
    month += 12;
    // Stepping back from a century year borrows from the century: January 2000 is computed as
    // month 13 of year 99 in century 19.
    if (year_of_century == 0) {
      year_of_century = 99;
      century -= 1;
    } else {
      year_of_century -= 1;
    }
  }
  // For 1 January 1999 the month is 13, the year 98 and the century 19, so h = 36 + 1 + 98 + 24 +
  // 4 - 38 = 125. The remainder by 7 is 6, a Friday.
  const int32_t h = (26 * month + 26) / 10 + day + year_of_century + year_of_century / 4 + century / 4 - 2 * century;
  // The century term can make h negative, and the remainder in C++ keeps that sign. For 1 March
  // 2000 h is -24 with remainder -3; adding 7 gives 4, a Wednesday. Remainder 0 means Saturday and
  // is returned as 7.
  const int32_t weekday = ((h % 7) + 7) % 7;
  return static_cast<uint8_t>(weekday == 0 ? 7 : weekday);
}

std::string CDOW(std::string_view date) {
  const std::string american = ToAmerican(date);
  const int32_t month = FieldValue(PCopy(american, 1, 2));
  const int32_t day = FieldValue(PCopy(american, 4, 2));
  // The day is checked only against 31 and not against the length of its month. A refused date
  // gives ten blanks whatever the language's day width is.
  if (IsBlankAmerican(american) || month < 1 || month > 12 || day < 1 || day > 31) return std::string(10, ' ');
  const Language& language = CurrentLanguage();
  return PadRight(language.days[DOW(date) - 1], language.day_width);
}

std::string CMonth(std::string_view date) {
  const std::string american = ToAmerican(date);
  const int32_t month = FieldValue(PCopy(american, 1, 2));
  // The range check keeps the index into months within its twelve entries. The blank answer is
  // nine characters in each language.
  if (IsBlankAmerican(american) || month < 1 || month > 12) return std::string(9, ' ');
  const Language& language = CurrentLanguage();
  return Fit(PadRight(language.months[month - 1], language.month_width), kDateCapacity);
}

std::string CDay(std::string_view date) {
  const std::string american = ToAmerican(date);
  if (IsBlankAmerican(american)) return "  ";
  std::string day = PCopy(american, 4, 2);
  // Only one zero is removed, so "05" becomes "5" and "00" becomes "0". FullDate relies on this
  // when it compares the day with "1".
  if (!day.empty() && day.front() == '0') day.erase(0, 1);
  return day;
}

std::string CYear(std::string_view date) {
  const std::string american = ToAmerican(date);
  if (IsBlankAmerican(american)) return "    ";
  // Ten characters mean the American form already carries a four-digit year, which is returned
  // even with the century off.
  if (american.size() >= 10) return PCopy(american, 7, 4);
  const std::string two = PCopy(american, 7, 2);
  return CenturyOn ? Fit(DefaultCentury(two) + two, 4) : two;
}

std::string FullDate(std::string_view date) {
  const std::string year = FourDigitYear(date);
  // CDOW and CMonth pad their names to a fixed width; without the trim those blanks would stand in
  // the middle of the sentence.
  const std::string day_name = TrimRightBlanks(CDOW(date));
  const std::string month_name = TrimRightBlanks(CMonth(date));
  const std::string day = CDay(date);
  switch (DateFormat) {
    case 4:
    case 7:
      // French uses an ordinal for the first of the month only: "Vendredi 1er Janvier 1999", but
      // "Samedi 2 Janvier 1999".
      return day_name + " " + day + (day == "1" ? "er " : " ") + month_name + " " + year;
    case 5:
      return day_name + ", den " + day + ". " + month_name + " " + year;
    case 8:
      // Russian needs the month in the genitive after a day number. The name must be trimmed by
      // then, because RussianGenitive looks at its last letter.
      return day_name + ", " + day + " " + RussianGenitive(month_name, Month(date)) + " " + year;
    default:
      return day_name + ", " + month_name + " " + day + EnglishSuffix(FieldValue(day)) + ", " + year;
  }
}

std::string LetterDate(std::string_view date) {
  const std::string year = FourDigitYear(date);
  const std::string month_name = TrimRightBlanks(CMonth(date));
  const std::string day = CDay(date);
  // Only format 0 puts the month before the day. Formats 1 and 2 also use English names but fall
  // to the default order, "1 January 1999".
  switch (DateFormat) {
    case 0:
      return month_name + " " + day + ", " + year;
    case 5:
      return day + ". " + month_name + " " + year;
    default:
      return day + " " + month_name + " " + year;
  }
}

}  // namespace kx
