// Work areas: Use with its clauses, aliases, selecting, closing, reopening
// in place, and sharing a table with another area and another process.
#include "engine/table/dbf4.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/os/codepage.h"
#include "platform/os/file.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/second_program.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// Builds the three-record table that the fixture writes before each test. A stored record takes 46
// bytes: the deletion flag, then columns of 20, 1, 5, 8, 1 and 10. Tests that need other contents
// change this image and write it over the file before they call Use.
DbfImage Movies() {
  DbfImage image;
  // 0x8B is 139, the number that MemoKindComesFromTheOpenTable expects back from MemoTypeOfArea,
  // so the two have to change together.
  image.version = 0x8B;
  image.fields = {{"TITLE", 'C', 20},   {"STARS", 'N', 1}, {"RUNTIME", 'N', 5, 1},
                  {"PREMIERE", 'D', 8}, {"COLOR", 'L', 1}, {"PLOT", 'M', 10}};
  // The first record is the deleted one. A plain Use therefore stops on record 1, but under SET
  // DELETED on record 2, and several tests depend on that.
  image.records = {image.Record({"Metropolis", "5", "153.0", "19270110", "F", "1"}, true),
                   image.Record({"Casablanca", "4", "102.5", "19421126", "T", ""}),
                   image.Record({"Alien", "3", "117.0", "19790525", "y", "7"})};
  return image;
}

// The native layout of Movies(): flag, C 20+1, N 4, N 8, D 11, L 1, M 4.
constexpr uint16_t kMoviesNativeSize = 1 + 21 + 4 + 8 + 11 + 1 + 4;

// Puts movie.DBF and a memo file beside it into the test's folder. The case of the name matters:
// tests ask for the table through UseText, in lower case and without an extension, and expect the
// spelling on disk, path_, in answers and messages.
class Dbf4Test : public test::TableFileTest {
 protected:
  Dbf4Test() : TableFileTest("movie.DBF") {}
  void SetUp() override {
    TableFileTest::SetUp();
    test::WriteFileBytes(path_, Movies().Bytes());
    test::WriteFileBytes(dir_.File("movie.DBT"), std::string(512, '\0'));
  }

  // What a caller would type after USE, in lower case.
  std::string UseText(const std::string& clauses = "") const { return dir_.File("movie") + clauses; }
};

