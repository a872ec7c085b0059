// The native record: a typed copy of the current record, laid out field by
// field (deletion flag; C as a length-prefixed text; D as date text; N and
// F as a double with decimals, else a 32-bit integer; L as a byte; M as a
// 32-bit block number). Numbers are stored unaligned, in machine order.
#include <cstring>

#include "engine/table/dbf4.h"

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

// Text that is not a number in range gives 0.
int32_t TextToInt32(std::string_view text) {
  double value = 0;
  if (!PascalVal(TrimBlanks(text), &value)) return 0;
  int64_t whole = 0;
  if (!PascalTrunc(value, &whole) || whole < INT32_MIN || whole > INT32_MAX) return 0;
  return static_cast<int32_t>(whole);
}

double TextToDouble(std::string_view text) {
  double value = 0;
  PascalVal(TrimBlanks(text), &value);
  return value;
}

// YYYYMMDD laid out as the date text of DateFormat.
std::string StoredDateToText(std::string_view stored) {
  std::string s(stored.substr(0, 8));
  s.resize(8, ' ');
  const std::string year = CenturyOn ? s.substr(0, 4) : s.substr(2, 2);
  const std::string month = s.substr(4, 2), day = s.substr(6, 2);
  switch (DateFormat) {
    case 0: return month + "/" + day + "/" + year;
    case 1: return year + "." + month + "." + day;
    case 3: return day + "-" + month + "-" + year;
    case 2: return day + "/" + month + "/" + year;
    default: return day + "." + month + "." + year;
  }
}

void PutShortString(uint8_t* at, uint16_t capacity, std::string_view text) {
  size_t n = std::min<size_t>(text.size(), capacity);
  at[0] = static_cast<uint8_t>(n);
  std::memcpy(at + 1, text.data(), n);
  std::memset(at + 1 + n, 0, capacity - n);
}

void ExportField(const dbfRecord& table, const FieldRecord& f, uint8_t* at) {
  std::string_view text = FieldText(table, f);
  switch (f.FieldType) {
    case 'C':
      PutShortString(at, f.FieldLen, text);
      break;
    case 'D':
      PutShortString(at, static_cast<uint16_t>(f.FieldLen + 2), StoredDateToText(text));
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

}  // namespace

uint16_t NativeFieldSize(const FieldRecord& f) {
  switch (f.FieldType) {
    case 'C': return static_cast<uint16_t>(f.FieldLen + 1);
    case 'D': return static_cast<uint16_t>(f.FieldLen + 3);
    case 'N':
    case 'F': return HasFraction(f) ? 8 : 4;
    case 'M': return 4;
    case 'L': return 1;
    default: return 0;
  }
}

uint16_t NativeRecordSize(const dbfRecord& table) {
  uint32_t size = 1;
  for (const auto& f : table.Fields) size += NativeFieldSize(f);
  return static_cast<uint16_t>(size);
}

void ExportData(WorkAreaType& area) {
  if (area.UserBuffer == nullptr || area.Dbf.IsLinkedList) return;
  const dbfRecord& table = area.Dbf;
  uint8_t* at = area.UserBuffer;
  at[0] = (!table.RecordBuffer.empty() && table.RecordBuffer[0] == '*') ? 1 : 0;
  ++at;
  for (const auto& f : table.Fields) {
    ExportField(table, f, at);
    at += NativeFieldSize(f);
  }
}

}  // namespace kx
