// Search: a text looked for, ignoring case, in the decoded record data of
// the file, read in large blocks of whole records; each hit is mapped back
// to its record and field.
#include <algorithm>

#include "engine/common/kxutils.h"
#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"

namespace kx {

uint8_t SearchField = 0;

namespace {

constexpr size_t kBlockBytes = 65520;

// The field of the record byte at `at` (1 is the first data byte), or 0
// when the flag byte or no field holds it.
uint8_t FieldAt(const dbfRecord& t, size_t at) {
  uint8_t field = 0;
  for (uint8_t i = 0; i < t.FieldCount; ++i)
    if (t.Fields[i].FieldOffset <= at) field = static_cast<uint8_t>(i + 1);
  return at == 0 ? 0 : field;
}

// A hit counts when it lies within one field that is not a memo and is the
// one wanted (0: any).
uint8_t CountingField(const dbfRecord& t, size_t at, size_t length, uint8_t wanted) {
  const uint8_t field = FieldAt(t, at);
  if (field == 0) return 0;
  const FieldRecord& f = t.Fields[field - 1];
  if (at + length > size_t{f.FieldOffset} + f.FieldLen || f.FieldType == 'M') return 0;
  if (wanted != 0 && field != wanted) return 0;
  return field;
}

// Records from `first`, decoded as reads decode them and upper-cased.
int ReadBlock(const dbfRecord& t, int32_t first, int32_t records, std::string& block) {
  block.resize(static_cast<size_t>(records) * t.RecordLength);
  const uint64_t offset = uint64_t{t.HeaderLength} + static_cast<uint64_t>(first - 1) * t.RecordLength;
  int rc = t.File.ReadAt(offset, block.data(), block.size());
  if (rc != 0) return rc;
  EncryptDecrypt(false, t.Oem, t.Decrypt, reinterpret_cast<uint8_t*>(block.data()),
                 static_cast<uint16_t>(std::min(block.size(), size_t{0xFFFF})), t.RecordLength);
  block = os::UpperCase(block);
  return 0;
}

}  // namespace

void Search(const std::string& text, uint8_t& field, bool from_top) {
  EngineCall call("Search");
  ExitSearch = false;
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  const dbfRecord& t = area.Dbf;
  if (t.IsLinkedList) {
    call.fail(1100, "Operation cannot be used on virtual files.");
    return;
  }
  if (Trim(text).empty()) return;
  const std::string wanted_text = os::UpperCase(text);
  const uint8_t wanted = field > t.FieldCount ? 0 : field;
  field = 0;
  const int32_t start_record = t.CurrentRecord;
  // A record longer than a block still makes a block of one.
  const int32_t per_block = std::max<int32_t>(1, static_cast<int32_t>(kBlockBytes / t.RecordLength));
  const int32_t count = RecCount();
  bool moved = false;
  std::string block;
  for (int32_t first = from_top ? 1 : start_record + 1; first <= count; first += per_block) {
    AdvanceRotor();
    const int32_t records = std::min(per_block, count - first + 1);
    int rc = ReadBlock(t, first, records, block);
    if (rc != 0) {
      call.fail(rc, "File:  " + t.FileName);
      return;
    }
    for (size_t q = block.find(wanted_text); q != std::string::npos; q = block.find(wanted_text, q + 1)) {
      const uint8_t hit_field = CountingField(t, q % t.RecordLength, wanted_text.size(), wanted);
      if (hit_field == 0) continue;
      const int32_t n = first + static_cast<int32_t>(q / t.RecordLength);
      if (n > RecCount()) return;
      Go(n);
      moved = true;
      if (call.failed()) return;
      if (!Dbf4ValidRecFunc()) continue;
      if (ScanRoutine == nullptr) {
        field = hit_field;
        return;
      }
      SearchField = hit_field;
      ScanRoutine();
      if (ExitSearch) {
        field = hit_field;
        return;
      }
    }
  }
  if (!moved) return;
  // Nothing ended the search: back to where it began, or to the end.
  if (start_record >= 1 && start_record <= RecCount()) {
    Go(start_record);
  } else if (RecCount() > 0) {
    GoBottom();
    if (!call.failed() && !dEOF()) Skip(1);
  }
}

}  // namespace kx
