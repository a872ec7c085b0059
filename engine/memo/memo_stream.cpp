// The text stream over one memo: its lines read one by one, or written and
// stored as a new memo when the stream is closed. It works on the area it
// was bound in, whichever area is selected when it is used.
#include "engine/memo/memo_internal.h"

namespace kx {

using namespace memo;

namespace {

constexpr int kNoMemory = 8;
constexpr int kReadError = 100;
constexpr int kWriteError = 101;
constexpr int kNotAssigned = 102;
constexpr int kNotOpen = 103;
constexpr int kNotInput = 104;
constexpr int kNotOutput = 105;
constexpr size_t kMaxLineLength = 254;

}  // namespace

// Binds the stream to the caller's variable itself: Rewrite and Close store block numbers through
// this address, so the variable must outlive the stream's use. After a failed RequireMemo the
// stream stays unassigned and opening it gives kNotAssigned.
void AssignMemo(MemoTextStream& stream, int32_t& block) {
  EngineCall call("AssignMemo");
  stream.Drop();
  stream.block_ = nullptr;
  if (RequireMemo(call.tag())) return;
  stream.area_ = Selected;
  stream.block_ = &block;
}

// Text written but not closed is discarded here; only Close stores it.
MemoTextStream::~MemoTextStream() { Drop(); }

// The binding (block_, area_) is kept, so a closed stream can be opened again without AssignMemo.
void MemoTextStream::Drop() {
  mode_ = kClosed;
  loaded_ = false;
  lines_.clear();
  unfinished_.clear();
  delivered_.clear();
  taken_ = 0;
  current_ = 0;
  highest_ = 0;
  after_cr_ = after_soft_ = false;
}

int MemoTextStream::OpenCommon() {
  if (block_ == nullptr) return kNotAssigned;
  if (area_ < 1 || area_ > kAllAreas || WorkArea[area_] == nullptr || WorkArea[area_]->MemoArea == nullptr)
    return kNotOpen;
  return 0;
}

int MemoTextStream::LoadMemo() {
  // LoadLines works on the selected area, so the bound one is selected until return.
  SaveAndRestore<uint8_t> keep_area(&Selected, area_);
  lines_.clear();
  try {
    if (!LoadLines(*block_, 0, &lines_)) return kReadError;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  highest_ = static_cast<int32_t>(lines_.size());
  loaded_ = true;
  return 0;
}

int MemoTextStream::Reset() {
  if (int rc = OpenCommon(); rc != 0) return rc;
  // A repeated Reset while reading only rewinds. After output the lines are loaded again from
  // *block_, and text not yet closed is lost.
  if (mode_ == kOutput || !loaded_) {
    if (int rc = LoadMemo(); rc != 0) return rc;
  }
  mode_ = kInput;
  current_ = 0;
  delivered_.clear();
  taken_ = 0;
  last_tail_ = 13;
  return 0;
}

int MemoTextStream::Rewrite() {
  if (int rc = OpenCommon(); rc != 0) return rc;
  lines_.clear();
  loaded_ = false;
  *block_ = 0;
  highest_ = 0;
  current_ = 0;
  unfinished_.clear();
  after_cr_ = after_soft_ = false;
  mode_ = kOutput;
  return 0;
}

int MemoTextStream::Append() {
  if (int rc = OpenCommon(); rc != 0) return rc;
  if (!loaded_) {
    if (int rc = LoadMemo(); rc != 0) return rc;
  }
  // A memo that ends without a line end gets one before what follows.
  if (!lines_.empty() && lines_.back().Tail == 0) lines_.back().Tail = 13;
  current_ = lines_.size();
  unfinished_.clear();
  after_cr_ = after_soft_ = false;
  mode_ = kOutput;
  return 0;
}

bool MemoTextStream::NextDeliveredLine() {
  // At least one line is delivered: an empty memo reads as one empty line before Eof turns true.
  if (current_ >= static_cast<size_t>(std::max<int32_t>(highest_, 1))) return false;
  static const MemoLine kEmpty;
  const MemoLine& line = current_ < lines_.size() ? lines_[current_] : kEmpty;
  // A line without its own end (cut at 254, or the last) takes the end
  // delivered last.
  uint8_t tail = line.Tail == 0 ? last_tail_ : line.Tail;
  last_tail_ = tail;
  delivered_ = line.Text;
  delivered_ += static_cast<char>(tail);
  delivered_ += '\n';
  taken_ = 0;
  ++current_;
  return true;
}

bool MemoTextStream::Eof() {
  if (mode_ != kInput) return true;
  return taken_ >= delivered_.size() && current_ >= static_cast<size_t>(std::max<int32_t>(highest_, 1));
}

// The end of the memo also returns 0 with an empty line, so callers must ask Eof first. A lone LF
// inside a stored line ends the line here too: "a", LF, "b" is read as two lines.
int MemoTextStream::ReadLn(std::string* line) {
  line->clear();
  if (mode_ != kInput) return kNotInput;
  for (;;) {
    if (taken_ >= delivered_.size() && !NextDeliveredLine()) return 0;
    const char c = delivered_[taken_++];
    const bool at_lf = taken_ < delivered_.size() && delivered_[taken_] == '\n';
    if (c == '\n') return 0;
    if (c == '\r' || (static_cast<uint8_t>(c) == kSoftBreak && at_lf)) {
      if (at_lf) ++taken_;
      return 0;
    }
    *line += c;
  }
}

void MemoTextStream::EndLine(uint8_t tail) {
  lines_.push_back(MemoLine{unfinished_, tail});
  unfinished_.clear();
  current_ = lines_.size();
}

// The two flags outlive the call, so a CR LF or $8D LF split between two Write calls is still one
// line end. CR ends the line at once and a following LF is swallowed; $8D waits for the next
// character to show whether it is a break. An LF after anything else is kept as text.
void MemoTextStream::PutChar(char c) {
  if (after_soft_) {
    after_soft_ = false;
    if (c == '\n') {
      EndLine(kSoftBreak);
      return;
    }
    AppendChar(static_cast<char>(kSoftBreak));  // a letter, not a break
  }
  if (after_cr_) {
    after_cr_ = false;
    if (c == '\n') return;
  }
  if (c == '\r') {
    EndLine(13);
    after_cr_ = true;
    return;
  }
  if (static_cast<uint8_t>(c) == kSoftBreak) {
    after_soft_ = true;
    return;
  }
  AppendChar(c);
}

void MemoTextStream::AppendChar(char c) {
  // Tail 0 marks a cut, not a line end: 300 characters become a line of 254 and an unfinished 46,
  // which WriteLines joins again without a break.
  if (unfinished_.size() >= kMaxLineLength) EndLine(0);
  unfinished_ += c;
}

int MemoTextStream::Write(std::string_view text) {
  if (mode_ == kClosed) return kNotOpen;
  if (mode_ != kOutput) return kNotOutput;
  try {
    for (char c : text) PutChar(c);
  } catch (const std::bad_alloc&) {
    return kWriteError;
  }
  highest_ = static_cast<int32_t>(lines_.size() + (unfinished_.empty() ? 0 : 1));
  return 0;
}

int MemoTextStream::WriteLn(std::string_view text) {
  if (int rc = Write(text); rc != 0) return rc;
  return Write("\r\n");
}

int MemoTextStream::Close() {
  if (mode_ == kClosed) return kNotOpen;
  int rc = 0;
  if (mode_ == kOutput) {
    // No LF can follow any more, so a waiting $8D is a letter.
    if (after_soft_) {
      after_soft_ = false;
      unfinished_ += static_cast<char>(kSoftBreak);
    }
    // The area may have been closed since the stream was opened.
    if (OpenCommon() != 0) {
      rc = kWriteError;
    } else {
      SaveAndRestore<uint8_t> keep_area(&Selected, area_);
      // An error left from earlier would otherwise be taken for a failure of this write.
      DropError();
      const bool has_text = !lines_.empty() || !unfinished_.empty();
      const int32_t block = WriteLines(lines_, lines_.size(), unfinished_, *block_);
      // WriteLines returns 0 both for an empty text and for a failure; DBFError tells them apart.
      // On failure *block_ keeps its number.
      if (DBFError != 0 && has_text)
        rc = kWriteError;
      else
        *block_ = block;
      if (rc == 0) FlushMemo(*WorkArea[area_]->MemoArea);
    }
  }
  // Runs after a failed store too: the text is gone and a second Close gives kNotOpen.
  Drop();
  return rc;
}

}  // namespace kx
