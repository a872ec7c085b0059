// Parts and names of dates: the day of the week, the name tables of the six
// languages as fixed-width OEM bytes, and the long written forms.
#include <gtest/gtest.h>

#include "dates_fixture.h"
#include "platform/os/codepage.h"

namespace kx::test {
namespace {

// Fixture for the name and part tests. They switch the code page pair, a setting shared by the
// whole process, so the teardown puts the Western pair back before the base class cleans up.
class DateNames : public DatesTest {
 protected:
  void TearDown() override {
    // Needed because a failed ASSERT leaves the test body at once: a Russian case could otherwise
    // end with the Cyrillic pair still selected for the tests after it.
    os::SelectCodePages(os::CodePagePair::kWestern);
    DatesTest::TearDown();
  }

  // The display form of a storage date under the current settings.
  static std::string Shown(const char* storage) { return DTOC(storage); }

  // Names are OEM bytes; compared as text in UTF-8.
  static std::string Readable(std::string_view oem) { return os::OemToUtf8(oem); }

  // Takes off the padding at the end only, so a blank in front of a name still shows as a
  // difference. The empty() test comes first because back() on an empty string is undefined; an
  // all-blank text ends up empty.
  static std::string TrimRightBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

// Days count from 1 for Sunday to 7 for Saturday.
TEST_F(DateNames, DayOfTheWeek) {
  EXPECT_EQ(6, DOW("01/01/1999"));  // Friday
  EXPECT_EQ(7, DOW("01/02/99"));
  EXPECT_EQ(1, DOW("01/03/99"));
  EXPECT_EQ(4, DOW("03/01/2000"));
  EXPECT_EQ(3, DOW("02/29/2000"));
  EXPECT_EQ(7, DOW("01/01/2000"));
  // Friday, 15 October 1582. The 4th lies 11 days earlier, and 11 days are one week and 4 days, so
  // counting back from 6 gives 2 below.
  EXPECT_EQ(6, DOW("10/15/1582"));
  // Gregorian also before the reform: 4 October 1582 counts as a Monday.
  EXPECT_EQ(2, DOW("10/04/1582"));
  EXPECT_EQ(2, DOW("01/01/0001"));
  // Format 5 writes day, month, year with points, and the parts may have one digit.
  UseDates(5, false);
  EXPECT_EQ(6, DOW("1.1.99"));
}

// Expected names of one language. The names are UTF-8 without padding, while the widths count OEM
// bytes, so strlen of a name with an accent or a Cyrillic letter does not compare with them.
struct LanguageCase {
  uint8_t code;
  // Each width is the length of the longest name in its table: "Donnerstag" makes the German days
  // 10 wide, "Septiembre" the Spanish months 10.
  size_t day_width, month_width;
  const char* days[7];
  const char* months[12];
};

// One row for each language, under one date format code that selects it. Codes 1, 2 and 7 are left
// out because they share the English and French names, as LanguagesFollowTheDateFormat shows.
const LanguageCase kLanguages[] = {
    {0,
     9,
     9,
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
      "December"}},
    {3,
     9,
     9,
     {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
     {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre", "Ottobre",
      "Novembre", "Dicembre"}},
    {4,
     8,
     9,
     {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"},
     {"Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet", "Août", "Septembre", "Octobre", "Novembre",
      "Décembre"}},
    {5,
     10,
     9,
     {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
      "Dezember"}},
    {6,
     9,
     10,
     {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"},
     {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre", "Noviembre",
      "Diciembre"}},
    {8,
     11,
     8,
     {"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"},
     {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь",
      "Декабрь"}},
};

// Every name of every language: its bytes padded with blanks to the
// language's width (one byte a letter), Sunday and January first.
TEST_F(DateNames, NameTablesOfTheSixLanguages) {
  for (const LanguageCase& language : kLanguages) {
    UseDates(language.code, false);
    // The Russian names are Cyrillic OEM bytes, so this pair has to be selected before Readable
    // turns them into UTF-8.
    if (language.code == 8) os::SelectCodePages(os::CodePagePair::kCyrillic);
    for (int day = 0; day < 7; ++day) {
      // Days 0 to 6 give 24 to 30 January 1999, so the index into the expected names runs from
      // Sunday to Saturday without leaving the month.
      const std::string date = DatePlus(Shown("19990124"), day);  // from a Sunday
      const std::string name = CDOW(date);
      // ASSERT rather than EXPECT: front() below needs a name that is not empty.
      ASSERT_EQ(language.day_width, name.size()) << int{language.code} << " " << date;
      EXPECT_NE(' ', name.front());
      EXPECT_EQ(language.days[day], Readable(TrimRightBlanks(name))) << int{language.code};
    }
    for (int month = 1; month <= 12; ++month) {
      // A storage date has exactly eight digits, so months below 10 need the zero: month 3 gives
      // "19990315". The 15th exists in every month.
      const std::string storage = "1999" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "15";
      const std::string name = CMonth(Shown(storage.c_str()));
      ASSERT_EQ(language.month_width, name.size()) << int{language.code} << " " << storage;
      EXPECT_NE(' ', name.front());
      EXPECT_EQ(language.months[month - 1], Readable(TrimRightBlanks(name))) << int{language.code};
    }
    os::SelectCodePages(os::CodePagePair::kWestern);
  }
}

// Compares raw bytes, padding included, so no code page has to be selected, not even for code 8.
TEST_F(DateNames, LanguagesFollowTheDateFormat) {
  // Indexed by the format code: 0 to 2 are English, 4 and 7 French. The lengths differ with the
  // language; "Vendredi" fills its 8 bytes and has no padding.
  const char* friday[9] = {"Friday   ", "Friday   ", "Friday   ",
                           "Venerdi  ", "Vendredi",  "Freitag   ",
                           "Viernes  ", "Vendredi",  "\x8F\xEF\xE2\xAD\xA8\xE6\xA0    "};
  for (uint8_t code = 0; code <= 8; ++code) {
    UseDates(code, false);
    EXPECT_EQ(friday[code], CDOW(Shown("19990101"))) << int{code};
  }
  UseDates(4, false);
  // The hex escape stops at "v", which is no hex digit. Seven letters and two blanks make the
  // width of 9.
  EXPECT_EQ("F\x82vrier  ", CMonth("1.2.99"));  // code page 437 bytes
}

TEST_F(DateNames, BlankAndImpossibleDatesHaveBlankNames) {
  for (uint8_t code : {uint8_t{0}, uint8_t{5}, uint8_t{8}}) {
    for (bool century : {false, true}) {
      UseDates(code, century);
      const std::string blank = EmptyDate(code);
      // The blank answers have fixed widths, 10 for a day and 9 for a month, whatever the
      // language. Russian names, by contrast, are 11 and 8 wide.
      EXPECT_EQ(std::string(10, ' '), CDOW(blank));
      EXPECT_EQ(std::string(9, ' '), CMonth(blank));
      EXPECT_EQ("  ", CDay(blank));
      EXPECT_EQ("    ", CYear(blank));
      EXPECT_EQ(0, Month(blank));
      EXPECT_EQ(0, Day(blank));
      EXPECT_EQ(0, Year(blank));
    }
  }
  // Callers validate first; a month or day outside the calendar reads no
  // table but answers blank.
  UseDates(0, false);
  EXPECT_EQ(std::string(10, ' '), CDOW("13/01/99"));
  EXPECT_EQ(std::string(10, ' '), CDOW("00/01/99"));
  // The month is good here; the impossible day alone is enough to blank the weekday.
  EXPECT_EQ(std::string(10, ' '), CDOW("01/40/99"));
  EXPECT_EQ(std::string(10, ' '), CDOW("xx/01/99"));
  EXPECT_EQ(std::string(9, ' '), CMonth("13/01/99"));
  EXPECT_EQ(std::string(9, ' '), CMonth("00/01/99"));
  EXPECT_EQ(std::string(9, ' '), CMonth("ab/01/99"));
}

// Each part is found by its place in the current format, so the same day reads "31/12/99" under
// code 2 and "99.12.31" under code 1.
TEST_F(DateNames, NumericParts) {
  UseDates(2, false);
  EXPECT_EQ(12, Month("31/12/99"));
  EXPECT_EQ(31, Day("31/12/99"));
  EXPECT_EQ(99, Year("31/12/99"));  // as written
  EXPECT_EQ(1999, Year("31/12/1999"));
  // A part with a character that is no digit counts as 0 as a whole: "9x" below gives 0, not 9.
  EXPECT_EQ(0, Month("31/ab/99"));
  EXPECT_EQ(0, Year("31/12/9x"));
  UseDates(2, true);
  EXPECT_EQ(1999, Year("31/12/99"));  // the century comes with the American form
  UseDates(1, false);
  EXPECT_EQ(12, Month("99.12.31"));
  EXPECT_EQ(31, Day("99.12.31"));
}

// The day loses its leading zero. With the century off the year keeps the digits it was written
// with.
TEST_F(DateNames, DayAndYearTexts) {
  EXPECT_EQ("5", CDay("01/05/99"));
  EXPECT_EQ("15", CDay("01/15/99"));
  EXPECT_EQ("99", CYear("01/05/99"));
  EXPECT_EQ("1999", CYear("01/05/1999"));
  EXPECT_EQ("2028", CYear("01/05/2028"));
  UseDates(0, true);
  // Two-digit years go through the Epoch window 1929 to 2028: 99 becomes 1999, and 28 is the last
  // year to land in the 2000s.
  EXPECT_EQ("1999", CYear("01/05/99"));
  EXPECT_EQ("2028", CYear("01/05/28"));
  UseDates(5, false);
  EXPECT_EQ("7", CDay("7.1.99"));
}

// One storage date with both long forms expected under a format code.
struct LongDateCase {
  uint8_t code;
  const char* storage;
  const char* full;    // in UTF-8
  const char* letter;  // in UTF-8
};

TEST_F(DateNames, FullAndLetterDates) {
  // The rows cover the places where the wording changes. Days 11 to 13 take "th" although 21, 22
  // and 23 take "st", "nd" and "rd"; Italian and Spanish keep the English endings; French has
  // "1er" for the first only. The Russian full form inflects the month, while the letter form uses
  // the plain table name.
  const LongDateCase cases[] = {
      {0, "19990101", "Friday, January 1st, 1999", "January 1, 1999"},
      {0, "19990122", "Friday, January 22nd, 1999", "January 22, 1999"},
      {0, "19990111", "Monday, January 11th, 1999", "January 11, 1999"},
      {0, "19990112", "Tuesday, January 12th, 1999", "January 12, 1999"},
      {0, "19990113", "Wednesday, January 13th, 1999", "January 13, 1999"},
      {0, "19990103", "Sunday, January 3rd, 1999", "January 3, 1999"},
      {0, "19990123", "Saturday, January 23rd, 1999", "January 23, 1999"},
      {0, "19990121", "Thursday, January 21st, 1999", "January 21, 1999"},
      {0, "19990131", "Sunday, January 31st, 1999", "January 31, 1999"},
      {0, "19990202", "Tuesday, February 2nd, 1999", "February 2, 1999"},
      {2, "20281224", "Sunday, December 24th, 2028", "24 December 2028"},
      {1, "19990101", "Friday, January 1st, 1999", "1 January 1999"},
      {3, "19990101", "Venerdi, Gennaio 1st, 1999", "1 Gennaio 1999"},
      {6, "19990101", "Viernes, Enero 1st, 1999", "1 Enero 1999"},
      {4, "19990101", "Vendredi 1er Janvier 1999", "1 Janvier 1999"},
      {4, "19990802", "Lundi 2 Août 1999", "2 Août 1999"},
      {7, "19990102", "Samedi 2 Janvier 1999", "2 Janvier 1999"},
      {5, "19990101", "Freitag, den 1. Januar 1999", "1. Januar 1999"},
      {5, "19990315", "Montag, den 15. März 1999", "15. März 1999"},
      {8, "19990101", "Пятница, 1 Января 1999", "1 Январь 1999"},
      {8, "19990501", "Суббота, 1 Мая 1999", "1 Май 1999"},
      {8, "19990308", "Понедельник, 8 Марта 1999", "8 Март 1999"},
      {8, "19990815", "Воскресенье, 15 Августа 1999", "15 Август 1999"},
      {8, "19990210", "Среда, 10 Февраля 1999", "10 Февраль 1999"},
  };
  for (bool century : {false, true}) {
    for (const LongDateCase& c : cases) {
      // With the century off the date text holds two year digits only, yet the long forms must
      // show four. The window from 1950 takes 99 to 1999 and 28 to 2028.
      UseDates(c.code, century, 1950);
      os::SelectCodePages(c.code == 8 ? os::CodePagePair::kCyrillic : os::CodePagePair::kWestern);
      const std::string date = Shown(c.storage);
      EXPECT_EQ(c.full, Readable(FullDate(date))) << date;
      EXPECT_EQ(c.letter, Readable(LetterDate(date))) << date;
      EXPECT_EQ(century, CenturyOn);  // restored after taking the year
    }
  }
}

}  // namespace
}  // namespace kx::test
