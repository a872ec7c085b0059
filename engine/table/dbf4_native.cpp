// The native record: a typed copy of the current record, laid out field by
// field (deletion flag; C as a length-prefixed text; D as date text; N and
// F as a double with decimals, else a 32-bit integer; L as a byte; M as a
// 32-bit block number). Numbers are stored unaligned, in machine order.
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/common/kxutils.h"
#include "engine/datetime/timedate.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_internal.h"
#include "platform/os/codepage.h"

namespace kx {

namespace {

bool HasFraction(const FieldRecord& f) { return f.FieldDec > 0; }

std::string_view FieldText(const dbfRecord& table, const FieldRecord& f) {
  return std::string_view(table.RecordBuffer).substr(f.FieldOffset, f.FieldLen);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The form number fields hold: an optional minus, digits, and a point with
// digits after it; at most 15 digits, so the digits are an exact integer.
struct PlainNumber {
  bool negative = false;
  uint64_t digits = 0;
  int fraction_digits = 0;
  int digit_count = 0;
};

// Locals, not the struct's members, in the loop: the letters could alias
// them and would have them stored at every step.
size_t ReadDigits(std::string_view text, size_t i, PlainNumber* number) {
  uint64_t digits = number->digits;
  const size_t start = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    digits = digits * 10 + static_cast<uint64_t>(text[i] - '0');
  number->digits = digits;
  number->digit_count += static_cast<int>(i - start);
  return i;
}

bool ReadPlainNumber(std::string_view text, PlainNumber* number) {
  constexpr int kMostDigits = 15;
  size_t i = 0;
  if (!text.empty() && text[0] == '-') {
    number->negative = true;
    ++i;
  }
  const size_t point = ReadDigits(text, i, number);
  if (point == i) return false;
  size_t end = point;
  if (point < text.size() && text[point] == '.') {
    end = ReadDigits(text, point + 1, number);
    number->fraction_digits = static_cast<int>(end - point - 1);
    if (number->fraction_digits == 0) return false;
  }
  return end == text.size() && number->digit_count <= kMostDigits;
}

// Text that is not a number in range gives 0.
int32_t TextToInt32(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return 0;
  PlainNumber plain;
  if (ReadPlainNumber(text, &plain) && plain.fraction_digits == 0 && plain.digit_count <= 9) {
    const auto value = static_cast<int32_t>(plain.digits);
    return plain.negative ? -value : value;
  }
  double value = 0;
  if (!PascalVal(text, &value)) return 0;
  int64_t whole = 0;
  if (!PascalTrunc(value, &whole) || whole < INT32_MIN || whole > INT32_MAX) return 0;
  return static_cast<int32_t>(whole);
}

// Both operands are exact, so the one rounding of the division gives the
// nearest double to the text, as the full parse does.
double PlainNumberValue(bool negative, uint64_t digits, int fraction_digits) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double value = static_cast<double>(digits) / kPowersOfTen[fraction_digits];
  return negative ? -value : value;
}

double TextToDouble(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return 0;
  PlainNumber plain;
  if (ReadPlainNumber(text, &plain)) return PlainNumberValue(plain.negative, plain.digits, plain.fraction_digits);
  double value = 0;
  PascalVal(text, &value);
  return value;
}

// The parts of a date in the order of DateFormat (0 day, 1 month, 2 year)
// and the letter between them.
struct DateOrder {
  uint8_t part[3];
  char separator;
};

DateOrder DateOrderOf(uint8_t format) {
  switch (format) {
    case 0:
      return {{1, 0, 2}, '/'};
    case 1:
      return {{2, 1, 0}, '.'};
    case 2:
      return {{0, 1, 2}, '/'};
    case 3:
      return {{0, 1, 2}, '-'};
    default:
      return {{0, 1, 2}, '.'};
  }
}

// Day, month and year in the order and with the separator of DateFormat;
// the length written.
size_t LayOutDate(char* out, std::string_view year, std::string_view month, std::string_view day) {
  const DateOrder order = DateOrderOf(DateFormat);
  const std::string_view parts[3] = {day, month, year};
  size_t length = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) out[length++] = order.separator;
    const std::string_view part = parts[order.part[i]];
    std::memcpy(out + length, part.data(), part.size());
    length += part.size();
  }
  return length;
}

