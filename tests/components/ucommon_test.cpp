// Regional settings into the engine (also from the locale environment of a
// child process), date texts to dates, names, labels, and the message and
// progress windows under the headless UI service.
#include "components/ucommon.h"

#include <gtest/gtest.h>

#include "engine/common/kxcommon.h"
#include "engine/datetime/timedate.h"
#include "support/test_support.h"

namespace kx {
namespace {

// Feeds regional settings into the engine's global formats, then checks what depends on them,
// along with name clean-up, label placement and the two window classes. Regional and the engine
// settings are shared by the whole process, so the fixture resets the engine around each test, and
// a changed Regional takes effect through KxReadEnvSettings. Locale cases run in child processes,
// each with its own environment. Window tests read the records the headless UI keeps, newest last.
// The constant counts days from 30 December 1899.
constexpr TDateTime kNewYearsEve1999 = 36525;  // 31 December 1999

class UcommonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetEngine();
    os::HeadlessUi().ForgetWindows();
  }
  void TearDown() override { test::ResetEngine(); }
  // Sets only the date part of Regional; the KxReadEnvSettings call at the end is what turns the
  // pattern into DateFormat and CenturyOn.
  void UsePattern(const std::string& pattern, char separator) {
    Regional.ShortDateFormat = pattern;
    Regional.DateSeparator = separator;
    KxReadEnvSettings();
  }
};

TEST_F(UcommonTest, DatePatternChoosesTheEngineFormat) {
  struct Case {
    const char* pattern;
    char separator;
    uint8_t date_format;
    bool century;
  };
  // The order of the parts and the separator together pick the number: day first gives 5 with a
  // dot, 3 with a dash, and 2 with a slash or a blank, while month first gives 0 with either a
  // slash or a dot. Four year letters of either case turn the century on.
  const Case cases[] = {{"dd.MM.yyyy", '.', 5, true}, {"M/d/yy", '/', 0, false},   {"dd-MM-yy", '-', 3, false},
                        {"dd/MM/yyyy", '/', 2, true}, {"d MMM yy", ' ', 2, false}, {"yyyy-MM-dd", '-', 1, true},
                        {"MM.dd.YYYY", '.', 0, true}};
  for (const Case& c : cases) {
    UsePattern(c.pattern, c.separator);
    EXPECT_EQ(c.date_format, DateFormat) << c.pattern;
    EXPECT_EQ(c.century, CenturyOn) << c.pattern;
  }
  Regional.DecimalSeparator = ',';
  Regional.ThousandSeparator = '.';
  KxReadEnvSettings();
  EXPECT_EQ(',', DecimalSymbol);
  EXPECT_EQ('.', ThousandsSeparator);
}

// Runs in the child process and prints one line, which the parent compares whole, so the order of
// the fields here must match the expected strings below.
int PrintSettings(const std::vector<std::string>&) {
  UcommonInit();
  std::printf("%d %d %c %s %s\n", DateFormat, CenturyOn ? 1 : 0, DecimalSymbol, yesWord.c_str(), trueWord.c_str());
  return 0;
}
// The name must equal the one passed to ChildArgv, since that is how the child finds this
// function.
KX_TEST_CHILD("print-settings", PrintSettings);

TEST_F(UcommonTest, SettingsComeFromTheLocaleOfDates) {
  struct Case {
    std::vector<std::string> environment;
    const char* expected;
  };
  // LC_ALL wins over LC_TIME, and LC_TIME over LANG. The decimal sign follows the same locale as
  // the date: German LANG with British LC_TIME prints a point, not a comma. The words stay English
  // throughout.
  const Case cases[] = {
      {{}, "0 0 . yes True"},
      {{"LANG=de_DE.UTF-8"}, "5 1 , yes True"},
      {{"LANG=de_DE.UTF-8", "LC_TIME=en_GB.UTF-8"}, "2 1 . yes True"},
      {{"LANG=en_GB", "LC_TIME=de_DE", "LC_ALL=fr_CA.UTF-8"}, "1 1 , yes True"},
      {{"LC_ALL=C", "LANG=ru_RU"}, "0 0 . yes True"},
      {{"LANG=nl_NL"}, "3 1 , yes True"},
  };
  for (const Case& c : cases) {
    // Each -u drops a variable inherited from the machine running the tests, which would otherwise
    // leak into the case. env expects these options first, then the assignments, then the command.
    std::vector<std::string> argv = {"/usr/bin/env", "-u",          "LC_ALL", "-u",  "LC_TIME",
                                     "-u",           "LC_MESSAGES", "-u",     "LANG"};
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    for (const std::string& arg : test::ChildArgv("print-settings", {})) argv.push_back(arg);
    const test::RunResult result = test::Run(argv);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(std::string(c.expected) + "\n", result.out) << testing::PrintToString(c.environment);
  }
}

