// Creating tables: a new, empty table file from field definitions and the
// empty memo file of its kind. A file another program holds open is never
// emptied: the create takes the file exclusively before truncating it.
#include <vector>

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "engine/table/kxdbflow.h"
#include "platform/os/codepage.h"

namespace kx {

namespace {

// Denying all sharing also steers the close: CloseDbf sees a table that is not shared, so it
// rewrites the whole prolog and the end-of-file byte without consulting the file size.
constexpr uint16_t kCreateMode = os::kModeReadWrite | os::kShareDenyAll;
constexpr uint16_t kMemoCreateMode = 2;

// Normalises a definition in place; false for one the format cannot hold.
bool Normalise(FieldRecord& f, bool* empty_name) {
  *empty_name = false;
  std::string name = Fit(os::UpperCase(TrimAll(f.Fldname)), 10);
  if (name.empty()) {
    *empty_name = true;
    return false;
  }
  f.Fldname = name;
  f.FieldType = static_cast<char>(os::UpperChar(static_cast<uint8_t>(f.FieldType)));
  if (!dBASEValidTypes.Has(f.FieldType)) return false;
  // Date, logical and memo fields have fixed widths, so a caller's length is overwritten: a 'D'
  // passed with 20 becomes 8. Other types must bring a length of their own.
  switch (f.FieldType) {
    case 'D':
      f.FieldLen = 8;
      break;
    case 'L':
      f.FieldLen = 1;
      break;
    case 'M':
      f.FieldLen = 10;
      break;
    default:
      if (f.FieldLen == 0) return false;
  }
  // Cleared before the check below, so a 'C' field of length 5 passed with 7 decimals is accepted
  // with 0 instead of being refused.
  if (f.FieldType != 'N' && f.FieldType != 'F') f.FieldDec = 0;
  // The decimals must leave room for the digits before them; other programs
  // refuse such a table, and every value would be stored as asterisks.
  return f.FieldDec == 0 || f.FieldDec < f.FieldLen;
}

uint8_t VersionFor(bool has_memo) {
  if (CustomFileID == 0) return has_memo ? DefaultKXMemoType : 3;
  // Without a custom memo byte the table would get version 0, which no
  // open accepts.
  if (has_memo) return CustomFileWithMemo != 0 ? CustomFileWithMemo : DefaultKXMemoType;
  return CustomFileID;
}

std::vector<uint8_t> EmptyMemoBytes(uint8_t kind, uint16_t block_size, const std::string& name) {
  std::vector<uint8_t> bytes;
  if (kind == 139) {
    bytes.assign(24, 0);
    PutU32LE(bytes.data(), 0, 1);
    std::string base = Fit(FilenameWOExtOnly(name), 8);
    for (size_t i = 0; i < base.size(); ++i) bytes[8 + i] = static_cast<uint8_t>(base[i]);
    PutU16LE(bytes.data(), 18, 258);
    PutU16LE(bytes.data(), 20, block_size);
  } else if (kind == 245) {
    bytes.assign(512, 0);
    // Number of the first block that starts at or past the end of the 512-byte header: size 64
    // gives 511 / 64 + 1 = 8, size 512 gives 1, size 33 gives 16. A size of 0 is caught first
    // because it would divide by zero.
    PutU32BE(bytes.data(), 0, block_size == 0 ? 1 : 511u / block_size + 1);
    PutU16BE(bytes.data(), 6, block_size);
  } else {
    bytes.assign(513, 0);
    // Block 1 is the next free one; it begins at byte 512, where the end-of-file byte goes.
    bytes[0] = 1;
    bytes[512] = 0x1A;
  }
  return bytes;
}

}  // namespace

bool SafetyConfirm(const std::string& prompt) {
  if (!Safety_On) return true;
  return WDialogBox(prompt, "", 33) != 2;
}

void CreateMemofilePrim(const std::string& file_name, uint8_t kind, uint16_t block_size, const std::string& caller) {
  const std::string name = AddExt(file_name, MemoExtension(kind));
  os::File file;
  if (int rc = file.Create(name, kMemoCreateMode); rc != 0) {
    SetError(rc, "Cannot create memo file " + FileNameForError(name, rc) + " [" + caller + "]");
    return;
  }
  std::vector<uint8_t> bytes = EmptyMemoBytes(kind, block_size, name);
  int rc = file.WriteAt(0, bytes.data(), bytes.size());
  // Closed even after a failed write, so the handle is not left open; the write's error takes
  // precedence over the close's.
  int close_rc = file.Close();
  if (rc == 0) rc = close_rc;
  if (rc != 0) SetError(rc, name + " [" + caller + "]");
}

void CreateDbf(dbfRecord& r, const std::string& name, int32_t count, const FieldRecord* fields) {
  // Wipes the record first, so neither name nor fields may refer to storage inside r.
  r = dbfRecord{};
  EngineCall call("CreateDbf");
  if (count < 1 || count > 255) {
    SetError(220, "Invalid field count [CreateDbf(" + name + ")]");
    return;
  }
  const uint16_t header_length = static_cast<uint16_t>(kPrologSize + kDbfDescriptorSize * count + 1);
  std::vector<uint8_t> header(header_length, 0);
  header[header_length - 1] = kDbfDescriptorEnd;
  PutU16LE(header.data(), kDbfHeaderLengthAt, header_length);
  // Starts at 1 for the deletion flag: fields of 10 and 8 bytes get offsets 1 and 11 and a record
  // length of 19.
  uint32_t record_length = 1;
  bool has_memo = false;
  // All definitions are checked before the file is created, so a bad one cannot cost an existing
  // table its contents.
  for (int32_t i = 0; i < count; ++i) {
    FieldRecord f = fields[i];
    bool empty_name = false;
    if (!Normalise(f, &empty_name)) {
      if (empty_name) SetError(220, "Empty field name [CreateDbf(" + name + ")]");
      SetError(211, "Invalid dBASE field definition [CreateDBF]");
      return;
    }
    uint8_t* d = header.data() + kPrologSize + kDbfDescriptorSize * i;
    for (size_t k = 0; k < f.Fldname.size(); ++k) d[k] = static_cast<uint8_t>(f.Fldname[k]);
    d[kDbfFieldTypeAt] = static_cast<uint8_t>(f.FieldType);
    d[kDbfFieldLengthAt] = f.FieldLen;
    d[kDbfFieldDecimalsAt] = f.FieldDec;
    f.FieldOffset = static_cast<uint16_t>(record_length);
    record_length += f.FieldLen;
    has_memo = has_memo || f.FieldType == 'M';
    r.Fields.push_back(f);
  }
  header[kDbfVersionAt] = VersionFor(has_memo);
  header[kLanguageByteAt] = LanguageByteFor(!UseAnsiTables);
  PutU16LE(header.data(), kDbfRecordLengthAt, static_cast<uint16_t>(record_length));

  r.FileName = TrimAll(AddExt(name, "DBF"));
  int rc = r.File.Create(r.FileName, kCreateMode);
  if (rc == 0) rc = r.File.WriteAt(0, header.data(), header.size());
  if (rc != 0) {
    // Only our own partial header is there: nothing of anybody's is lost.
    bool created = r.File.IsOpen();
    IgnoreError(static_cast<uint16_t>(r.File.Close()));
    // When Create itself failed, the name may belong to a file another program holds, so only a
    // file this call managed to open is erased.
    if (created) IgnoreError(static_cast<uint16_t>(os::EraseFile(r.FileName)));
    call.fail(rc, "Error writing " + FileNameForError(r.FileName, rc) + ".");
    return;
  }
  r.OpenMode = kCreateMode;
  r.FieldCount = static_cast<uint8_t>(count);
  r.HeaderLength = header_length;
  r.RecordLength = static_cast<uint16_t>(record_length);
  r.RecordBuffer.assign(r.RecordLength, ' ');
  r.HasMemo = has_memo;
  // Makes CloseDbf stamp the date and write the end-of-file byte right after the header; with
  // NotUpdated it would only close the file.
  r.Status = Appended;
  r.RecordCount = 0;
  // CloseDbf writes the prolog back from HeaderProlog, so without this copy the version byte and
  // the lengths just written would be lost.
  std::copy(header.begin(), header.begin() + kPrologSize, r.HeaderProlog);
  CloseDbf(r);
  if (DBFError == 0 && has_memo) {
    const uint8_t kind = MemoKindOfVersion(header[kDbfVersionAt]);
    CreateMemofilePrim(ReplaceExt(r.FileName, MemoExtension(kind)), kind, DefaultKXMemoBlockSize, "CreateDbf()");
  }
}

}  // namespace kx
