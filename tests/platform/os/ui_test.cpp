// Tests of the headless UI service: safe and scripted answers, what it
// writes, and the service slot.
#include "platform/os/ui.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/os/codepage.h"
#include "support/test_support.h"

namespace kx::os {
namespace {

// Captures what is written to standard error while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(dir_.File("stderr")) {
    // The real stream is duplicated before dup2 replaces it; without that copy Restore would have
    // nothing to put back.
    saved_ = dup(STDERR_FILENO);
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    return kx::test::ReadFileBytes(file_);
  }

 private:
  void Restore() {
    // Text and the destructor both come here; a saved_ of -1 marks the stream as put back, so the
    // second call does nothing.
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  kx::test::TempDir dir_;
  std::string file_;
  int saved_ = -1;
};

// The answer follows the buttons, so added icon bits must not alter it: 0x24 gets kAnswerNo just
// as kBoxYesNo does.
TEST(HeadlessUiTest, SafeAnswerByButtons) {
  struct Case {
    uint16_t style;
    int answer;
  };
  const Case cases[] = {
      {kBoxOk, kAnswerOk},
      {0x10, kAnswerOk},  // with a stop icon
      {kBoxOkCancel, kAnswerCancel},
      {0x21, kAnswerCancel},
      {kBoxAbortRetryIgnore, kAnswerAbort},
      {0x32, kAnswerAbort},
      {kBoxYesNoCancel, kAnswerCancel},
      {kBoxYesNo, kAnswerNo},
      {0x24, kAnswerNo},
      {kBoxRetryCancel, kAnswerCancel},
      {0x06, kAnswerCancel},  // buttons it does not know
  };
  HeadlessUiService ui;
  ui.set_quiet(true);
  for (const Case& c : cases) EXPECT_EQ(c.answer, ui.MessageBox("t", "c", c.style)) << c.style;
}

TEST(HeadlessUiTest, ScriptedAnswersComeFirstInOrder) {
  HeadlessUiService ui;
  ui.set_quiet(true);
  ui.ScriptAnswer(kAnswerYes);
  ui.ScriptAnswer(kAnswerRetry);
  EXPECT_EQ(kAnswerYes, ui.MessageBox("Overwrite?", "Confirm", kBoxYesNo));
  EXPECT_EQ(kAnswerRetry, ui.MessageBox("Locked", "Retry", kBoxRetryCancel));
  // Both scripted answers are used up by now, so the same question that got kAnswerYes gets the
  // safe kAnswerNo.
  EXPECT_EQ(kAnswerNo, ui.MessageBox("Overwrite?", "Confirm", kBoxYesNo));
  ASSERT_EQ(3u, ui.shown().size());
  EXPECT_EQ("Retry", ui.shown()[1].caption);
  EXPECT_EQ("Locked", ui.shown()[1].text);
  EXPECT_EQ(kBoxRetryCancel, ui.shown()[1].style);
}

TEST(HeadlessUiTest, WritesBoxesAsUtf8ToStandardError) {
  // The bytes below are read in this code page: \xE9 comes out as C3 A9, and \x80 as the euro
  // sign, E2 82 AC.
  SelectCodePages(CodePagePair::kWestern);
  HeadlessUiService ui;
  std::string written;
  {
    StderrCapture capture;
    ui.MessageBox("Datei caf\xE9 fehlt", "Fehler \x80", kBoxOk);
    ui.MessageBox("no caption", "", kBoxOk);
    ui.set_quiet(true);
    ui.MessageBox("silent", "quiet", kBoxOk);
    written = capture.Text();
  }
  EXPECT_EQ("Fehler \xE2\x82\xAC: Datei caf\xC3\xA9 fehlt\nno caption\n", written);
  EXPECT_EQ(3u, ui.shown().size());
  // Skips the six characters of "Datei "; the four bytes after them show \xE9 still as one byte,
  // not the two of UTF-8.
  EXPECT_EQ("caf\xE9", ui.shown()[0].text.substr(6, 4));  // kept as engine text
}

TEST(HeadlessUiTest, ServiceSlotFallsBackToHeadless) {
  EXPECT_EQ(&HeadlessUi(), &Ui());
  HeadlessUiService other;
  SetUiService(&other);
  EXPECT_EQ(&other, &Ui());
  other.Terminate();
  EXPECT_TRUE(Ui().Terminated());
  // The slot refers to a local object, so it must be cleared before `other` goes out of scope.
  SetUiService(nullptr);
  EXPECT_EQ(&HeadlessUi(), &Ui());
  EXPECT_FALSE(Ui().Terminated());
}

}  // namespace
}  // namespace kx::os
