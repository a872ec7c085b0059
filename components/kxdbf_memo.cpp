// Memo and BLOB fields of the table component: memo text in lines, raw
// values, and the streams the dataset's BLOB fields read and write through.
#include <cstring>

#include "components/kxdbf.h"
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"
#include "platform/os/file.h"

namespace kx {

using dataset::bmRead;
using dataset::bmWrite;
using dataset::TStringList;

bool TKxFileDataSet::OemMemos() const { return TablePage() == os::TextPage::kOem; }

// Field number 0 gives reference 0, the same value an empty memo holds, so callers may pass the
// result of SelectAndGetFNo straight in. The four bytes are copied out with memcpy because a field
// inside a record need not start on an int32_t boundary.
int32_t TKxFileDataSet::Reference(int n) {
  int32_t reference = 0;
  if (n != 0) std::memcpy(&reference, kx::FieldAddress(n), sizeof reference);
  return reference;
}

// ---- Memo text -------------------------------------------------------------------------

void TKxFileDataSet::GetMField(const std::string& field_name, TStringList& lines) {
  const int n = SelectAndGetFNo("GetMField", field_name, 'M');
  if (n == 0) {
    // Without a usable field the list is emptied, so the caller never mistakes text from an
    // earlier call for this record's memo.
    lines.Clear();
    return;
  }
  ReadMemo(Reference(n), lines, OemMemos());
}

// The list is cleared before anything can fail, so a zero reference or a failed Reset leaves it
// empty. The loop ends at the end of the text or at the first ReadLn that fails, and keeps the
// lines read up to then.
void TKxFileDataSet::ReadMemo(int32_t reference, TStringList& lines, bool oem) {
  lines.Clear();
  if (reference == 0) return;
  MemoTextStream text;
  AssignMemo(text, reference);
  if (text.Reset() != 0) return;
  std::string line;
  while (!text.Eof() && text.ReadLn(&line) == 0) lines.Add(oem ? kxOemToAnsi(line) : line);
  text.Close();
}

void TKxFileDataSet::SetMField(const std::string& field_name, const TStringList& lines) {
  BeginRefreshingControls();
  _SetMField(field_name, lines, OemMemos());
  EndRefreshingControls();
}

void TKxFileDataSet::_SetMField(const std::string& field_name, const TStringList& lines, bool oem) {
  const int n = SelectAndGetFNo("SetMField", field_name, 'M');
  if (n == 0) return;
  // AssignMemo works on this local copy. The record's own four bytes are not touched until the
  // text has been written and closed.
  int32_t reference = Reference(n);
  MemoTextStream text;
  AssignMemo(text, reference);
  if (text.Rewrite() != 0) return;
  for (int i = 0; i < lines.Count(); ++i) {
    // The break goes before each line but the first, so three lines get two breaks and the text
    // has none at its end. An empty list writes nothing between Rewrite and Close.
    if (i > 0) text.WriteLn();
    text.Write(oem ? kxAnsiToOem(lines[i]) : lines[i]);
  }
  // A memo that could not be written keeps the record's old reference.
  if (text.Close() != 0) return;
  std::memcpy(kx::FieldAddress(n), &reference, sizeof reference);
}

// The sign of the reference tells the kind of value: above zero is text, below zero is a raw
// value, zero is nothing stored. A field that is not found also reads as zero and gives mtNone.
MemoFieldType TKxFileDataSet::GetMFieldType(const std::string& field_name) {
  const int32_t reference = Reference(SelectAndGetFNo("GetMFieldType", field_name, 'M'));
  return reference > 0 ? mtMemo : reference < 0 ? mtBlob : mtNone;
}

bool TKxFileDataSet::IsMemoEmpty(const std::string& field_name) {
  return Reference(SelectAndGetFNo("IsMemoEmpty", field_name, 'M')) == 0;
}

void TKxFileDataSet::ClearMemoField(const std::string& field_name) { SetBlobField(field_name, nullptr, 0); }

// ---- Raw values ------------------------------------------------------------------------

int32_t TKxFileDataSet::GetBlobField(const std::string& field_name, void* buffer, uint16_t size) {
  const int n = SelectAndGetFNo("GetBlobField", field_name, 'M');
  return n == 0 ? 0 : ReadBlob(Reference(n), buffer, size);
}

// No field or reference is passed, so this continues from a position kept by the engine, not by
// this class. An earlier GetBlobField has to set it.
int32_t TKxFileDataSet::GetBlobNext(void* buffer, uint16_t size) {
  if (!SelectThisArea("GetBlobNext")) return 0;
  return ReadBlobNext(buffer, size);
}

void TKxFileDataSet::SetBlobField(const std::string& field_name, const void* buffer, uint16_t size) {
  const int n = SelectAndGetFNo("SetBlobField", field_name, 'M');
  if (n == 0) return;
  BeginRefreshingControls();
  // The old reference goes in and the one to store comes back, so the record must take the
  // returned value even when a value was there before.
  const int32_t reference = WriteBlobLow(Reference(n), buffer, size);
  // A refused write leaves the record's reference as it was.
  if (DBFError == 0) std::memcpy(kx::FieldAddress(n), &reference, sizeof reference);
  EndRefreshingControls();
}

bool TKxFileDataSet::_CreateBlobDescriptor(const std::string& field_name, TKxStreamMode mode, int32_t size) {
  const int n = SelectAndGetFNo("CreateBlobDescriptor", field_name, 'M');
  if (n == 0) return false;
  if (mode == smRead) {
    // The returned reference is dropped here because reading must not change the record. Success
    // is judged by the mode the engine reports.
    CreateBlobDescriptor(Reference(n), smRead, size);
    return GetBlobDescriptorMode() == smRead;
  }
  BeginRefreshingControls();
  writing_blob_ = true;
  const int32_t reference = CreateBlobDescriptor(Reference(n), mode, size);
  // A descriptor refused leaves the record's value as it was.
  if (reference != 0) std::memcpy(kx::FieldAddress(n), &reference, sizeof reference);
  return GetBlobDescriptorMode() == mode;
}

void TKxFileDataSet::_DestroyBlobDescriptor() {
  if (!SelectThisArea("DestroyBlobDescriptor")) return;
  DestroyBlobDescriptor();
  // Only the write path of _CreateBlobDescriptor sets this flag. It is cleared before
  // EndRefreshingControls, so calling this method again does not end the refresh a second time.
  if (!writing_blob_) return;
  writing_blob_ = false;
  EndRefreshingControls();
}

namespace {
constexpr size_t kCopyPiece = 1024;
}  // namespace

int32_t TKxFileDataSet::BlobToFile(const std::string& field_name, const std::string& file_name) {
  const std::string where = " [BlobToFile(" + field_name + "," + file_name + ")]";
  os::File file;
  int rc = file.Create(TrimAll(file_name), os::kModeReadWrite);
  if (rc != 0) {
    ReportError(rc, where);
    return 0;
  }
  int32_t written = 0;
  // If the descriptor is refused the copy is skipped, and the file just created is closed empty
  // with a result of 0.
  if (_CreateBlobDescriptor(field_name, smRead, 0)) {
    char piece[kCopyPiece];
    // The running total is also the file offset of the next piece: 2500 bytes go out as 1024 at 0,
    // 1024 at 1024 and 452 at 2048. rc is tested before the next read, so a failed write stops the
    // loop.
    for (int32_t got; rc == 0 && (got = ReadBlobStream(piece, sizeof piece)) > 0; written += got) {
      rc = file.WriteAt(static_cast<uint64_t>(written), piece, static_cast<size_t>(got));
    }
    _DestroyBlobDescriptor();
  }
  // Close runs in either case, but its code counts only when nothing failed earlier, so the first
  // error is the one reported.
  if (int closed = file.Close(); rc == 0) rc = closed;
  if (rc != 0) ReportError(rc, where);
  return rc == 0 ? written : 0;
}

int32_t TKxFileDataSet::FileToBlob(const std::string& file_name, const std::string& field_name) {
  const std::string where = " [FileToBlob(" + file_name + "," + field_name + ")]";
  os::File file;
  uint64_t size = 0;
  int rc = file.Open(TrimAll(file_name), os::kModeRead);
  if (rc == 0) rc = file.Size(&size);
  // The value's length is kept in 32 bits.
  if (rc == 0 && size > INT32_MAX) rc = os::kErrReadFault;
  if (rc != 0) {
    ReportError(rc, where);
    return 0;
  }
  int32_t stored = 0;
  if (_CreateBlobDescriptor(field_name, smWrite, static_cast<int32_t>(size))) {
    char piece[kCopyPiece];
    // The total moves on only after a whole piece has been accepted. If the second piece of a
    // 2500-byte file is cut short, the loop breaks before adding it and the result is 1024.
    for (size_t got = 0;; stored += static_cast<int32_t>(got)) {
      rc = file.ReadSomeAt(static_cast<uint64_t>(stored), piece, sizeof piece, &got);
      if (rc != 0 || got == 0) break;
      if (WriteBlobStream(piece, static_cast<int32_t>(got)) != static_cast<int32_t>(got)) break;
    }
    _DestroyBlobDescriptor();
  }
  file.Close();
  if (rc != 0) ReportError(rc, where);
  return rc == 0 ? stored : 0;
}

std::unique_ptr<dataset::TStream> TKxFileDataSet::CreateBlobStream(dataset::TField& field,
                                                                   dataset::TBlobStreamMode mode) {
  auto* blob = dynamic_cast<dataset::TBlobField*>(&field);
  if (blob == nullptr) return nullptr;
  return std::make_unique<TKxBlobStream>(OemMemos(), *blob, mode);
}

std::unique_ptr<dataset::TStream> TKxFileDataSet::CreateBlobStreamByName(const std::string& field_name,
                                                                         dataset::TBlobStreamMode mode) {
  if (SelectAndGetFNo("CreateBlobStreamByName", field_name, 'M') == 0) return nullptr;
  dataset::TField* field = FindField(field_name);
  return field == nullptr ? nullptr : CreateBlobStream(*field, mode);
}

double TKxFileDataSet::ActiveMemos() {
  if (!SelectThisArea("ActiveMemos")) return 1;
  // The qualifier is needed: without it the name would resolve to this method, which would call
  // itself without end.
  return kx::ActiveMemos();
}

void TKxFileDataSet::PackMemoFile() {
  if (!SelectThisArea("PackMemoFile")) return;
  kx::PackMemoFile();
  SyncControls();
}

// ---- The stream --------------------------------------------------------------------------

TKxBlobStream::TKxBlobStream(bool oem, dataset::TBlobField& field, dataset::TBlobStreamMode mode)
    : field_(field), dataset_(dynamic_cast<TKxDataSet&>(*field.DataSet())), mode_(mode) {
  // The cast above throws for a dataset of another class, so this line is reached only with a
  // TKxDataSet. The destructor makes the matching call with false.
  dataset_.DirectOpenClose(true);
  opened_ = true;
  if (!dataset_.SelectThisArea("CreateBlobStream")) return;
  uint8_t* slot = Slot();
  if (slot == nullptr) return;
  int32_t reference = 0;
  std::memcpy(&reference, slot, sizeof reference);
  // Every mode but bmRead opens the descriptor for writing, which also puts a new reference in the
  // record below.
  const TKxStreamMode engine_mode = mode_ == bmRead ? smRead : smWrite;
  reference = CreateBlobDescriptorOem(oem, reference, engine_mode);
  described_ = GetBlobDescriptorMode() == engine_mode;
  // A descriptor refused leaves the record's value as it was.
  if (described_ && engine_mode == smWrite) std::memcpy(slot, &reference, sizeof reference);
}

// The address is worked out afresh at each use instead of being kept, since it points into
// whichever record buffer is active at that moment. Null means there is no such field or no active
// buffer.
uint8_t* TKxBlobStream::Slot() {
  TDbfFieldProps* props = dataset_.FieldProps();
  const int n = field_.FieldNo() < 1 || props == nullptr ? 0 : props->FindDTField(field_.FieldName());
  if (n == 0 || dataset_.ActiveBuffer() == nullptr) return nullptr;
  return dataset_.ActiveBuffer() + dataset_.FieldOffset(n);
}

int32_t TKxBlobStream::Read(void* buffer, int32_t count) {
  if (!described_ || !dataset_.SelectThisArea("ReadBlobStream")) return 0;
  return ReadBlobStream(buffer, count);
}

int32_t TKxBlobStream::Write(const void* buffer, int32_t count) {
  if (!described_ || !dataset_.SelectThisArea("WriteBlobStream")) return 0;
  const int32_t n = WriteBlobStream(buffer, count);
  if (n > 0) modified_ = true;
  return n;
}

int32_t TKxBlobStream::Seek(int32_t offset, dataset::TSeekOrigin origin) {
  // Failure is -1 here, not 0 as in Read and Write, because 0 is a valid position.
  if (!described_ || !dataset_.SelectThisArea("SeekBlobStream")) return -1;
  return SeekBlobStream(offset, static_cast<uint16_t>(origin));
}

TKxBlobStream::~TKxBlobStream() {
  try {
    if (dataset_.SelectThisArea("DestroyBlobStream") && described_) {
      uint8_t* slot = mode_ == bmRead ? nullptr : Slot();
      // With no slot this stays zero, which also keeps the emptying step below from copying to a
      // null address.
      int32_t reference = 0;
      if (slot != nullptr) std::memcpy(&reference, slot, sizeof reference);
      // Opened for writing and left unwritten, the value is emptied.
      if (mode_ == bmWrite && !modified_ && reference != 0) {
        reference = 0;
        std::memcpy(slot, &reference, sizeof reference);
        modified_ = true;
      }
      if (slot != nullptr) dataset_.BeginRefreshingControls();
      DestroyBlobDescriptor();
      // The change is announced after the descriptor is gone, so a listener that reads the field
      // does not meet one still open.
      if (modified_) dataset_.DataEvent(dataset::deFieldChange, reinterpret_cast<intptr_t>(&field_));
    }
  } catch (...) {
    // An exception leaving a destructor would end the program, so it is handed to the dataset
    // instead.
    dataset_.InternalHandleException(std::current_exception());
  }
  if (opened_) dataset_.DirectOpenClose(false);
}

}  // namespace kx
