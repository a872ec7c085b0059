// Date texts: validation and normalisation of typed dates, the storage form
// YYYYMMDD of table files and the ANSI form, and dates built from parts or
// from the clock.
#include <algorithm>

#include "engine/datetime/timedate_internal.h"
#include "platform/os/clock.h"

namespace kx {

using namespace timedate;

namespace {

constexpr size_t kStorageCapacity = 8;

// Within 1..31 already; the month lengths of the Gregorian calendar, also
// before 1582.
bool DayFitsMonth(const DateTriple& date) {
  // The default covers the months of 31 days and relies on the caller having limited the day to 31
  // already.
  switch (date.Month) {
    case 2:
      return date.Day < 29 || (date.Day == 29 && IsGregorianLeap(date.Year));
    case 4:
    case 6:
    case 9:
    case 11:
      return date.Day <= 30;
    default:
      return true;
  }
}

void ToDisplayForm(std::string& american) {
  // Format 0 is the American form itself, so the text is already what would be displayed.
  if (DateFormat != 0) ConvertFromAmerican(american);
}

}  // namespace

namespace timedate {

bool ReadValidDate(std::string_view date, std::string* american, AmericanDate* out) {
  *american = TrimControls(Fit(date, kDateCapacity));
  // Conversion follows the trim, so blanks or control characters around a typed date do not use up
  // the two lengths accepted below. The result stays in *american even on failure, and
  // KxValidateDate depends on that.
  Convert2American(*american);
  const std::string_view text = *american;
  // Eight characters hold a two-digit year and ten a four-digit one. The length must be settled
  // before the separators are looked up by index.
  if (text.size() != 8 && text.size() != 10) return false;
  if (text[2] != '/' || text[5] != '/') return false;
  int32_t month = 0, day = 0, year = 0;
  const std::string_view year_text = text.substr(6);
  if (!ReadDigits(text.substr(0, 2), &month) || !ReadDigits(text.substr(3, 2), &day) || !ReadDigits(year_text, &year))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  out->four_digit_year = year_text.size() == 4;
  // With Epoch 1950, "49" is read as 2049 and "50" as 1950. The flag above remembers how the year
  // was written, so DatePlus can answer in the same width.
  if (!out->four_digit_year) year += ThisCentury(year_text);
  // A year the ten-character form cannot carry is no date.
  if (year < 1 || year > 9999) return false;
  out->date = {static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
  // The date is stored before this last check, so after a false answer *out may hold an impossible
  // day such as 30 February. Callers must go by the returned value.
  return DayFitsMonth(out->date);
}

}  // namespace timedate

bool KxValidateDate(std::string& date) {
  std::string american;
  AmericanDate read;
  const bool valid = ReadValidDate(date, &american, &read);
  // A blank date fails the reading but leaves the blank American form behind, which is how it is
  // recognised here. A text with no separators at all, even an empty one, does not match and is
  // refused. On refusal the caller's text stays as it was.
  if (!valid && american != EmptyDate(0)) return false;
  ToDisplayForm(american);
  date = american;
  return true;
}

// A blank date is the only one validation accepts without reading it.
bool ValidDate(std::string_view date) {
  std::string american;
  AmericanDate read;
  return ReadValidDate(date, &american, &read);
}

std::string CTOD(std::string_view display_date) {
  const std::string american = ToAmerican(display_date);
  std::string year = PCopy(american, 7, 4);
  // The storage form has four year digits whatever CenturyOn says. With the century off, format 0
  // and Epoch 1950, "12/25/99" gives "19991225".
  if (year.size() < 4) year = DefaultCentury(year) + year;
  return Fit(year + PCopy(american, 1, 2) + PCopy(american, 4, 2), kStorageCapacity);
}

std::string DTOC(std::string_view storage_date) {
  const std::string_view date = storage_date.substr(0, std::min(storage_date.size(), kDateCapacity));
  // From "19991225" this takes "1999" with the century on and "99", characters 3 and 4, with it
  // off.
  const std::string year = CenturyOn ? PCopy(date, 1, 4) : PCopy(date, 3, 2);
  std::string american = PCopy(date, 5, 2) + "/" + PCopy(date, 7, 2) + "/" + year;
  ConvertFromAmerican(american);
  return american;
}

std::string AnsiDate(std::string_view display_date) {
  const std::string date = Fit(display_date, kDateCapacity);
  if (DateFormat == 1) return date;
  // The parts are cut from fixed positions and no separator is looked for, so the fields must
  // already be two digits wide. With the century on, "25/12/1999" in format 2 gives "1999.12.25".
  const std::string year = PCopy(date, 7, CenturyOn ? 4 : 2);
  const bool month_first = DateFormat == 0;
  const std::string month = PCopy(date, month_first ? 1 : 4, 2);
  const std::string day = PCopy(date, month_first ? 4 : 1, 2);
  return Fit(year + "." + month + "." + day, kDateCapacity);
}

std::string DateFrom(int16_t year, uint8_t month, uint8_t day) {
  EngineCall call("DateFrom");
  int32_t full_year = year;
  std::string year_text;
  if (year < 100) {
    full_year += ThisCentury(Fit(ZeroFilled(year, 2), 2));
    year_text = ZeroFilled(full_year, 4);
    // The full year is still needed for the range check below, so only the text is shortened. A
    // year of 100 or more skips this branch and shows four digits even with the century off.
    if (!CenturyOn) year_text = year_text.substr(year_text.size() - 2);
  } else {
    year_text = ZeroFilled(year, 4);
  }
  std::string result = BlanksToZeros(ZeroFilled(month, 2) + "/" + ZeroFilled(day, 2) + "/" + year_text);
  result = Fit(result, kDateCapacity);
  ConvertFromAmerican(result);

  bool valid = month >= 1 && month <= 12 && day >= 1 && day <= 31;
  if (valid && month == 2 && day >= 29) valid = IsGregorianLeap(full_year);
  // A year the ten-character form cannot carry is refused, not cut.
  if (full_year < 1 || full_year > 9999) valid = false;
  if (!valid) {
    SetError(220,
             "[DateFrom(" + year_text + "," + PascalStr(int64_t{month}, 2) + "," + PascalStr(int64_t{day}, 2) + ")]");
  }
  return result;
}

std::string SystemDate() {
  const os::LocalDateTime now = os::LocalNow();
  // DateFrom writes four digits for a year of 100 or more, so with the century off it has to be
  // given the two-digit year to answer in the short form.
  const int year = CenturyOn ? now.year : now.year % 100;
  return DateFrom(static_cast<int16_t>(year), static_cast<uint8_t>(now.month), static_cast<uint8_t>(now.day));
}

}  // namespace kx
