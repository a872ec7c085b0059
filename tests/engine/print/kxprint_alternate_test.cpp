// The alternate file: created anew, appended to, the question before an
// overwrite, and the failures.
#include "print_fixture.h"

namespace kx::test {
namespace {

// Drives the alternate output file through Set_Alternate_To, Set_Alternate_On and the Alternate
// device, and reads the result back from the fixture's temporary directory. Order matters:
// Set_Alternate_To opens the file but leaves Alternate_On false, Set_Alternate_On then lets the
// bytes through, and Set_Alternate_To with a blank name closes the file again. Safety_On, which
// the fixture turns off, decides whether replacing an existing file raises a question box.
// DBFError and Alternate_Open tell a refused or failed open from a good one.
class AlternateTest : public PrintTest {
 protected:
  // Opens the alternate file by `name`, writes `text` to it and closes it.
  void WriteAlternate(const std::string& name, const std::string& text) {
    Set_Alternate_To(name);
    // A fatal assertion leaves this helper but not the test that called it, so the test still goes
    // on to its own checks after a failed open.
    ASSERT_EQ(DBFError, 0) << EngineError();
    ASSERT_TRUE(Alternate_Open);
    EXPECT_FALSE(Alternate_On) << "Set_Alternate_On must follow";
    Set_Alternate_On();
    EXPECT_EQ(Alternate.Write(text), 0) << EngineError();
    Set_Alternate_To("");
  }
  // Some tests plant OUT.TXT while the engine is given out, so the path goes through
  // os::ResolvePath instead of being read exactly as spelled here.
  std::string Out() const { return ReadFileBytes(os::ResolvePath(dir_.File("out.txt"))); }
};

TEST_F(AlternateTest, ANameWithoutExtensionGetsTxtAndIsKeptInFull) {
  // The blanks around the name are dropped before .txt is added. A name that brings its own
  // extension, such as log.lst below, keeps it.
  Set_Alternate_To("  " + dir_.File("out") + "  ");
  EXPECT_EQ(AlternateName, dir_.File("out.txt"));
  Set_Alternate_On();
  Alternate.Write("text");
  Set_Alternate_To("");
  EXPECT_EQ(Out(), "text");
  WriteAlternate(dir_.File("log.lst"), "listed");
  EXPECT_EQ(ReadFileBytes(dir_.File("log.lst")), "listed");
}

TEST_F(AlternateTest, WithoutAppendAnExistingFileIsOverwritten) {
  WriteFileBytes(dir_.File("OUT.TXT"), "old contents");
  WriteAlternate(dir_.File("out"), "new");
  EXPECT_EQ(Out(), "new");
  EXPECT_EQ(BoxesShown(), 0u) << "Safety is off: no question";
}

TEST_F(AlternateTest, WithAppendTheFileGrowsWithoutAQuestion) {
  Safety_On = true;
  // The word append travels inside the name argument, after a blank. Lower case here and upper
  // case below must both be understood.
  WriteAlternate(dir_.File("out") + " append", "first");
  EXPECT_EQ(Out(), "first") << "a missing file is created";
  WriteAlternate(dir_.File("out") + " APPEND", " second");
  EXPECT_EQ(Out(), "first second");
  EXPECT_EQ(BoxesShown(), 0u);
}

TEST_F(AlternateTest, AppendingGoesOnFromAnEndOfTextMark) {
  const std::string body(200, 'b');
  // The file is 202 bytes long, so its last 128 begin at offset 74 and both marks, at 200 and 201,
  // lie within them. Writing resumes at the first mark, which removes both.
  WriteFileBytes(dir_.File("OUT.TXT"), body + "\x1A\x1A");
  WriteAlternate(dir_.File("out APPEND"), "more");
  EXPECT_EQ(Out(), body + "more");
  // A mark earlier than the last 128 bytes is data.
  WriteFileBytes(dir_.File("OUT.TXT"), "a\x1A" + body);
  // This file has 202 bytes too, but its mark sits at offset 1, well before offset 74, so the new
  // text goes after the very last byte.
  WriteAlternate(dir_.File("out APPEND"), "more");
  EXPECT_EQ(Out(), "a\x1A" + body + "more");
}

TEST_F(AlternateTest, UnderSafetyAnOverwriteIsAskedFirst) {
  Safety_On = true;
  struct Case {
    const char* name;
    int answer;  // 0: the headless default
    bool overwritten;
  };
  for (Case c :
       {Case{"the default answer keeps the file", 0, false}, Case{"cancel keeps the file", os::kAnswerCancel, false},
        Case{"OK overwrites it", os::kAnswerOk, true}}) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir_.File("OUT.TXT"), "precious");
    // For 0 nothing is scripted, and the box falls back to its default answer.
    if (c.answer != 0) os::HeadlessUi().ScriptAnswer(c.answer);
    // The boxes of earlier rounds stay counted, so each round measures from its own start.
    const size_t boxes = BoxesShown();
    Set_Alternate_To(dir_.File("out"));
    // A refusal is not an error: DBFError stays 0, and Alternate_Open alone shows that no file was
    // opened.
    EXPECT_EQ(DBFError, 0) << EngineError();
    ASSERT_EQ(BoxesShown(), boxes + 1);
    EXPECT_EQ(LastBox().text, "Overwrite " + dir_.File("out.txt"));
    EXPECT_EQ(LastBox().caption, "");
    EXPECT_EQ(LastBox().style, 33);
    EXPECT_EQ(Alternate_Open, c.overwritten);
    // After a refusal no file is open, so the switch stays off and the write below reaches no
    // sink. That is why the old contents are still there.
    Set_Alternate_On();
    Alternate.Write("new");
    Set_Alternate_To("");
    EXPECT_EQ(Out(), c.overwritten ? "new" : "precious");
  }
}