// YYYYMMDD laid out as the date text of DateFormat; the length written
// (at most 10). Every part has a fixed place and length here, so the
// letters are moved without a copy of unknown length.
size_t StoredDateToText(std::string_view stored, char* out) {
  char s[8];
  std::memset(s, ' ', sizeof s);
  std::memcpy(s, stored.data(), std::min(stored.size(), sizeof s));
  const DateOrder order = DateOrderOf(DateFormat);
  const uint8_t starts[3] = {6, 4, static_cast<uint8_t>(CenturyOn ? 0 : 2)};
  size_t length = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) out[length++] = order.separator;
    const uint8_t part = order.part[i];
    out[length] = s[starts[part]];
    out[length + 1] = s[starts[part] + 1];
    length += 2;
    if (part == 2 && CenturyOn) {
      out[length] = s[2];
      out[length + 1] = s[3];
      length += 2;
    }
  }
  return length;
}

std::string StoredDateToText(std::string_view stored) {
  char text[10];
  return std::string(text, StoredDateToText(stored, text));
}

// Field texts are short: two overlapping fixed-size copies cost less than
// the block move the compiler makes of a copy of unknown length.
void CopyShort(uint8_t* to, const char* from, size_t n) {
  if (n >= 16 && n <= 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8 && n < 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    std::memcpy(to, from, n);
  }
}

void PutShortString(uint8_t* at, uint16_t capacity, std::string_view text) {
  size_t n = std::min<size_t>(text.size(), capacity);
  at[0] = static_cast<uint8_t>(n);
  CopyShort(at + 1, text.data(), n);
  if (n < capacity) std::memset(at + 1 + n, 0, capacity - n);
}

void ExportField(const dbfRecord& table, const FieldRecord& f, uint8_t* at) {
  std::string_view text = FieldText(table, f);
  switch (f.FieldType) {
    case 'C':
      PutShortString(at, f.FieldLen, text);
      break;
    case 'D': {
      char date[10];
      PutShortString(at, static_cast<uint16_t>(f.FieldLen + 2), std::string_view(date, StoredDateToText(text, date)));
      break;
    }
    case 'N':
    case 'F':
      if (HasFraction(f)) {
        double value = TextToDouble(text);
        std::memcpy(at, &value, sizeof value);
      } else {
        int32_t value = TextToInt32(text);
        std::memcpy(at, &value, sizeof value);
      }
      break;
    case 'M': {
      int32_t block = TextToInt32(text);
      std::memcpy(at, &block, sizeof block);
      break;
    }
    case 'L': {
      char c = text.empty() ? ' ' : text[0];
      at[0] = (c == 'T' || c == 'Y' || c == 't' || c == 'y') ? 1 : 0;
      break;
    }
    default:
      break;
  }
}

// A text into a field of `width` letters: cut, or padded with blanks.
void PutFieldText(char* field, uint8_t width, std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), width);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', width - n);
}

// A number's text right-aligned in the field, or stars when it is too wide;
// false for the stars.
bool PutNumberText(char* field, uint8_t width, std::string_view digits) {
  if (digits.size() > width) {
    std::memset(field, '*', width);
    return false;
  }
  std::memset(field, ' ', width - digits.size());
  std::memcpy(field + width - digits.size(), digits.data(), digits.size());
  return true;
}

