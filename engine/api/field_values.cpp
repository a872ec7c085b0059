/*
 * Moves numbers and memo bytes between callers and the selected area's record. The stores do their
 * checks and file work first and change the field only on success; a failure returns false with
 * DBFError set.
 */
#include "engine/api/field_values.h"

#include <cstring>

#include "engine/common/kxutils.h"
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"

namespace kx {

bool StoreNativeNumber(int n, double number, const std::string& given) {
  const FieldRecord& f = CurrentWorkArea()->Dbf.Fields[static_cast<size_t>(n - 1)];
  const std::string shown = PascalStr(number, f.FieldLen, f.FieldDec);
  // The text grows past the width when the number does not fit: 123.45 for a field of 5 with 2
  // decimals is 6 characters and is refused.
  if (shown.size() > f.FieldLen) {
    SetError(220, "Value does not fit field " + f.Fldname + " (" + std::to_string(f.FieldLen) + "," +
                      std::to_string(f.FieldDec) + "): " + given);
    return false;
  }
  uint8_t* at = FieldAddress(n);
  // The native form depends on the decimals: a double with them, a 32-bit integer without, hence
  // the range test below.
  if (f.FieldDec > 0) {
    std::memcpy(at, &number, sizeof number);
    return true;
  }
  int64_t whole = 0;
  if (!PascalVal(TrimAll(shown), &whole) || whole < INT32_MIN || whole > INT32_MAX) {
    SetError(220, "Value out of range: " + given);
    return false;
  }
  const int32_t v = static_cast<int32_t>(whole);
  std::memcpy(at, &v, sizeof v);
  return true;
}

bool StoreNativeMemo(uint8_t* at, const std::string& bytes) {
  int32_t block = 0;
  std::memcpy(&block, at, sizeof block);
  MemoTextStream memo;
  AssignMemo(memo, block);
  if (DBFError != 0) return false;
  int rc = memo.Rewrite();
  if (rc == 0) rc = memo.Write(bytes);
  // Closed even after a failed write; the first failing code is kept.
  if (const int close_rc = memo.Close(); rc == 0) rc = close_rc;
  if (DBFError != 0) return false;
  if (rc != 0) {
    SetError(rc, "Memo not written");
    return false;
  }
  std::memcpy(at, &block, sizeof block);
  return true;
}

std::string ReadMemoBytes(std::string_view reference) {
  int64_t block = 0;
  if (!PascalVal(TrimAll(std::string(reference)), &block) || block == 0 || block < INT32_MIN || block > INT32_MAX)
    return {};
  std::string text;
  CreateBlobDescriptor(static_cast<int32_t>(block), smRead, 0);
  char chunk[4096];
  for (int32_t got; DBFError == 0 && (got = ReadBlobStream(chunk, sizeof chunk)) > 0;) text.append(chunk, got);
  // Holds a read error while the descriptor is released, which could otherwise hide it.
  KeepFirstError keep;
  DestroyBlobDescriptor();
  return text;
}

}  // namespace kx
