// Copies between tables: CopyTo's new table and its memos, AppendFrom's
// field matching and type conversions, and the refusals that keep an open
// file from being emptied or appended to itself.
#include <gtest/gtest.h>

#include "engine/memo/memo.h"
#include "engine/table/dbf4_transfer.h"
#include "platform/os/file_faults_internal.h"
#include "platform/os/ui.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;
using namespace transfer_detail;

// Copies run on real files in a temporary directory. A test writes its tables as raw bytes from a
// DbfImage, or through the engine when it needs memos, opens them in work areas, runs a transfer
// and checks DBFError along with the result. Results are compared as raw record bytes, which
// Records reads without the engine, or through a reopened table. The selected area, the open
// tables and the last error are globals, so the order of Select, Use and Go decides which table a
// call acts on. Transfers borrow the area kTransferArea, and several tests check that it is empty
// again.
class TransferTablesTest : public test::EngineTest {
 protected:
  std::string Write(const std::string& file, const DbfImage& image) {
    const std::string path = dir_.File(file);
    test::WriteFileBytes(path, image.Bytes());
    return path;
  }
  // The record bytes of a table file, in file order.
  static std::vector<std::string> Records(const std::string& path) {
    // Parses the header by hand so that the check does not lean on the engine's own reader: the
    // count is at byte 4, the header length at 8, the record length at 10, low byte first. Records
    // keep their leading deletion flag, so one from People() is 1 + 10 + 12 + 8 + 1 = 32 bytes and
    // the second starts 32 bytes after the header.
    const std::string bytes = test::ReadFileBytes(path);
    const uint16_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    const uint16_t length = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
    uint32_t count = 0;
    // Each byte is made unsigned and widened before the shift; a signed char of 0x80 or more would
    // spread its sign over the higher bytes.
    for (int i = 0; i < 4; ++i) count |= uint32_t{static_cast<uint8_t>(bytes[4 + i])} << (8 * i);
    std::vector<std::string> records;
    for (uint32_t n = 0; n < count; ++n) records.push_back(bytes.substr(header + n * length, length));
    return records;
  }
  // A table with a memo field, made and filled through the engine.
  std::string MemoTable(const std::string& file, const std::vector<std::pair<std::string, std::string>>& rows) {
    // The table stays open EXCLUSIVE in the selected area on return, so a caller can copy from it
    // at once or must close it with Use("") before opening it elsewhere.
    const std::string path = dir_.File(file);
    FieldRecord fields[2];
    fields[0].Fldname = "NAME";
    fields[0].FieldType = 'C';
    fields[0].FieldLen = 8;
    fields[1].Fldname = "NOTES";
    fields[1].FieldType = 'M';
    dbfRecord created;
    CreateDbf(created, path, 2, fields);
    EXPECT_EQ(0, DBFError) << test::EngineError();
    Use(path + " EXCLUSIVE");
    EXPECT_EQ(0, DBFError) << test::EngineError();
    for (const auto& [name, notes] : rows) {
      ClearRecord();
      SetNativeText(*CurrentWorkArea(), 1, name);
      // The memo is stored before Append because the record itself holds just the number AddMemo
      // returns. Empty notes store 0, which stands for no memo.
      SetNativeInt(*CurrentWorkArea(), 2, notes.empty() ? 0 : MemoRoutines.AddMemo(notes));
      Append();
      EXPECT_EQ(0, DBFError) << test::EngineError();
    }
    return path;
  }
  // Follows the memo number in the selected area's current record. The result is built from a
  // zero-terminated buffer, so a test memo must be shorter than 512 bytes and hold no zero byte.
  static std::string MemoText(int field) {
    char text[512];
    EXPECT_TRUE(WinReadMemo(NativeInt(*CurrentWorkArea(), field), text, sizeof text, 0)) << test::EngineError();
    return text;
  }

  // gtest builds a new fixture object for each test, so each has its own directory and names such
  // as from.dbf can be used again.
  test::TempDir dir_;
};

// Values that a trip through native types could change: 123456789012 is beyond a 32-bit integer,
// Bob is marked deleted and has no birth date, and Cy's logical is neither true nor false.
DbfImage People() {
  DbfImage image;
  image.fields = {{"NAME", 'C', 10}, {"BIG", 'N', 12}, {"BORN", 'D', 8}, {"OK", 'L', 1}};
  image.records = {image.Record({"Ann", "123456789012", "19990315", "T"}), image.Record({"Bob", "-5", "", "F"}, true),
                   image.Record({"Cy", "7", "20010102", "?"})};
  return image;
}

