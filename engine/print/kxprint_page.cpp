// The page buffer: cells and control strings placed by column and line, and
// the page sent to the output device, printed or ejected.
#include <algorithm>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "engine/common/kxcommon.h"
#include "engine/print/kxprint.h"
#include "engine/print/kxprint_internal.h"
#include "platform/os/ui.h"

namespace kx {

namespace {

constexpr uint16_t kDefaultWidth = 80;
constexpr uint16_t kDefaultLength = 66;
constexpr uint16_t kMaxWidth = 255;
constexpr size_t kMaxControlLength = 255;

uint16_t page_width = kDefaultWidth;
uint16_t page_length = kDefaultLength;
uint16_t highest_line = 0;
bool page_exists = false;
std::vector<char> cells;  // line after line, page_width cells each

// At most one control string per cell, kept in the order they are sent:
// by line, then column. Positions are plain ints, so a control placed far
// right of a long AtPrint text never wraps onto another cell; one off the
// page is kept but never sent.
using CellPosition = std::pair<int, int>;  // line, column
std::map<CellPosition, std::string> controls;

bool OnPage(int col, int line) {
  return page_exists && col >= 1 && line >= 1 && col <= page_width && line <= page_length;
}

size_t CellIndex(int col, int line) {
  return static_cast<size_t>(line - 1) * page_width + static_cast<size_t>(col - 1);
}

bool AddControl(int col, int line, std::string_view text) {
  try {
    controls[{line, col}] = Fit(text, kMaxControlLength);
  } catch (const std::bad_alloc&) {
    SetError(217, "[AtPrint/AtPrintControl]");
    return false;
  }
  return true;
}

bool LineHasControls(int line) {
  auto first = controls.lower_bound({line, 1});
  return first != controls.end() && first->first.first == line && first->first.second <= page_width;
}

std::string RowText(int line) { return std::string(cells.data() + CellIndex(1, line), page_width); }

std::string FullWidthLine(int line) {
  std::string out;
  for (int col = 1; col <= page_width; ++col) {
    auto control = controls.find({line, col});
    if (control != controls.end()) out += control->second;
    out += cells[CellIndex(col, line)];
  }
  return out;
}

// The printer could not take the form feed: the user decides. False when
// the eject was given up.
bool SendFormFeed() {
  for (;;) {
    const int rc = PrinterWrite("\f");
    if (rc == 0) return true;
    DOSError = rc;
    const uint16_t answer =
        WDialogBox(ErrorText(static_cast<uint16_t>(rc)) + ": " + PrinterFileName, "Printer Not Ready", 50);
    if (answer == os::kAnswerRetry) {
      DOSError = 0;
      continue;
    }
    if (answer == os::kAnswerIgnore) {
      DOSError = 0;
      return true;
    }
    SetError(64, "[Eject]");
    return false;
  }
}

}  // namespace

namespace print_internal {

bool EnsurePage() {
  if (page_exists) return true;
  try {
    cells.assign(static_cast<size_t>(page_width) * page_length, ' ');
  } catch (const std::bad_alloc&) {
    SetError(217, "[AtPrint]");
    return false;
  }
  page_exists = true;
  highest_line = 0;
  return true;
}

void PlaceCell(int col, int line, char c) {
  if (!OnPage(col, line)) return;
  cells[CellIndex(col, line)] = c;
  if (line > highest_line) highest_line = static_cast<uint16_t>(line);
}

char CellAt(int col, int line) { return OnPage(col, line) ? cells[CellIndex(col, line)] : ' '; }

void ResetPage() {
  ClearPage();
  page_width = kDefaultWidth;
  page_length = kDefaultLength;
}

}  // namespace print_internal

using print_internal::EnsurePage;
using print_internal::PlaceCell;

void Set_PageSize_To(uint16_t width, uint16_t lines) {
  ClearPage();
  page_width = std::min(width, kMaxWidth);
  page_length = lines;
}

uint16_t PageWidth() { return page_width; }
uint16_t PageLength() { return page_length; }

void ClearPage() {
  cells.clear();
  cells.shrink_to_fit();
  controls.clear();
  page_exists = false;
  highest_line = 0;
}

uint16_t MaxPageLines() { return highest_line; }

void AtPrint(uint16_t col, uint16_t line, std::string_view text) {
  EngineCall call("AtPrint");
  if (!EnsurePage()) return;
  std::string visible;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != PrintFramingChar) {
      visible += text[i++];
      continue;
    }
    const size_t close = text.find(PrintFramingChar, i + 1);
    const size_t end = close == std::string_view::npos ? text.size() : close;
    // In front of the visible character that follows it, wherever earlier
    // control strings stood in the text.
    if (!AddControl(col + static_cast<int>(visible.size()), line, text.substr(i + 1, end - i - 1))) return;
    i = close == std::string_view::npos ? text.size() : close + 1;
  }
  for (size_t k = 0; k < visible.size(); ++k) PlaceCell(col + static_cast<int>(k), line, visible[k]);
}

void AtPrintControl(uint16_t col, uint16_t line, std::string_view text) {
  EngineCall call("AtPrintControl");
  if (!EnsurePage()) return;
  if (!OnPage(col, line)) return;
  AddControl(col, line, text);
}

char WhatsAtPrint(uint16_t col, uint16_t line) { return print_internal::CellAt(col, line); }

std::string WhatsAtPrintControl(uint16_t col, uint16_t line) {
  auto control = controls.find({line, col});
  return control == controls.end() ? std::string() : control->second;
}

std::string PageLine(uint16_t line) {
  if (!page_exists || line == 0 || line > page_length) return {};
  return Trim(RowText(line));
}

void SendPage() {
  EngineCall call("SendPage");
  if (!page_exists) return;
  for (int line = 1; line <= page_length; ++line) {
    const std::string out = LineHasControls(line) ? FullWidthLine(line) : Trim(RowText(line));
    if (Alternate.WriteLn(out) != 0) return;
  }
}

void PrintPage() {
  EngineCall call("PrintPage");
  SaveAndRestore<bool> print_on(&Print_On, true);
  SendPage();
}

void Eject() {
  EngineCall call("Eject");
  if (page_exists) {
    PrintPage();
    // A page that did not reach the printer is kept for another try.
    if (call.failed()) return;
    ClearPage();
  } else if (!SendFormFeed()) {
    return;
  }
  if (FlushPrintDevice) FlushPrinterPort();
}

}  // namespace kx
