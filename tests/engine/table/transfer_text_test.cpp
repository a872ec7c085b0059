// Text import and export: the exact bytes of SDF, delimited and mail-merge
// files, reading them back (line ends, quotes, end markers), round trips
// table -> text -> table, and the record listing.
#include <gtest/gtest.h>

#include "engine/print/kxprint.h"
#include "engine/table/dbf4_locks.h"
#include "engine/table/dbf4_transfer.h"
#include "platform/os/file_faults_internal.h"
#include "platform/os/ui.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;
using namespace transfer_detail;

// Exports and imports are checked byte for byte. A test opens a small table as t.dbf, writes text
// from it or reads a prepared text into it, and compares the whole file through Text or the
// records through Stored. CopyToSDF and CopyToMerge begin at the current record and run to the
// end, so tests go back to the top between exports, while CopyToDelimited begins at the first
// record by itself. Imports append to the selected table, which must be open EXCLUSIVE or locked.
// The delimiters, the selected area and the last error are shared state that tests change.
class TransferTextTest : public ::testing::Test {
 protected:
  // The delimiters are set explicitly, so a test does not depend on what an earlier one chose.
  void SetUp() override {
    test::ResetEngine();
    SetAsciiDelimited(',', '"', 2048);
  }
  // Needed because DelimitedTextIsExact leaves ';' and the single quote in force when it ends.
  void TearDown() override {
    SetAsciiDelimited(',', '"', 2048);
    test::ResetEngine();
  }