bool PutWholeNumber(char* field, uint8_t width, int64_t value) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  return PutNumberText(field, width, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

// A number with decimals of the short form (FixedUnits: the text PascalStr
// gives, without building it) laid out in the field when it fits and has
// at most 15 digits; *read_back is then what that text reads as. False, and
// nothing written, for any other number.
bool PutShortFixedNumber(char* field, uint8_t width, uint8_t decimals, double value, double* read_back) {
  uint64_t units = 0;
  if (!std::isfinite(value) || !FixedUnits(std::fabs(value), decimals, &units)) return false;
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, units);
  const size_t length = static_cast<size_t>(r.ptr - digits);
  const size_t whole = length > decimals ? length - decimals : 1;
  // All zeros are written without a minus.
  const bool minus = std::signbit(value) && units != 0;
  const size_t size = (minus ? 1 : 0) + whole + 1 + decimals;
  if (size > width || whole + decimals > 15) return false;
  char* out = field + width - size;
  std::memset(field, ' ', width - size);
  if (minus) *out++ = '-';
  if (length > decimals) {
    std::memcpy(out, digits, whole);
    out += whole;
    *out++ = '.';
    std::memcpy(out, digits + whole, decimals);
  } else {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', decimals - length);
    std::memcpy(out + decimals - length, digits, length);
  }
  *read_back = PlainNumberValue(minus, units, decimals);
  return true;
}

bool IsBlankDatePicture(const std::string& s) {
  static const char* const kBlank[] = {"",         "        ",   "          ", "  /  /  ",  "  /  /    ",
                                       "  -  -  ", "  -  -    ", "  .  .  ",   "  .  .    "};
  // Every picture is empty or starts with a blank.
  if (!s.empty() && s[0] != ' ') return false;
  for (const char* blank : kBlank)
    if (s == blank) return true;
  return false;
}

// Date text of DateFormat to the stored YYYYMMDD; blanks when empty.
std::string DateTextToStored(std::string text) {
  // A text with a four-digit year keeps its century, whatever CenturyOn says.
  if (text.size() != 8 && text.size() != 10 && !KxValidateDate(text)) text.clear();
  if (IsBlankDatePicture(text)) return std::string(8, ' ');
  // Ten letters hold a four-digit year: every part is where the format puts
  // it, as the general steps below would take it.
  if (text.size() == 10) {
    const size_t year = DateFormat == 1 ? 0 : 6;
    const size_t month = DateFormat == 1 ? 5 : DateFormat == 0 ? 0 : 3;
    const size_t day = DateFormat == 1 ? 8 : DateFormat == 0 ? 3 : 0;
    const char stored[8] = {text[year],  text[year + 1],  text[year + 2], text[year + 3],
                            text[month], text[month + 1], text[day],      text[day + 1]};
    return std::string(stored, sizeof stored);
  }
  std::string year, month, day;
  if (DateFormat == 1) {
    const size_t year_length = text.size() >= 10 ? 4 : 2;
    year = PCopy(text, 1, static_cast<int64_t>(year_length));
    month = PCopy(text, static_cast<int64_t>(year_length) + 2, 2);
    day = PCopy(text, static_cast<int64_t>(year_length) + 5, 2);
  } else {
    year = PCopy(text, 7, 4);
    month = PCopy(text, DateFormat == 0 ? 1 : 4, 2);
    day = PCopy(text, DateFormat == 0 ? 4 : 1, 2);
  }
  if (year.size() <= 2) year = DefaultCentury(year) + year;
  std::string stored = year + month + day;
  stored.resize(8, ' ');
  return stored;
}

