// Times of day and time amounts: hh:mm:ss texts joined by TimeSymbol, their
// parsing (lenient for typed times with AM/PM, noon and midnight; strict
// for arithmetic), sums, differences and twelve-hour display. Failures go
// to TimeError, never to SetError.
#include <algorithm>
#include <cmath>

#include "engine/datetime/timedate_internal.h"
#include "platform/os/clock.h"

namespace kx {

using namespace timedate;

// Converts times between text, parts and numbers. NormalizeTime is the single parser: it leaves
// hour, minute and second in three variables shared by the file and its outcome in TimeError.
// StrictSeconds wraps it for sums, differences and the numeric conversions, and Time turns an
// amount back into text. A later parse may overwrite both the parts and the error code, so a
// caller has to use them before it parses again.
int32_t TimeError = 0;

namespace {

constexpr size_t kParseCapacity = 30;
constexpr int64_t kSecondsPerHour = 3600;
// A time text has two hour digits: amounts of 100 hours or more do not fit.
constexpr int64_t kSecondsLimit = 100 * kSecondsPerHour;

// The parts of the last time parsed by NormalizeTime.
int32_t parsed_hour = 0, parsed_minute = 0, parsed_second = 0;

std::string Joined(const std::string& h, const std::string& m, const std::string& s) {
  const std::string symbol(1, TimeSymbol);
  return h + symbol + m + symbol + s;
}

std::string BlankTime() { return Joined("  ", "  ", "  "); }
std::string ZeroTime() { return Joined("00", "00", "00"); }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// One part of a time: at most two characters, blanks removed, an empty part
// counting as 0 in the lenient mode. Returns 0 or the TimeError code.
int32_t ReadPart(std::string_view text, bool strict, int32_t* value) {
  std::string part;
  // The cut to two characters keeps a part at 99 or less, and the single carry in NormalizeTime
  // depends on that bound.
  for (char c : Fit(text, 2))
    if (c != ' ') part += c;
  if (!strict && part.empty()) part = "0";
  int64_t number = 0;
  // Code 240 marks a part that is no number; 241 marks one that is a number but out of range, such
  // as "-5".
  if (!PascalVal(part, &number)) return 240;
  if (number < 0) return 241;
  *value = static_cast<int32_t>(number);
  return 0;
}

// Strictly parsed time in whole seconds; false (TimeError set) when invalid.
bool StrictSeconds(std::string_view time, int64_t* seconds) {
  // With ":" as TimeSymbol, "01:02:03" gives 3600 + 120 + 3 = 3723. Strict mode demands both
  // symbols, so "01:02" stops with 239.
  NormalizeTime(Fit(time, kTimeCapacity), true);
  if (TimeError != 0) return false;
  *seconds = parsed_hour * kSecondsPerHour + parsed_minute * 60 + parsed_second;
  return true;
}

}  // namespace

// Splits the text at the first TimeSymbol and the rest at the next one, then rebuilds it from
// two-digit parts. An invalid text gives an empty string, with 239 in TimeError for a missing
// symbol and 240 or 241 for a bad part.
std::string NormalizeTime(std::string_view time, bool strict) {
  TimeError = 0;
  std::string text = Fit(TrimControls(Fit(time, kParseCapacity)), kParseCapacity);
  int32_t hour_limit = 99;
  bool seconds_given = true;
  bool noon_or_midnight = false;
  std::string suffix, suffix_blanks;

  if (!strict && text.size() >= 2) {
    const std::string tail{AsciiUpper(text[text.size() - 2]), AsciiUpper(text.back())};
    const bool twelve_hour = tail == "AM" || tail == "PM";
    if (twelve_hour || tail == "N." || tail == "M.") {
      text.resize(text.size() - 2);
      // The blanks before the suffix are set aside so that the result can repeat them, while the
      // parser sees the bare digits.
      const size_t kept = text.find_last_not_of(' ') + 1;  // npos + 1 is 0
      suffix_blanks = text.substr(kept);
      text.resize(kept);
      suffix = tail;
      if (twelve_hour) hour_limit = 12;
      noon_or_midnight = !twelve_hour;
    }
  }

  const auto fail = [](int32_t code) {
    TimeError = code;
    return std::string();
  };
  const size_t first = text.find(TimeSymbol);
  if (first == std::string::npos) return fail(239);
  // A text without any TimeSymbol has already failed here, so the parts still hold the previous
  // parse in that case; check TimeError before reading them.
  parsed_hour = parsed_minute = parsed_second = 0;
  if (int32_t code = ReadPart(std::string_view(text).substr(0, first), strict, &parsed_hour)) return fail(code);
  if (parsed_hour > 99) return fail(241);

  std::string rest = text.substr(first + 1);
  size_t second = rest.find(TimeSymbol);
  if (second == std::string::npos) {
    // Hours and minutes alone are enough for typed times. The added "00" serves the parse only,
    // and seconds_given keeps it out of the result.
    if (strict || TrimRightBlanks(rest).size() > 5) return fail(239);
    second = rest.size();
    rest += std::string(1, TimeSymbol) + "00";
    seconds_given = false;
  }
  if (int32_t code = ReadPart(std::string_view(rest).substr(0, second), strict, &parsed_minute)) return fail(code);
  if (int32_t code = ReadPart(std::string_view(rest).substr(second + 1), strict, &parsed_second)) return fail(code);

  // Seconds must carry before minutes, as they may push the minutes to 60: 1:59:75 becomes 1:60:15
  // and then 2:00:15. One subtraction is enough for two-digit parts.
  if (parsed_second > 59) {
    parsed_second -= 60;
    parsed_minute += 1;
  }
  if (parsed_minute > 59) {
    parsed_minute -= 60;
    parsed_hour += 1;
  }
  // The limits apply after the carry, so 12:59:60 PM becomes hour 13 and fails. Noon and midnight
  // accept exactly 12:00:00.
  const bool valid = noon_or_midnight ? parsed_hour == 12 && parsed_minute == 0 && parsed_second == 0
                                      : parsed_hour <= hour_limit && parsed_minute <= 59 && parsed_second <= 59;
  if (!valid) return fail(241);

  const std::string symbol(1, TimeSymbol);
  std::string result = ZeroFilled(parsed_hour, 2) + symbol + ZeroFilled(parsed_minute, 2);
  if (seconds_given) result += symbol + ZeroFilled(parsed_second, 2);
  // "1:5 pm" comes back as "01:05 PM": padded, without seconds, the suffix in capitals.
  return result + suffix_blanks + suffix;
}

bool KxValidateTime(std::string& time) {
  // The caller's text is replaced only on success, and TimeError is cleared either way, so the
  // return value is the one sign of failure.
  const std::string result = NormalizeTime(Fit(time, kParseCapacity), false);
  const bool valid = TimeError == 0;
  if (valid) time = result;
  TimeError = 0;
  return valid;
}

std::string TimeFrom(int32_t hours, int32_t minutes, int32_t seconds) {
  return Fit(Joined(ZeroFilled(hours, 2), ZeroFilled(minutes, 2), ZeroFilled(seconds, 2)), kTimeCapacity);
}

std::string SystemTime() {
  const os::LocalDateTime now = os::LocalNow();
  return TimeFrom(now.hour, now.minute, now.second);
}

std::string Time(double amount, TimeUnits unit) {
  TimeError = 0;
  if (amount < 0) {
    TimeError = 242;
    return BlankTime();
  }
  double seconds = amount;
  switch (unit) {
    case Hours:
      seconds = amount * 3600;
      break;
    case Minutes:
      seconds = amount * 60;
      break;
    case Seconds:
      break;
    case Ticks:
      seconds = amount / kTicksPerSecond;
      break;
  }
  // NaN, infinities and amounts past 99:59:59 have no time text.
  int64_t total = 0;
  // The limit is tested after rounding, because 359999.6 seconds lies below 100 hours but rounds
  // to 360000, which would need three hour digits.
  if (!PascalRound(seconds, &total) || total >= kSecondsLimit) {
    TimeError = 241;
    return BlankTime();
  }
  return TimeFrom(static_cast<int32_t>(total / kSecondsPerHour), static_cast<int32_t>(total % kSecondsPerHour / 60),
                  static_cast<int32_t>(total % 60));
}

std::string TimeDiff(std::string_view first, std::string_view second) {
  int64_t one = 0, two = 0;
  if (!StrictSeconds(first, &one) || !StrictSeconds(second, &two)) return BlankTime();
  const int64_t difference = one - two;
  std::string result = Time(static_cast<double>(difference < 0 ? -difference : difference), Seconds);
  // Set after the call to Time, which clears TimeError. 01:00:00 minus 02:30:00 thus returns
  // "01:30:00" together with 243.
  if (difference < 0) TimeError = 243;
  return result;
}

std::string TimePlus(std::string_view first, std::string_view second) {
  TimeError = 0;
  const std::string one = Fit(first, kTimeCapacity), two = Fit(second, kTimeCapacity);
  // A zero operand hands back the other text as it stands, without parsing it.
  if (two == ZeroTime()) return one;
  if (one == ZeroTime()) return two;
  int64_t a = 0, b = 0;
  if (!StrictSeconds(one, &a) || !StrictSeconds(two, &b)) return BlankTime();
  return Time(static_cast<double>(a + b), Seconds);
}

double InHours(std::string_view time) {
  int64_t seconds = 0;
  if (!StrictSeconds(time, &seconds)) return 0;
  // StrictSeconds has just filled the parts, so 01:30:00 gives 1 + 30 / 60 = 1.5. An invalid time
  // gives 0, which only TimeError tells apart from midnight.
  return parsed_hour + parsed_minute / 60.0 + parsed_second / 3600.0;
}

double InMinutes(std::string_view time) {
  int64_t seconds = 0;
  if (!StrictSeconds(time, &seconds)) return 0;
  return 60.0 * parsed_hour + parsed_minute + parsed_second / 60.0;
}

double InSeconds(std::string_view time) {
  int64_t seconds = 0;
  if (!StrictSeconds(time, &seconds)) return 0;
  return static_cast<double>(seconds);
}

double InTicks(std::string_view time) { return InSeconds(time) * kTicksPerSecond; }

std::string AM_PM(std::string_view time) {
  const std::string text = Fit(time, kTimeCapacity);
  if (text == Joined("12", "00", "00")) return text + " n.";
  if (text == ZeroTime() || text == Joined("24", "00", "00")) return Joined("12", "00", "00") + " m.";
  const double hours = InHours(text);  // 0 for an invalid time
  if (hours <= 12) return text + " am";
  // The hour after noon keeps its 12, so 12:30:00 stays "12:30:00 pm"; from 13 on, 12 is
  // subtracted and 13:05:00 shows as "01:05:00 pm".
  if (hours < 13) return text + " pm";
  if (hours <= 24) {
    int32_t hour_field = 0;
    if (!ReadDigits(PCopy(text, 1, 2), &hour_field)) hour_field = parsed_hour;
    return ZeroFilled(std::max(hour_field - 12, 0), 2) + PCopy(text, 3, kTimeCapacity) + " pm";
  }
  return text + " **";
}

}  // namespace kx
