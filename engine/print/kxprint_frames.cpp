// Box frames on the page: whole grids, and single lines that join the
// frame characters they cross into tees and crossings. Characters are code
// page 437 box drawing.
#include <algorithm>
#include <cstdint>

#include "engine/common/kxcommon.h"
#include "engine/print/kxprint.h"
#include "engine/print/kxprint_internal.h"

namespace kx {

namespace {

// Positions in a style's twelve characters.
enum FramePart : int {
  // The values are column indexes into kFrameChars, so the order here and in every row of that
  // table must change together.
  kTopLeft = 0,
  // Kept apart from kHorizontal because the block style draws its bottom edge with 0xDC and its
  // top edge with 0xDF; the other four styles use one character for both.
  kBottomEdge = 1,
  kHorizontal = 2,  // top edge and inner horizontal lines
  kTopRight = 3,
  kVertical = 4,
  kBottomLeft = 5,
  kBottomRight = 6,
  kCross = 7,
  kTopTee = 8,
  kBottomTee = 9,
  kRightTee = 10,
  kLeftTee = 11,
};

constexpr uint8_t kFrameChars[5][12] = {
    {0xDA, 0xC4, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xC5, 0xC2, 0xC1, 0xB4, 0xC3},  // single
    {0xC9, 0xCD, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xCE, 0xCB, 0xCA, 0xB9, 0xCC},  // double
    {0xDB, 0xDC, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},  // block
    {0xD6, 0xC4, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD, 0xD7, 0xD2, 0xD0, 0xB6, 0xC7},  // double vertical
    {0xD5, 0xCD, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE, 0xD8, 0xD1, 0xCF, 0xB5, 0xC6},  // double horizontal
};

class FrameStyle {
 public:
  // Style n picks row n - 1, so 5 gives row 4; 0 or 6 falls back to row 0, which keeps the index
  // inside the table.
  explicit FrameStyle(int style) : row_(style >= 1 && style <= 5 ? style - 1 : 0) {}
  char operator[](FramePart part) const { return static_cast<char>(kFrameChars[row_][part]); }

