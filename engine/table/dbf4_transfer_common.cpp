// Services the transfer commands share: buffered output to a created text
// file, whole-file input, "is this file open in an area" questions, and
// typed access to single fields of a native record.
#include <cstring>

#include "engine/table/dbf4_transfer.h"

namespace kx::transfer_detail {

namespace {

// Gathers the file and field access that the transfer commands rely on. Text output collects in a
// buffer and goes to the file at a growing offset, with the first error kept until Close reports
// it. The area searches compare file identities, so different spellings of a path still match. The
// field accessors find a value through NativeOffsets and read or write it in its native form: a
// length byte followed by text, a 32-bit integer, or a double.
constexpr uint16_t kCreateMode = os::kModeReadWrite | os::kShareDenyAll;
// A threshold of 65536 bytes, not a limit: Write appends the whole piece first, so the buffer can
// grow past it before it is flushed.
constexpr size_t kFlushAt = 1 << 16;

bool SameFile(const std::string& a_name, const os::FileIdentity& b) {
  os::FileIdentity a;
  return os::FileIdentityOf(a_name, &a) == 0 && a == b;
}

}  // namespace

// One settings object serves the whole program, so a change through the reference applies to later
// reads and writes alike.
DelimitedSettings& Delimited() {
  static DelimitedSettings settings;
  return settings;
}

// An error found here is dropped; a caller that needs the result must call Close itself.
TextFileWriter::~TextFileWriter() { IgnoreError(static_cast<uint16_t>(Close())); }

int TextFileWriter::Create(const std::string& name) {
  // A failed creation stays in error_, which turns the later writes into no-ops.
  error_ = file_.Create(name, kCreateMode);
  return error_;
}

void TextFileWriter::Write(std::string_view bytes) {
  if (error_ != 0) return;
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushAt) Flush();
}

void TextFileWriter::Flush() {
  if (error_ == 0 && !buffer_.empty()) {
    error_ = file_.WriteAt(offset_, buffer_.data(), buffer_.size());
    offset_ += buffer_.size();
  }
  // Cleared after a failed write too, since the error that sticks prevents any further output.
  buffer_.clear();
}

int TextFileWriter::Close() {
  // A repeated Close, such as the one from the destructor, returns the error already recorded.
  if (!file_.IsOpen()) return error_;
  Flush();
  int rc = file_.Close();
  if (error_ == 0) error_ = rc;
  return error_;
}

int ReadWholeFile(const std::string& name, std::string* bytes) {
  bytes->clear();
  os::File file;
  if (int rc = file.Open(name, os::kModeRead | os::kShareDenyNone); rc != 0) return rc;
  uint64_t size = 0;
  if (int rc = file.Size(&size); rc != 0) return rc;
  bytes->resize(size);
  if (size == 0) return 0;
  size_t got = 0;
  int rc = file.ReadSomeAt(0, bytes->data(), size, &got);
  // Cut to what was really read, in case the file gave fewer bytes than its size promised.
  bytes->resize(got);
  return rc;
}

uint8_t AreaHoldingTable(const std::string& name) {
  os::FileIdentity id;
  if (os::FileIdentityOf(name, &id) != 0) return 0;
  for (uint8_t n = 1; n <= kAllAreas; ++n) {
    WorkAreaType* area = WorkArea[n];
    // In-memory tables have no file to compare.
    if (area == nullptr || area->Dbf.IsLinkedList || !area->Dbf.File.IsOpen()) continue;
    os::FileIdentity open_id;
    if (area->Dbf.File.Identity(&open_id) == 0 && open_id == id) return n;
  }
  return 0;
}

uint8_t AreaHoldingMemo(const std::string& name) {
  os::FileIdentity id;
  if (os::FileIdentityOf(name, &id) != 0) return 0;
  for (uint8_t n = 1; n <= kAllAreas; ++n) {
    WorkAreaType* area = WorkArea[n];
    if (area == nullptr || area->Dbf.IsLinkedList || !area->Dbf.HasMemo) continue;
    // The memo file's name is derived from the table's name and the version byte of its header,
    // then compared by identity.
    const std::string memo_name =
        ReplaceExt(area->Dbf.FileName, MemoExtension(MemoKindOfVersion(area->Dbf.HeaderProlog[0])));
    if (SameFile(memo_name, id)) return n;
  }
  return 0;
}

uint8_t* NativeAt(WorkAreaType& area, int field) {
  // `field` counts from 1, so it must lie between 1 and the table's field count.
  return area.UserBuffer + area.NativeOffsets[static_cast<size_t>(field - 1)];
}

std::string NativeText(WorkAreaType& area, int field) {
  const uint8_t* at = NativeAt(area, field);
  return std::string(reinterpret_cast<const char*>(at + 1), at[0]);
}

void SetNativeText(WorkAreaType& area, int field, std::string_view text) {
  const FieldRecord& f = area.Dbf.Fields[static_cast<size_t>(field - 1)];
  // A native date has room for two more characters than the stored one: 8 stored digits, but 10
  // for "12/31/1999".
  const size_t capacity = f.FieldType == 'D' ? f.FieldLen + 2u : f.FieldLen;
  uint8_t* at = NativeAt(area, field);
  const size_t n = std::min(text.size(), capacity);
  at[0] = static_cast<uint8_t>(n);
  std::memcpy(at + 1, text.data(), n);
  // Zeroing the rest removes the older text: "AB" in a character field of length 5 becomes the
  // length byte 2, the two letters and three zeros.
  std::memset(at + 1 + n, 0, capacity - n);
}

int32_t NativeInt(WorkAreaType& area, int field) {
  int32_t value;
  // Copied bytewise because the offset in the record need not be aligned for an integer.
  std::memcpy(&value, NativeAt(area, field), sizeof value);
  return value;
}

void SetNativeInt(WorkAreaType& area, int field, int32_t value) {
  std::memcpy(NativeAt(area, field), &value, sizeof value);
}

double NativeDouble(WorkAreaType& area, int field) {
  double value;
  std::memcpy(&value, NativeAt(area, field), sizeof value);
  return value;
}

void SetNativeDouble(WorkAreaType& area, int field, double value) {
  std::memcpy(NativeAt(area, field), &value, sizeof value);
}

double NativeNumber(WorkAreaType& area, int field) {
  return area.Dbf.Fields[static_cast<size_t>(field - 1)].FieldDec > 0 ? NativeDouble(area, field)
                                                                      : NativeInt(area, field);
}

// A value the 32-bit form cannot hold saturates rather than wrapping.
void SetNativeNumber(WorkAreaType& area, int field, double value) {
  if (area.Dbf.Fields[static_cast<size_t>(field - 1)].FieldDec > 0) {
    SetNativeDouble(area, field, value);
    return;
  }
  int64_t whole = 0;
  // When truncation fails, the sign picks the limit, and a value that is neither above nor below
  // zero, such as NaN, becomes 0. The clamps below catch values that fit 64 bits but not 32:
  // 3000000000 is stored as 2147483647.
  if (!PascalTrunc(value, &whole)) whole = value < 0 ? INT32_MIN : value > 0 ? INT32_MAX : 0;
  if (whole < INT32_MIN) whole = INT32_MIN;
  if (whole > INT32_MAX) whole = INT32_MAX;
  SetNativeInt(area, field, static_cast<int32_t>(whole));
}

std::string TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace kx::transfer_detail