TEST_F(UcommonTest, EngineDateTextsBecomeDates) {
  UsePattern("M/d/yy", '/');
  EXPECT_EQ(kNewYearsEve1999, KxStrToDatePrim("12/31/99", false)) << "the century comes from the epoch";
  EXPECT_EQ(kNewYearsEve1999, KxStrToDatePrim("  12/31/99", false));
  // Ten characters leave "12/31/99 t", and the stray letter makes the text unreadable.
  EXPECT_EQ(0, KxStrToDatePrim("12/31/99 trailing", false)) << "cut to 10, the engine cannot read it";
  for (const char* empty : {"", "  /  /  ", "        "}) EXPECT_EQ(0, KxStrToDatePrim(empty, false)) << empty;
  EXPECT_EQ(0, KxStrToDatePrim("13/45/99", false));
  EXPECT_EQ(0, KxStrToDatePrim("not a date", false));
  // The Prim form called with false answers 0 for unreadable text, where KxStrToDate throws. An
  // empty text is no error in either and gives 0.
  EXPECT_THROW(KxStrToDate("not a date"), EConvertError);
  EXPECT_EQ(0, KxStrToDate(""));
  // A four-digit year is accepted under a two-digit pattern, and it overrides the epoch: this is
  // day 1, not a day in 1999.
  EXPECT_EQ(1, KxStrToDate("12/31/1899"));

  UsePattern("yy.MM.dd", '.');
  EXPECT_EQ(kNewYearsEve1999, KxStrToDate("99.12.31"));
  UsePattern("dd.MM.yyyy", '.');
  EXPECT_EQ(kNewYearsEve1999, KxStrToDate("31.12.1999"));
  EXPECT_EQ(kNewYearsEve1999 + 1, KxStrToDate("01.01.2000"));
}

TEST_F(UcommonTest, NamesAreNormalised) {
  struct Case {
    const char* text;
    const char* name;
    bool whole;
  };
  // The name is trimmed, lowercased and cut at the first character that cannot belong to it, such
  // as a dash or an inner blank. The result is false when something was cut, so "-x" gives an
  // empty name and false, while an empty text counts as whole.
  const Case cases[] = {{"  My-Table  ", "my", false},
                        {"Movie_2", "movie_2", true},
                        {"", "", true},
                        {"\tA B", "a", false},
                        {"-x", "", false}};
  for (const Case& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(c.whole, NormalizeName(s)) << c.text;
    EXPECT_EQ(c.name, s) << c.text;
    EXPECT_EQ(c.name, NormalizedCopy(c.text));
  }
  EXPECT_EQ("a b", TrimALL(" \t a b \r\n"));
}

TEST_F(UcommonTest, LabelsArePlacedBesideTheControl) {
  const TKxControlBounds control{100, 200, 80, 20};
  struct Case {
    TKxCaptionPosType pos;
    int top, left;
    TAlignment alignment;
  };
  // The gap is 4 on each side: 200 - 4 = 196 to the left, 200 + 80 + 4 = 284 to the right, 100 -
  // 13 - 4 = 83 above, 100 + 20 + 4 = 124 below. For right-justified labels Left is the edge the
  // text ends at, so the label's width of 40 is not subtracted.
  const Case cases[] = {{cpLeft, 104, 196, taRightJustify},      {cpRight, 104, 284, taLeftJustify},
                        {cpTopLeft, 83, 200, taLeftJustify},     {cpTopRight, 83, 280, taRightJustify},
                        {cpBottomLeft, 124, 200, taLeftJustify}, {cpBottomRight, 124, 280, taRightJustify}};
  for (const Case& c : cases) {
    TKxLabel label;
    label.Caption = "Title";
    label.Height = 13;
    label.Width = 40;
    AdjustLabelPos(&label, c.pos, &control);
    EXPECT_EQ(c.top, label.Top) << int{c.pos};
    EXPECT_EQ(c.left, label.Left) << int{c.pos};
    EXPECT_EQ(c.alignment, label.Alignment) << int{c.pos};
    EXPECT_EQ("Title", label.Caption);
    EXPECT_EQ(0, label.Width) << "left to the toolkit's auto-size";
  }
  // A detached position, a null control and a null label are all accepted and change nothing, so
  // Top keeps its 7.
  TKxLabel detached;
  detached.Top = 7;
  AdjustLabelPos(&detached, cpDetached, &control);
  AdjustLabelPos(&detached, cpLeft, nullptr);
  AdjustLabelPos(nullptr, cpLeft, &control);
  EXPECT_EQ(7, detached.Top);
}