// Two tables whose names differ only in case: which one a name opens.
TEST_F(Dbf4Test, TheSpellingGivenWinsAndAnAmbiguousOneIsRefused) {
  // Needs a file system that keeps foo.dbf and FOO.DBF apart; where case is ignored, the second
  // write would replace the first file. The tables hold one and two records, so the count in the
  // header tells them apart after Zap.
  DbfImage one;
  one.fields = {{"LOWER", 'C', 3}};
  one.records = {one.Record({"a"})};
  test::WriteFileBytes(dir_.File("foo.dbf"), one.Bytes());
  DbfImage two;
  two.fields = {{"UPPER", 'C', 3}};
  two.records = {two.Record({"b"}), two.Record({"c"})};
  test::WriteFileBytes(dir_.File("FOO.DBF"), two.Bytes());
  struct Case {
    std::string use;
    std::string opened;  // empty: refused
  };
  // An exact spelling wins, and a name without an extension gets one in its own case: foo opens
  // foo.dbf and FOO opens FOO.DBF. Foo.dbf fits neither file exactly but both when case is
  // ignored, so it is refused. MOVIE has a single candidate and opens movie.DBF.
  const Case cases[] = {
      {"foo.dbf", "foo.dbf"}, {"FOO.DBF", "FOO.DBF"}, {"foo", "foo.dbf"},     {"FOO", "FOO.DBF"},
      {"Foo.dbf", ""},        {"foo.DBF", ""},        {"MOVIE", "movie.DBF"}, {"Movie.dbf", "movie.DBF"},
  };
  for (const Case& c : cases) {
    Use(dir_.File(c.use) + " exclusive");
    if (c.opened.empty()) {
      EXPECT_EQ(os::kErrAmbiguousName, DBFError) << c.use;
      // Both refused spellings must give the two candidates in this same order.
      EXPECT_NE(std::string::npos, ErrorMessage.find(dir_.File("FOO.DBF") + " and " + dir_.File("foo.dbf")))
          << c.use << ": " << ErrorMessage;
      // The first refusal comes right after a round that left FOO.DBF open in this area, so a Use
      // that fails has still closed the earlier table.
      EXPECT_EQ(nullptr, CurrentWorkArea());
      continue;
    }
    ASSERT_EQ(0, DBFError) << c.use << ": " << test::EngineError();
    EXPECT_EQ(dir_.File(c.opened), DBF()) << c.use;
  }
  Use(dir_.File("foo.dbf") + " exclusive");
  ASSERT_TRUE(Zap());
  CloseDatabases();
  // Byte 4 of a DBF header is the low byte of the record count. Zap on foo.dbf must bring it to 0
  // there and leave the 2 in FOO.DBF.
  EXPECT_EQ(2, static_cast<uint8_t>(test::ReadFileBytes(dir_.File("FOO.DBF"))[4])) << "the other table is untouched";
  EXPECT_EQ(0, static_cast<uint8_t>(test::ReadFileBytes(dir_.File("foo.dbf"))[4]));

  // An error names the file as it is on disk, not as it was asked for.
  Use(UseText(" exclusive"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Area 1 keeps movie.DBF exclusively, so the Use from area 2 is bound to fail and produce a
  // message whose file name can be compared.
  Select(2);
  Use(dir_.File("MOVIE.dbf"));
  EXPECT_EQ(os::kErrSharingViolation, DBFError);
  EXPECT_EQ("Failure to open " + path_ + " [USE/OpenDbf]", ErrorMessage);
}

// Reads a native text value: the byte at the given address is the length and the text follows it.
// Padding counts as text, so a C 20 column comes back with its trailing blanks.
std::string NativeText(const uint8_t* at) { return std::string(reinterpret_cast<const char*>(at + 1), at[0]); }

TEST_F(Dbf4Test, UseFindsTheTableWhateverTheCaseAndMirrorsTheFirstRecord) {
  Use(UseText());
  ASSERT_EQ(0, DBFError) << test::EngineError();
  WorkAreaType* area = CurrentWorkArea();
  ASSERT_NE(nullptr, area);
  EXPECT_EQ("MOVIE", Alias());
  EXPECT_EQ(path_, DBF()) << "the name as it is on disk";
  EXPECT_EQ(path_, area->Dbf.File.os_path());
  EXPECT_EQ(dir_.File("movie.DBT"), os::ResolvePath(ReplaceExt(DBF(), "DBT")));
  EXPECT_FALSE(area->Exclusive);
  EXPECT_TRUE(area->BufferOwned);
  ASSERT_EQ(kMoviesNativeSize, area->UserBufferSize);
  EXPECT_EQ(kMoviesNativeSize, area->BeforeImage.size());
  EXPECT_EQ(1, area->Dbf.CurrentRecord);

  // The offsets follow from the native sizes: flag at 0, TITLE at 1 with its length byte, STARS at
  // 22, RUNTIME at 26, PREMIERE at 34, COLOR at 45, PLOT at 46, 50 bytes in all. Numbers are
  // copied out with memcpy because offsets such as 22 and 26 are not aligned for their types.
  const uint8_t* n = area->UserBuffer;
  EXPECT_EQ(1, n[0]);  // deleted
  EXPECT_EQ("Metropolis          ", NativeText(n + 1));
  int32_t stars;
  std::memcpy(&stars, n + 22, 4);
  EXPECT_EQ(5, stars);
  double runtime;
  std::memcpy(&runtime, n + 26, 8);
  EXPECT_EQ(153.0, runtime);
  // Without the century a date has 8 characters, although its slot has room for a length byte and
  // 10.
  EXPECT_EQ("01/10/27", NativeText(n + 34));
  EXPECT_EQ(0, n[45]);
  int32_t block;
  std::memcpy(&block, n + 46, 4);
  EXPECT_EQ(1, block);
}

TEST_F(Dbf4Test, DatesFollowTheDateFormat) {
  // The settings must come before Use, since Use itself mirrors the first record into the native
  // buffer. 19270110 then reads 10-01-1927, which fills the date slot, so the native size stays 50
  // whatever the format.
  Set_Century_On();
  Set_Date(3);
  Use(UseText());
  ASSERT_EQ(0, DBFError) << test::EngineError();
  uint16_t size = NativeRecordSize(CurrentWorkArea()->Dbf);
  EXPECT_EQ(kMoviesNativeSize, size);
  EXPECT_EQ("10-01-1927", NativeText(CurrentWorkArea()->UserBuffer + 34));
  Set_Century_Off();
}

TEST_F(Dbf4Test, DeletedRecordsAreSkippedUnderSetDeleted) {
  Set_Deleted_On();
  Use(UseText());
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Use applies SET DELETED to its first positioning too: it passes over record 1 and stops on
  // record 2.
  EXPECT_EQ(2, CurrentWorkArea()->Dbf.CurrentRecord);
  EXPECT_EQ("Casablanca          ", NativeText(CurrentWorkArea()->UserBuffer + 1));
}

TEST_F(Dbf4Test, AllRecordsDeletedTakesTheEndPosition) {
  DbfImage image = Movies();
  image.records = {image.Record({"A"}, true), image.Record({"B"}, true)};
  test::WriteFileBytes(path_, image.Bytes());
  Set_Deleted_On();
  Use(UseText());
  ASSERT_EQ(0, DBFError) << test::EngineError();
  WorkAreaType* area = CurrentWorkArea();
  // With both records deleted there is nothing to stand on, so the area takes the position after
  // the last record, 2 + 1 = 3, with both end flags set and a blank record whose native deletion
  // flag is 0.
  EXPECT_EQ(3, area->Dbf.CurrentRecord);
  EXPECT_TRUE(area->Dbf.EndOfFile);
  EXPECT_TRUE(area->Dbf.BeginningOfFile);
  EXPECT_EQ(std::string(area->Dbf.RecordLength, ' '), area->Dbf.RecordBuffer);
  EXPECT_EQ(0, area->UserBuffer[0]);
}

TEST_F(Dbf4Test, ClausesSetAliasAndExclusive) {
  Use(UseText(" ALIAS FILMS EXCLUSIVE"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("FILMS", Alias());
  EXPECT_TRUE(CurrentWorkArea()->Exclusive);
  // WhichArea answers 1 here, 1 + 2 = 3: the alias is found whatever its case and with a trailing
  // blank. The default name MOVIE is unknown once ALIAS has replaced it.
  EXPECT_EQ(3, WhichArea("films ") + 2);
  EXPECT_EQ(0, WhichArea("movie"));
  // The area still holds the table exclusively, so this Use has to close it before opening it
  // again. The clauses also come in the other order, with extra blanks.
  Use(UseText(" exclusive alias   cinema"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("CINEMA", Alias());
}

TEST_F(Dbf4Test, BlankSpecificationOnlyCloses) {
  Use(UseText());
  ASSERT_NE(nullptr, CurrentWorkArea());
  Use("   ");
  EXPECT_EQ(0, DBFError);
  EXPECT_EQ(nullptr, CurrentWorkArea());
}

TEST_F(Dbf4Test, SameAliasInTwoAreasIsRefusedAndFreesTheSecond) {
  Use(UseText());
  Select(2);
  Use(UseText());
  // Neither Use asks for EXCLUSIVE, so sharing lets both open the file; what clashes is the alias
  // MOVIE that both derive from the file name.
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Alias name \"MOVIE\" already in use. [USE]", ErrorMessage);
  EXPECT_EQ(nullptr, WorkArea[2]);
  Use(UseText(" alias second"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
  // The comparison ignores case, and a refused name leaves the alias as it was. An accepted one is
  // trimmed and put in upper case, as " third " shows.
  Set_Alias_To("movie");
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("SECOND", Alias());
  Set_Alias_To(" third ");
  EXPECT_EQ("THIRD", Alias());
}

TEST_F(Dbf4Test, CallerBufferMustHaveTheNativeSize) {
  // One byte short of the 50 the record needs, so the mismatch is caught before the engine could
  // write past the caller's buffer.
  std::vector<uint8_t> buffer(kMoviesNativeSize - 1);
  Use(UseText(), buffer.data(), static_cast<uint16_t>(buffer.size()));
  EXPECT_EQ(266, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("Database record/buffer size mismatch: "));
  EXPECT_NE(std::string::npos, ErrorMessage.find("Record Size=50, Buffer Size=49"));
  EXPECT_EQ(nullptr, CurrentWorkArea());
  // Erasing the file doubles as the check that the refused Use closed its handle.
  EXPECT_EQ(0, os::EraseFile(path_)) << "the table is still held open";
}

TEST_F(Dbf4Test, BufferWithoutSizeIsRefused) {
  uint8_t buffer[4];
  // A buffer with size 0 is treated as a wrong call, error 220, and not as the size mismatch 266
  // of the test above.
  Use(UseText(), buffer, 0);
  EXPECT_EQ(220, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("Buffer is NIL or size is zero"));
}

TEST_F(Dbf4Test, CallerBufferReceivesTheRecord) {
  // The 0xEE filling makes sure that the text found later was put there by Use. The area works
  // directly in the caller's memory, hence the same pointer and BufferOwned false.
  std::vector<uint8_t> buffer(kMoviesNativeSize, 0xEE);
  Use(UseText(), buffer.data(), kMoviesNativeSize);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_FALSE(CurrentWorkArea()->BufferOwned);
  EXPECT_EQ(buffer.data(), CurrentWorkArea()->UserBuffer);
  EXPECT_EQ("Metropolis          ", NativeText(buffer.data() + 1));
}

TEST_F(Dbf4Test, SelectLimits) {
  for (uint8_t n = 1; n <= 33; ++n) {
    Select(n);
    // Each area needs an alias of its own, because the default MOVIE would be refused from the
    // second area on.
    Use(UseText(" alias a" + std::to_string(n)));
    ASSERT_EQ(0, DBFError) << int(n) << test::EngineError();
  }
  // Area 5 is made current so that the two failing calls below can be seen to leave the selection
  // alone. Select(0) looks for a free area and finds none among 1 to 33; 34 is out of range.
  Select(5);
  Select(0);
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("No free workarea available [Select(0)]", ErrorMessage);
  EXPECT_EQ(5, CurrentArea());
  Select(34);
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Invalid workarea selected = [Select(34)]", ErrorMessage);
  EXPECT_EQ(5, CurrentArea());
  SelectAlias("a17");
  EXPECT_EQ(17, CurrentArea());
  SelectAlias("nobody");
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Alias name \"nobody\" not found. [SelectAlias]", ErrorMessage);
  EXPECT_EQ(17, CurrentArea());
  CloseDatabases();
  EXPECT_EQ(1, CurrentArea());
  for (uint8_t n = 1; n <= 33; ++n) EXPECT_EQ(nullptr, WorkArea[n]);
  // With all areas free again, Select(0) takes the lowest one.
  Select(0);
  EXPECT_EQ(1, CurrentArea());
}

TEST_F(Dbf4Test, CloseDatabasesLeavesTheEngineAreas) {
  // Selected is set directly because Select refuses numbers past 33, as SelectLimits shows for 34.
  // CloseDatabases must leave area 35 open, so the test selects it again and closes it itself.
  Selected = 35;
  Use(UseText(" alias engine"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  CloseDatabases();
  EXPECT_NE(nullptr, WorkArea[35]);
  Selected = 35;
  CloseArea();
}

TEST_F(Dbf4Test, FreeAreaReportsNotInUse) {
  Select(3);
  // NotInUseError both reports the error and answers true, and a navigation call such as GoTop
  // ends in the same error 215. Plain queries give empty answers instead.
  EXPECT_TRUE(NotInUseError("GoTop"));
  EXPECT_EQ(215, DBFError);
  EXPECT_EQ("No database in use [GoTop]  WorkArea = 3", ErrorMessage);
  GoTop();
  EXPECT_EQ(215, DBFError);
  EXPECT_EQ("", Alias());
  EXPECT_EQ("", DBF());
  EXPECT_FALSE(HasProductionIndex());
  EXPECT_EQ(nullptr, MdxDescriptor());
}

TEST_F(Dbf4Test, ExclusiveUseFailsWhileAnotherAreaHasTheTable) {
  Use(UseText());
  Select(2);
  Use(UseText(" alias other exclusive"));
  // 32 is the sharing violation. An EXCLUSIVE clause and Set_Exclusive_On must fail alike while
  // area 1 has the table, and once the setting is off the same Use succeeds.
  EXPECT_EQ(32, DBFError);
  EXPECT_EQ(nullptr, WorkArea[2]);
  Set_Exclusive_On();
  Use(UseText(" alias other"));
  EXPECT_EQ(32, DBFError);
  Set_Exclusive_Off();
  Use(UseText(" alias other"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
}

TEST_F(Dbf4Test, SingleUserOpensCountAsExclusive) {
  MultiUser = false;
  Use(UseText());
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_TRUE(CurrentWorkArea()->Exclusive);
  EXPECT_EQ(2, CurrentWorkArea()->Dbf.OpenMode);
  // A separate file object in the same process is turned away as well, so the exclusion comes from
  // the way the file was opened and not from the engine's list of areas.
  os::File other;
  EXPECT_EQ(32, other.Open(path_, 66));
}

TEST_F(Dbf4Test, ReopenExclusiveInPlace) {
  Use(UseText(" exclusive"));
  // ReOpenDbf switches a shared area to exclusive and back. An area that Use opened EXCLUSIVE gets
  // 5 for either direction and keeps its hold, which the failing Use from area 2 confirms.
  EXPECT_EQ(5, ReOpenDbf(true));
  EXPECT_EQ(5, ReOpenDbf(false));
  Select(2);
  Use(dir_.File("movie") + " alias shared");
  EXPECT_EQ(32, DBFError) << "area 1 holds the table exclusively";
  EXPECT_EQ(nullptr, WorkArea[2]);
}

TEST_F(Dbf4Test, ReopenFailsWhileAnotherAreaHasTheTableAndChangesNothing) {
  Use(UseText());
  Select(2);
  Use(UseText(" alias other"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Area 1 still has the table, so the switch fails with 32. Reading record 3 afterwards shows
  // that area 2 kept a working handle and its shared mode.
  EXPECT_EQ(32, ReOpenDbf(true));
  EXPECT_FALSE(CurrentWorkArea()->Exclusive);
  GetDbfRecord(CurrentWorkArea()->Dbf, 3);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  Select(1);
  CloseArea();
  Select(2);
  // With area 1 closed the switch succeeds and shuts area 1 out, until ReOpenDbf(false) makes the
  // table shared again.
  EXPECT_EQ(0, ReOpenDbf(true));
  EXPECT_TRUE(CurrentWorkArea()->Exclusive);
  Select(1);
  Use(UseText());
  EXPECT_EQ(32, DBFError);
  Select(2);
  EXPECT_EQ(0, ReOpenDbf(false));
  EXPECT_FALSE(CurrentWorkArea()->Exclusive);
  Select(1);
  Use(UseText());
  EXPECT_EQ(0, DBFError) << test::EngineError();
}

TEST_F(Dbf4Test, ReopenStateIsPerArea) {
  Use(UseText(" exclusive"));
  // A second table is needed because area 1 holds the first one exclusively. The successful switch
  // in area 2 must not let area 1 be switched to shared.
  test::WriteFileBytes(dir_.File("second.dbf"), Movies().Bytes());
  test::WriteFileBytes(dir_.File("second.dbt"), std::string(512, '\0'));
  Select(2);
  Use(dir_.File("second"));
  ASSERT_EQ(0, ReOpenDbf(true));
  Select(1);
  EXPECT_EQ(5, ReOpenDbf(false)) << "area 1 was opened EXCLUSIVE by Use";
  EXPECT_TRUE(CurrentWorkArea()->Exclusive);
}

TEST_F(Dbf4Test, FailedFirstReadInExceptionModeLeavesTheAreaFree) {
  std::string bytes = Movies().Bytes();
  // The header still promises three records, but just 10 of the 46 bytes of record 1 remain, so
  // the open succeeds and the first read fails with 213.
  bytes.resize(Movies().HeaderLength() + 10);
  test::WriteFileBytes(path_, bytes);
  AutoHalt = true;
  SetKxException(true);
  EXPECT_THROW(Use(UseText()), EKestrixError);
  // Both modes are switched back before the checks, which then run with errors reported through
  // DBFError. The code stays set there even when the error was thrown.
  SetKxException(false);
  AutoHalt = false;
  EXPECT_EQ(213, DBFError);
  EXPECT_EQ(nullptr, CurrentWorkArea());
  EXPECT_EQ(0, os::EraseFile(path_)) << "the table is still held open";
}

TEST_F(Dbf4Test, FailedFirstReadWhenPollingLeavesTheAreaFree) {
  std::string bytes = Movies().Bytes();
  bytes.resize(Movies().HeaderLength() + 10);
  test::WriteFileBytes(path_, bytes);
  Use(UseText());
  EXPECT_EQ(213, DBFError);
  // The message names GetDbfRecord, the read that failed inside Use.
  EXPECT_NE(std::string::npos, ErrorMessage.find("[GetDbfRecord]"));
  EXPECT_EQ(nullptr, CurrentWorkArea());
}

TEST_F(Dbf4Test, ProductionIndexFlagIsWrittenAtOnce) {
  Use(UseText());
  EXPECT_FALSE(HasProductionIndex());
  SetProductionIndex(true);
  EXPECT_TRUE(HasProductionIndex());
  // Byte 28 is read from disk while the area is still open, so the flag cannot be waiting for
  // CloseArea to be written.
  EXPECT_EQ(1, test::ReadFileBytes(path_)[28]);
  CloseArea();
  Use(UseText());
  EXPECT_TRUE(HasProductionIndex());
}

TEST_F(Dbf4Test, InMemoryTablesNeedTheirManager) {
  // Takes the manager's hook away for this test; the guard puts it back at the end of the scope,
  // also after a failed check.
  SaveAndRestore<LLRoutinesProc> unlinked(&LLRoutines, nullptr);
  uint8_t record[8];
  Use("people linked list", record, sizeof record);
  EXPECT_EQ(1101, DBFError);
  EXPECT_EQ(nullptr, CurrentWorkArea());
}

TEST_F(Dbf4Test, MemoKindComesFromTheOpenTable) {
  Use(UseText());
  EXPECT_EQ(139, MemoTypeOfArea(1));
  // Area 9 has no table, so the engine's default is the answer.
  EXPECT_EQ(DefaultKXMemoType, MemoTypeOfArea(9));
}

// ---- With a second process ----

TEST_F(Dbf4Test, SharedOpensCoexistAcrossProcesses) {
  Use(UseText());
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // The holder runs Use in a second program and passes its error code back through opened(). It
  // keeps the table open until Release.
  test::TableHolder other(UseText());
  EXPECT_EQ(0, other.opened());
  EXPECT_EQ(0, other.Release());
}

TEST_F(Dbf4Test, ExclusiveUseFailsWhileAnotherProcessHasTheTable) {
  test::TableHolder other(UseText());
  ASSERT_EQ(0, other.opened());
  Use(UseText(" exclusive"));
  EXPECT_EQ(32, DBFError);
  EXPECT_EQ(nullptr, CurrentWorkArea());
  // The holder has to let go first; then the same exclusive Use goes through.
  other.Release();
  Use(UseText(" exclusive"));
  EXPECT_EQ(0, DBFError) << test::EngineError();
}

TEST_F(Dbf4Test, AnotherProcessCannotOpenWhatWeHoldExclusively) {
  Use(UseText(" exclusive"));
  ASSERT_EQ(0, DBFError);
  test::TableHolder other(UseText());
  EXPECT_EQ(32, other.opened());
}

TEST_F(Dbf4Test, ReopenFailsWhileAnotherProcessHasTheTableAndTheAreaStaysUsable) {
  Use(UseText());
  ASSERT_EQ(0, DBFError);
  test::TableHolder other(UseText());
  ASSERT_EQ(0, other.opened());
  EXPECT_EQ(32, ReOpenDbf(true));
  EXPECT_FALSE(CurrentWorkArea()->Exclusive);
  GetDbfRecord(CurrentWorkArea()->Dbf, 2);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  // Index 0 of the record buffer is the deletion flag, so index 1 is the first letter of
  // Casablanca and proves that record 2 was really read after the failed switch.
  EXPECT_EQ('C', CurrentWorkArea()->Dbf.RecordBuffer[1]);
  other.Release();
  EXPECT_EQ(0, ReOpenDbf(true));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Swaps the case of ASCII letters in place and leaves other bytes alone. Applying it twice gives
// the original back, so one routine can serve for both decoding and coding.
void SwapCase(uint8_t* data, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    if (data[i] >= 'a' && data[i] <= 'z')
      data[i] = static_cast<uint8_t>(data[i] - 32);
    else if (data[i] >= 'A' && data[i] <= 'Z')
      data[i] = static_cast<uint8_t>(data[i] + 32);
  }
}

TEST_F(Dbf4Test, EncryptedTablesAreDecodedOnReadAndCodedOnWrite) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 8}};
  image.records = {image.Record({"cASABLAN"})};
  test::WriteFileBytes(path_, image.Bytes());
  UseEncrypted(UseText(" exclusive"), nullptr, 0, &SwapCase, &SwapCase);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("Casablan", SField(1));
  uint8_t* at = FieldAddress(1);
  // The copy starts after the length byte, and its 8 characters fill the column exactly, so the
  // length needs no change.
  std::memcpy(at + 1, "Metropol", 8);
  Replace();
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(" mETROPOL", test::ReadFileBytes(path_).substr(image.HeaderLength(), 9));
  CloseArea();
  Use(UseText());
  EXPECT_EQ("mETROPOL", SField(1)) << "a plain Use reads the stored bytes";
}

TEST_F(Dbf4Test, HeaderBytesAreReadTwelveAtMost) {
  Use(UseText());
  char data[16] = {};
  // The buffer has room for 13 bytes, so the refusal comes from the limit of 12 and not from the
  // array. Byte 12, the thirteenth, must stay untouched.
  GetFromDBF(data, 13);
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Data cannot be larger than 12 bytes [GetFromDBF].", ErrorMessage);
  EXPECT_EQ(0, data[12]);
}

}  // namespace
}  // namespace kx
