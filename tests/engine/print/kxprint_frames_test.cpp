// Lines drawn into frames: how they join the characters they meet.
#include <functional>
#include <vector>

#include "print_fixture.h"

namespace kx::test {
namespace {

// Draws lines with AtPrintLine, many of them over grids, tees or other lines already on the page,
// and compares each cell with an expected picture. A case holds a page size, a draw function and
// the rows it should leave. The loop sets the page size before drawing, which drops the page of
// the case before, so the cases can share one test. Cells are read back through WhatsAtPrint, and
// nothing goes to the printer.
std::string Row(uint16_t line) {
  std::string row;
  for (uint16_t col = 1; col <= PageWidth(); ++col) row += WhatsAtPrint(col, line);
  return row;
}

struct LineCase {
  const char* name;
  uint16_t width, length;
  std::function<void()> draw;
  std::vector<std::string> rows;  // every row, at full width
};

TEST_F(PrintTest, LinesJoinTheFramesTheyMeet) {
  const std::vector<LineCase> cases = {
      {"lines on an empty page",
       5,
       3,
       [] {
         AtPrintLine(Horizontal, 2, 1, 3, 1);
         AtPrintLine(Vertical, 5, 1, 3, 2);
       },
       {" \xC4\xC4\xC4\xBA", "    \xBA", "    \xBA"}},
      {"a horizontal divider across a box ends in tees",
       7,
       5,
       [] {
         AtPrintGrid(1, 1, 7, 5, 1, 0, 0);
         // The line starts and ends on the frame's own sides, in columns 1 and 7. Those two cells
         // turn into tees instead of being overwritten with a plain line.
         AtPrintLine(Horizontal, 1, 3, 7, 1);
       },
       {"\xDA\xC4\xC4\xC4\xC4\xC4\xBF", "\xB3     \xB3", "\xC3\xC4\xC4\xC4\xC4\xC4\xB4", "\xB3     \xB3",
        "\xC0\xC4\xC4\xC4\xC4\xC4\xD9"}},
      {"a vertical line through it makes tees and a crossing",
       7,
       5,
       [] {
         AtPrintGrid(1, 1, 7, 5, 1, 0, 0);
         AtPrintLine(Horizontal, 1, 3, 7, 1);
         AtPrintLine(Vertical, 4, 1, 5, 1);
       },
       {"\xDA\xC4\xC4\xC2\xC4\xC4\xBF", "\xB3  \xB3  \xB3", "\xC3\xC4\xC4\xC5\xC4\xC4\xB4", "\xB3  \xB3  \xB3",
        "\xC0\xC4\xC4\xC1\xC4\xC4\xD9"}},
      {"a horizontal line crosses a vertical divider",
       7,
       5,
       [] {
         AtPrintGrid(1, 1, 7, 5, 2, 0, 1);
         AtPrintLine(Horizontal, 1, 3, 7, 2);
       },
       {"\xC9\xCD\xCD\xCB\xCD\xCD\xBB", "\xBA  \xBA  \xBA", "\xCC\xCD\xCD\xCE\xCD\xCD\xB9", "\xBA  \xBA  \xBA",
        "\xC8\xCD\xCD\xCA\xCD\xCD\xBC"}},
      {"over the end of a vertical line: top and bottom tees",
       5,
       5,
       [] {
         AtPrintLine(Vertical, 3, 2, 3, 1);
         AtPrintLine(Horizontal, 1, 2, 5, 1);
         AtPrintLine(Horizontal, 1, 4, 5, 1);
       },
       {"", "\xC4\xC4\xC2\xC4\xC4", "  \xB3", "\xC4\xC4\xC1\xC4\xC4", ""}},
      {"starting and ending on vertical lines makes corners",
       6,
       5,
       [] {
         AtPrintLine(Vertical, 2, 3, 3, 1);
         AtPrintLine(Vertical, 5, 1, 3, 1);
         // At column 2 the vertical line goes only downwards and at column 5 only upwards, so each
         // end becomes a corner, not a tee.
         AtPrintLine(Horizontal, 2, 3, 4, 1);
       },
       {"    \xB3", "    \xB3", " \xDA\xC4\xC4\xD9", " \xB3", " \xB3"}},
      {"a line from a right tee continues it as a crossing",
       6,
       3,
       [] {
         AtPrint(2, 2, "\xB4");
         AtPrint(5, 2, "\xC3");
         // The cells beside the tees are blank, so the join follows from the arms of the character
         // in the cell itself. The tee in column 2 already points left and gains a right arm,
         // which makes it a crossing.
         AtPrintLine(Horizontal, 2, 2, 4, 1);
       },
       {"", " \xC5\xC4\xC4\xC5", ""}},
      {"a vertical line starting and ending on horizontal edges",
       5,
       5,
       [] {
         AtPrintLine(Horizontal, 1, 1, 5, 1);
         AtPrintLine(Horizontal, 1, 5, 5, 1);
         AtPrintLine(Vertical, 3, 1, 5, 1);
       },
       {"\xC4\xC4\xC2\xC4\xC4", "  \xB3", "  \xB3", "  \xB3", "\xC4\xC4\xC1\xC4\xC4"}},
      {"vertical corners at the ends of horizontal lines",
       5,
       4,
       [] {
         AtPrintLine(Horizontal, 1, 1, 3, 1);
         AtPrintLine(Horizontal, 3, 4, 3, 1);
         // It starts where the upper line ends and stops where the lower one begins, so both
         // meetings are corners.
         AtPrintLine(Vertical, 3, 1, 4, 1);
       },
       {"\xC4\xC4\xBF", "  \xB3", "  \xB3", "  \xC0\xC4\xC4"}},
      {"a vertical line crossing a horizontal one, and tees at its sides",
       5,
       3,
       [] {
         AtPrintLine(Horizontal, 1, 2, 5, 1);
         AtPrintLine(Vertical, 3, 1, 3, 1);
         AtPrintLine(Vertical, 1, 1, 3, 1);
         AtPrintLine(Vertical, 5, 1, 3, 1);
       },
       {"\xB3 \xB3 \xB3", "\xC3\xC4\xC5\xC4\xB4", "\xB3 \xB3 \xB3"}},
      {"length 1 draws the start cell only, length 0 nothing",
       4,
       2,
       [] {
         AtPrintLine(Horizontal, 2, 1, 1, 1);
         AtPrintLine(Vertical, 3, 2, 0, 1);
         AtPrintLine(Horizontal, 1, 2, 0, 1);
       },
       {" \xC4  ", "    "}},
      {"styles 0 and above 5 mean style 1",
       3,
       2,
       [] {
         AtPrintLine(Horizontal, 1, 1, 3, 0);
         AtPrintLine(Horizontal, 1, 2, 3, 9);
       },
       {"\xC4\xC4\xC4", "\xC4\xC4\xC4"}},
      {"a line running off the page keeps the part on it",
       4,
       2,
       [] { AtPrintLine(Horizontal, 3, 1, 10, 1); },
       {"  \xC4\xC4", "    "}},
  };

  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set_PageSize_To(c.width, c.length);
    c.draw();
    ASSERT_EQ(DBFError, 0) << EngineError();
    for (uint16_t line = 1; line <= c.length; ++line) {
      // Page lines count from 1 and the vector from 0.
      std::string want = c.rows[line - 1];
      // Expected rows may leave out their trailing blanks, so an empty string stands for a blank
      // line.
      want.resize(c.width, ' ');
      EXPECT_EQ(Row(line), want) << "line " << line;
    }
  }
}

}  // namespace
}  // namespace kx::test
