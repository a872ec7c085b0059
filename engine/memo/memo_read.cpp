// Reading one memo's data: its form decided memo by memo, decoded with the
// table's routine, and cut where a damaged length runs past the file.
#include <algorithm>

#include "engine/common/coding.h"
#include "engine/memo/memo_internal.h"

namespace kx::memo {

namespace {

int ReadText(const MemoAreaType& memo, RecordCodingProc decrypt, uint64_t offset, uint64_t size, const ReadRules& rules,
             std::vector<uint8_t>* out) {
  // Coded texts are coded with their $1A, so each chunk is decoded before
  // the end is looked for.
  std::vector<uint8_t> chunk(std::max<size_t>(memo.BlockSize, kCodingUnit));
  while (offset < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - offset));
    if (int rc = memo.File.ReadAt(offset, chunk.data(), want); rc != 0) return rc;
    Code(decrypt, chunk.data(), want);
    for (size_t i = 0; i < want; ++i) {
      if (chunk[i] == kEndOfText || (rules.nul_ends_text && chunk[i] == 0)) {
        out->insert(out->end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(i));
        return 0;
      }
    }
    out->insert(out->end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(want));
    offset += want;
  }
  return 0;
}

}  // namespace

int ReadMemoData(const MemoAreaType& memo, RecordCodingProc decrypt, int32_t block, const ReadRules& rules,
                 MemoData* out) {
  out->bytes.clear();
  out->header_form = false;
  int rc = 0;
  const uint64_t size = FileSize(memo, &rc);
  if (rc != 0) return rc;
  const uint64_t offset = BlockOffset(memo, block);
  if (offset + 1 >= size) return kBeyondFile;
  uint8_t head[8];
  size_t got = 0;
  if (rc = memo.File.ReadSomeAt(offset, head, sizeof head, &got); rc != 0) return rc;
  uint64_t length = 0;
  if (memo.Kind == 245) {
    if (got < sizeof head) return os::kErrReadFault;
    length = GetU32BE(head, 4);
  } else if (got == sizeof head && IsHeaderForm(head, got)) {
    const uint32_t stored = GetU32LE(head, 4);
    length = stored >= 8 ? stored - 8 : 0;
  } else {
    return ReadText(memo, decrypt, offset, size, rules, &out->bytes);
  }
  out->header_form = true;
  const uint64_t start = offset + sizeof head;
  length = std::min<uint64_t>(length, size > start ? size - start : 0);
  out->bytes.resize(static_cast<size_t>(length));
  if (length > 0) {
    if (rc = memo.File.ReadAt(start, out->bytes.data(), out->bytes.size()); rc != 0) return rc;
    Code(decrypt, out->bytes.data(), out->bytes.size());
  }
  return 0;
}

}  // namespace kx::memo
