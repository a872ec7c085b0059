// Opening a table file: the header is read and checked before anything is
// kept, and a refused file leaves nothing open or allocated.
#include <limits>

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "engine/common/kxutils.h"
#include "engine/table/kxdbflow.h"
#include "engine/table/table_text.h"

namespace kx {

bool FlushEnabled = false;
bool AutoFixRecCount = false;
uint8_t CustomFileID = 0;
uint8_t CustomFileWithMemo = 0;

namespace {

// Header form, decided by the version byte.
enum class HeaderForm { kDbase2, kStandard, kLevel7 };

HeaderForm FormOf(uint8_t version) {
  if (CustomFileID == 0 && CustomFileWithMemo == 0) {
    if (version == 2) return HeaderForm::kDbase2;
    if (version == 4) return HeaderForm::kLevel7;
  }
  return HeaderForm::kStandard;
}

bool HasMemoFor(uint8_t version) {
  if (CustomFileWithMemo != 0) return version == CustomFileWithMemo;
  return (version & 0x80) != 0;
}

std::string TwoDigits(unsigned v) {
  v %= 100;
  return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

std::string UpdateText(unsigned month, unsigned day, unsigned year) {
  return TwoDigits(month) + "/" + TwoDigits(day) + "/" + TwoDigits(year);
}

std::string NameAndExt(const std::string& file_name) {
  SplitPath parts = FSplit(file_name);
  return parts.Name + parts.Ext;
}

// Everything a failed open must undo: the file closed, the buffers freed.
void Abandon(dbfRecord& r) {
  IgnoreError(static_cast<uint16_t>(r.File.Close()));
  r.Fields.clear();
  r.RecordBuffer.clear();
  r.RecordBuffer.shrink_to_fit();
  r.FieldCount = 0;
  r.Status = NotOpen;
}

void Refuse(dbfRecord& r, int code, const std::string& text) {
  Abandon(r);
  SetError(code, text);
}

// Returns the 211 text for a type the engine does not know, else empty.
std::string ConvertDescriptor(const dbfRecord& r, const uint8_t* name, size_t name_bytes, uint8_t type, uint8_t length,
                              uint8_t decimals, uint16_t offset, FieldRecord* field) {
  size_t n = 0;
  while (n < name_bytes && n < 11 && name[n] != 0) ++n;
  field->Fldname = Fit(UpperInPage(std::string_view(reinterpret_cast<const char*>(name), n), PageOf(r)), 10);
  char letter = static_cast<char>(type);
  switch (letter) {
    case 'B':
    case 'G':
    case 'P':
    case 'b':
    case 'g':
    case 'p':
      letter = 'M';
      break;
    default:
      break;
  }
  if (!dBASEValidTypes.Has(letter))
    return "Field: " + field->Fldname + " [" + std::string(1, letter) + "] in " + r.FileName +
           " is not a valid field type";
  field->FieldType = letter;
  field->FieldLen = length;
  field->FieldDec = decimals;
  field->FieldOffset = offset;
  return {};
}

// The type error is reported first, then the open's own text, as callers
// polling either one expect; the file is closed before either report.
void RefuseFieldType(dbfRecord& r, const std::string& type_error) {
  Abandon(r);
  SetError(211, type_error);
  SetError(211, "Error reading " + r.FileName + " [Use/OpenDbf]");
}

// A record shorter than its fields would put field text outside the record
// buffer; a length of 0 would divide by zero in every count from file size.
bool CheckRecordLength(dbfRecord& r) {
  uint32_t needed = 1;
  for (const auto& f : r.Fields) needed += f.FieldLen;
  if (r.RecordLength >= 2 && r.RecordLength >= needed) return true;
  Refuse(r, 210,
         NameAndExt(r.FileName) + " is not a dBASE database." + " (" + "Record length is out of range" +
             ") [USE/OpenDbf]");
  return false;
}

void RefuseFieldCount(dbfRecord& r) {
  Refuse(r, 210,
         NameAndExt(r.FileName) + " is not a dBASE database." + " (" + "Number of fields is out of range" +
             ") [Use/OpenDbf]");
}

void OpenDbase2(dbfRecord& r, uint64_t file_size) {
  const uint8_t* p = r.HeaderProlog;
  r.RecordCount = GetU16LE(p, kDbase2RecordCountAt);
  r.LastUpdate = UpdateText(p[kDbase2UpdateMonthAt], p[kDbase2UpdateDayAt], p[kDbase2UpdateYearAt]);
  r.RecordLength = GetU16LE(p, kDbase2RecordLengthAt);
  r.HeaderLength = kDbase2HeaderLength;
  if (file_size < kDbase2HeaderLength) {
    Refuse(r, 210,
           r.FileName + " is not a dBASE database." + "(" + "Header is less than 521 bytes" + ") [Use/OpenDBF]");
    return;
  }
  r.RecordBuffer.assign(r.RecordLength, ' ');
  r.Status = NotUpdated;
  r.HasMemo = false;
  uint8_t descriptors[kDbase2MaxFields * kDbase2DescriptorSize];
  if (int rc = r.File.ReadAt(kDbase2PrologSize, descriptors, sizeof descriptors); rc != 0) {
    Refuse(r, rc, "Error reading " + r.FileName + " [Use/OpenDbf]");
    return;
  }
  // Up to 32 descriptors; with all 32 used the terminator lies outside.
  uint16_t offset = 1;
  size_t count = 0;
  for (; count < kDbase2MaxFields; ++count) {
    const uint8_t* d = descriptors + kDbase2DescriptorSize * count;
    if (d[0] == kDbfDescriptorEnd) break;
    FieldRecord field;
    if (std::string e = ConvertDescriptor(r, d, kDbase2FieldNameRoom, d[kDbase2FieldTypeAt], d[kDbase2FieldLengthAt],
                                          d[kDbase2FieldDecimalsAt], offset, &field);
        !e.empty()) {
      RefuseFieldType(r, e);
      return;
    }
    offset = static_cast<uint16_t>(offset + field.FieldLen);
    r.Fields.push_back(field);
  }
  if (count == 0) {
    Refuse(r, 210,
           NameAndExt(r.FileName) + " is not a dBASE database." + "(" + "Number of fields is out of range" +
               ") [Use/OpenDbf]");
    return;
  }
  r.FieldCount = static_cast<uint8_t>(count);
}

void OpenStandard(dbfRecord& r, HeaderForm form) {
  const uint8_t* p = r.HeaderProlog;
  r.HasMemo = HasMemoFor(p[kDbfVersionAt]);
  const size_t descriptor_size = form == HeaderForm::kLevel7 ? kLevel7DescriptorSize : kDbfDescriptorSize;
  const uint16_t header_length = GetU16LE(p, kDbfHeaderLengthAt);
  const uint16_t n = header_length > kPrologSize ? static_cast<uint16_t>(header_length - kPrologSize) : 0;
  // Room for descriptors; the fields themselves are counted up to the
  // terminator, since other programs keep blocks of their own after it.
  const size_t room = n / descriptor_size;
  if (room < 1) {
    RefuseFieldCount(r);
    return;
  }
  r.LastUpdate = UpdateText(p[kDbfUpdateMonthAt], p[kDbfUpdateDayAt], p[kDbfUpdateYearAt]);
  uint32_t header_count = GetU32LE(p, kDbfRecordCountAt);
  if (header_count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    Refuse(r, 210,
           NameAndExt(r.FileName) + " is not a dBASE database." + " (" + "Record count is out of range" +
               ") [USE/OpenDbf]");
    return;
  }
  r.RecordCount = static_cast<int32_t>(header_count);
  r.HeaderLength = header_length;
  r.RecordLength = GetU16LE(p, kDbfRecordLengthAt);
  r.RecordBuffer.assign(r.RecordLength, ' ');
  r.Status = NotUpdated;

  // Level 7 descriptors start after a gap of 36 bytes and end at the header
  // length: reading the full n bytes would run into the records, and refuse
  // an empty table.
  uint64_t at = kPrologSize;
  size_t area = n;
  if (form == HeaderForm::kLevel7) {
    at += kLevel7GapSize;
    area = n > kLevel7GapSize ? n - kLevel7GapSize : 0;
  }
  std::vector<uint8_t> descriptors(area);
  if (int rc = r.File.ReadAt(at, descriptors.data(), area); rc != 0) {
    Refuse(r, rc, "Error reading " + r.FileName + " [Use/OpenDbf]");
    return;
  }
  size_t count = 0;
  while (count < room && count * descriptor_size < area && descriptors[count * descriptor_size] != kDbfDescriptorEnd)
    ++count;
  if (count > 255) {
    RefuseFieldCount(r);
    return;
  }
  if (count == 0) {
    Refuse(r, 222, "Error reading " + r.FileName + " [Use/OpenDbf]");
    return;
  }
  uint16_t offset = 1;
  size_t fields = 0;
  for (size_t pos = 0; pos < count; ++pos) {
    const size_t start = pos * descriptor_size;
    if (start + descriptor_size > area) break;
    const uint8_t* d = descriptors.data() + start;
    FieldRecord field;
    std::string e = form == HeaderForm::kLevel7
                        ? ConvertDescriptor(r, d, kLevel7FieldNameRoom, d[kLevel7FieldTypeAt], d[kLevel7FieldLengthAt],
                                            d[kLevel7FieldDecimalsAt], offset, &field)
                        : ConvertDescriptor(r, d, kDbfFieldNameRoom, d[kDbfFieldTypeAt], d[kDbfFieldLengthAt],
                                            d[kDbfFieldDecimalsAt], offset, &field);
    if (!e.empty()) {
      RefuseFieldType(r, e);
      return;
    }
    offset = static_cast<uint16_t>(offset + field.FieldLen);
    r.Fields.push_back(field);
    ++fields;
  }
  r.FieldCount = static_cast<uint8_t>(fields);
}

bool OpenedForThisProgramAlone(const dbfRecord& r) {
  return (r.OpenMode & os::kAccessMask) != os::kModeRead && (r.OpenMode & os::kShareMask) != os::kShareDenyNone;
}

// True unless another program put a new file in the table's place since it
// was opened here.
bool StillTheNamedFile(const dbfRecord& r) {
  os::FileIdentity opened, named;
  if (r.File.Identity(&opened) != 0 || os::FileIdentityOf(r.FileName, &named) != 0) return true;
  return opened == named;
}

// Once the table is open nobody is rebuilding it (a rebuild holds it to
// itself from start to end), so what a rebuild left beside it is a crash's,
// to be completed or cleared away before the table is read.
bool SettleInterruptedRebuild(dbfRecord& r) {
  bool replaced = false;
  int rc = FinishInterruptedRebuild(r.FileName, &replaced);
  if (rc == 0 && (replaced || !StillTheNamedFile(r))) rc = r.File.Open(r.FileName, r.OpenMode);
  if (rc == 0) return true;
  Refuse(r, rc, "Failure to open " + r.FileName + " [USE/OpenDbf]");
  return false;
}

}  // namespace

bool IsAcceptedVersion(uint8_t version) {
  switch (version) {
    case 2:
    case 3:
    case 4:
    case 0x83:
    case 0x8B:
    case 0xF5:
      return true;
    default:
      return (CustomFileID != 0 && version == CustomFileID) ||
             (CustomFileWithMemo != 0 && version == CustomFileWithMemo);
  }
}

bool IsDbase2File(const dbfRecord& r) { return FormOf(r.HeaderProlog[kDbfVersionAt]) == HeaderForm::kDbase2; }

void OpenDbf(dbfRecord& r) {
  EngineCall call("OpenDbf");
  r.FileName = AddExt(r.FileName, "DBF");
  r.OpenMode = RuntimeFileMode;
  r.Fields.clear();
  r.FieldCount = 0;
  if (int rc = r.File.Open(r.FileName, r.OpenMode); rc != 0) {
    SetError(rc, "Failure to open " + FileNameForError(r.FileName, rc) + " [USE/OpenDbf]");
    return;
  }
  // From here on the table, its memo and index files go by its name on disk.
  r.FileName = r.File.os_path();
  if (!SettleInterruptedRebuild(r)) return;
  uint64_t file_size = 0;
  size_t got = 0;
  int rc = r.File.Size(&file_size);
  if (rc == 0) rc = r.File.ReadSomeAt(0, r.HeaderProlog, kPrologSize, &got);
  if (rc != 0) {
    Refuse(r, rc, "Error reading " + r.FileName + " [Use/OpenDbf]");
    return;
  }
  if (got < kPrologSize) {
    Refuse(r, 210,
           r.FileName + " is not a dBASE database." + " (" + "Prolog is less than 32 bytes" + ") [USE/OpenDBF]");
    return;
  }
  if (!IsAcceptedVersion(r.HeaderProlog[kDbfVersionAt])) {
    Refuse(r, 210, r.FileName + " is not a dBASE database." + "(" + "Invalid version byte" + ")+ [USE/OpenDBF]");
    return;
  }
  HeaderForm form = FormOf(r.HeaderProlog[kDbfVersionAt]);
  if (form == HeaderForm::kDbase2) {
    OpenDbase2(r, file_size);
  } else {
    // The page first: field names are read in it.
    r.Oem = IsOemLanguage(r.HeaderProlog[kLanguageByteAt], r.Oem);
    OpenStandard(r, form);
  }
  if (r.Status == NotOpen || !CheckRecordLength(r)) return;
  int32_t on_disk = 0;
  if (rc = RecordsInFile(r, file_size, r.RecordCount, &on_disk); rc != 0) {
    Refuse(r, rc, "Error reading " + r.FileName + " [Use/OpenDbf]");
    return;
  }
  if (AutoFixRecCount) {
    r.RecordCount = on_disk;
  } else if (on_disk > r.RecordCount) {
    // Appends made and acknowledged by a program that died before it wrote
    // the header: they are records all the same, and an append must land
    // after them. A header claiming more than the file holds stays as it
    // is, so a record cut short still reads as the short record it is.
    r.RecordCount = on_disk;
    if (OpenedForThisProgramAlone(r)) RepairRecordCount(r);
  } else if (OpenedForThisProgramAlone(r)) {
    RepairEndOfFile(r, file_size);
  }
  if (OpenedForThisProgramAlone(r)) {
    CutAppendRoom(r, file_size);
    // Nobody else can open the file while we hold it, so nobody sees the room.
    IgnoreError(static_cast<uint16_t>(r.File.BeginReservedAppends()));
  }
  bool empty = r.RecordCount < 1;
  r.CurrentRecord = empty ? 0 : 1;
  r.EndOfFile = empty;
  r.BeginningOfFile = empty;
}

}  // namespace kx
