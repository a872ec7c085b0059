// Memo text: a memo read into lines and lines written back as a memo, a
// text appended as a memo, and a memo read or written whole as a
// zero-terminated text.
//
// Line ends in memo text are CR LF (hard) and $8D LF (soft, left by word
// wrapping). $8D is a soft break only before an LF, and only an LF is
// swallowed after a line end: $8D is a letter in the OEM page.
#include <algorithm>
#include <cstring>

#include "engine/common/coding.h"
#include "engine/common/kxutils.h"
#include "engine/memo/memo_internal.h"

namespace kx {

using namespace memo;

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr size_t kMaxLineLength = 254;

std::vector<MemoLine> g_lines;

size_t LineLength() {
  const size_t length = Wrap ? size_t{MemoWordWrapWidth} + 1 : kMaxLineLength;
  return length < 1 || length > kMaxLineLength ? kMaxLineLength : length;
}

// Splits memo text into lines as GetMemo stores them.
class LineSplitter {
 public:
  LineSplitter(size_t length, size_t limit, std::vector<MemoLine>* out) : length_(length), limit_(limit), out_(out) {}

  void Split(const std::vector<uint8_t>& data) {
    const size_t n = data.size();
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = data[i];
      size_t after = 0;  // bytes of a line end at i
      uint8_t tail = 0;
      if (c == kCR) {
        after = i + 1 < n && data[i + 1] == kLF ? 2 : 1;
        tail = 13;
      } else if (c == kSoftBreak && i + 1 < n && data[i + 1] == kLF) {
        after = 2;
        tail = kSoftBreak;
      }
      if (after == 0) {
        Char(static_cast<char>(c));
        continue;
      }
      const size_t next = i + after;
      LineEnd(tail, next >= n || LineEndAt(data, next));
      i = next - 1;
    }
    if (!current_.empty()) Store(0);
  }

 private:
  static bool LineEndAt(const std::vector<uint8_t>& data, size_t i) {
    return data[i] == kCR || (data[i] == kSoftBreak && i + 1 < data.size() && data[i + 1] == kLF);
  }

  // With Wrap, a single line end inside a paragraph is a blank; a line end
  // next to another one, or at the end, ends the line.
  void LineEnd(uint8_t tail, bool ends_paragraph) {
    if (!Wrap || ended_ || ends_paragraph) {
      Store(tail);
      ended_ = true;
      return;
    }
    if (!current_.empty() && current_.back() != ' ') Char(' ');
    ended_ = false;
  }

  void Char(char c) {
    ended_ = false;
    if (current_.size() >= length_) {
      // Blanks after a full line stay on it while it has room; a word
      // moves to the next one.
      if (c == ' ' && current_.size() < kMaxLineLength) {
        current_ += c;
        return;
      }
      Cut();
    }
    current_ += c;
  }

  void Cut() {
    const size_t blank = current_.rfind(' ');
    if (blank == std::string::npos) {
      Store(0);
      return;
    }
    std::string rest = current_.substr(blank + 1);
    current_.resize(blank + 1);
    Store(0);
    current_ = std::move(rest);
  }

  void Store(uint8_t tail) {
    if (limit_ == 0 || out_->size() < limit_) out_->push_back(MemoLine{current_, tail});
    current_.clear();
  }

  size_t length_;
  size_t limit_;
  std::vector<MemoLine>* out_;
  std::string current_;
  bool ended_ = true;  // a line end at the very start keeps its empty line
};

// Kind-131 data: the text, its $1A, and zeros to the end of the last
// 512-byte chunk.
std::vector<uint8_t> TextChunks(std::vector<uint8_t> data) {
  data.push_back(kEndOfText);
  data.resize((data.size() + kCodingUnit - 1) / kCodingUnit * kCodingUnit, 0);
  return data;
}

int WriteBytes(MemoAreaType& memo, uint64_t offset, const std::vector<uint8_t>& bytes) {
  return bytes.empty() ? 0 : memo.File.WriteAt(offset, bytes.data(), bytes.size());
}