  std::string Write(const std::string& file, const DbfImage& image) {
    const std::string path = dir_.File(file);
    test::WriteFileBytes(path, image.Bytes());
    return path;
  }
  // The default clause opens the table EXCLUSIVE, which spares the imports a lock; tests of
  // locking pass "" instead. A failed ASSERT leaves just this helper, not the test that called it.
  void Open(const DbfImage& image, const std::string& clauses = " EXCLUSIVE") {
    Use(Write("t.dbf", image) + clauses);
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
  // The records of the selected table as stored.
  static std::vector<std::string> Stored() {
    std::vector<std::string> out;
    // Moves the selected table to its end. An SDF or merge export after this needs GoTop first, or
    // it would write no records. The buffers include the deletion flag as their first byte.
    for (Go(1); !dEOF(); Skip(1)) out.push_back(CurrentWorkArea()->Dbf.RecordBuffer);
    return out;
  }
  // The engine stores names in upper case, so tests ask for "ALL.TXT" after exporting to "all",
  // and the path is resolved the same way before reading.
  std::string Text(const std::string& file) { return test::ReadFileBytes(os::ResolvePath(dir_.File(file))); }

  test::TempDir dir_;
};

// One full record, one with a comma inside the name, a negative number and no date, and one that
// is blank throughout. Without the deletion flag a record is 8 + 6 + 8 + 1 = 23 bytes.
DbfImage Films() {
  DbfImage image;
  image.fields = {{"NAME", 'C', 8}, {"RUN", 'N', 6, 2}, {"WHEN", 'D', 8}, {"OK", 'L', 1}};
  image.records = {image.Record({"Alien", "117.00", "19790525", "T"}), image.Record({"Heat, 2", "-1.50", "", "F"}),
                   image.Record({"", "", "", " "})};
  return image;
}

// Each line is the 23 data bytes without the deletion flag, then CR LF. Nothing is trimmed or
// separated: "117.00" runs straight into "19790525".
const std::string kSdfLines[] = {"Alien   117.0019790525T\r\n", "Heat, 2  -1.50        F\r\n",
                                 "                       \r\n"};

TEST_F(TransferTextTest, SdfLinesAreTheDataBytesFromTheCurrentRecord) {
  Open(Films());
  CopyToSDF(dir_.File("all"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(kSdfLines[0] + kSdfLines[1] + kSdfLines[2] + "\x1A", Text("ALL.TXT"));
  // From the last record the export writes one line and leaves the table at its end, so the next
  // export finds no record and writes the end marker alone.
  GoBottom();
  CopyToSDF(dir_.File("last.sdf"));
  EXPECT_EQ(kSdfLines[2] + "\x1A", Text("LAST.SDF"));
  EXPECT_TRUE(dEOF());
  CopyToSDF(dir_.File("none"));
  EXPECT_EQ("\x1A", Text("NONE.TXT"));
}

TEST_F(TransferTextTest, SdfDelimitedWritesFieldTextsSeparatedByBlanks) {
  Open(Films());
  CopyToSDF(dir_.File("d") + " delimited");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Unlike plain SDF, the lines end in LF CR, names are trimmed and dates take their display form.
  // A number keeps its leading blank, hence two blanks before -1.50. An empty number gives no text
  // at all, but an empty date still shows its slashes.
  EXPECT_EQ(std::string("Alien 117.00 05/25/79 T\n\r") + "Heat, 2  -1.50   /  /   F\n\r" + "    /  /   \n\r" + "\x1A",
            Text("D.TXT"));
}

TEST_F(TransferTextTest, SdfHonoursSafetyAndAnOpenTarget) {
  Open(Films());
  const std::string target = dir_.File("keep.txt");
  test::WriteFileBytes(target, "precious");
  Set_Safety_On();
  // Cancelling the question keeps the old file and counts as no error.
  os::HeadlessUi().ScriptAnswer(os::kAnswerCancel);
  CopyToSDF(target);
  EXPECT_EQ(0, DBFError);
  EXPECT_EQ("precious", test::ReadFileBytes(target));
  Set_Safety_Off();
  // This handle denies nothing to others and stays open to the end of the test, yet the export
  // must still refuse to empty the file.
  os::File holder;
  ASSERT_EQ(0, holder.Open(target, os::kModeRead | os::kShareDenyNone));
  CopyToSDF(target);
  EXPECT_EQ(32, DBFError) << "another open holds it";
  EXPECT_NE(std::string::npos, ErrorMessage.find("[CopyToSDF(" + target + ")]")) << ErrorMessage;
  EXPECT_EQ("precious", test::ReadFileBytes(target));
}

TEST_F(TransferTextTest, SdfRoundTripGivesTheSameRecords) {
  Open(Films());
  const std::vector<std::string> before = Stored();
  // Stored left the table at its end; without this the export would hold no records.
  GoTop();
  CopyToSDF(dir_.File("trip"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Area 2 stays selected from here on, so the last Stored reads the imported table and not the
  // source.
  Select(2);
  Use(Write("back.dbf", DbfImage{3, Films().fields, {}, true}) + " EXCLUSIVE");
  AppendFromSDF(dir_.File("trip"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(before, Stored());
}

TEST_F(TransferTextTest, AppendFromSdfLineEnds) {
  DbfImage image;
  image.fields = {{"A", 'C', 3}, {"B", 'C', 2}};
  Open(image);
  // A record takes 3 + 2 = 5 characters. Extra CRs are dropped, even the one between a and b; a
  // short line is padded with blanks, and an empty line still makes a blank record. The end marker
  // closes the line "12", which is kept, and hides whatever follows it.
  test::WriteFileBytes(dir_.File("in.txt"), std::string("abcde\r\r\n") + "xy\n" + "\n" + "a\rb\n" +
                                                "12\x1A"
                                                "zz\n" +
                                                "never\n");
  AppendFromSDF(dir_.File("in"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(5, RecNo()) << "the last appended record is current";
  EXPECT_EQ((std::vector<std::string>{" abcde", " xy   ", "      ", " ab   ", " 12   "}), Stored());

  test::WriteFileBytes(dir_.File("last.txt"), "fghij");  // no line end at all
  AppendFromSDF(dir_.File("last.txt"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(6, RecCount());

  // "klmno" fills its record exactly and becomes number 7. "abcdefg" has an f where the line end
  // should be, so the import stops there and "qq" is not reached.
  test::WriteFileBytes(dir_.File("long.txt"), "klmno\nabcdefg\nqq\n");
  AppendFromSDF(dir_.File("long.txt"));
  EXPECT_EQ(266, DBFError);
  EXPECT_EQ("SDF record does not end in LF. [AppendFromSDF(" + dir_.File("long.txt") + ")]", ErrorMessage);
  EXPECT_EQ(7, RecCount()) << "lines before the bad one are in";
}

TEST_F(TransferTextTest, AppendFromSdfNeedsTheFileLockAndSeesOthersAppends) {
  const DbfImage image{3, {{"A", 'C', 3}}, {}, true};
  // Opened shared and not locked, so the first import must be refused with error 5.
  Open(image, "");
  test::WriteFileBytes(dir_.File("in.txt"), "one\r\n");
  AppendFromSDF(dir_.File("in.txt"));
  EXPECT_EQ(5, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("File must be locked to append: ")) << ErrorMessage;
  // Another area appends after this one counted the table.
  Select(2);
  Use(dir_.File("t.dbf") + " ALIAS OTHER");
  ASSERT_TRUE(FLock()) << test::EngineError();
  ClearRecord();
  SetNativeText(*CurrentWorkArea(), 1, "two");
  Append();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // The lock has to go before area 1 can take its own lock on the same file.
  Unlock();
  Select(1);
  ASSERT_TRUE(FLock()) << test::EngineError();
  // Area 1 opened the table when it was empty. If the import trusted that old count, "one" would
  // be written as record 1, on top of "two".
  AppendFromSDF(dir_.File("in.txt"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Unlock();
  EXPECT_EQ((std::vector<std::string>{" two", " one"}), Stored());
}

int accepted_count = 0;
// Runs after the line has been placed in the selected area's native record, so it can test field
// values. A false result skips that line and the import goes on: "xyz" is refused and "aaa" after
// it is still taken.
bool AcceptStartingWithA() {
  ++accepted_count;
  return TrimRight(NativeText(*CurrentWorkArea(), 1)).starts_with("a");
}

TEST_F(TransferTextTest, AppendFromSdfWithAConditionTestsEachLine) {
  Open(DbfImage{3, {{"A", 'C', 3}}, {}, true});
  test::WriteFileBytes(dir_.File("in.txt"), "abc\r\nxyz\r\naaa\r\n\x1A");
  accepted_count = 0;
  AppendFromSDF(dir_.File("in.txt"), AcceptStartingWithA);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // One call for each of the three lines, and none for the end marker.
  EXPECT_EQ(3, accepted_count);
  EXPECT_EQ((std::vector<std::string>{" abc", " aaa"}), Stored());
}

TEST_F(TransferTextTest, DelimitedTextIsExact) {
  Open(Films());
  // The export must not depend on this position: it still returns 3 and begins with Alien.
  Go(3);
  EXPECT_EQ(3, CopyToDelimited(dir_.File("out")));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Just the character field is quoted, which protects the comma in "Heat, 2". Numbers lose their
  // padding, dates keep the stored YYYYMMDD form, and an empty date leaves nothing between its
  // commas. The blank logical is written as a blank.
  EXPECT_EQ(std::string("\"Alien\",117.00,19790525,T\r\n") + "\"Heat, 2\",-1.50,,F\r\n" + "\"\",,, \r\n" + "\x1A",
            Text("OUT.TXT"));
  // The call returns the third setting that was in force before it, here the 2048 given in SetUp.
  EXPECT_EQ(2048, SetAsciiDelimited(';', '\'', 100));
  CopyToDelimited(dir_.File("semi.csv"));
  EXPECT_EQ(std::string("'Alien';117.00;19790525;T\r\n") + "'Heat, 2';-1.50;;F\r\n" + "'';;; \r\n" + "\x1A",
            Text("SEMI.CSV"));
}

TEST_F(TransferTextTest, DelimitedLeavesOutMemoColumns) {
  DbfImage image;
  image.version = 0x83;
  // The memo field stands in the middle so that leaving it out has to close the gap: the text has
  // two columns, with no empty one for NOTES.
  image.fields = {{"NAME", 'C', 6}, {"NOTES", 'M', 10}, {"RUN", 'N', 4}};
  image.records = {image.Record({"Up", "", "96"})};
  std::string dbt(512, '\0');
  dbt[0] = 1;
  test::WriteFileBytes(dir_.File("t.dbt"), dbt + "\x1A");
  Open(image);
  EXPECT_EQ(1, CopyToDelimited(dir_.File("memo")));
  EXPECT_EQ("\"Up\",96\r\n\x1A", Text("MEMO.TXT"));
  // The import leaves out the memo column in the same way. Otherwise 96 would be taken for NOTES
  // and RUN would stay empty.
  EXPECT_EQ(1, AppendFromDelimited(dir_.File("memo")));
  Go(2);
  EXPECT_EQ(" Up                96", CurrentWorkArea()->Dbf.RecordBuffer);
}

TEST_F(TransferTextTest, AppendFromDelimitedValues) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 6}, {"RUN", 'N', 4}, {"WHEN", 'D', 8}, {"OK", 'L', 1}};
  Open(image);
  const std::string text = std::string("\"A, B\",12\r\n") +  // quoted separator
                           "\"A, B\" x,12\r\n" +             // text after the closing quote stays
                           "  \tplain,  7,19990102,y\r\n" +  // blanks and tabs before a value go
                           "\r\n" +                          // empty lines are skipped
                           "\"ab\"cd,1,01/02/99,N\n" +       // a date in display form, LF alone
                           "toolongname,99999,x,t\n" +
                           "\x1A"
                           "never,1\r\n";
  test::WriteFileBytes(dir_.File("in.txt"), text);
  // The text has six lines before the end marker; the empty one is skipped, which leaves five
  // records.
  EXPECT_EQ(5, AppendFromDelimited(dir_.File("in")));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Missing values leave blanks, or F for the logical. The name "toolongname" is cut to six
  // characters, but 99999 does not fit in four digits and becomes asterisks, since a cut number
  // would be a wrong one. The text "x" is no date and leaves the field blank. Lower-case y and t
  // count as true.
  EXPECT_EQ((std::vector<std::string>{" A, B    12        F", " A, B x  12        F", " plain    719990102T",
                                      " abcd     119990102F", " toolon****        T"}),
            Stored());
}

TEST_F(TransferTextTest, DelimitedRoundTripAndItsLineEnds) {
  Open(Films());
  const std::vector<std::string> before = Stored();
  CopyToDelimited(dir_.File("trip"));
  Select(2);
  Use(Write("back.dbf", DbfImage{3, Films().fields, {}, true}) + " EXCLUSIVE");
  EXPECT_EQ(3, AppendFromDelimited(dir_.File("trip")));
  std::vector<std::string> after = Stored();
  ASSERT_EQ(3u, after.size());
  EXPECT_EQ(before[0], after[0]);
  EXPECT_EQ(before[1], after[1]);
  EXPECT_EQ("           0.00        F", after[2]) << "empty number and logical read back as values";

  // A decimal comma in force: the file's '.' is still the decimal point.
  DecimalSymbol = ',';
  // Appends the same three records again, so record 4 must equal the first one. With a comma
  // expected, 117.00 would not read back as the same number.
  ASSERT_EQ(3, AppendFromDelimited(dir_.File("trip")));
  DecimalSymbol = '.';
  Go(4);
  EXPECT_EQ(before[0], CurrentWorkArea()->Dbf.RecordBuffer);

  // Lines ended by CR alone keep their first characters.
  test::WriteFileBytes(dir_.File("cr.txt"), "\"Up\",1.5\r\"Down\",2\r");
  // A reader that took CR and the next character as one line end would lose the opening quote of
  // "Down". The two records are numbers 7 and 8, after two imports of three.
  EXPECT_EQ(2, AppendFromDelimited(dir_.File("cr.txt")));
  Go(7);
  EXPECT_EQ(" Up        1.50        F", CurrentWorkArea()->Dbf.RecordBuffer);
  Skip(1);
  EXPECT_EQ(" Down      2.00        F", CurrentWorkArea()->Dbf.RecordBuffer);
}

TEST_F(TransferTextTest, AppendFromDelimitedReportsWhatStopsIt) {
  Open(Films(), "");
  EXPECT_EQ(0, AppendFromDelimited(dir_.File("missing")));
  EXPECT_EQ(2, DBFError) << "a file that cannot be read is not an empty import";
  test::WriteFileBytes(dir_.File("in.txt"), "\"a\"\r\n\"b\"\r\n");
  EXPECT_EQ(0, AppendFromDelimited(dir_.File("in.txt")));
  EXPECT_EQ(5, DBFError) << "a shared table needs its lock; the first refusal ends the import";
  // An append lock is enough here; the whole file need not be locked.
  ASSERT_TRUE(ALock()) << test::EngineError();
  EXPECT_EQ(2, AppendFromDelimited(dir_.File("in.txt")));
  EXPECT_EQ(0, DBFError) << test::EngineError();
}

TEST_F(TransferTextTest, MergeFormatsForWordAndWordStar) {
  Open(Films());
  CopyToMerge(dir_.File("word"), MSWord);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // The line of field names ends in CR LF, the record lines in LF CR. Each value is quoted,
  // whatever its type, and an empty number becomes an empty pair of quotes.
  EXPECT_EQ(std::string("NAME,RUN,WHEN,OK\r\n") + "\"Alien\",\"117.00\",\"05/25/79\",\"T\"\n\r" +
                "\"Heat, 2\",\" -1.50\",\"  /  /  \",\"F\"\n\r" + "\"\",\"\",\"  /  /  \",\"\"\n\r" + "\x1A",
            Text("WORD.TXT"));
  EXPECT_FALSE(Merge().active) << "the merge type lasts only for the command";
  // The export before this one ran to the end of the table, and CopyToMerge begins at the current
  // record.
  GoTop();
  CopyToMerge(dir_.File("ws60"), WordStar60);
  // No heading and no separator: the values simply follow one another, trimmed names included.
  EXPECT_EQ(std::string("Alien117.0005/25/79T\n\r") + "Heat, 2 -1.50  /  /  F\n\r" + "  /  /  \n\r" + "\x1A",
            Text("WS60.TXT"));
  GoTop();
  CopyToMerge(dir_.File("le"), LeadingEdge);
  // The backslash separates values here. The first line is 5 + 1 + 6 + 1 + 8 + 1 + 1 characters
  // and two for the line end, 25 in all.
  EXPECT_EQ(std::string("Alien\\117.00\\05/25/79\\T\n\r"), Text("LE.TXT").substr(0, 25));
}

TEST_F(TransferTextTest, MergeFormatsForWordPerfect) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 4}, {"N", 'N', 2}};
  image.records = {image.Record({"ab", "7"})};
  Open(image);
  CopyToMerge(dir_.File("wpa"), WordPerfectA);
  // 0x12 and LF follow a field, while 0x05 and LF replace them after the last field of a record.
  // The number keeps its full width, " 7".
  EXPECT_EQ(std::string("ab\x12\n 7\x05\n"), Text("WPA.TXT")) << "no end marker";
  GoTop();
  CopyToMerge(dir_.File("wpb"), WordPerfectB);
  // The lengths 26, 8 and 12 are spelled out because the literals contain zero bytes, at which a
  // plain C string would end. Between the fixed parts stand the field names, each closed by '~'.
  const std::string header =
      std::string(
          "\xFF\x57\x50\x43\x1A\x00\x00\x00\x01\x0A\x00\x01\x00\x00\x00\x00\xFB\xFF\x00\x00\x00\x00\x00\x00\x00\x00",
          26) +
      std::string("\xDE\x62\x04\x00\x04\x00\x62\xDE", 8) + "NAME~N~" +
      std::string("\x7E\xDE\x34\x06\x00\x00\x00\x06\x00\x34\xDE\x0C", 12);
  const std::string after = std::string("\xDE\x31\x04\x00\x04\x00\x31\xDE\x0A", 9);
  const std::string end = std::string("\xDE\x34\x06\x00\x09\x00\x06\x00\x34\xDE\x0C", 11);
  // The bytes of after follow each field, the last one too, and end comes once after the record's
  // fields.
  EXPECT_EQ(header + "ab" + after + " 7" + after + end, Text("WPB.TXT"));

  EXPECT_EQ("\xC0\x01\x26\xC0", WordPerfectText("\x80"));
  // The literals are split before the b because it is a hex digit and would be read as part of the
  // escape in front of it. The length 6 keeps the zero byte.
  EXPECT_EQ(std::string("a\xC0\x03\x00\xC0"
                        "b",
                        6),
            WordPerfectText("a\xB0"
                            "b"));
  EXPECT_EQ(std::string("\xC0\x04\x02\xC0", 4), WordPerfectText("\xFE"));
  EXPECT_EQ("\xC0\x08\x01\xC0", WordPerfectText("\xE0"));
  EXPECT_EQ(" ", WordPerfectText("\xFF"));
  // A field of high characters grows fourfold and is written whole.
  EXPECT_EQ(1020u, WordPerfectText(std::string(255, '\x80')).size());
}

// Called for a record before its text is made, and changes native values: a RUN of 117.00 becomes
// 58.50, and the blanks after "Mine" are trimmed on output.
void HalveRun() {
  WorkAreaType& area = *CurrentWorkArea();
  SetNativeDouble(area, 2, NativeDouble(area, 2) / 2);
  SetNativeText(area, 1, "Mine  ");
  Select(2);  // the routine may leave another area selected
}

TEST_F(TransferTextTest, MergeWithARoutineWritesNativeValues) {
  Open(Films());
  CopyToMerge(dir_.File("routine"), Excel, HalveRun);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(std::string("\"Mine\",\" 58.50\",\"05/25/79\",\"T\"\n\r"), Text("ROUTINE.TXT").substr(0, 32));
  // The export must select its own area again, although the routine ended with area 2 selected.
  EXPECT_EQ(1, Selected);
}

TEST_F(TransferTextTest, ListWritesRecordsToTheOutputDevice) {
  Open(Films());
  Go(2);
  DeleteRec();
  GoTop();
  // With the console off and the alternate file on, the listing goes to a file that the test can
  // compare.
  Set_Console_Off();
  Set_Alternate_To(dir_.File("list.txt"));
  Set_Alternate_On();
  // Lists records 1 and 2, and "off" leaves out the record numbers. The deleted second record is
  // still listed, marked with '*'.
  List("next 2 off");
  Go(2);
  // Without clauses the listing runs from the current record to the end and shows record numbers,
  // so it begins at 2 and not at 1.
  List();
  // An empty name closes the alternate file, so its text is complete when it is read below.
  Set_Alternate_To("");
  Set_Console_On();
  // Each field as SField shows it, followed by a blank.
  EXPECT_EQ(std::string("  Alien    117.00 05/25/79 Y \r\n") + "* Heat, 2   -1.50   /  /   N \r\n" +
                "     2 * Heat, 2   -1.50   /  /   N \r\n" + "     3              0.00   /  /   N \r\n",
            test::ReadFileBytes(os::ResolvePath(dir_.File("list.txt"))));
}

TEST_F(TransferTextTest, DisplayStatusDescribesEveryArea) {
  Open(Films(), "");
  Select(2);
  Use(Write("other.dbf", Films()) + " EXCLUSIVE");
  Select(3);
  // Area 3 opens the same file as area 1, which works because area 1 opened it shared; the alias
  // tells the two apart.
  Use(dir_.File("t.dbf") + " ALIAS SECOND");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  GoBottom();
  // Skipping past the last record produces the "Past End of File" text expected for area 3.
  Skip(1);
  Set_Console_Off();
  Set_Alternate_To(dir_.File("status.txt"));
  Set_Alternate_On();
  DisplayStatus();
  Set_Alternate_To("");
  Set_Console_On();
  EXPECT_EQ(3, Selected);
  const std::string status = test::ReadFileBytes(os::ResolvePath(dir_.File("status.txt")));
  // The status is searched for fragments and not compared whole, since figures such as the free
  // memory change from run to run.
  for (const char* part : {"Currently selected work area: 3", "   Workarea: 1", "   Workarea: 3", "Alias: SECOND",
                           " of 3 (Past End of File)", " [Read/Write (exclusive)]", " [Read/Write (sharable)]",
                           "   EXCLUSIVE", "No locks active", "Memory Available =", "Filemode ="})
    EXPECT_NE(std::string::npos, status.find(part)) << part << "\n" << status;
}

// Refuses writes at any offset, so a text export fails as soon as its output reaches the file.
// Matching part of the name covers both FAULTY and FAULTY2.
int FailWritesOfFaulty(const std::string& os_path, uint64_t, size_t) {
  return os_path.find("FAULTY") != std::string::npos ? 101 : 0;
}

TEST_F(TransferTextTest, AWriteErrorIsReportedAndTheFileClosed) {
  Open(Films());
  os::SetWriteFaultHook(FailWritesOfFaulty);
  CopyToMerge(dir_.File("FAULTY"), AmiPro);
  EXPECT_EQ(101, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("[CopyToMerge(" + dir_.File("FAULTY") + ")]")) << ErrorMessage;
  GoTop();
  CopyToDelimited(dir_.File("FAULTY2"));
  EXPECT_EQ(101, DBFError);
  os::SetWriteFaultHook(nullptr);
  // Erasing returns 0 when the file exists and no handle is left on it, which shows that both
  // exports closed their files after the error.
  EXPECT_EQ(0, os::EraseFile(dir_.File("FAULTY.TXT")));
  EXPECT_EQ(0, os::EraseFile(dir_.File("FAULTY2.TXT")));
}

// Full dates come in with the year they carry whatever the century and
// epoch settings; only a two-digit year follows the epoch. The SDF import
// is run through the keyed path too, where the record passes the native
// form.
TEST_F(TransferTextTest, ImportedDatesKeepTheirCentury) {
  struct Setting {
    bool century;
    uint16_t epoch;
    // The epoch is the first year a two-digit year can mean: 79 is 1979 from 1900 on, but 2079
    // when the epoch is 1980 or 2000.
    const char* two_digit;  // 05/25/79 stored
  } settings[] = {
      {false, 1900, "19790525"}, {true, 1900, "19790525"}, {false, 1980, "20790525"}, {true, 2000, "20790525"}};
  // The years reach from 1899 to 2100, beyond the hundred years that any of these epochs covers,
  // so an import that drops the century would change some of them.
  const std::vector<std::string> full = {" 18991231", " 19270110", " 19491231", " 19500101", " 20491231", " 21000301"};
  DbfImage image;
  image.fields = {{"WHEN", 'D', 8}};
  for (const Setting& s : settings) {
    SaveAndRestore<uint16_t> keep_epoch(&Epoch);  // other tests read two-digit years by the start-up epoch
    for (const bool keyed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "century " << s.century << " epoch " << s.epoch << " keyed " << keyed);
      test::ResetEngine();
      CenturyOn = s.century;
      Set_Epoch_To(s.epoch);
      if (keyed) {
        // Claiming an active index is enough to send the import down the keyed path. The other
        // routines are cleared, so no real index is involved.
        INDEX4Present = true;
        IndexRoutines = {};
        IndexRoutines.IndexActive = [] { return true; };
      }
      std::string lines;
      // Drops the deletion flag, which the stored records carry and the text lines do not.
      for (const std::string& date : full) lines += date.substr(1) + "\r\n";
      test::WriteFileBytes(dir_.File("in.txt"), lines);
      Open(image);
      AppendFromSDF(dir_.File("in.txt"));
      ASSERT_EQ(0, DBFError) << test::EngineError();
      IndexRoutines = {};  // the records are read back in file order
      INDEX4Present = false;
      EXPECT_EQ(full, Stored());
      // Open writes t.dbf anew for the next import, so the table must be closed first.
      CloseDatabases();

      Open(image);
      // The first added date has a four-digit year and gives 1979 under every setting; the second
      // has two digits and follows the epoch. With the six full dates that makes eight records.
      test::WriteFileBytes(dir_.File("in.txt"), lines + "05/25/1979\n05/25/79\n");
      EXPECT_EQ(8, AppendFromDelimited(dir_.File("in.txt")));
      ASSERT_EQ(0, DBFError) << test::EngineError();
      std::vector<std::string> want = full;
      want.push_back(" 19790525");
      want.push_back(std::string(" ") + s.two_digit);
      EXPECT_EQ(want, Stored());
      CloseDatabases();
    }
  }
}

}  // namespace
}  // namespace kx