// Field f of the native record at `at` as its stored text, into the
// field's letters of the record.
void ImportField(const FieldRecord& f, const uint8_t* at, bool blank_empty_memo, char* field) {
  const uint8_t width = f.FieldLen;
  switch (f.FieldType) {
    case 'C':
      PutFieldText(field, width, std::string_view(reinterpret_cast<const char*>(at + 1), at[0]));
      break;
    case 'D':
      PutFieldText(field, width,
                   DateTextToStored(
                       std::string(reinterpret_cast<const char*>(at + 1), std::min<size_t>(at[0], f.FieldLen + 2u))));
      break;
    case 'N':
    case 'F':
      if (HasFraction(f)) {
        double value;
        std::memcpy(&value, at, sizeof value);
        double read_back;
        if (!PutShortFixedNumber(field, width, f.FieldDec, value, &read_back))
          PutNumberText(field, width, PascalStr(value, 0, f.FieldDec));
      } else {
        int32_t value;
        std::memcpy(&value, at, sizeof value);
        PutWholeNumber(field, width, value);
      }
      break;
    case 'M': {
      int32_t block;
      std::memcpy(&block, at, sizeof block);
      // In a dBASE III memo table block 0 is the file's header: a reader
      // taking "0" literally shows the header as the memo. Blanks mean
      // "no memo" to every reader.
      if (block == 0 && blank_empty_memo)
        PutFieldText(field, width, "");
      else
        PutWholeNumber(field, width, block);
      break;
    }
    case 'L':
      PutFieldText(field, width, at[0] != 0 ? "T" : "F");
      break;
    default:
      PutFieldText(field, width, "");
      break;
  }
}

bool BlankEmptyMemo(const dbfRecord& table) { return MemoKindOfVersion(table.HeaderProlog[0]) == 131; }

void ImportFieldInPlace(dbfRecord& table, const FieldRecord& f, const uint8_t* native, bool blank_empty_memo) {
  // The open refuses such a layout; the letters are written in place.
  if (f.FieldOffset + size_t{f.FieldLen} > table.RecordBuffer.size()) return;
  ImportField(f, native, blank_empty_memo, table.RecordBuffer.data() + f.FieldOffset);
}

// ImportFieldInPlace, leaving the native field as the export of the letters
// written gives it. Numbers that fit take it from what was written (the
// value read back, or a whole number as it was); other fields export.
void ImportFieldAsStored(dbfRecord& table, const FieldRecord& f, uint8_t* native, bool blank_empty_memo) {
  const bool in_record = f.FieldOffset + size_t{f.FieldLen} <= table.RecordBuffer.size();
  char* field = table.RecordBuffer.data() + f.FieldOffset;
  if (in_record && (f.FieldType == 'N' || f.FieldType == 'F')) {
    if (HasFraction(f)) {
      double value;
      std::memcpy(&value, native, sizeof value);
      if (PutShortFixedNumber(field, f.FieldLen, f.FieldDec, value, &value)) {
        std::memcpy(native, &value, sizeof value);
        return;
      }
    } else {
      int32_t value;
      std::memcpy(&value, native, sizeof value);
      if (PutWholeNumber(field, f.FieldLen, value)) return;
    }
  }
  ImportFieldInPlace(table, f, native, blank_empty_memo);
  ExportField(table, f, native);
}

// A stored value the native form cannot hold (N(11,0) above 2^31, a
// logical '?', a malformed date) comes back from the native record as
// something else; when the caller left the field alone, its text stays.
bool Untouched(const dbfRecord& table, const FieldRecord& f, const uint8_t* at) {
  if (f.FieldType == 'C' || f.FieldType == 'M') return false;
  uint8_t exported[256 + 3];
  ExportField(table, f, exported);
  return std::memcmp(exported, at, NativeFieldSize(f)) == 0;
}

}  // namespace

std::string DateLayout(const std::string& year, const std::string& month, const std::string& day) {
  std::string text(year.size() + month.size() + day.size() + 2, ' ');
  LayOutDate(text.data(), year, month, day);
  return text;
}