bool EnoughDisk(uint64_t bytes) {
  return DiskFreeKbUNC(SelectedMemo()->File.os_path()) > static_cast<int64_t>(bytes / 1024);
}

}  // namespace

namespace memo {

bool LoadLines(int32_t block, uint8_t limit, std::vector<MemoLine>* lines) {
  lines->clear();
  if (block == 0) return true;
  MemoAreaType& memo = *SelectedMemo();
  MemoData data;
  const int rc = ReadMemoData(memo, Area()->Dbf.Decrypt, block, ReadRules{}, &data);
  if (rc == kBeyondFile) {
    MemoError(1003, MemoFileName() + " Record # " + RecordText() + " [GetMemo]");
    return false;
  }
  if (rc != 0) {
    MemoError(30, MemoFileName());
    return false;
  }
  LineSplitter(LineLength(), limit, lines).Split(data.bytes);
  return true;
}

int32_t WriteLines(const std::vector<MemoLine>& lines, size_t count, const std::string& unfinished, int32_t old_block) {
  std::vector<uint8_t> data;
  for (size_t i = 0; i < count && i < lines.size(); ++i) {
    const MemoLine& line = lines[i];
    data.insert(data.end(), line.Text.begin(), line.Text.end());
    if (line.Tail == 13 || line.Tail == kSoftBreak) {
      data.push_back(line.Tail == 13 ? static_cast<uint8_t>(kCR) : kSoftBreak);
      data.push_back(static_cast<uint8_t>(EndE[1]));
    }
  }
  // An unfinished last line gets no line end: repeated saves of a text
  // must not grow it.
  data.insert(data.end(), unfinished.begin(), unfinished.end());
  if (data.empty()) return 0;
  MemoAreaType& memo = *SelectedMemo();
  const uint64_t total = data.size() + (memo.Kind == 131 ? 1 : 0);
  if (!EnoughDisk(total)) {
    MemoError(1004, MemoFileName());
    return 0;
  }
  const int64_t end = LockMemoPadAndSeekEOF("EditMemo/CloseMemo");
  if (end == 0) return 0;
  RecordCodingProc encrypt = Area()->Dbf.Encrypt;
  int32_t block = static_cast<int32_t>(end / memo.BlockSize);
  int rc = 0;
  if (memo.Kind == 131) {
    std::vector<uint8_t> chunks = TextChunks(std::move(data));
    Code(encrypt, chunks.data(), chunks.size());
    rc = WriteBytes(memo, BlockOffset(memo, block), chunks);
  } else {
    if (memo.Kind == 139) {
      const int64_t needed = static_cast<int64_t>((total + 8) / memo.BlockSize + 1);
      block = PlaceGroup(static_cast<int32_t>(std::min<int64_t>(needed, kAppendAlways)), old_block,
                         " [EditMemo/CloseMemo]");
      if (block == 0) return 0;
    }
    if (!WriteGroupHeader(static_cast<int64_t>(BlockOffset(memo, block)), static_cast<int32_t>(total))) return 0;
    Code(encrypt, data.data(), data.size());
    rc = WriteBytes(memo, BlockOffset(memo, block) + 8, data);
  }
  FlushMemo(memo);
  if (rc != 0) {
    MemoError(29, MemoFileName() + "[EditMemo/CloseMemo]");
    return 0;
  }
  UpdateMemoHeader();
  return DBFError == 0 ? block : 0;
}

}  // namespace memo

std::vector<MemoLine>& MemoLineBuffer() { return g_lines; }

void FreeMemoLines() {
  g_lines.clear();
  g_lines.shrink_to_fit();
  Linebuffer = nullptr;
  MemoLineTails = nullptr;
  MemoIn = Txtin = false;
}

bool GetMemo(int32_t block, uint8_t limit) {
  EngineCall call("GetMemo");
  if (RequireMemo(call.tag())) return false;
  Highestline = 1;
  Linebuffer = &g_lines;
  MemoLineTails = &g_lines;
  MemoIn = Txtin = true;
  if (!LoadLines(block, limit, &g_lines)) return false;
  Highestline = std::max<int32_t>(1, static_cast<int32_t>(g_lines.size()));
  return true;
}