// Needs at least one window since SetUp emptied the list, as back() on an empty list is undefined.
const os::HeadlessUiService::WindowRecord& LastWindow() { return os::HeadlessUi().windows().back(); }

TEST_F(UcommonTest, MessageWindowOnlyGrows) {
  TKxMsg msg;
  EXPECT_FALSE(msg.Visible());
  EXPECT_EQ(0, msg.Width());
  msg.Show("A rather long message");
  EXPECT_TRUE(msg.Visible());
  // The headless UI measures 8 per character and 13 per line, and the window adds 30 both ways: 21
  // characters give 198 by 43. "Short" alone would need only 70.
  EXPECT_EQ(21 * 8 + 30, msg.Width());
  EXPECT_EQ(13 + 30, msg.Height());
  EXPECT_FALSE(LastWindow().layout.dialog_frame);
  EXPECT_EQ(4, LastWindow().layout.panel_left);
  EXPECT_EQ(21 * 8 + 30 - 8, LastWindow().layout.panel_width);
  EXPECT_TRUE(LastWindow().layout.background_shown);

  msg.Show("Short");
  EXPECT_EQ(21 * 8 + 30, msg.Width()) << "keeps its larger size";
  EXPECT_FALSE(LastWindow().layout.recentre);
  msg.Show("");
  EXPECT_EQ("Short", LastWindow().texts.back()) << "an empty text keeps the message";

  msg.Hide();
  EXPECT_FALSE(LastWindow().layout.visible);
  msg.Show("Again");
  EXPECT_TRUE(LastWindow().layout.visible);

  msg.SetCaption("A caption wider than any message here");
  msg.Show("");
  const os::MessageWindowLayout& dialog = LastWindow().layout;
  EXPECT_TRUE(dialog.dialog_frame);
  EXPECT_TRUE(dialog.recentre) << "a new frame style lays the window out again";
  EXPECT_FALSE(dialog.background_shown);
  // The caption's 37 * 8 = 296 exceeds the 198 kept from the messages, so it now sets the width.
  // The height gains 18 for the title, 61 in all, leaving a panel of 37.
  EXPECT_EQ(37 * 8, dialog.width);
  EXPECT_EQ(13 + 30 + 18, dialog.height);
  EXPECT_EQ(0, dialog.panel_left);
  EXPECT_EQ(dialog.height - 18 - 6, dialog.panel_height);
}

TEST_F(UcommonTest, ProgressTakesExactlyHundredSteps) {
  const std::string full(100, '|');
  {
    TKxProgress100 progress("Indexing movie.MDX...");
    EXPECT_EQ("Indexing movie.MDX...", LastWindow().layout.caption);
    ASSERT_EQ(1u, LastWindow().texts.size());
    EXPECT_EQ(full, LastWindow().texts[0]);
    // Each step removes one bar from the full hundred, so step 99 leaves a single one.
    for (int step = 1; step <= 99; ++step) {
      progress.DoProgress();
      ASSERT_EQ(std::string(100 - step, '|'), LastWindow().texts.back()) << step;
    }
    progress.DoProgress();
    EXPECT_EQ("", progress.Bar()) << "the 100th step empties the bar";
    EXPECT_EQ("|", LastWindow().texts.back()) << "but the window keeps its last text";
    progress.DoProgress();
    EXPECT_EQ(full, LastWindow().texts.back()) << "the 101st starts full again";
    // One text from the constructor and one from each of the 101 steps; the 100th adds an entry
    // too, repeating the last bar.
    EXPECT_EQ(102u, LastWindow().texts.size());
  }
  // The block's end destroyed the progress object and closed its window, but the record stays in
  // the list for this check.
  EXPECT_TRUE(LastWindow().destroyed);
  TKxProgress100 plain;
  EXPECT_EQ("Progress", LastWindow().layout.caption);
}

}  // namespace
}  // namespace kx
