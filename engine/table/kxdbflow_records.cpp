// Whole-record reads and writes at their file positions, the deletion flag
// alone, and the record coding (OEM text, encryption) on the way.
#include "engine/common/kxcommon.h"
#include "engine/table/kxdbflow.h"
#include "platform/os/codepage.h"

namespace kx {

namespace {

constexpr int32_t kDbase2MaxRecords = 65535;

uint64_t RecordOffset(const dbfRecord& r, int32_t n) {
  return static_cast<uint64_t>(r.HeaderLength) + static_cast<uint64_t>(n - 1) * static_cast<uint64_t>(r.RecordLength);
}

uint8_t* BufferBytes(dbfRecord& r) { return reinterpret_cast<uint8_t*>(r.RecordBuffer.data()); }

void AfterWrite(dbfRecord& r, bool append, bool written) {
  if (append) {
    r.Status = Appended;
    if (FlushEnabled) FlushAfterAppend(r);
  } else {
    if (r.Status != Appended) r.Status = Updated;
    if (FlushEnabled && written) FlushFile(r.File);
  }
}

// The earliest header form counts records in 16 bits.
bool RoomToAppend(const dbfRecord& r) { return !IsDbase2File(r) || r.RecordCount < kDbase2MaxRecords; }

}  // namespace

void CallListManager(dbfRecord& r, LLActionType action, int32_t n) {
  r.LLRecord = n;
  r.LLAction = action;
  if (LLRoutines == nullptr) {
    SetError(1101, "[LLRoutines]");
    return;
  }
  LLRoutines(r);
}

namespace {

// One record's letters after its deletion flag (which is never coded):
// to the file ANSI to OEM then the routine, from it the reverse.
void CodeRecordData(bool to_file, bool oem, RecordCodingProc routine, uint8_t* bytes, uint16_t data) {
  if (to_file) {
    if (oem) os::AnsiToOemInPlace(reinterpret_cast<char*>(bytes), data);
    if (routine != nullptr) routine(bytes, data);
  } else {
    if (routine != nullptr) routine(bytes, data);
    if (oem) os::OemToAnsiInPlace(reinterpret_cast<char*>(bytes), data);
  }
}

}  // namespace

void EncryptDecrypt(bool to_file, bool oem, RecordCodingProc routine, uint8_t* buffer, uint16_t total,
                    uint16_t length) {
  if (routine == nullptr && !oem) return;
  if (length < 2) return;
  const uint16_t data = static_cast<uint16_t>(length - 1);
  for (uint16_t i = 0; i + length <= total; i = static_cast<uint16_t>(i + length))
    CodeRecordData(to_file, oem, routine, buffer + i + 1, data);
}

namespace {

// Out of line, so that every move's read needs no room for these texts.
[[gnu::noinline, gnu::cold]] void FailRecordNumber(const EngineCall& call, const dbfRecord& r, int32_t n) {
  call.fail(212, "Invalid record number = " + Fit(IntToStr(n), 6) + " (" + r.FileName + ") ");
}

[[gnu::noinline, gnu::cold]] void FailRead(const EngineCall& call, const dbfRecord& r, int rc) {
  call.fail(rc, "File:  " + r.FileName + " ");
}

}  // namespace

void GetDbfRecord(dbfRecord& r, int32_t n) {
  EngineCall call("GetDbfRecord");
  if (n > r.RecordCount || n <= 0) {
    FailRecordNumber(call, r, n);
    return;
  }
  r.EndOfFile = false;
  r.BeginningOfFile = false;
  if (r.IsLinkedList) {
    CallListManager(r, doGetLL, n);
    return;
  }
  // Through the mapping: a move costs no system call, and every other
  // program's writes show as they land.
  size_t got = 0;
  int rc = r.File.ReadSomeAtMapped(RecordOffset(r, n), BufferBytes(r), r.RecordLength, &got);
  if (rc == 0 && got < r.RecordLength) rc = 213;
  if (rc != 0) {
    FailRead(call, r, rc);
    return;
  }
  r.CurrentRecord = n;
  // The one record's decoding here, not through the loop over a block.
  if (r.RecordLength >= 2)
    CodeRecordData(false, r.Oem, r.Decrypt, BufferBytes(r) + 1, static_cast<uint16_t>(r.RecordLength - 1));
}

void PutDbfRecord(dbfRecord& r, int32_t n) {
  EngineCall call("PutDbfRecord");
  const bool append = n > r.RecordCount;
  if (append) n = r.RecordCount + 1;
  if (r.IsLinkedList) {
    CallListManager(r, doPutLL, n);
    return;
  }
  if (append && !RoomToAppend(r)) {
    call.fail(212, "Invalid record number = " + Fit(IntToStr(n), 6) + " (" + r.FileName + ") ");
    return;
  }
  EncryptDecrypt(true, r.Oem, r.Encrypt, BufferBytes(r), r.RecordLength, r.RecordLength);
  // An append carries the end-of-file byte in the same write, so a program
  // killed right after it leaves a whole record with the mark behind it.
  if (append) r.RecordBuffer.insert(r.RecordLength, 1, static_cast<char>(kDbfEndOfFile));
  int rc = r.File.WriteAt(RecordOffset(r, n), BufferBytes(r), r.RecordLength + (append ? 1u : 0u));
  if (append) r.RecordBuffer.erase(r.RecordLength, 1);
  EncryptDecrypt(false, r.Oem, r.Decrypt, BufferBytes(r), r.RecordLength, r.RecordLength);
  // The count grows only once the record is on disk: a failed append must
  // not leave the header claiming a record that does not exist.
  if (rc == 0 && append) {
    r.RecordCount = n;
    r.CurrentRecord = n;
    r.EndMarkAt = RecordOffset(r, n + 1);
  }
  if (rc != 0) {
    SetError(rc, "File:  " + r.FileName + " [Replace/Append/PutDbfRecord]");
    return;
  }
  AfterWrite(r, append, true);
}

void AppendDbf(dbfRecord& r) { PutDbfRecord(r, r.RecordCount + 1); }

// Beyond the count a one-byte write would leave a short record behind, so
// it is refused.
void PutDbfField(dbfRecord& r, int32_t n, uint8_t) {
  EngineCall call("PutDbfField");
  if (n > r.RecordCount || n <= 0) {
    SetError(212, "Invalid record number = " + Fit(IntToStr(n), 6) + " (" + r.FileName + ") [DeleteRec/RecallRec]");
    return;
  }
  int rc = r.File.WriteAt(RecordOffset(r, n), BufferBytes(r), 1);
  if (rc != 0) {
    SetError(rc, "File:  " + r.FileName + " [DeleteRec/RecallRec]");
    return;
  }
  AfterWrite(r, false, true);
}

}  // namespace kx