int32_t CloseMemo(int32_t old_block) {
  EngineCall call("CloseMemo");
  if (RequireMemo(call.tag())) return 0;
  const size_t count = Highestline < 0 ? 0 : static_cast<size_t>(Highestline);
  return WriteLines(g_lines, count, std::string(), old_block);
}

int32_t AddMemo(const std::string& text) {
  EngineCall call("AddMemo");
  if (RequireMemo(call.tag())) return 0;
  std::string body = text;
  while (!body.empty() && static_cast<uint8_t>(body.back()) <= ' ') body.pop_back();
  if (body.empty()) return 0;
  const int64_t end = LockMemoPadAndSeekEOF("AddMemo()");
  if (end == 0) return 0;
  MemoAreaType& memo = *SelectedMemo();
  RecordCodingProc encrypt = Area()->Dbf.Encrypt;
  const int32_t block = static_cast<int32_t>(end / memo.BlockSize);
  std::vector<uint8_t> data(body.begin(), body.end());
  int rc = 0;
  if (memo.Kind == 131) {
    data = TextChunks(std::move(data));
    Code(encrypt, data.data(), data.size());
    rc = WriteBytes(memo, BlockOffset(memo, block), data);
  } else {
    if (!WriteGroupHeader(static_cast<int64_t>(BlockOffset(memo, block)), static_cast<int32_t>(data.size()))) return 0;
    Code(encrypt, data.data(), data.size());
    rc = WriteBytes(memo, BlockOffset(memo, block) + 8, data);
  }
  if (rc != 0) {
    MemoError(rc, call.tagged(MemoFileName()));
    return 0;
  }
  FlushMemo(memo);
  UpdateMemoHeader();
  return DBFError == 0 ? block : 0;
}

// ---- Whole texts --------------------------------------------------------------

namespace {

// The caller's buffer: at most capacity bytes, always zero-terminated.
class BoundedText {
 public:
  BoundedText(char* buffer, size_t size) : buffer_(buffer), capacity_(size == 0 ? 0 : size - 1) {}
  bool full() const { return full_; }
  size_t size() const { return used_; }
  const char* data() const { return buffer_; }
  bool Put(char c) {
    if (used_ >= capacity_) return !(full_ = true);
    buffer_[used_++] = c;
    return true;
  }
  // A line end is written whole or not at all.
  bool PutLineEnd() {
    if (used_ + 2 > capacity_) return !(full_ = true);
    buffer_[used_++] = kCR;
    buffer_[used_++] = kLF;
    return true;
  }
  void CutTo(size_t length) {
    std::memset(buffer_ + length, 0, used_ - length);
    used_ = length;
  }

 private:
  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
  bool full_ = false;
};

// Copies memo text into `out`: line ends as CR LF, soft breaks dropped,
// lines wrapped at `width` (0: not at all).
void CopyAsText(const std::vector<uint8_t>& data, uint16_t width, BoundedText& out) {
  size_t line_start = 0;
  bool skip_blanks = false;
  const size_t n = data.size();
  for (size_t i = 0; i < n && !out.full(); ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == kCR || c == kLF) {
      if (c == kCR && i + 1 < n && data[i + 1] == kLF) ++i;
      if (!out.PutLineEnd()) break;
      line_start = out.size();
      skip_blanks = false;
      continue;
    }
    if (data[i] == kSoftBreak && i + 1 < n && data[i + 1] == kLF) {
      ++i;
      continue;
    }
    if (skip_blanks && c == ' ') continue;
    skip_blanks = false;
    if (width > 0 && out.size() - line_start >= width) {
      if (c == ' ') {
        // The blank itself is the break.
        if (!out.PutLineEnd()) break;
        line_start = out.size();
        skip_blanks = true;
        continue;
      }
      // Back to just after the last blank; a word longer than the line
      // breaks at the width.
      std::string rest;
      const std::string_view line(out.data() + line_start, out.size() - line_start);
      const size_t blank = line.rfind(' ');
      if (blank != std::string_view::npos) {
        rest.assign(line.substr(blank + 1));
        out.CutTo(line_start + blank + 1);
      }
      if (!out.PutLineEnd()) break;
      line_start = out.size();
      for (char r : rest)
        if (!out.Put(r)) break;
    }
    out.Put(c);
  }
}

}  // namespace

