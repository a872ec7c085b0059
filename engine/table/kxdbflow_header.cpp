// Bringing the header up to date, the end-of-file byte, flushing and
// closing.
//
// A table opened shared may have grown under us: another program appended
// after our count was last read. So for a shared table the count written is
// taken from the file size (never lower than ours), only the first 8 prolog
// bytes are written (the caller data and index flag have their own
// writers), and the end-of-file byte goes only where the file really ends.
// A table opened for this program alone keeps the plain behaviour.
#include <algorithm>
#include <string>

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "engine/table/kxdbflow.h"
#include "platform/os/clock.h"

namespace kx {

namespace {

bool IsShared(const dbfRecord& r) { return (r.OpenMode & os::kShareMask) == os::kShareDenyNone; }

uint64_t EndOfRecords(const dbfRecord& r, int32_t count) {
  return static_cast<uint64_t>(r.HeaderLength) + static_cast<uint64_t>(count) * static_cast<uint64_t>(r.RecordLength);
}

uint64_t DataEnd(const dbfRecord& r) { return EndOfRecords(r, r.RecordCount); }

bool IsRecordFlag(char flag) { return flag == ' ' || flag == '*'; }

// Read in blocks of about this size while looking for the records' end.
constexpr size_t kScanBlock = 64 * 1024;

int32_t WholeRecordsIn(const dbfRecord& r, uint64_t file_size) {
  const uint64_t body = file_size > r.HeaderLength ? file_size - r.HeaderLength : 0;
  const uint64_t limit = IsDbase2File(r) ? 0xFFFF : 0x7FFFFFFF;
  return static_cast<int32_t>(std::min<uint64_t>(body / r.RecordLength, limit));
}

}  // namespace

int RecordsInFile(dbfRecord& r, uint64_t file_size, int32_t known, int32_t* count) {
  const int32_t whole = WholeRecordsIn(r, file_size);
  *count = std::min(whole, std::max(known, 0));
  if (whole <= *count) return 0;
  const size_t length = r.RecordLength;
  // Mostly a few new records, or the room right after them: the blocks
  // grow from small.
  size_t block_records = 8;
  std::string block;
  while (*count < whole) {
    block.resize(std::min<size_t>(block_records, static_cast<size_t>(whole - *count)) * length);
    block_records = std::max<size_t>(block_records, std::min(block_records * 2, kScanBlock / length));
    const size_t wanted = block.size();
    size_t got = 0;
    if (int rc = r.File.ReadSlotsAtMapped(EndOfRecords(r, *count), block.data(), wanted, length, &got); rc != 0)
      return rc;
    for (size_t at = 0; at + length <= got; at += length) {
      if (!IsRecordFlag(block[at])) return 0;
      ++*count;
    }
    if (got < wanted) return 0;
  }
  return 0;
}

int CountRecordsOnDisk(dbfRecord& r, int32_t* count) {
  uint64_t size = 0;
  if (int rc = r.File.Size(&size); rc != 0) return rc;
  return RecordsInFile(r, size, r.RecordCount, count);
}

bool EndsInAppendRoom(dbfRecord& r, uint64_t file_size) {
  if (file_size <= DataEnd(r) + 1) return false;
  std::string block(kScanBlock, '\0');
  for (uint64_t at = DataEnd(r); at < file_size; at += block.size()) {
    size_t got = 0;
    if (r.File.ReadSomeAtMapped(at, block.data(), block.size(), &got) != 0) return false;
    const bool end_byte_first = at == DataEnd(r) && got > 0 && block[0] == static_cast<char>(kDbfEndOfFile);
    if (std::any_of(block.begin() + (end_byte_first ? 1 : 0), block.begin() + static_cast<std::ptrdiff_t>(got),
                    [](char c) { return c != 0; }))
      return false;
    if (got < block.size()) break;
  }
  return true;
}

namespace {

int UpdateDbfHeader(dbfRecord& r, bool appends_excluded) {
  if (IsShared(r) && !appends_excluded) {
    int32_t on_disk = 0;
    if (int rc = CountRecordsOnDisk(r, &on_disk); rc != 0) return rc;
    if (on_disk > r.RecordCount) r.RecordCount = on_disk;
  }
  os::LocalDateTime today = os::LocalNow();
  uint8_t* p = r.HeaderProlog;
  size_t length = kPrologSize;
  if (IsDbase2File(r)) {
    p[kDbase2UpdateMonthAt] = static_cast<uint8_t>(today.month);
    p[kDbase2UpdateDayAt] = static_cast<uint8_t>(today.day);
    p[kDbase2UpdateYearAt] = static_cast<uint8_t>(today.year - 1900);
    PutU16LE(p, kDbase2RecordCountAt, static_cast<uint16_t>(r.RecordCount));
    length = kDbase2PrologSize;
  } else {
    p[kDbfUpdateYearAt] = static_cast<uint8_t>(today.year - 1900);
    p[kDbfUpdateMonthAt] = static_cast<uint8_t>(today.month);
    p[kDbfUpdateDayAt] = static_cast<uint8_t>(today.day);
    PutU32LE(p, kDbfRecordCountAt, static_cast<uint32_t>(r.RecordCount));
    if (IsShared(r)) length = kDbfDatedCountSize;
  }
  return r.File.WriteAt(0, p, length);
}

int WriteEndOfFile(dbfRecord& r, bool appends_excluded = false) {
  const uint64_t end = DataEnd(r);
  // The latest append wrote the byte with its record, and no other program
  // has written past it since.
  if (appends_excluded && r.EndMarkAt == end) return 0;
  if (IsShared(r)) {
    if (!r.MayWriteEndMark) return 0;
    uint64_t size = 0;
    if (int rc = r.File.Size(&size); rc != 0) return rc;
    if (size != end) return 0;
  }
  return r.File.WriteAt(end, &kDbfEndOfFile, 1);
}

// Header, then the end-of-file byte after appends; the first error wins.
int BringUpToDate(dbfRecord& r, bool appends_excluded = false) {
  int rc = UpdateDbfHeader(r, appends_excluded);
  if (rc != 0) {
    ReportCode(static_cast<uint16_t>(rc));
    return rc;
  }
  if (r.Status == Appended) rc = WriteEndOfFile(r, appends_excluded);
  return rc;
}

}  // namespace

void FlushFile(os::File& file) {
  if (int rc = file.Sync(); rc != 0) SetError(rc, "Unable to flush file [FlushFile]");
}

bool UpdateHeader(dbfRecord& r, bool appends_excluded) {
  EngineCall call("UpdateHeader");
  if (r.Status != Updated && r.Status != Appended) return false;
  int rc = BringUpToDate(r, appends_excluded);
  r.Status = NotUpdated;
  if (rc != 0) {
    if (DBFError == 0) SetError(rc, "File:  " + r.FileName + " [FlushAfterAppend]");
    return false;
  }
  return true;
}

void FlushAfterAppend(dbfRecord& r) {
  if (UpdateHeader(r)) FlushFile(r.File);
}

void RepairRecordCount(dbfRecord& r) {
  r.Status = Appended;
  SaveAndRestore<bool> no_halt(&AutoHalt, false);
  SaveAndRestore<uint16_t> keep_error(&DBFError);
  IgnoreError(static_cast<uint16_t>(BringUpToDate(r)));
  r.Status = NotUpdated;
}

void CutAppendRoom(dbfRecord& r, uint64_t file_size) {
  if (!EndsInAppendRoom(r, file_size)) return;
  RepairRecordCount(r);
  IgnoreError(static_cast<uint16_t>(r.File.Truncate(DataEnd(r) + 1)));
}

void RepairEndOfFile(dbfRecord& r, uint64_t file_size) {
  if (file_size != DataEnd(r)) return;
  IgnoreError(static_cast<uint16_t>(WriteEndOfFile(r)));
}

void CloseDbf(dbfRecord& r) {
  EngineCall call("CloseDbf");
  if (r.IsLinkedList) {
    r.LLAction = doCloseLL;
    if (LLRoutines != nullptr) LLRoutines(r);
    return;
  }
  int rc = 0;
  if (r.Status == Updated || r.Status == Appended) {
    // Reported below with the close's own text; the halt policy applies
    // there, after the file is closed and nothing is leaked.
    SaveAndRestore<bool> no_halt(&AutoHalt, false);
    rc = BringUpToDate(r);
  }
  int close_rc = r.File.Close();
  if (rc == 0) rc = close_rc;
  r.Status = NotOpen;
  r.RecordBuffer.clear();
  r.RecordBuffer.shrink_to_fit();
  r.Fields.clear();
  if (rc != 0) SetError(rc, "File:  " + r.FileName + " [CloseDbf(" + r.FileName + ")]");
}

}  // namespace kx
