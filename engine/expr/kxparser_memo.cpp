// Memo text for expressions: the memo unit's text stream (MemoRoutines slot
// 0, AssignMemo) hands over the memo's lines, which are joined without line
// ends into the expression's pool.
#include <cstring>

#include "engine/expr/kxparser_internal.h"
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"

namespace kx::expr {

namespace {

struct MemoSink {
  char* into;
  size_t room;  // bytes, the terminator included
  size_t length = 0;
};

// At most 255 characters of a line take part; a line that no longer fits
// is copied as far as it goes and ends the text.
bool TakeLine(void* context, std::string_view line) {
  MemoSink& sink = *static_cast<MemoSink*>(context);
  line = line.substr(0, kMaxText);
  const size_t free = sink.room - 1 - sink.length;
  const size_t n = std::min(free, line.size());
  if (n > 0) std::memcpy(sink.into + sink.length, line.data(), n);
  sink.length += n;
  return n == line.size();
}

// Slot 0 binds a text stream to the memo; it is opened for input and read
// to its end. An empty slot reads nothing.
void ReadThroughMemoRoutines(int32_t block, LineTaker take, void* context) {
  if (MemoRoutines.AssignMemo == nullptr) return;
  MemoTextStream stream;
  int32_t at = block;
  MemoRoutines.AssignMemo(stream, at);
  if (stream.Reset() != 0) return;
  std::string line;
  while (!stream.Eof() && stream.ReadLn(&line) == 0)
    if (!take(context, line)) break;
  stream.Close();
}

}  // namespace

MemoLineReader ReadMemoLines = &ReadThroughMemoRoutines;

size_t ReadMemoText(int32_t block, char* into, size_t room) {
  if (room == 0) return 0;
  MemoSink sink{into, room};
  if (ReadMemoLines != nullptr) ReadMemoLines(block, &TakeLine, &sink);
  into[sink.length] = '\0';
  return sink.length;
}

}  // namespace kx::expr