 private:
  int row_;
};

bool IsOneOf(char c, std::initializer_list<uint8_t> set) {
  // The cast matters where char is signed: 0xB3 would otherwise compare as -77 and never match.
  for (uint8_t member : set)
    if (static_cast<uint8_t>(c) == member) return true;
  return false;
}

// Cells off the page read as blank, so the neighbour tests below need no bounds checks at the page
// edge.
bool Blank(int col, int line) { return print_internal::CellAt(col, line) == ' '; }

using print_internal::CellAt;
using print_internal::PlaceCell;

// Settles the start cell, then the end cell, then those between. Each choice reads the cell before
// overwriting it, and the neighbours show which arms the joined character needs.
void DrawHorizontal(const FrameStyle& t, int x, int y, int length) {
  const int end = x + length - 1;
  const char start_char = CellAt(x, y);
  char start = t[kHorizontal];
  if (IsOneOf(start_char, {0xB3, 0xBA, 0xDB})) {
    if (!Blank(x - 1, y))
      start = t[kLeftTee];
    else if (!Blank(x, y - 1))
      start = Blank(x, y + 1) ? t[kBottomLeft] : t[kLeftTee];
    else
      start = t[kTopLeft];
  } else if (IsOneOf(start_char, {0xB4, 0xB5, 0xB6, 0xB9})) {
    // These are right tees, which already have an arm to the left; the line adds the one to the
    // right.
    start = t[kCross];
  }
  PlaceCell(x, y, start);
  if (length < 2) return;

  // When the line runs past the page, this reads a blank and the finish is dropped, so the last
  // visible cell is an ordinary inner one.
  const char end_char = CellAt(end, y);
  char finish = t[kHorizontal];
  if (IsOneOf(end_char, {0xB3, 0xBA, 0xDB})) {
    if (!Blank(end + 1, y))
      finish = t[kRightTee];
    else if (!Blank(end, y - 1))
      finish = Blank(end, y + 1) ? t[kBottomRight] : t[kRightTee];
    else
      finish = t[kTopRight];
  } else if (IsOneOf(end_char, {0xC3, 0xC6, 0xC7, 0xCC})) {
    finish = t[kCross];
  }
  PlaceCell(end, y, finish);

  for (int col = x + 1; col < end; ++col) {
    char c = t[kHorizontal];
    // Only the vertical of the line's own style is joined here. Style 5 shares 0xB3 with style 1,
    // so a style 5 line through a single bar with text above and below puts 0xD8 there.
    if (CellAt(col, y) == t[kVertical]) {
      if (Blank(col, y - 1))
        c = t[kTopTee];
      else if (Blank(col, y + 1))
        c = t[kBottomTee];
      else
        c = t[kCross];
    }
    PlaceCell(col, y, c);
  }
}

// Works as DrawHorizontal does with the axes swapped: bottom tees at the start and top tees at the
// end become crossings.
void DrawVertical(const FrameStyle& t, int x, int y, int length) {
  const int end = y + length - 1;
  const char start_char = CellAt(x, y);
  char start = t[kVertical];
  if (IsOneOf(start_char, {0xC1, 0xCA, 0xDB})) {
    start = t[kCross];
  } else if (IsOneOf(start_char, {0xC4, 0xCD, 0xDF})) {
    // With nothing above, the side neighbours decide: in style 1, starting on the right end of a
    // horizontal gives 0xBF, and starting in its middle gives 0xC2.
    if (!Blank(x, y - 1))
      start = t[kTopTee];
    else if (!Blank(x - 1, y))
      start = Blank(x + 1, y) ? t[kTopRight] : t[kTopTee];
    else
      start = t[kTopLeft];
  }
  PlaceCell(x, y, start);
  if (length < 2) return;

  const char end_char = CellAt(x, end);
  char finish = t[kVertical];
  if (IsOneOf(end_char, {0xC2, 0xCB, 0xDB})) {
    finish = t[kCross];
  } else if (IsOneOf(end_char, {0xC4, 0xCD, 0xDC})) {
    if (!Blank(x, end + 1))
      finish = t[kBottomTee];
    else if (!Blank(x - 1, end))
      finish = Blank(x + 1, end) ? t[kBottomRight] : t[kBottomTee];
    else
      finish = t[kBottomLeft];
  }
  PlaceCell(x, end, finish);

  for (int line = y + 1; line < end; ++line) {
    char c = t[kVertical];
    if (CellAt(x, line) == t[kHorizontal]) {
      if (Blank(x - 1, line))
        c = t[kLeftTee];
      else if (Blank(x + 1, line))
        c = t[kRightTee];
      else
        c = t[kCross];
    }
    PlaceCell(x, line, c);
  }
}

}  // namespace

// Draws in layers, each overwriting the last: corners, edges, vertical dividers, horizontal
// dividers, crossings. The horizontal dividers run over the vertical ones, so the crossings must
// come last.
void AtPrintGrid(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t style, uint16_t h_lines,
                 uint16_t v_lines) {
  EngineCall call("AtPrintGrid");
  if (x2 < x1 || y2 < y1) return;
  if (!print_internal::EnsurePage()) return;
  const FrameStyle t(style);

  // Cells off the page are dropped anyway, so the loops stop at its edge.
  const int last_col = std::min<int>(x2 - 1, PageWidth());
  const int last_line = std::min<int>(y2 - 1, PageLength());
  PlaceCell(x1, y1, t[kTopLeft]);
  PlaceCell(x2, y1, t[kTopRight]);
  PlaceCell(x1, y2, t[kBottomLeft]);
  PlaceCell(x2, y2, t[kBottomRight]);
  for (int x = x1 + 1; x <= last_col; ++x) {
    PlaceCell(x, y1, t[kHorizontal]);
    PlaceCell(x, y2, t[kBottomEdge]);
  }
  for (int y = y1 + 1; y <= last_line; ++y) {
    PlaceCell(x1, y, t[kVertical]);
    PlaceCell(x2, y, t[kVertical]);
  }

  // Signed steps, so a frame one cell wide still steps by 1; with dividers
  // asked for, a step is at least 1. Dividers past the far edge are drawn
  // where they fall, as they always were.
  const int col_step = (x2 - x1 - 1) / (v_lines + 1) + 1;
  const int line_step = (y2 - y1 - 1) / (h_lines + 1) + 1;
  const auto divider_col = [&](int k) { return x1 + int64_t{k} * col_step; };
  const auto divider_line = [&](int k) { return y1 + int64_t{k} * line_step; };
  // Positions rise with k, so the first one past the page ends the loop, however many dividers
  // were asked for.
  for (int k = 1; k <= v_lines && divider_col(k) <= PageWidth(); ++k) {
    const int x = static_cast<int>(divider_col(k));
    PlaceCell(x, y1, t[kTopTee]);
    PlaceCell(x, y2, t[kBottomTee]);
    for (int y = y1 + 1; y <= last_line; ++y) PlaceCell(x, y, t[kVertical]);
  }
  for (int k = 1; k <= h_lines && divider_line(k) <= PageLength(); ++k) {
    const int y = static_cast<int>(divider_line(k));
    PlaceCell(x1, y, t[kLeftTee]);
    PlaceCell(x2, y, t[kRightTee]);
    for (int x = x1 + 1; x <= last_col; ++x) PlaceCell(x, y, t[kHorizontal]);
  }
  for (int i = 1; i <= v_lines && divider_col(i) <= PageWidth(); ++i)
    for (int j = 1; j <= h_lines && divider_line(j) <= PageLength(); ++j)
      PlaceCell(static_cast<int>(divider_col(i)), static_cast<int>(divider_line(j)), t[kCross]);
}

void AtPrintLine(DirectionType direction, uint16_t x, uint16_t y, uint16_t length, uint16_t style) {
  EngineCall call("AtPrintLine");
  if (!print_internal::EnsurePage()) return;
  // Needed because both drawing functions place the start cell before they look at the length. The
  // page has been created by now, even if nothing is drawn.
  if (length == 0) return;
  const FrameStyle t(style);
  if (direction == Horizontal)
    DrawHorizontal(t, x, y, length);
  else
    DrawVertical(t, x, y, length);
}

}  // namespace kx