TEST_F(AlternateTest, ANewFileIsNotAskedAbout) {
  Safety_On = true;
  WriteAlternate(dir_.File("out"), "fresh");
  EXPECT_EQ(Out(), "fresh");
  EXPECT_EQ(BoxesShown(), 0u);
}

TEST_F(AlternateTest, AnEmptyNameOnlyClosesTheCurrentFile) {
  Set_Alternate_To(dir_.File("out"));
  Set_Alternate_On();
  Alternate.Write("kept");
  Set_Alternate_To("   ");
  EXPECT_FALSE(Alternate_Open);
  EXPECT_FALSE(Alternate_On);
  EXPECT_EQ(AlternateName, "");
  // Every switch is off by now, so the text goes nowhere, and the write must not raise an error
  // for it.
  Alternate.Write("not in the file");
  EXPECT_EQ(DBFError, 0) << EngineError();
  EXPECT_EQ(Out(), "kept");
}

TEST_F(AlternateTest, ANewAlternateFileClosesTheOldOne) {
  Set_Alternate_To(dir_.File("out"));
  Set_Alternate_On();
  Alternate.Write("one");
  Set_Alternate_To(dir_.File("two"));
  EXPECT_FALSE(Alternate_On);
  // Opening the second file turned the switch off, so without this call the next write would be
  // lost.
  Set_Alternate_On();
  Alternate.Write("two");
  Set_Alternate_To("");
  EXPECT_EQ(Out(), "one");
  EXPECT_EQ(ReadFileBytes(dir_.File("two.txt")), "two");
}

TEST_F(AlternateTest, AFileThatCannotBeCreatedIsReported) {
  Set_Alternate_To(dir_.File("no-such-dir/out"));
  EXPECT_NE(DBFError, 0);
  EXPECT_EQ(DOSError, DBFError);
  // The message carries the full name with its added extension, while AlternateName is left empty.
  EXPECT_EQ(ErrorMessage, "Error creating alternate file: " + dir_.File("no-such-dir/out.txt"));
  EXPECT_EQ(AlternateName, "");
  EXPECT_FALSE(Alternate_Open);
}

TEST_F(AlternateTest, AFileAnotherOpenHoldsIsNotEmptied) {
  WriteFileBytes(dir_.File("OUT.TXT"), "in use");
  os::File other;
  // This handle denies nothing to others, so the refusal must come from the access that the
  // alternate open itself asks for. The open has to fail before it cuts the file to zero length.
  ASSERT_EQ(other.Open(dir_.File("OUT.TXT"), os::kModeReadWrite | os::kShareDenyNone), 0);
  Set_Alternate_To(dir_.File("out"));
  EXPECT_EQ(DBFError, os::kErrSharingViolation) << EngineError();
  EXPECT_FALSE(Alternate_Open);
  EXPECT_EQ(Out(), "in use");
}

}  // namespace
}  // namespace kx::test
