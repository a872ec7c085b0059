// String lists and streams.
#include "platform/dataset/strings.h"

#include <algorithm>
#include <cstring>

namespace kx::dataset {

// Edits lists of lines, turns them into one text and back, and moves bytes through streams. The
// whole-stream helpers are built only on the virtual Read, Write and Seek, so a new stream kind
// has to supply just those three. The memory stream keeps one position that reading, writing and
// seeking share, so a caller who has just written must seek back before reading.
void TStrings::Insert(int index, const std::string& line) {
  // Clamped at both ends: in a list of 4 lines, index -3 inserts at the front and index 99
  // appends.
  const size_t at = std::min(static_cast<size_t>(std::max(index, 0)), lines_.size());
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
}

void TStrings::Delete(int index) {
  // An index outside the list is ignored, whereas Put throws.
  if (index < 0 || index >= Count()) return;
  lines_.erase(lines_.begin() + index);
}

int TStrings::IndexOf(std::string_view line) const {
  const auto found = std::find(lines_.begin(), lines_.end(), line);
  return found == lines_.end() ? -1 : static_cast<int>(found - lines_.begin());
}

std::string TStrings::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\r\n";
  return text;
}

void TStrings::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines_.emplace_back(text.substr(start));
      return;
    }
    lines_.emplace_back(text.substr(start, end - start));
    // CR LF counts as one break, so "a\r\n\r\nb" gives "a", an empty line and "b", not two empty
    // lines.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
}

int32_t TStream::Size() {
  const int32_t here = Position();
  // Measures by moving to the end, so the old position is taken first and restored afterwards.
  const int32_t size = Seek(0, soFromEnd);
  Seek(here, soFromBeginning);
  return size;
}

std::string TStream::ReadRest() {
  std::string text;
  char chunk[1024];
  // A Read of 0 or less ends the loop, so a failure part way looks like the end of the data.
  for (int32_t got; (got = Read(chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
  return text;
}

bool TStream::WriteAll(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    // Pieces of at most 1 MiB keep the count within int32_t however long the text is.
    const auto piece = static_cast<int32_t>(std::min<size_t>(text.size() - done, 1 << 20));
    const int32_t wrote = Write(text.data() + done, piece);
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ >= bytes_.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(count), bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto n = static_cast<size_t>(count);
  // After a seek past the end, the resize fills the gap with zero bytes.
  if (position_ + n > bytes_.size()) bytes_.resize(position_ + n);
  std::memcpy(bytes_.data() + position_, buffer, n);
  position_ += n;
  return count;
}

int32_t TMemoryStream::Seek(int32_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soFromBeginning ? 0
                       : origin == soFromCurrent ? static_cast<int64_t>(position_)
                                                 : static_cast<int64_t>(bytes_.size());
  const int64_t target = base + offset;
  // A refused move leaves the position as it was. A target past the end is accepted; Read there
  // returns 0.
  if (target < 0 || target > INT32_MAX) return -1;
  position_ = static_cast<size_t>(target);
  return static_cast<int32_t>(target);
}

}  // namespace kx::dataset
