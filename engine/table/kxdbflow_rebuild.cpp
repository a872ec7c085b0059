// Rebuilding a table file beside itself, and what a rebuild cut short by a
// crash leaves behind.
//
// A pack writes the packed table as NAME.$$T and renames it over the table:
// a leftover NAME.$$T never reached its rename and is only erased. A memo
// pack writes the packed memo file as NAME.$$$ and the table with the new
// references as NAME.$$R, both forced to disk, then renames the memo file
// first and the table second. So NAME.$$R without NAME.$$$ means the memo
// file was already replaced: the table must follow, or its references point
// into the wrong file. Every other combination means nothing was replaced,
// and the leftovers are erased ($$R before $$$, so that a crash while
// erasing can never leave $$R alone).
#include "engine/common/kxcommon.h"
#include "engine/table/kxdbflow.h"

namespace kx {

namespace {

uint64_t SlotOffset(const dbfRecord& r, int32_t n) {
  return uint64_t{r.HeaderLength} + static_cast<uint64_t>(n - 1) * r.RecordLength;
}

}  // namespace

std::string PackedTableName(const std::string& table) { return ReplaceExt(table, "$$T"); }
std::string RewrittenTableName(const std::string& table) { return ReplaceExt(table, "$$R"); }
std::string PackedMemoName(const std::string& table) { return ReplaceExt(table, "$$$"); }

TableCopy::~TableCopy() {
  if (kept_ || temp_.empty()) return;
  IgnoreError(static_cast<uint16_t>(copy_.File.Close()));
  IgnoreError(static_cast<uint16_t>(os::EraseFile(temp_)));
}

void TableCopy::Keep() {
  kept_ = true;
  IgnoreError(static_cast<uint16_t>(copy_.File.Close()));
}

int TableCopy::Begin(const dbfRecord& from, const std::string& temp_name) {
  temp_ = temp_name;
  std::vector<uint8_t> header(from.HeaderLength);
  if (int rc = from.File.ReadAt(0, header.data(), header.size()); rc != 0) return rc;
  if (int rc = copy_.File.Create(temp_name, from.File.mode()); rc != 0) return rc;
  if (int rc = copy_.File.WriteAt(0, header.data(), header.size()); rc != 0) return rc;
  copy_.FileName = temp_name;
  std::copy(std::begin(from.HeaderProlog), std::end(from.HeaderProlog), copy_.HeaderProlog);
  copy_.HeaderLength = from.HeaderLength;
  copy_.RecordLength = from.RecordLength;
  copy_.OpenMode = from.OpenMode;
  copy_.Encrypt = from.Encrypt;
  copy_.Decrypt = from.Decrypt;
  copy_.RecordCount = 0;
  copy_.Status = Appended;
  return 0;
}

int TableCopy::CopyRecords(const dbfRecord& from, bool drop_deleted) {
  std::vector<char> record(from.RecordLength);
  for (int32_t n = 1; n <= from.RecordCount; ++n) {
    if (int rc = from.File.ReadAt(SlotOffset(from, n), record.data(), record.size()); rc != 0) return rc;
    AdvanceRotor();
    if (drop_deleted && record[0] == '*') continue;
    if (int rc = copy_.File.WriteAt(SlotOffset(copy_, copy_.RecordCount + 1), record.data(), record.size()); rc != 0)
      return rc;
    AdvanceRotor();
    ++copy_.RecordCount;
  }
  return 0;
}

int TableCopy::Finish() {
  if (!UpdateHeader(copy_)) return DBFError != 0 ? DBFError : os::kErrWriteFault;
  return copy_.File.Sync();
}

int TableCopy::Replace(dbfRecord& table) {
  if (int rc = copy_.File.ReplaceOver(table.FileName); rc != 0) return rc;
  kept_ = true;
  table.File = std::move(copy_.File);
  std::copy(std::begin(copy_.HeaderProlog), std::end(copy_.HeaderProlog), table.HeaderProlog);
  table.RecordCount = copy_.RecordCount;
  table.EndMarkAt = 0;
  table.Status = NotUpdated;
  return 0;
}

int FinishInterruptedRebuild(const std::string& table, bool* replaced) {
  *replaced = false;
  const std::string packed = PackedTableName(table);
  const std::string rewritten = RewrittenTableName(table);
  const std::string memo = PackedMemoName(table);
  if (os::FileExists(packed)) IgnoreError(static_cast<uint16_t>(os::EraseFile(packed)));
  const bool committed = !os::FileExists(memo);
  if (!os::FileExists(rewritten)) {
    if (!committed) IgnoreError(static_cast<uint16_t>(os::EraseFile(memo)));
    return 0;
  }
  if (!committed) {
    IgnoreError(static_cast<uint16_t>(os::EraseFile(rewritten)));
    IgnoreError(static_cast<uint16_t>(os::EraseFile(memo)));
    return 0;
  }
  if (int rc = os::ReplaceFile(rewritten, table); rc != 0) return rc;
  *replaced = true;
  return 0;
}

}  // namespace kx