TEST_F(TransferTablesTest, CopyToWritesEveryRecordAsStored) {
  const std::string source = Write("people.dbf", People());
  Use(source);
  // Standing on record 2 shows that a copy without a condition still begins at record 1.
  Go(2);
  CopyTo(dir_.File("copy"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(1, Selected);
  EXPECT_EQ(nullptr, WorkArea[kTransferArea]) << "the second area is freed";
  // Twelve digits, a deletion flag and a '?' logical survive unchanged.
  const std::string copy_path = os::ResolvePath(dir_.File("COPY.DBF"));
  EXPECT_EQ(Records(source), Records(copy_path));
  const std::string copy = test::ReadFileBytes(copy_path);
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ('\x1A', copy.back());
}

// The condition takes no arguments, so the test passes its limit through this global and must set
// it before each use.
int32_t stop_after = 0;
bool RecordUpToStop() { return RecNo() <= stop_after; }

TEST_F(TransferTablesTest, CopyToWithAConditionStartsAtTheCurrentRecord) {
  Use(Write("people.dbf", People()));
  Go(2);
  // The copy begins at record 2: 2 <= 2 takes it, 3 <= 2 is false and ends the copy. Record 1
  // would pass the condition but lies before the start, so the new table holds one record.
  stop_after = 2;
  CopyTo(dir_.File("part.dbf"), RecordUpToStop);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  auto part = Records(dir_.File("part.dbf"));
  ASSERT_EQ(1u, part.size());
  EXPECT_EQ(People().records[1], part[0]);

  EXPECT_EQ(3, RecNo()) << "the source stays where the copy ended";
  CopyTo(dir_.File("none.dbf"), RecordUpToStop);  // false for record 3: an empty table
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_TRUE(Records(dir_.File("none.dbf")).empty());
  EXPECT_TRUE(os::FileExists(dir_.File("none.dbf")));
}

TEST_F(TransferTablesTest, CopyToAFileAnAreaHoldsCreatesNothing) {
  const std::string other = Write("other.dbf", People());
  const std::string before = test::ReadFileBytes(other);
  Select(2);
  // The target is held by area 2 while the copy runs from area 1, so the check has to look beyond
  // the selected area.
  Use(other);
  Select(1);
  const std::string source = Write("people.dbf", People());
  Use(source);
  CopyTo(other);
  EXPECT_EQ(214, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("is already in use. [CopyTo]")) << ErrorMessage;
  EXPECT_EQ(before, test::ReadFileBytes(other));
  // Its own file too, spelled differently: the source would be emptied.
  Set_Safety_Off();
  // With the safety prompt off, the in-use check has to stop this by itself. "PEOPLE" gets the
  // extension .DBF and must be recognised as people.dbf in spite of its case.
  CopyTo(dir_.File("PEOPLE"));
  EXPECT_EQ(214, DBFError);
  EXPECT_EQ(3u, Records(source).size());
}

TEST_F(TransferTablesTest, CopyToKeepsMemosAndRefusesToRecreateTheSourceMemoFile) {
  MemoTable("movie.dbf", {{"one", "first memo"}, {"two", ""}, {"three", "third"}});
  CopyTo(dir_.File("copy.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // The copy is opened in a second area while the source stays open in area 1; the last part of
  // the test depends on that.
  Select(2);
  Use(dir_.File("copy.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(3, RecCount());
  EXPECT_EQ("first memo", MemoText(2));
  Skip(1);
  // The record without a memo must keep 0 and not gain an empty memo of its own.
  EXPECT_EQ(0, NativeInt(*CurrentWorkArea(), 2));
  Skip(1);
  EXPECT_EQ("third", MemoText(2));
  Use("");
  Select(1);
  // MOVIE.BAK would get MOVIE.DBT, the memo file area 1 reads.
  const std::string memo_before = test::ReadFileBytes(dir_.File("MOVIE.DBT"));
  CopyTo(dir_.File("movie.bak"));
  EXPECT_EQ(214, DBFError);
  EXPECT_FALSE(os::FileExists(dir_.File("MOVIE.BAK")));
  EXPECT_EQ(memo_before, test::ReadFileBytes(dir_.File("MOVIE.DBT")));
}

TEST_F(TransferTablesTest, CopyToAsksBeforeOverwriting) {
  Use(Write("people.dbf", People()));
  // The old table has one record and another structure, so the three records found at the end can
  // come only from the second copy.
  const std::string target = Write("old.dbf", DbfImage{3, {{"X", 'C', 1}}, {" a"}, true});
  const std::string before = test::ReadFileBytes(target);
  Set_Safety_On();
  // The answer is queued before the call that asks. Cancel leaves the file alone and is not an
  // error, so DBFError stays 0.
  os::HeadlessUi().ScriptAnswer(os::kAnswerCancel);
  CopyTo(target);
  EXPECT_EQ(0, DBFError);
  EXPECT_EQ(before, test::ReadFileBytes(target));
  os::HeadlessUi().ScriptAnswer(os::kAnswerOk);
  CopyTo(target);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(3u, Records(target).size());
}

TEST_F(TransferTablesTest, AppendFromMatchesFieldsByNameAndConvertsThem) {
  DbfImage from;
  from.fields = {{"NAME", 'C', 20}, {"RUN", 'N', 4}};
  from.records = {from.Record({"A rather long title", "95"}), from.Record({"Short", "12345"})};
  Write("from.dbf", from);
  DbfImage into;
  into.fields = {{"RUN", 'C', 6}, {"NAME", 'C', 10}};
  const std::string target = Write("into.dbf", into);
  Use(target + " EXCLUSIVE");
  AppendFrom(dir_.File("from"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Use("");
  // Fields pair up by name although their order differs. The number 95 is right-aligned in six
  // characters, "A rather long title" is cut to ten, and "12345" was already cut to "1234" by the
  // four-character source field.
  EXPECT_EQ((std::vector<std::string>{"     95A rather l", "   1234Short     "}), Records(target));
  EXPECT_EQ(nullptr, WorkArea[kTransferArea]);
  EXPECT_EQ(1, Selected);
}

TEST_F(TransferTablesTest, AppendFromConvertsEachPairOfTypes) {
  DbfImage from;
  // A field's name gives the source and target types of its pair, and the target below repeats the
  // names with the new types.
  from.fields = {{"C2L", 'C', 5}, {"L2C", 'L', 1},   {"D2C", 'D', 8},    {"C2N", 'C', 8},
                 {"C2D", 'C', 8}, {"BAD2D", 'C', 8}, {"N2N", 'N', 7, 2}, {"N2I", 'N', 7, 2},
                 {"D2L", 'D', 8}, {"C2M", 'C', 10},  {"I2C", 'N', 5}};
  from.records = {from.Record(
      {"T", "T", "19990315", " 12.75", "03/15/99", "31/02/99", "-3.25", "-3.75", "19990315", "caf\x82 text", "-42"})};
  Write("from.dbf", from);
  DbfImage into;
  into.fields = {{"C2L", 'L', 1}, {"L2C", 'C', 3},   {"D2C", 'C', 6},    {"C2N", 'N', 6, 1},
                 {"C2D", 'D', 8}, {"BAD2D", 'D', 8}, {"N2N", 'N', 6, 1}, {"N2I", 'N', 4},
                 {"D2L", 'L', 1}, {"C2M", 'M', 10},  {"I2C", 'C', 2}};
  // Version 0x83 marks a table with a memo file, so into.dbt has to exist before Use opens the
  // table.
  into.version = 0x83;
  const std::string target = Write("into.dbf", into);
  // The smallest memo file: a 512-byte header block whose first number, the next free block, is 1,
  // followed by an end marker.
  std::string dbt(512, '\0');
  dbt[0] = 1;
  dbt += '\x1A';
  test::WriteFileBytes(dir_.File("into.dbt"), dbt);
  Use(target + " EXCLUSIVE");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  AppendFrom(dir_.File("from.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  ASSERT_EQ(1, RecCount());
  GoTop();
  // Takes field numbers from 1, as the engine's calls do, while Fields counts from 0.
  auto stored = [](int n) {
    const FieldRecord& f = CurrentWorkArea()->Dbf.Fields[static_cast<size_t>(n - 1)];
    return CurrentWorkArea()->Dbf.RecordBuffer.substr(f.FieldOffset, f.FieldLen);
  };
  EXPECT_EQ("F", stored(1)) << "L from C is false";
  EXPECT_EQ("T  ", stored(2));
  EXPECT_EQ("03/15/", stored(3)) << "century digits would go first, but MM/DD/YY has none";
  // 12.75 lies halfway between 12.7 and 12.8 and goes away from zero, as -3.25 does further down
  // when it becomes -3.3.
  EXPECT_EQ("  12.8", stored(4));
  EXPECT_EQ("19990315", stored(5));
  EXPECT_EQ("        ", stored(6)) << "not a date";
  EXPECT_EQ("  -3.3", stored(7)) << "rounded to the target's decimals as stored";
  EXPECT_EQ("  -3", stored(8)) << "truncated toward zero";
  EXPECT_EQ("F", stored(9));
  EXPECT_EQ("**", stored(11)) << "-42 does not fit in two characters";
  EXPECT_EQ("caf\x82 text", MemoText(10)) << "the memo keeps the table's OEM bytes";
}

TEST_F(TransferTablesTest, AppendFromCutsCenturyDigitsOfALongDate) {
  Set_Century_On();
  DbfImage from;
  from.fields = {{"WHEN", 'D', 8}};
  from.records = {from.Record({"19990315"})};
  Write("from.dbf", from);
  DbfImage into;
  into.fields = {{"WHEN", 'C', 8}};
  const std::string target = Write("into.dbf", into);
  Use(target + " EXCLUSIVE");
  AppendFrom(dir_.File("from.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  Use("");
  // With the century on, the date reads 03/15/1999, ten characters for a field of eight. Dropping
  // the digits 19 keeps a whole date, where a cut at the end would leave 03/15/19.
  EXPECT_EQ(" 03/15/99", Records(target).at(0));
}

TEST_F(TransferTablesTest, AppendFromIdenticalStructureCopiesMemos) {
  MemoTable("source.dbf", {{"one", "alpha"}, {"two", "beta"}});
  Use("");
  Select(2);
  MemoTable("target.dbf", {{"zero", "gamma"}});
  Select(1);
  Use(dir_.File("source.dbf"));
  // Area 1 stands on its second record, so just "two" is appended and the target grows from one
  // record to two; a start at record 1 would make three.
  Go(2);
  Select(2);
  AppendFrom(dir_.File("source.dbf"), Dbf4ValidRecFunc);  // an open source: from its record on
  ASSERT_EQ(0, DBFError) << test::EngineError();
  ASSERT_EQ(2, RecCount());
  Go(2);
  EXPECT_EQ("two     ", NativeText(*CurrentWorkArea(), 1));
  // Area 2 reads its own memo file, so finding the text here shows that the memo was copied and
  // not merely its number.
  EXPECT_EQ("beta", MemoText(2));
  GoTop();
  EXPECT_EQ("gamma", MemoText(2));
}

TEST_F(TransferTablesTest, AppendFromRefusals) {
  const std::string path = Write("people.dbf", People());
  AppendFrom(path);
  EXPECT_EQ(215, DBFError);
  EXPECT_EQ("[AppendFrom(" + path + ")]", ErrorMessage);
  Use(path + " EXCLUSIVE");
  AppendFrom(dir_.File("PEOPLE"));
  EXPECT_EQ(214, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("Attempting to append file to itself.")) << ErrorMessage;
  AppendFrom(dir_.File("missing"));
  EXPECT_EQ(2, DBFError);
  AppendFrom("people VIRTUAL FILE");
  EXPECT_EQ(215, DBFError);
  // None of the refusals above may have added a record or closed the table.
  EXPECT_EQ(3, RecCount());
}

TEST_F(TransferTablesTest, AppendFromIntoASharedTableNeedsItsLock) {
  Write("from.dbf", People());
  const std::string target = Write("into.dbf", DbfImage{3, People().fields, {}, true});
  // Opened without EXCLUSIVE and without a lock, so the append has to be refused.
  Use(target);
  AppendFrom(dir_.File("from.dbf"));
  EXPECT_EQ(5, DBFError);
  EXPECT_EQ(nullptr, WorkArea[kTransferArea]) << "closed on the way out";
  EXPECT_EQ(0, RecCount());
}

// Writes at offsets up to 100 pass, so the start of the new file can be written before an error
// arrives. The name is matched in upper case, and other files are not affected.
int FailRecordWritesOfFaulty(const std::string& os_path, uint64_t offset, size_t) {
  return os_path.find("FAULTY") != std::string::npos && offset > 100 ? 101 : 0;
}

TEST_F(TransferTablesTest, AWriteErrorEndsTheCopyAndFreesTheSecondArea) {
  Use(Write("people.dbf", People()));
  os::SetWriteFaultHook(FailRecordWritesOfFaulty);
  CopyTo(dir_.File("FAULTY"));
  // The hook is global and must be removed before the checks, or it would reach into later tests.
  os::SetWriteFaultHook(nullptr);
  EXPECT_EQ(101, DBFError);
  EXPECT_EQ(nullptr, WorkArea[kTransferArea]);
  EXPECT_EQ(1, Selected);
  EXPECT_EQ(0, os::EraseFile(dir_.File("FAULTY.DBF"))) << "no open is left holding the target";
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(AppendFromWholeValues, NumbersTheNativeFormCannotHoldAreCopiedWhole) {
  test::ResetEngine();
  test::TempDir dir;
  test::DbfImage image;
  image.fields = {{"BIG", 'N', 12}, {"OK", 'L', 1}};
  // 300000000000 is larger than a 32-bit integer and '?' is no logical value, so both must travel
  // as stored text.
  image.records = {image.Record({"300000000000", "?"})};
  test::WriteFileBytes(dir.File("source.dbf"), image.Bytes());
  image.records.clear();
  test::WriteFileBytes(dir.File("target.dbf"), image.Bytes());
  Use(dir.File("target") + " exclusive");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  AppendFrom(dir.File("source"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  CloseArea();
  // One whole record: the deletion flag, twelve digits and the logical, 1 + 12 + 1 = 14 bytes. The
  // area is closed first so that the file is complete.
  EXPECT_EQ(" 300000000000?", test::ReadFileBytes(dir.File("target.dbf")).substr(image.HeaderLength(), 14));
}

}  // namespace
}  // namespace kx
