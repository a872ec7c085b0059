// The output device and its sinks: routing by the switches, the console,
// the printer file, its failures, and ejecting pages.
#include <unistd.h>

#include "engine/common/kxutils.h"
#include "platform/os/file_faults_internal.h"
#include "print_fixture.h"

namespace kx::test {
namespace {

// Write faults for one file, the first `count` writes to it.
std::string fault_path;
int fault_count = 0;
int fault_code = 0;

// Returns 0 to let a write pass, or fault_code to make it fail. Each failure uses up one of
// fault_count, so with a count of 2 the first two matching writes fail and the third goes through.
// The path is matched as a substring, and the two unnamed arguments play no part.
int FailWrites(const std::string& os_path, uint64_t, size_t) {
  if (fault_count == 0 || os_path.find(fault_path) == std::string::npos) return 0;
  --fault_count;
  return fault_code;
}

// Arms the hook with a fresh count and code, replacing whatever an earlier call left in the
// globals. TearDown removes the hook, so a test needs to do so itself only when it wants writes to
// succeed again midway.
void FailWritesTo(const std::string& path_part, int count, int code = 101) {
  fault_path = path_part;
  fault_count = count;
  fault_code = code;
  os::SetWriteFaultHook(&FailWrites);
}

TEST_F(PrintTest, EachSinkGetsTheBytesItsSwitchAsksFor) {
  struct Routing {
    bool alternate, print;
  };
  for (Routing r : {Routing{false, false}, Routing{true, false}, Routing{false, true}, Routing{true, true}}) {
    SCOPED_TRACE(std::string("alternate ") + (r.alternate ? "on" : "off") + ", print " + (r.print ? "on" : "off"));
    // The two switches become 00, 10, 01 or 11, which gives each routing its own pair of files,
    // such as a10.txt and p10.prn. The printer file is appended to, so a shared name would mix the
    // rounds.
    const std::string tag = std::to_string(r.alternate) + std::to_string(r.print);
    PrinterFileName = dir_.File("p" + tag + ".prn");
    Set_Alternate_To(dir_.File("a" + tag));
    ASSERT_EQ(DBFError, 0) << EngineError();
    if (r.alternate) Set_Alternate_On();
    Print_On = r.print;
    EXPECT_EQ(Alternate.WriteLn("one \xC4"), 0) << EngineError();
    EXPECT_EQ(Alternate.Write("two"), 0) << EngineError();
    Print_On = false;
    Set_Alternate_To("");  // closes the alternate file
    EXPECT_EQ(ReadFileBytes(dir_.File("a" + tag + ".txt")), r.alternate ? "one \xC4\r\ntwo" : "");
    EXPECT_EQ(Printed(), r.print ? "one \xC4\r\ntwo" : "");
    EXPECT_EQ(std::filesystem::exists(PrinterFileName), r.print)
        << "the printer file is made at the first byte printed, not before";
  }
}

TEST_F(PrintTest, ASwitchChangedBetweenWritesRoutesTheNextOne) {
  Set_Print_On();
  Alternate.Write("a");
  Set_Print_Off();
  // Written while every switch is off, this byte is dropped. It must not be held back and appear
  // once printing is on again.
  Alternate.Write("b");
  Set_Print_On();
  Alternate.WriteLn("c");
  EXPECT_EQ(Printed(), "ac\r\n");
}

TEST_F(PrintTest, WritesLongerThanTheBufferArriveWholeAndInOrder) {
  std::string text;
  // The running alphabet makes a lost, repeated or swapped piece show up in the comparison, which
  // a single repeated letter would hide.
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
  Print_On = true;
  EXPECT_EQ(Alternate.Write(text), 0);
  EXPECT_EQ(Alternate.WriteLn(text.substr(0, 127)), 0);
  EXPECT_EQ(Printed(), text + text.substr(0, 127) + "\r\n");
}

TEST_F(PrintTest, ThePrinterFileIsAppendedToAndReopenedAfterAFlush) {
  WriteFileBytes(PrinterFileName, "earlier job\f");
  Print_On = true;
  Alternate.Write("one");
  // With this flag set, switching print off also closes the printer file.
  FlushPrintDevice = true;
  Set_Print_Off();  // ends the job: the file is closed
  EXPECT_EQ(Printed(), "earlier job\fone");
  // Removing the file proves the reopening: bytes sent through a handle still open on the old file
  // would not show up under this name.
  std::filesystem::remove(PrinterFileName);
  Set_Print_On();
  Alternate.Write("two");
  EXPECT_EQ(Printed(), "two") << "the next byte opens the printer file again";
}

TEST_F(PrintTest, ANewPrinterFileNameTakesEffectAtTheNextByte) {
  Print_On = true;
  Alternate.Write("first");
  // The name is saved because Printed() reads whichever file PrinterFileName names at the moment
  // of the call.
  const std::string first = PrinterFileName;
  PrinterFileName = dir_.File("second.prn");
  Alternate.Write("second");
  EXPECT_EQ(ReadFileBytes(first), "first");
  EXPECT_EQ(Printed(), "second");
}

TEST_F(PrintTest, AFailingPrinterIsReportedAndTheOtherSinksStillWrite) {
  Set_Alternate_To(dir_.File("copy"));
  Set_Alternate_On();
  // The directory does not exist, so opening the printer file fails when the first byte is due,
  // not at this assignment.
  PrinterFileName = dir_.File("missing-dir/printer.prn");
  Print_On = true;
  EXPECT_EQ(Alternate.WriteLn("line"), 3);
  EXPECT_EQ(DBFError, 3);
  EXPECT_EQ(DOSError, 3);
  // Nothing follows the colon when the printer is the sink that failed. When the alternate file
  // fails, its name stands there, as the next test checks.
  EXPECT_EQ(ErrorMessage, "Output error, alternate file: ");
  Set_Alternate_Off();
  EXPECT_EQ(ReadFileBytes(dir_.File("copy.txt")), "line\r\n");
}

TEST_F(PrintTest, AFailingAlternateFileIsReportedWithItsName) {
  Set_Alternate_To(dir_.File("copy"));
  Set_Alternate_On();
  Print_On = true;
  // The count is far above the number of writes that 300 bytes can need, so no write to the
  // alternate file gets through.
  FailWritesTo("copy.txt", 1000);
  std::string long_text(300, 'x');
  EXPECT_EQ(Alternate.Write(long_text), 101);
  EXPECT_EQ(DBFError, 101);
  EXPECT_EQ(DOSError, 101);
  EXPECT_EQ(ErrorMessage, "Output error, alternate file: " + AlternateName);
  EXPECT_EQ(Printed(), long_text) << "the printer still got every byte";

  os::SetWriteFaultHook(nullptr);
  // Cleared by hand so that the old failure does not linger into the checks of the next write.
  DBFError = 0;
  EXPECT_EQ(Alternate.Write("ok"), 0) << "the buffer was emptied after the failure";
  // Had the failed text stayed in the buffer, the printer would now receive some of the x's a
  // second time before the ok.
  EXPECT_EQ(Printed(), long_text + "ok");
}

TEST_F(PrintTest, InExceptionModeADeviceFailureRaisesAndLeavesTheDeviceEmpty) {
  ExceptionMode = true;
  AutoHalt = true;
  PrinterFileName = dir_.File("missing-dir/printer.prn");
  Print_On = true;
  // With both flags set the failure leaves Write as an exception instead of a return value.
  EXPECT_THROW(Alternate.Write("lost"), EKestrixError);
  // Both flags go back so that the next write reports through its return value again.
  ExceptionMode = false;
  AutoHalt = false;
  PrinterFileName = dir_.File("printer.prn");
  EXPECT_EQ(Alternate.Write("next"), 0) << EngineError();
  // The word lost must not turn up here: the buffer has to be emptied even when an exception cuts
  // the write short.
  EXPECT_EQ(Printed(), "next");
}

TEST_F(PrintTest, EjectWithoutAPageSendsAFormFeed) {
  Eject();
  EXPECT_EQ(DBFError, 0) << EngineError();
  // The fixture left Print_On false, so Eject must switch printing on by itself for the form feed
  // to arrive.
  EXPECT_EQ(Printed(), "\f");
}

TEST_F(PrintTest, EjectWithAPagePrintsItWithoutAFormFeedAndDropsIt) {
  Set_PageSize_To(4, 2);
  AtPrint(1, 1, "page");
  FlushPrintDevice = true;
  Eject();
  EXPECT_EQ(DBFError, 0) << EngineError();
  // The page has two lines: the first holds the text, and the untouched second one is sent as a
  // bare line end. No form feed follows.
  EXPECT_EQ(Printed(), "page\r\n\r\n");
  EXPECT_FALSE(Print_On);
  EXPECT_EQ(WhatsAtPrint(1, 1), ' ');
  EXPECT_EQ(MaxPageLines(), 0);
  // The first call dropped the page, so this one takes the other path and sends a form feed.
  Eject();
  EXPECT_EQ(Printed(), "page\r\n\r\n\f") << "the flush closed the file; the feed reopened it";
}

TEST_F(PrintTest, APageThatFailedToPrintIsKept) {
  Set_PageSize_To(4, 1);
  AtPrint(1, 1, "keep");
  PrinterFileName = dir_.File("missing-dir/printer.prn");
  Eject();
  EXPECT_EQ(DBFError, 3);
  // The page is dropped after it has printed, not before, so the second Eject can still send all
  // of it once the printer name is valid.
  EXPECT_EQ(WhatsAtPrint(1, 1), 'k');
  PrinterFileName = dir_.File("printer.prn");
  Eject();
  EXPECT_EQ(Printed(), "keep\r\n");
}

TEST_F(PrintTest, EjectOnAPrinterNotReadyAsksAbortRetryIgnore) {
  struct Answer {
    const char* name;
    std::vector<int> answers;  // scripted, in order; none means the default
    int failures;              // writes that fail before the printer is ready
    uint16_t error;
    // In the aborted case the engine's own error is 64, while DOSError keeps 101, the code that
    // FailWrites returned.
    int32_t dos_error;
    std::string printed;
  };
  // In the case with two retries the first write fails and asks, the retry fails and asks again,
  // and the second retry gets through. That makes two boxes, three writes and a single form feed.
  const std::vector<Answer> cases = {
      {"the default answer aborts", {}, 1, 64, 101, ""},
      {"retry sends the form feed again", {os::kAnswerRetry}, 1, 0, 0, "\f"},
      {"retry as long as it fails", {os::kAnswerRetry, os::kAnswerRetry}, 2, 0, 0, "\f"},
      {"ignore gives up without an error", {os::kAnswerIgnore}, 1, 0, 0, ""},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterFileName = dir_.File(std::string(c.name) + ".prn");
    FailWritesTo(PrinterFileName, c.failures);
    for (int answer : c.answers) os::HeadlessUi().ScriptAnswer(answer);
    const size_t boxes = BoxesShown();
    FlushPrintDevice = true;
    Eject();
    EXPECT_EQ(DBFError, c.error) << EngineError();
    EXPECT_EQ(DOSError, c.dos_error);
    if (c.error != 0) {
      EXPECT_EQ(ErrorMessage, "[Eject]");
    }
    // Each failed write asks once, so the number of new boxes equals the number of failures in the
    // case.
    EXPECT_EQ(BoxesShown() - boxes, static_cast<size_t>(c.failures));
    EXPECT_EQ(LastBox().caption, "Printer Not Ready");
    EXPECT_EQ(LastBox().style, 50);
    os::SetWriteFaultHook(nullptr);
    Set_Print_On();
    // This byte flushes out leftovers: a form feed still buffered after abort or ignore would be
    // printed in front of the x.
    Alternate.Write("x");
    Set_Print_Off();
    EXPECT_EQ(Printed(), c.printed + "x");
  }
}

TEST_F(PrintTest, ACopyOntoPrnGoesToThePrinterFile) {
  WriteFileBytes(dir_.File("report.txt"), "\xDA\xC4 report\r\n\f");
  WriteFileBytes(PrinterFileName, "before ");
  // The lower-case name stands for the device, so the bytes are added behind what the printer file
  // already holds, with the form feed and the characters above 127 unchanged.
  CopyFile(dir_.File("report.txt"), "prn");
  EXPECT_EQ(DBFError, 0) << EngineError();
  EXPECT_EQ(Printed(), "before \xDA\xC4 report\r\n\f");
}

TEST_F(PrintTest, SwitchesAndPrinterSettings) {
  Set_Console_On();
  EXPECT_TRUE(Console_On);
  Set_Console_Off();
  EXPECT_FALSE(Console_On);
  Set_Alternate_On();
  EXPECT_FALSE(Alternate_On) << "no alternate file is open";
  // Ports count from 1 and PrintDevice from 0, so port 2 becomes device 1.
  Set_Printer_Port_To(2);
  EXPECT_EQ(PrintDevice, 1);
  Set_Printer_Port_To(0);
  EXPECT_EQ(PrintDevice, 0) << "port 0 is the default printer, not port 65535";
  EXPECT_TRUE(PrinterReady(1)) << "no check routine installed";
  // The lambda must stay without captures, since only then does it convert to a plain function
  // pointer. The pointer is stored as void*, so nothing but this declared type keeps its signature
  // right.
  PrinterCheckFunc not_ready = [](uint8_t port) { return port == 7; };
  UserPrinterCheck = reinterpret_cast<void*>(not_ready);
  EXPECT_FALSE(PrinterReady(1));
  EXPECT_TRUE(PrinterReady(7));
}

// A program that shows frames on the console and never prints.
int ConsoleChild(const std::vector<std::string>& args) {
  // The child runs in its own process without the fixture, so it has to set up and close the
  // printing unit itself.
  KxprintInit();
  PrinterFileName = args.at(0);
  Set_Alternate_To(args.at(1));
  Set_Alternate_On();
  Set_Console_On();
  Set_PageSize_To(3, 2);
  AtPrintGrid(1, 1, 3, 2, 1, 0, 0);
  SendPage();
  Alternate.WriteLn("M\x81nchen");
  // The carriage return and its line feed arrive in separate writes, yet the console must show one
  // newline. A trailing carriage return therefore has to be held until the next byte is known.
  Alternate.Write("cr\r");
  Alternate.Write("\n");
  // No line feed ever follows this carriage return, so it must come out unchanged by the time
  // KxprintDone has run.
  Alternate.Write("end\r");
  KxprintDone();
  // The error code becomes the exit status, which the parent test requires to be 0.
  return DBFError;
}
KX_TEST_CHILD("print-console", ConsoleChild);

TEST_F(PrintTest, TheConsoleShowsOemTextAsUtf8AndNothingIsPrinted) {
  const std::string printer = dir_.File("never.prn");
  // A separate process lets the test capture real standard output. The two arguments reach the
  // child as its printer file and its alternate file.
  RunResult run = kx::test::Run(ChildArgv("print-console", {printer, dir_.File("copy")}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "\u250C\u2500\u2510\n"
            "\u2514\u2500\u2518\n"
            "M\u00FCnchen\n"
            "cr\n"
            "end\r");
  EXPECT_EQ(ReadFileBytes(dir_.File("copy.txt")), "\xDA\xC4\xBF\r\n\xC0\xC4\xD9\r\nM\x81nchen\r\ncr\r\nend\r")
      << "files get the bytes as written";
  EXPECT_FALSE(std::filesystem::exists(printer));
}

}  // namespace
}  // namespace kx::test
