// Field access on the selected table: names, types, sizes, the native
// record's fields, their values as text, and the caller's header bytes.
#include <cstring>

#include "engine/table/dbf4.h"
#include "engine/table/table_text.h"

namespace kx {

// Answers questions about the selected table's fields and moves a few caller bytes to and from its
// header. The lookups by field number share one check, which reports a free area or a bad number,
// so that they can return a neutral value. SField turns the native record's bytes into display
// text according to the field type. GetFromDBF and PutInDBF go to the file itself, and a
// successful write also updates the header copy in memory.
SkipFunc UsersSkipFunc = nullptr;

namespace {

// The field, or nullptr after reporting a bad number.
const FieldRecord* FieldOf(int n, const char* routine) {
  // Must come first: the next line follows the area pointer, which a free area does not have.
  if (NotInUseError(std::string(routine) + "()")) return nullptr;
  const dbfRecord& t = CurrentWorkArea()->Dbf;
  // Field numbers start at 1. With 5 fields, 1 to 5 pass, and field 5 is Fields[4].
  if (n < 1 || n > t.FieldCount) {
    SetError(220, "Invalid field number. [" + std::string(routine) + "(" + IntToStr(n) + ")]");
    return nullptr;
  }
  return &t.Fields[static_cast<size_t>(n - 1)];
}

template <typename T>
T ReadNative(const uint8_t* at) {
  // Copied rather than cast, since a field in the record need not lie at an address aligned for T.
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Reports an oversized request but also cuts size to the limit, so callers may ignore the result
// and carry on with as many bytes as fit. Negative sizes pass through unchanged.
bool TooLargeForHeader(int32_t& size, const char* routine) {
  constexpr int32_t kLimit = static_cast<int32_t>(kCallerDataSize);
  if (size <= kLimit) return false;
  SetError(220, std::string("Data cannot be larger than 12 bytes [") + routine + "].");
  size = kLimit;
  return true;
}

void ReportIo(int rc) {
  if (rc != 0) ReportCode(static_cast<uint16_t>(rc));
}

}  // namespace

uint8_t FieldCount() {
  if (NotInUseError("FieldCount()")) return 0;
  return CurrentWorkArea()->Dbf.FieldCount;
}

std::string Field(int n) {
  const FieldRecord* f = FieldOf(n, "Field");
  return f == nullptr ? std::string() : f->Fldname;
}

// An unknown name gives 0 without an error; reporting it is left to the caller.
uint8_t FieldNo(const std::string& name) {
  if (NotInUseError("FieldNo()")) return 0;
  const dbfRecord& t = CurrentWorkArea()->Dbf;
  const std::string wanted = UpperInPage(Trim(name), PageOf(t));
  for (size_t i = 0; i < t.Fields.size(); ++i)
    if (t.Fields[i].Fldname == wanted) return static_cast<uint8_t>(i + 1);
  return 0;
}

char FieldType(int n) {
  const FieldRecord* f = FieldOf(n, "FieldType");
  return f == nullptr ? ' ' : f->FieldType;
}

// A date's length is that of its text: 10 with the century shown.
uint8_t FieldLen(int n) {
  const FieldRecord* f = FieldOf(n, "FieldLen");
  if (f == nullptr) return 0;
  if (f->FieldType == 'D') return CenturyOn ? 10 : 8;
  return f->FieldLen;
}

uint8_t FieldDec(int n) {
  const FieldRecord* f = FieldOf(n, "FieldDec");
  return f == nullptr ? 0 : f->FieldDec;
}

namespace detail {

uint8_t* RefuseFieldAddress(int n) {
  if (NotInUseError("FieldAddress()")) return nullptr;
  SetError(220, "Invalid field number. [FieldAddress(" + IntToStr(n) + ")]");
  return nullptr;
}

}  // namespace detail

std::string SField(int n) {
  const FieldRecord* f = FieldOf(n, "SField");
  if (f == nullptr) return {};
  WorkAreaType& area = *CurrentWorkArea();
  const uint8_t* at = detail::NativeFieldAt(area, n);
  switch (f->FieldType) {
    case 'C':
    case 'D':
      // Both types are stored as a length byte followed by that many characters.
      return std::string(reinterpret_cast<const char*>(at + 1), at[0]);
    case 'N':
    case 'F': {
      const int width = FieldLen(n);
      // The decimals decide the native form: none means a 4-byte integer, otherwise a double.
      // Reading the wrong one would give garbage.
      if (f->FieldDec == 0) return Fit(PascalStr(int64_t{ReadNative<int32_t>(at)}, width), 24);
      std::string text = Fit(PascalStr(ReadNative<double>(at), width, f->FieldDec), 24);
      if (DecimalSymbol != '.')
        for (char& c : text)
          if (c == '.') c = DecimalSymbol;
      return text;
    }
    case 'L':
      return std::string(1, BooleanSaySet[at[0] != 0 ? 1 : 0]);
    case 'M': {
      int32_t block = ReadNative<int32_t>(at);
      // Only the sign of the block number matters here: 0 is "none", -7 is "BLOB", 7 is "MEMO".
      return block == 0 ? "none" : block < 0 ? "BLOB" : "MEMO";
    }
    default:
      return {};
  }
}

bool Different(const void* a, const void* b, uint16_t length) { return std::memcmp(a, b, length) != 0; }

void GetFromDBF(void* data, uint8_t size) {
  EngineCall call("GetFromDBF");
  if (NotInUseError(call.tag())) return;
  int32_t n = size;
  TooLargeForHeader(n, call.tag());
  // Read into a local buffer first, so that a failed read leaves the caller's data untouched.
  uint8_t bytes[kCallerDataSize];
  int rc = CurrentWorkArea()->Dbf.File.ReadAt(kCallerDataAt, bytes, static_cast<size_t>(n));
  if (rc == 0) std::memcpy(data, bytes, static_cast<size_t>(n));
  ReportIo(rc);
}

void PutInDBF(const void* data, int32_t size) {
  EngineCall call("PutInDBF");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  // The header belongs to the whole table, so a lock on a single record is not enough.
  const bool may_write =
      area.Exclusive || !MultiUser || (area.LockState != NotLocked && area.LockState != RecordLocked);
  if (!may_write) {
    call.fail(5, "File must be locked " + area.Dbf.FileName);
    return;
  }
  if (size < 0) size = 0;
  TooLargeForHeader(size, call.tag());
  int rc = area.Dbf.File.WriteAt(kCallerDataAt, data, static_cast<size_t>(size));
  // Only after a successful write, so the header copy in memory never holds bytes the file
  // refused.
  if (rc == 0) std::memcpy(area.Dbf.HeaderProlog + kCallerDataAt, data, static_cast<size_t>(size));
  ReportIo(rc);
}

}  // namespace kx