bool IsStoredDate(std::string_view stored) {
  if (stored.size() != 8 || stored.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int32_t year = 0, month = 0, day = 0;
  std::from_chars(stored.data(), stored.data() + 4, year);
  std::from_chars(stored.data() + 4, stored.data() + 6, month);
  std::from_chars(stored.data() + 6, stored.data() + 8, day);
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  return CalendarDateOf(JulianDayOf(year, month, day)) ==
         DateTriple{static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

bool PutNativeDate(WorkAreaType& area, int n, std::string_view stored) {
  const FieldRecord& f = area.Dbf.Fields[static_cast<size_t>(n - 1)];
  uint8_t* at = area.UserBuffer + area.NativeOffsets[static_cast<size_t>(n - 1)];
  if (TrimAll(std::string(stored)).empty()) {
    PutShortString(at, static_cast<uint16_t>(f.FieldLen + 2), "");
    return true;
  }
  if (!IsStoredDate(stored)) {
    SetError(220, "Invalid date " + std::string(stored) + " for field " + f.Fldname + " [PutNativeDate]");
    return false;
  }
  const std::string text(stored);
  PutShortString(at, static_cast<uint16_t>(f.FieldLen + 2),
                 DateLayout(text.substr(0, 4), text.substr(4, 2), text.substr(6, 2)));
  return true;
}

std::string NativeDateStored(const WorkAreaType& area, int n) {
  const FieldRecord& f = area.Dbf.Fields[static_cast<size_t>(n - 1)];
  const uint8_t* at = area.UserBuffer + area.NativeOffsets[static_cast<size_t>(n - 1)];
  const std::string text(reinterpret_cast<const char*>(at + 1), std::min<size_t>(at[0], f.FieldLen + 2u));
  const std::string_view stored = FieldText(area.Dbf, f);
  if (text == StoredDateToText(stored)) return std::string(stored);
  return DateTextToStored(text);
}

uint16_t NativeFieldSize(const FieldRecord& f) {
  switch (f.FieldType) {
    case 'C':
      return static_cast<uint16_t>(f.FieldLen + 1);
    case 'D':
      return static_cast<uint16_t>(f.FieldLen + 3);
    case 'N':
    case 'F':
      return HasFraction(f) ? 8 : 4;
    case 'M':
      return 4;
    case 'L':
      return 1;
    default:
      return 0;
  }
}

uint16_t NativeRecordSize(const dbfRecord& table) {
  uint32_t size = 1;
  for (const auto& f : table.Fields) size += NativeFieldSize(f);
  return static_cast<uint16_t>(size);
}

// An in-memory table's record is already in native form: it is copied as
// it stands.
static void CopyListRecord(const std::string& from, uint8_t* to, uint16_t size) {
  std::memcpy(to, from.data(), std::min<size_t>(from.size(), size));
}

void ExportData(WorkAreaType& area) {
  if (area.UserBuffer == nullptr) return;
  if (area.Dbf.IsLinkedList) {
    CopyListRecord(area.Dbf.RecordBuffer, area.UserBuffer, area.UserBufferSize);
    return;
  }
  const dbfRecord& table = area.Dbf;
  uint8_t* at = area.UserBuffer;
  at[0] = (!table.RecordBuffer.empty() && table.RecordBuffer[0] == '*') ? 1 : 0;
  for (size_t i = 0; i < table.Fields.size(); ++i) ExportField(table, table.Fields[i], at + area.NativeOffsets[i]);
}

void ImportData(WorkAreaType& area, bool keep_untouched) {
  if (area.UserBuffer == nullptr) return;
  if (area.Dbf.IsLinkedList) {
    area.Dbf.RecordBuffer.assign(reinterpret_cast<const char*>(area.UserBuffer),
                                 std::min<size_t>(area.UserBufferSize, area.Dbf.RecordLength));
    return;
  }
  dbfRecord& table = area.Dbf;
  const uint8_t* at = area.UserBuffer;
  table.RecordBuffer[0] = at[0] != 0 ? '*' : ' ';
  const bool blank_empty_memo = BlankEmptyMemo(table);
  for (size_t i = 0; i < table.Fields.size(); ++i) {
    const FieldRecord& f = table.Fields[i];
    const uint8_t* native = at + area.NativeOffsets[i];
    if (!(keep_untouched && Untouched(table, f, native))) ImportFieldInPlace(table, f, native, blank_empty_memo);
  }
}

namespace detail {
bool StoresRecordAsItStands(const dbfRecord& table) {
  return !table.IsLinkedList && table.Encrypt == nullptr && table.Decrypt == nullptr;
}

void ImportDataAsStored(WorkAreaType& area, bool keep_untouched) {
  if (area.UserBuffer == nullptr) return;
  dbfRecord& table = area.Dbf;
  uint8_t* at = area.UserBuffer;
  table.RecordBuffer[0] = at[0] != 0 ? '*' : ' ';
  at[0] = at[0] != 0 ? 1 : 0;
  const bool blank_empty_memo = BlankEmptyMemo(table);
  for (size_t i = 0; i < table.Fields.size(); ++i) {
    const FieldRecord& f = table.Fields[i];
    uint8_t* native = at + area.NativeOffsets[i];
    // An untouched field is already what its letters export as.
    if (!(keep_untouched && Untouched(table, f, native))) ImportFieldAsStored(table, f, native, blank_empty_memo);
  }
}

void ExportBlankData(WorkAreaType& area) {
  const bool kept = area.UserBuffer != nullptr && !area.BlankNative.empty() &&
                    area.BlankNativeDateFormat == DateFormat && area.BlankNativeCentury == CenturyOn &&
                    area.BlankNative.size() == area.UserBufferSize;
  if (kept && !area.Dbf.IsLinkedList) {
    std::memcpy(area.UserBuffer, area.BlankNative.data(), area.BlankNative.size());
    return;
  }
  ExportData(area);
  // The export fills every byte of the native record, and only those.
  if (area.UserBuffer == nullptr || area.Dbf.IsLinkedList || NativeRecordSize(area.Dbf) != area.UserBufferSize) return;
  area.BlankNative.assign(area.UserBuffer, area.UserBuffer + area.UserBufferSize);
  area.BlankNativeDateFormat = DateFormat;
  area.BlankNativeCentury = CenturyOn;
}

void ImportNativeField(WorkAreaType& area, int n) {
  ImportFieldInPlace(area.Dbf, area.Dbf.Fields[static_cast<size_t>(n - 1)],
                     area.UserBuffer + area.NativeOffsets[static_cast<size_t>(n - 1)], BlankEmptyMemo(area.Dbf));
}
}  // namespace detail

void PutNativeText(WorkAreaType& area, int n, std::string_view text) {
  const FieldRecord& f = area.Dbf.Fields[static_cast<size_t>(n - 1)];
  uint8_t* at = area.UserBuffer + area.NativeOffsets[static_cast<size_t>(n - 1)];
  switch (f.FieldType) {
    case 'C':
      PutShortString(at, f.FieldLen, text);
      break;
    case 'D': {
      std::string date = PCopy(TrimAll(text), 1, 10);
      if (!KxValidateDate(date)) date.clear();
      // The room of the date text, so that a four-digit year is kept whole.
      PutShortString(at, static_cast<uint16_t>(f.FieldLen + 2), date);
      break;
    }
    case 'N':
    case 'F':
      if (HasFraction(f)) {
        const double value = RealVal(text);
        std::memcpy(at, &value, sizeof value);
      } else {
        const int32_t value = LongVal(text);
        std::memcpy(at, &value, sizeof value);
      }
      break;
    case 'L': {
      const bool letter = !text.empty() && os::UpperCase(std::string(1, text[0]))[0] == BooleanSaySet[1];
      at[0] = letter || os::UpperCase(std::string(text)) == os::UpperCase(kDataTrueWord) ? 1 : 0;
      break;
    }
    default:
      break;
  }
}

}  // namespace kx
