// Errors and time-stamp conversions of the data classes.
#include "platform/dataset/db_types.h"

#include <cmath>

namespace kx::dataset {

// Raises the data classes' two exceptions and converts dates between a double, a day and
// millisecond pair, a millisecond count and calendar fields. The calendar pair are inverses and
// share the time stamp's day numbering, so a Date can go straight into CivilFromDays.
void DatabaseError(const std::string& message) { throw EDatabaseError(message); }
void Abort() { throw EAbort(); }

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Before day 0 the fraction still counts forward from midnight.
  const double whole = std::trunc(value);
  // -1.25 is day -1 at 06:00, giving Date 693593 and Time 21600000.
  const double fraction = std::fabs(value - whole);
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(whole) + kDateDelta;
  stamp.Time = static_cast<int32_t>(std::llround(fraction * kMSecsPerDay));
  if (stamp.Time >= kMSecsPerDay) {  // rounding reached the next midnight
    stamp.Time = 0;
    // Before day 0 a larger fraction means a smaller value, so the carry goes down: just above -2
    // becomes Date 693592, Time 0.
    stamp.Date += value < 0 ? -1 : 1;
  }
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const double days = static_cast<double>(stamp.Date - kDateDelta);
  const double fraction = static_cast<double>(stamp.Time) / kMSecsPerDay;
  return days < 0 ? days - fraction : days + fraction;
}

double TimeStampToMSecs(const TTimeStamp& stamp) { return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time; }

TTimeStamp MSecsToTimeStamp(double msecs) {
  // The negated test also rejects NaN, and the upper limit keeps the day count within int32_t.
  if (!(msecs >= kMSecsPerDay) || msecs >= 1e15) DatabaseError("Invalid time stamp");
  const double days = std::floor(msecs / kMSecsPerDay);
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(days);
  stamp.Time = static_cast<int32_t>(msecs - days * kMSecsPerDay);
  return stamp;
}

// The civil-calendar conversion counted from 0000-03-01, shifted so that
// 0001-01-01 is day 1.
int32_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  // Counting months from March puts the leap day last in the year. 0001-01-01 becomes month 10 of
  // year 0, day 306, and 306 - 305 is 1. A day past the month's end runs on into the next month.
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 305;
}

void CivilFromDays(int32_t days, int& year, int& month, int& day) {
  const int32_t z = days + 305;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int day_of_era = z - era * 146097;
  // Taking out the leap days first makes the division by 365 give a year from 0 to 399.
  const int year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Day 1 gives day_of_year 306 and mp 10, so January, with the year moved on by one.
  const int mp = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace kx::dataset
