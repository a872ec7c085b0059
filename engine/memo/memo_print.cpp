// Memos to the output channel: the lines reflowed between the memo margins
// and written with Alternate, which sends them to the console, the
// alternate file and the printer as the switches say.
#include "engine/memo/memo_internal.h"
#include "engine/print/kxprint.h"

namespace kx {

using namespace memo;

namespace {

uint8_t left_margin = 0;
uint8_t right_margin = 80;

void TrimRight(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

bool IsBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Moves whole words from the start of `next` to the end of `line` while they
// fit in `width` - 1 - its length; false when not even one fits.
bool PullWords(std::string& line, std::string& next, size_t width) {
  if (line.size() + 1 >= width) return false;
  const size_t room = width - 1 - line.size();
  const size_t start = next.find_first_not_of(' ');
  size_t taken = std::string::npos;
  for (size_t at = start; at != std::string::npos;) {
    size_t end = next.find(' ', at);
    if (end == std::string::npos) end = next.size();
    if (end - start > room) break;
    taken = end;
    at = next.find_first_not_of(' ', end);
  }
  if (taken == std::string::npos) return false;
  line += ' ';
  line.append(next, start, taken - start);
  const size_t rest = next.find_first_not_of(' ', taken);
  next = rest == std::string::npos ? std::string() : next.substr(rest);
  TrimRight(next);
  return true;
}

// Reflows lines into `width` columns: short lines take words from the
// lines below them, long ones are cut at a blank. An empty line stays: it
// separates paragraphs.
void Reflow(std::vector<std::string>& lines, size_t width) {
  for (size_t i = 0; i < lines.size(); ++i) {
    TrimRight(lines[i]);
    while (!lines[i].empty() && lines[i].size() < width && i + 1 < lines.size() && !IsBlank(lines[i + 1])) {
      if (!PullWords(lines[i], lines[i + 1], width)) break;
      if (lines[i + 1].empty()) lines.erase(lines.begin() + static_cast<ptrdiff_t>(i) + 1);
    }
    if (lines[i].size() > width) {
      std::string& line = lines[i];
      const size_t blank = line.rfind(' ', width);
      std::string rest;
      if (blank == std::string::npos || blank == 0) {
        rest = line.substr(width);
        line.resize(width);
      } else {
        rest = line.substr(blank + 1);
        line.resize(blank);
      }
      TrimRight(line);
      TrimRight(rest);
      if (!rest.empty()) lines.insert(lines.begin() + static_cast<ptrdiff_t>(i) + 1, rest);
    }
  }
}

}  // namespace

void Set_MemoWidth_To(uint8_t left, uint8_t right) {
  if (right < left) return;
  left_margin = left;
  right_margin = right;
}

void SendMemo(int32_t block) {
  EngineCall call("SendMemo");
  if (block <= 0) return;
  if (RequireMemo(call.tag())) return;
  std::vector<MemoLine> loaded;
  if (!LoadLines(block, 0, &loaded)) return;
  std::vector<std::string> lines;
  lines.reserve(loaded.size());
  for (MemoLine& line : loaded) lines.push_back(std::move(line.Text));
  // Margins that leave no room print the lines as they are.
  const size_t width = static_cast<size_t>(right_margin - left_margin);
  if (width > 0) Reflow(lines, width);
  const std::string margin(left_margin, ' ');
  for (const std::string& line : lines)
    if (Alternate.WriteLn(margin + line) != 0) return;
}

void PrintMemo(int32_t block) {
  SaveAndRestore<bool> keep_print(&Print_On, true);
  SendMemo(block);
}

}  // namespace kx
