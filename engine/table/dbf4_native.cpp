// The native record: a typed copy of the current record, laid out field by
// field (deletion flag; C as a length-prefixed text; D as date text; N and
// F as a double with decimals, else a 32-bit integer; L as a byte; M as a
// 32-bit block number). Numbers are stored unaligned, in machine order.
#include <bit>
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

// The first byte of `word`, as it lay in memory, that is not zero.
size_t FirstNonZeroByte(uint64_t word) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<size_t>(std::countr_zero(word)) / 8;
  else
    return static_cast<size_t>(std::countl_zero(word)) / 8;
}

std::string_view TrimBlanks(std::string_view text) {
  // Numbers stand right-aligned behind blanks: eight of them at a time.
  constexpr uint64_t kBlanks = 0x2020202020202020u;
  while (text.size() >= sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, text.data(), sizeof word);
    if (word != kBlanks) {
      text.remove_prefix(FirstNonZeroByte(word ^ kBlanks));
      break;
    }
    text.remove_prefix(sizeof word);
  }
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

// Digits from p on added to *digits; where they end. A local, not the
// struct's member, in the loop: the letters could alias it and would have
// it stored at every step.
const char* ReadDigits(const char* p, const char* end, uint64_t* digits) {
  uint64_t value = *digits;
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p)
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  *digits = value;
  return p;
}

bool ReadPlainNumber(std::string_view text, PlainNumber* number) {
  constexpr int kMostDigits = 15;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && *p == '-') {
    number->negative = true;
    ++p;
  }
  const char* const point = ReadDigits(p, end, &number->digits);
  if (point == p) return false;
  const char* stop = point;
  if (point != end && *point == '.') {
    stop = ReadDigits(point + 1, end, &number->digits);
    number->fraction_digits = static_cast<int>(stop - point - 1);
    if (number->fraction_digits == 0) return false;
  }
  number->digit_count = static_cast<int>(point - p) + number->fraction_digits;
  return stop == end && number->digit_count <= kMostDigits;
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

constexpr DateOrder DateOrderOf(uint8_t format) {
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

// A date text layout as where each of its ten letters comes from: a letter
// of the stored YYYYMMDD (0 to 7), the separator (8), or a zero past the
// text's end (9). Every move lays out its dates by it with no branch.
struct DatePicture {
  uint8_t from[10];
  uint8_t length;
  char separator;
};

constexpr uint8_t kFromSeparator = 8;
constexpr uint8_t kFromNothing = 9;

constexpr DatePicture MakeDatePicture(uint8_t format, bool century) {
  const DateOrder order = DateOrderOf(format);
  const uint8_t starts[3] = {6, 4, static_cast<uint8_t>(century ? 0 : 2)};
  DatePicture picture{{kFromNothing, kFromNothing, kFromNothing, kFromNothing, kFromNothing, kFromNothing, kFromNothing,
                       kFromNothing, kFromNothing, kFromNothing},
                      0,
                      order.separator};
  uint8_t length = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) picture.from[length++] = kFromSeparator;
    const uint8_t part = order.part[i];
    const uint8_t letters = part == 2 && century ? 4 : 2;
    for (uint8_t k = 0; k < letters; ++k) picture.from[length++] = static_cast<uint8_t>(starts[part] + k);
  }
  picture.length = length;
  return picture;
}

constexpr uint8_t kLastDateFormat = 4;  // every higher code lays out as this one

constexpr DatePicture kDatePictures[2][kLastDateFormat + 1] = {
    {MakeDatePicture(0, false), MakeDatePicture(1, false), MakeDatePicture(2, false), MakeDatePicture(3, false),
     MakeDatePicture(4, false)},
    {MakeDatePicture(0, true), MakeDatePicture(1, true), MakeDatePicture(2, true), MakeDatePicture(3, true),
     MakeDatePicture(4, true)}};

// YYYYMMDD laid out as the date text of DateFormat into ten letters at
// `out`, zeros after the text; the text's length (at most 10).
size_t StoredDateToText(std::string_view stored, char* out) {
  const DatePicture& picture = kDatePictures[CenturyOn ? 1 : 0][std::min(DateFormat, kLastDateFormat)];
  char s[10];
  if (stored.size() >= 8) {
    std::memcpy(s, stored.data(), 8);
  } else {
    std::memset(s, ' ', 8);
    std::memcpy(s, stored.data(), stored.size());
  }
  s[kFromSeparator] = picture.separator;
  s[kFromNothing] = '\0';
  for (size_t i = 0; i < sizeof picture.from; ++i) out[i] = s[picture.from[i]];
  return picture.length;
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

// Field f's letters `text` in their native form at `at`.
void ExportFieldText(const FieldRecord& f, std::string_view text, uint8_t* at) {
  switch (f.FieldType) {
    case 'C':
      PutShortString(at, f.FieldLen, text);
      break;
    case 'D':
      // The room of an eight-letter date is the ten letters the layout fills.
      if (f.FieldLen == 8) {
        at[0] = static_cast<uint8_t>(StoredDateToText(text, reinterpret_cast<char*>(at + 1)));
      } else {
        char date[10];
        PutShortString(at, static_cast<uint16_t>(f.FieldLen + 2), std::string_view(date, StoredDateToText(text, date)));
      }
      break;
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

void ExportField(const dbfRecord& table, const FieldRecord& f, uint8_t* at) {
  ExportFieldText(f, FieldText(table, f), at);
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
  // Locals, not the area's members, in the loop: every store into the
  // native record could alias them and would have them loaded again.
  uint8_t* const native = area.UserBuffer;
  const std::string_view record(area.Dbf.RecordBuffer);
  const FieldRecord* const fields = area.Dbf.Fields.data();
  const uint16_t* const offsets = area.NativeOffsets.data();
  const size_t count = area.Dbf.Fields.size();
  native[0] = (!record.empty() && record[0] == '*') ? 1 : 0;
  for (size_t i = 0; i < count; ++i) {
    const FieldRecord& f = fields[i];
    ExportFieldText(f, record.substr(f.FieldOffset, f.FieldLen), native + offsets[i]);
  }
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