bool WinReadMemo(int32_t block, char* buffer, uint16_t size, uint16_t width) {
  EngineCall call("WinReadMemo");
  if (RequireMemo(call.tag())) return false;
  if (size > 0) std::memset(buffer, 0, size);
  if (block == 0) return true;
  MemoAreaType& memo = *SelectedMemo();
  MemoData data;
  const int rc = block < 0 ? kBeyondFile : ReadMemoData(memo, Area()->Dbf.Decrypt, block, ReadRules{}, &data);
  if (rc == kBeyondFile) {
    MemoError(1003, call.tagged(IntToStr(block) + " " + MemoFileName() + " Record # " + RecordText()));
    return false;
  }
  if (rc != 0) {
    // A group header that cannot be read whole is no memo to show.
    if (rc != os::kErrReadFault || memo.Kind != 245) MemoError(rc, MemoFileName());
    return false;
  }
  BoundedText out(buffer, size);
  CopyAsText(data.bytes, width, out);
  return true;
}

int32_t WinWriteMemo(const char* text, uint8_t width) {
  EngineCall call("WinWriteMemo");
  if (RequireMemo(call.tag())) return 0;
  const size_t length = std::strlen(text);
  if (length == 0) return 0;
  // The text as stored, soft breaks included, so that the space asked for
  // is the space written.
  std::vector<uint8_t> data;
  size_t column = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == kCR) {
      data.push_back(kCR);
      data.push_back(kLF);
      if (text[i + 1] == kLF) ++i;
      column = 0;
      continue;
    }
    if (width > 0 && column >= width) {
      data.push_back(kSoftBreak);
      data.push_back(kLF);
      column = 0;
    }
    data.push_back(static_cast<uint8_t>(c));
    column = c == kLF ? 0 : column + 1;
  }
  MemoAreaType& memo = *SelectedMemo();
  if (!EnoughDisk(length + 1)) {
    MemoError(1004, MemoFileName());
    return 0;
  }
  const int64_t end = LockMemoPadAndSeekEOF("WinWriteMemo()");
  if (end == 0) return 0;
  RecordCodingProc encrypt = Area()->Dbf.Encrypt;
  int32_t block = static_cast<int32_t>(end / memo.BlockSize);
  const size_t stored = data.size();
  uint64_t offset = BlockOffset(memo, block);
  if (memo.Kind == 131) {
    data.push_back(kEndOfText);
  } else {
    if (memo.Kind == 139) {
      const int64_t needed = static_cast<int64_t>((stored + 8) / memo.BlockSize + 1);
      block = FindMemoSpace(static_cast<int32_t>(std::min<int64_t>(needed, kAppendAlways)), 0, call.tagged(""));
      if (block == 0) return 0;
    }
    offset = BlockOffset(memo, block) + 8;
  }
  // The last block is written whole.
  const uint64_t fill = (offset + data.size()) % memo.BlockSize;
  if (fill != 0) data.resize(data.size() + (memo.BlockSize - fill), 0);
  const size_t coded = memo.Kind == 131 ? data.size() : stored;
  Code(encrypt, data.data(), coded);
  if (int rc = WriteBytes(memo, offset, data); rc != 0) {
    MemoError(rc, call.tagged(MemoFileName()));
    return 0;
  }
  const int64_t group = static_cast<int64_t>(BlockOffset(memo, block));
  if (memo.Kind != 131 && !WriteGroupHeader(group, static_cast<int32_t>(stored))) return 0;
  // Header bytes 0..3 are kept current for every kind, so a program that
  // appends where they point does not write over this memo.
  UpdateMemoHeader();
  FlushMemo(memo);
  return DBFError == 0 ? block : 0;
}

}  // namespace kx
