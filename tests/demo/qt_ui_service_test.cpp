// The Qt UI service: boxes and their answers, the halt box, message
// the message window, and numbers that stay
// locale-free once Qt has set the user's locale.
#include <QLabel>
#include <clocale>
#include <cstring>

#include "../components/kx_test_dataset.h"
#include "components/ucommon.h"
#include "demo_support.h"
#include "engine/common/kxcommon.h"

namespace kx::test {
namespace {

using B = QMessageBox;

// The fixture's answers_ plays the user: it presses the button named in click and keeps the
// caption, text and icon of the box. A box without that button is closed instead, so Yes/No with
// Ok has to give No.
TEST_F(DemoTest, EachBoxStyleAnswersWithTheButtonClicked) {
  struct Case {
    uint16_t style;
    B::StandardButton click;
    int answer;
  };
  const Case cases[] = {
      {os::kBoxOk, B::Ok, os::kAnswerOk},
      {os::kBoxOkCancel, B::Ok, os::kAnswerOk},
      {os::kBoxOkCancel, B::Cancel, os::kAnswerCancel},
      {os::kBoxYesNo, B::Yes, os::kAnswerYes},
      {os::kBoxYesNo, B::No, os::kAnswerNo},
      {os::kBoxYesNoCancel, B::Cancel, os::kAnswerCancel},
      {os::kBoxAbortRetryIgnore, B::Retry, os::kAnswerRetry},
      {os::kBoxAbortRetryIgnore, B::Ignore, os::kAnswerIgnore},
      {os::kBoxRetryCancel, B::Retry, os::kAnswerRetry},
      // A button the box lacks: the box is closed, and gets the safe answer.
      {os::kBoxYesNo, B::Ok, os::kAnswerNo},
      {os::kBoxAbortRetryIgnore, B::Ok, os::kAnswerAbort},
      {os::kBoxRetryCancel, B::Ok, os::kAnswerCancel},
  };
  for (const Case& c : cases) {
    answers_.click = c.click;
    EXPECT_EQ(c.answer, os::Ui().MessageBox("Overwrite?", "Question", c.style)) << "style " << c.style;
  }
  EXPECT_EQ("Question", answers_.caption.toStdString());
}

TEST_F(DemoTest, BoxTextComesFromTheAnsiPageWithoutCarriageReturns) {
  // \xe9 is é in the Windows ANSI page and reaches Qt as that letter; of \r\n only the \n
  // survives.
  os::Ui().MessageBox("Caf\xe9\r\nsecond line", "Note", os::kBoxOk);
  EXPECT_EQ("Café\nsecond line", answers_.text.toStdString());
}

TEST_F(DemoTest, TheHaltBoxIsAStopBoxBeforeTheProgramEnds) {
  WDialogBox("File not found", "Program halted.", 16);
  EXPECT_EQ("Program halted.", answers_.caption.toStdString());
  EXPECT_EQ(B::Critical, answers_.icon);
}

// Finds a label by its exact text below the top-level widgets. One whose window is hidden does not
// count, so null means that the text is not showing.
QLabel* VisibleLabelWith(const QString& text) {
  for (QWidget* top : QApplication::topLevelWidgets())
    for (QLabel* label : top->findChildren<QLabel*>())
      if (top->isVisible() && label->text() == text) return label;
  return nullptr;
}

TEST_F(DemoTest, TheMessageWindowShowsItsTextAtOnceAndHides) {
  TKxMsg message;
  message.Show("Indexing movie.dbf");
  QLabel* label = VisibleLabelWith("Indexing movie.dbf");
  ASSERT_NE(nullptr, label);
  EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance("Indexing movie.dbf"));
  // The same as at least the label's width: for a label 120 wide, 120 passes and 119 fails.
  EXPECT_GT(message.Width(), label->width() - 1);
  message.Hide();
  // The label is used after Hide(), so hiding must keep the widget and only take its window off
  // the screen.
  EXPECT_FALSE(label->window()->isVisible());
}

TEST_F(DemoTest, TheProgressWindowLosesABarPerStep) {
  TKxProgress100 progress("Packing");
  progress.DoProgress();
  progress.DoProgress();
  // The bar is read after both steps. Its text must already stand on a visible label, though no
  // event loop runs here.
  ASSERT_NE(nullptr, VisibleLabelWith(QString::fromStdString(progress.Bar())));
  EXPECT_EQ("Packing", VisibleLabelWith(QString::fromStdString(progress.Bar()))->window()->windowTitle().toStdString());
}

// In its own process: the locale Qt sets lasts for the process.
int WriteNumberUnderGermanLocale(const std::vector<std::string>& args) {
  // Must come before App(), because Qt takes its locale from the environment when the application
  // object is made. LC_ALL overrides the other locale variables.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  App();
  if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) return 3;  // no German locale to test under
  ResetEngine();
  KxComponentsStartup();
  AutoHalt = false;
  os::HeadlessUi().set_quiet(true);
  TableDataSet table(args.at(0));
  table.Open();
  table.Append();
  table.FieldByName("PRICE").SetAsFloat(1.5);
  table.Post();
  // Taken before Close(), so that the exit status tells of the write and not of the closing.
  const int status = DBFError == 0 ? 0 : 4;
  table.Close();
  CloseApp();
  return status;
}
KX_TEST_CHILD("german-number", WriteNumberUnderGermanLocale);

TEST(QtLocale, NumbersWrittenAfterQtStartsKeepTheirPoint) {
  TempDir dir;
  MakeTable(dir.File("prices.dbf"), {{"PRICE", 'N', 6, 2}});
  ChildProcess child(ChildArgv("german-number", {dir.File("prices.dbf")}));
  ASSERT_EQ(0, child.Wait()) << "3: the German locale is missing";
  // The record starts with its delete flag, here a blank, then 1.50 right-aligned in the 6 places
  // of PRICE: 7 characters in all.
  EXPECT_EQ("   1.50", StoredRecord(dir.File("prices.dbf"), 1));
}

}  // namespace
}  // namespace kx::test
