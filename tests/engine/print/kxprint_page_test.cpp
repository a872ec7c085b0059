// The page buffer: what a page sends to the printer, byte for byte, and the
// queries on its cells and control strings.
#include <functional>
#include <vector>

#include "print_fixture.h"

namespace kx::test {
namespace {

// Lines joined with the device's line ends, as a page reaches the printer.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  // The last line gets its line end too, so a page of n lines always contributes n of them.
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

struct PageCase {
  const char* name;
  uint16_t width, length;
  std::function<void()> draw;
  // An empty string means that no page existed. A page with nothing on it still sends its line
  // ends.
  std::string expected;  // printer bytes after PrintPage
};

TEST_F(PrintTest, PagesReachThePrinterAsTheyWereDrawn) {
  const std::vector<PageCase> cases = {
      {"untouched lines are sent empty, every one of them", 6, 3, [] { AtPrint(1, 1, "ab"); }, Lines({"ab", "", ""})},
      {"a line without control strings loses its trailing blanks", 8, 1, [] { AtPrint(3, 1, "x  y"); },
       Lines({"  x  y"})},
      {"a line with a control string goes out at full width", 6, 2,
       [] {
         AtPrint(1, 1, "ab");
         // The literal is split because a hex escape takes in every hex digit after it: written
         // together, the E would become part of the number.
         AtPrintControl(3, 2,
                        "\x1B"
                        "E");
       },
       Lines({"ab",
              "  \x1B"
              "E" +
                  Blanks(4)})},
      {"controls are sent in front of their cell, in column order", 5, 1,
       [] {
         AtPrint(1, 1, "abc");
         // The later column is stored first, so the expected output shows that sending follows the
         // columns and not the order of the calls.
         AtPrintControl(3, 1, "<2>");
         AtPrintControl(1, 1, "<1>");
       },
       Lines({"<1>ab<2>c  "})},
      {"a second control at the same cell replaces the first", 3, 1,
       [] {
         AtPrintControl(2, 1, "old");
         AtPrintControl(2, 1, "new");
       },
       Lines({" new  "})},
      {"controls are sent in line order whatever order they came in", 2, 3,
       [] {
         AtPrintControl(1, 3, "C");
         AtPrintControl(2, 1, "A");
         AtPrintControl(1, 2, "B");
       },
       Lines({" A ", "B  ", "C  "})},
      {"with framing #0, ordinary delimiters are text", 8, 1, [] { AtPrint(1, 1, "a#b#c"); }, Lines({"a#b#c"})},
      {"with framing #0, a #0 in the text opens a control string", 4, 1,
       [] { AtPrint(1, 1, std::string("a\0XY\0b", 6)); }, Lines({"aXYb  "})},
      {"each control string lands before the character after it", 6, 1,
       [] {
         PrintFramingChar = '#';
         // Delimiters and control strings take up no cell: a, b and c land in columns 1 to 3, with
         // X kept at column 2 and Y at column 3. The three blanks at the end are sent because the
         // line has controls.
         AtPrint(1, 1, "a#X#b#Y#c");
       },
       Lines({"aXbYc" + Blanks(3)})},
      {"an unclosed control string runs to the end of the text", 4, 1,
       [] {
         PrintFramingChar = '#';
         // The letters fill columns 2 and 3, so the unclosed string belongs to column 4 and goes
         // out just before that blank cell.
         AtPrint(2, 1, "ab#XY");
       },
       Lines({" abXY "})},
      {"a control past the right edge is kept but never sent", 5, 1,
       [] {
         PrintFramingChar = '#';
         // The letters take columns 4 and 5, which puts the control at column 6 of a page five
         // wide. No cell is sent there, so the control is not sent either.
         AtPrint(4, 1, "ab#Z#");
       },
       Lines({"   ab"})},
      {"AtPrintControl off the page is ignored", 3, 2,
       [] {
         // The four calls miss the page by one cell on each side. The page still exists
         // afterwards, since its two empty lines are sent.
         AtPrintControl(0, 1, "A");
         AtPrintControl(4, 1, "B");
         AtPrintControl(1, 0, "C");
         AtPrintControl(1, 3, "D");
       },
       Lines({"", ""})},
      {"text beyond the right edge is cut", 5, 1, [] { AtPrint(4, 1, "abcdef"); }, Lines({"   ab"})},
      {"column 0 and lines off the page are dropped", 4, 2,
       [] {
         // The first letter falls at column 0 and is lost, while the second lands in column 1 and
         // is kept.
         AtPrint(0, 1, "xy");
         AtPrint(1, 0, "zz");
         AtPrint(1, 3, "zz");
       },
       Lines({"y", ""})},
      {"a new page size drops the page and its controls", 4, 2,
       [] {
         AtPrint(1, 1, "gone");
         AtPrintControl(1, 2, "gone");
         Set_PageSize_To(3, 2);
         AtPrint(1, 2, "new");
       },
       Lines({"", "new"})},
      {"ClearPage drops the page: nothing is sent", 4, 2,
       [] {
         AtPrint(1, 1, "gone");
         // With no page left, PrintPage sends not even the line ends of blank lines.
         ClearPage();
       },
       ""},
      {"a control on line 300 stays on line 300", 2, 300, [] { AtPrintControl(1, 300, "Q"); }, Lines([] {
         std::vector<std::string> lines(300);
         lines[299] = "Q  ";
         return lines;
       }())},
      {"the width is at most 255 columns", 300, 1,
       [] {
         // The width of 300 is cut to 255, so this is the last column: 254 blanks, the control,
         // then the final blank cell. Column 256 in the next call is already off the page.
         AtPrintControl(255, 1, "|");
         AtPrintControl(256, 1, "never");
       },
       Lines({Blanks(254) + "| "})},
      {"a grid of style 1 with dividers", 10, 5, [] { AtPrintGrid(1, 1, 10, 5, 1, 1, 2); },
       Lines({"\xDA\xC4\xC4\xC2\xC4\xC4\xC2\xC4\xC4\xBF", "\xB3  \xB3  \xB3  \xB3",
              "\xC3\xC4\xC4\xC5\xC4\xC4\xC5\xC4\xC4\xB4", "\xB3  \xB3  \xB3  \xB3",
              "\xC0\xC4\xC4\xC1\xC4\xC4\xC1\xC4\xC4\xD9"})},
      {"a grid of style 2 with dividers", 10, 5, [] { AtPrintGrid(1, 1, 10, 5, 2, 1, 2); },
       Lines({"\xC9\xCD\xCD\xCB\xCD\xCD\xCB\xCD\xCD\xBB", "\xBA  \xBA  \xBA  \xBA",
              "\xCC\xCD\xCD\xCE\xCD\xCD\xCE\xCD\xCD\xB9", "\xBA  \xBA  \xBA  \xBA",
              "\xC8\xCD\xCD\xCA\xCD\xCD\xCA\xCD\xCD\xBC"})},
      {"a grid with style 0 draws style 1; block style", 4, 6,
       [] {
         AtPrintGrid(1, 1, 4, 3, 0, 0, 0);
         // The second frame starts on the line just below the first, so the two styles stand on
         // one page without touching.
         AtPrintGrid(1, 4, 4, 6, 3, 0, 0);
       },
       Lines({"\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9", "\xDB\xDF\xDF\xDB", "\xDB  \xDB",
              "\xDB\xDC\xDC\xDB"})},
      {"a grid with no vertical dividers has no crossings", 5, 3, [] { AtPrintGrid(1, 1, 5, 3, 1, 1, 0); },
       Lines({"\xDA\xC4\xC4\xC4\xBF", "\xC3\xC4\xC4\xC4\xB4", "\xC0\xC4\xC4\xC4\xD9"})},
      {"a grid with no horizontal dividers has no crossings", 5, 3, [] { AtPrintGrid(1, 1, 5, 3, 1, 0, 1); },
       Lines({"\xDA\xC4\xC2\xC4\xBF", "\xB3 \xB3 \xB3", "\xC0\xC4\xC1\xC4\xD9"})},
      {"a grid with X2 < X1 or Y2 < Y1 draws nothing, not even a page", 5, 3,
       [] {
         // Neither call may bring a page into being, because an untouched page of this size would
         // send three line ends.
         AtPrintGrid(4, 1, 2, 3, 1, 0, 0);
         AtPrintGrid(1, 3, 4, 1, 1, 0, 0);
       },
       ""},
      {"a frame one column wide still steps its divider by one", 4, 3, [] { AtPrintGrid(2, 1, 2, 3, 1, 0, 1); },
       Lines({" \xBF\xC2", " \xB3\xB3", " \xD9\xC1"})},
      {"a frame partly off the page keeps the part on it", 3, 2, [] { AtPrintGrid(2, 1, 9, 4, 1, 0, 0); },
       Lines({" \xDA\xC4", " \xB3"})},
  };

  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index names its printer file. The file is appended to, so with a shared name
    // Printed() would return the output of earlier cases as well.
    PrinterFileName = dir_.File(std::to_string(&c - cases.data()) + ".prn");
    // Some cases change the framing character, and the fixture sets things up once for the whole
    // test, so it is put back before each case.
    PrintFramingChar = '\0';
    // This has to come before the draw call, because setting a size drops whatever is on the page.
    Set_PageSize_To(c.width, c.length);
    c.draw();
    // Checked before printing so that an error made while drawing is not taken for one of the
    // printer.
    ASSERT_EQ(DBFError, 0) << EngineError();
    PrintPage();
    ASSERT_EQ(DBFError, 0) << EngineError();
    EXPECT_EQ(Printed(), c.expected);
    EXPECT_FALSE(Print_On) << "PrintPage puts Print_On back";
  }
}

TEST_F(PrintTest, CellsAndControlsCanBeReadBack) {
  EXPECT_EQ(WhatsAtPrint(1, 1), ' ') << "no page yet";
  EXPECT_EQ(PageLine(1), "") << "no page yet";
  Set_PageSize_To(6, 4);
  PrintFramingChar = '#';
  // Here a and b fill columns 2 and 3, ESC is kept as the control of column 4, c takes column 4
  // and the last blank column 5.
  AtPrint(2, 3, "ab#ESC#c ");
  EXPECT_EQ(WhatsAtPrint(3, 3), 'b');
  EXPECT_EQ(WhatsAtPrint(7, 3), ' ') << "off the page";
  EXPECT_EQ(WhatsAtPrint(0, 3), ' ');
  EXPECT_EQ(WhatsAtPrintControl(4, 3), "ESC");
  EXPECT_EQ(WhatsAtPrintControl(3, 3), "");
  // The leading blank is part of the line, but the trailing blanks and the control string are left
  // out.
  EXPECT_EQ(PageLine(3), " abc");
  EXPECT_EQ(PageLine(0), "");
  EXPECT_EQ(PageLine(5), "");
  // The count is the highest line with a written cell, not the page length of 4.
  EXPECT_EQ(MaxPageLines(), 3);
  AtPrint(1, 2, "x");
  EXPECT_EQ(MaxPageLines(), 3) << "a lower line does not lower it";
  AtPrintControl(1, 4, "C");
  EXPECT_EQ(MaxPageLines(), 3) << "a control string is not a written cell";
  AtPrint(1, 9, "x");
  EXPECT_EQ(MaxPageLines(), 3) << "a line off the page is not written";
  ClearPage();
  EXPECT_EQ(MaxPageLines(), 0);
  EXPECT_EQ(WhatsAtPrintControl(4, 3), "");
  EXPECT_EQ(WhatsAtPrint(3, 3), ' ');
}

TEST_F(PrintTest, ControlStringsKeepAtMost255Bytes) {
  Set_PageSize_To(2, 1);
  AtPrintControl(1, 1, std::string(300, 'c'));
  // The first 255 of the 300 bytes stay, and the excess is cut without an error.
  EXPECT_EQ(WhatsAtPrintControl(1, 1), std::string(255, 'c'));
}

TEST_F(PrintTest, PageSizeDefaultsAndLimits) {
  // These are the sizes in force before any call to Set_PageSize_To.
  EXPECT_EQ(PageWidth(), 80);
  EXPECT_EQ(PageLength(), 66);
  // Only the width is capped: 1000 becomes 255, while a length of 300 stays as given.
  Set_PageSize_To(1000, 300);
  EXPECT_EQ(PageWidth(), 255);
  EXPECT_EQ(PageLength(), 300);
  Set_PageSize_To(0, 5);
  // With a width of 0 even column 1 is off the page, and such a write is dropped without raising
  // an error.
  AtPrint(1, 1, "x");
  EXPECT_EQ(WhatsAtPrint(1, 1), ' ') << "a page without columns holds nothing";
  EXPECT_EQ(DBFError, 0) << EngineError();
}

TEST_F(PrintTest, SendPageWithoutAPageSendsNothing) {
  Print_On = true;
  // No byte is sent, so the printer file is not even created, although printing is on.
  SendPage();
  EXPECT_EQ(DBFError, 0) << EngineError();
  EXPECT_FALSE(std::filesystem::exists(PrinterFileName));
}

TEST_F(PrintTest, SendPageGoesWhereTheSwitchesSay) {
  Set_PageSize_To(3, 1);
  AtPrint(1, 1, "abc");
  // Unlike PrintPage, SendPage does not turn printing on by itself, so with the switches off the
  // page goes nowhere.
  SendPage();
  EXPECT_EQ(Printed(), "") << "Print_On is off";
  Set_Print_On();
  // Sending does not use up the page: the same page goes out now, without being drawn again.
  SendPage();
  EXPECT_EQ(Printed(), "abc\r\n");
}

}  // namespace
}  // namespace kx::test
