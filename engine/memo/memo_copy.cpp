// Copying a memo from one memo file into another, converting between the
// kinds: kinds 139 and 245 take every memo in their own group form; kind
// 131 takes text when the data can be a text (no zero byte, no $1A, and
// not an object already in header form) and the header form otherwise,
// with a negative reference.
#include <algorithm>

#include "engine/common/coding.h"
#include "engine/memo/memo_internal.h"

namespace kx {

using namespace memo;

namespace {

bool CanBeText(const MemoData& data, int32_t block) {
  if (block < 0 && data.header_form) return false;
  return std::none_of(data.bytes.begin(), data.bytes.end(), [](uint8_t b) { return b == 0 || b == kEndOfText; });
}

int32_t Copy(uint8_t source_area, int32_t block, bool in_place) {
  EngineCall call(in_place ? "CopyMemoInPlace" : "CopyMemo");
  if (RequireMemo(call.tag()) || block == 0) return 0;
  WorkAreaType* source = source_area >= 1 && source_area <= kAllAreas ? WorkArea[source_area] : nullptr;
  if (source == nullptr || source->MemoArea == nullptr) {
    MemoError(1019, (source == nullptr ? std::string() : source->Dbf.FileName) + " No Memo Field [CopyMemo]");
    return 0;
  }
  const int64_t end = LockMemoPadAndSeekEOF("CopyMemo()");
  if (end == 0) return 0;
  MemoAreaType& destination = *SelectedMemo();
  const std::string where = MemoFileName() + " [AppendFrom/CopyTo]";
  const uint64_t offset = in_place ? BlockOffset(destination, block)
                                   : (destination.Kind == 131 && end == 513 ? 512 : static_cast<uint64_t>(end));
  int rc = 0;
  const int32_t reference =
      CopyMemoData(*source->MemoArea, source->Dbf.Decrypt, destination, Area()->Dbf.Encrypt, block, offset, &rc);
  if (rc != 0) {
    MemoError(rc, where);
    return 0;
  }
  if (reference == 0) {
    // Nothing to copy: the lock goes, the file stays as it was.
    if (!UnlockMemoFile()) MemoError(1018, MemoFileName());
    return 0;
  }
  UpdateMemoHeader();
  FlushMemo(destination);
  return DBFError == 0 ? reference : 0;
}

}  // namespace

namespace memo {

int32_t CopyMemoData(const MemoAreaType& source, RecordCodingProc decrypt, MemoAreaType& destination,
                     RecordCodingProc encrypt, int32_t block, uint64_t offset, int* rc) {
  *rc = 0;
  // A text of kind 131 also ends at a zero byte: blocks of that kind may
  // be filled with zeros instead of ended.
  ReadRules rules;
  rules.nul_ends_text = true;
  MemoData data;
  if (int read = ReadMemoData(source, decrypt, block, rules, &data); read != 0) {
    *rc = 30;
    return 0;
  }
  if (data.bytes.empty()) return 0;
  const bool as_text = destination.Kind == 131 && CanBeText(data, block);
  const int32_t new_block = static_cast<int32_t>(offset / destination.BlockSize);
  std::vector<uint8_t> bytes = std::move(data.bytes);
  const size_t length = bytes.size();
  if (as_text) bytes.push_back(kEndOfText);
  Code(encrypt, bytes.data(), bytes.size());
  if (as_text) {
    if (destination.File.WriteAt(offset, bytes.data(), bytes.size()) != 0) *rc = 1005;
    return *rc == 0 ? new_block : 0;
  }
  if (destination.File.WriteAt(offset + 8, bytes.data(), bytes.size()) != 0 ||
      WriteGroupHeaderTo(destination.File, destination.Kind, offset, static_cast<uint32_t>(length)) != 0) {
    *rc = 1005;
    return 0;
  }
  return destination.Kind == 131 ? -new_block : new_block;
}

}  // namespace memo

int32_t CopyMemo(uint8_t source_area, int32_t block) { return Copy(source_area, block, false); }

int32_t CopyMemoInPlace(uint8_t source_area, int32_t block) { return Copy(source_area, block, true); }

int32_t CopyMemoFrom(uint8_t source_area, int32_t block) {
  EngineCall call("CopyMemoFrom");
  if (RequireMemo(call.tag())) return 0;
  return CopyMemo(source_area, block);
}

}  // namespace kx
