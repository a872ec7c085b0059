// Navigation in natural order, the deletion and filter rules, field access
// and the caller's header bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/table/dbf4.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// Moves through small tables and checks the record number, the end flags and the field texts after
// each step. OpenTen writes ten records and opens them, and opening already goes to the first
// valid record, so Set_Deleted_On has to be called before it. Skip, GoTop and GoBottom pass over
// records that are deleted or filtered out, while Go lands on the number it is given. One past the
// last record is the end position, where fields read as blanks.
class NavigateTest : public test::EngineTest {
 protected:
  // Ten records NAME "R1".."R10"; the numbers listed are deleted.
  void OpenTen(std::initializer_list<int> deleted = {}) {
    // Odd records hold "y" in OK and even ones "F"; NOTES is empty in record 1 and filled in the
    // others. Tests on field texts rely on this. A stored record takes 1 + 4 + 3 + 8 + 1 + 10 = 27
    // bytes.
    DbfImage image;
    image.fields = {{"NAME", 'C', 4}, {"N", 'N', 3}, {"WHEN", 'D', 8}, {"OK", 'L', 1}, {"NOTES", 'M', 10}};
    for (int n = 1; n <= 10; ++n) {
      bool del = std::find(deleted.begin(), deleted.end(), n) != deleted.end();
      image.records.push_back(image.Record(
          {"R" + std::to_string(n), std::to_string(n), "20240301", n % 2 ? "y" : "F", n == 1 ? "" : "12"}, del));
    }
    path_ = dir_.File("ten.dbf");
    test::WriteFileBytes(path_, image.Bytes());
    Use(path_);
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }

  std::string Name() { return SField(1); }

  test::TempDir dir_;
  std::string path_;
};

TEST_F(NavigateTest, SkipRunsOffTheEndAndThenRefuses) {
  OpenTen();
  Go(10);
  // Stepping from 10 to 11 is allowed and gives no error. Only a further step forward from there
  // is refused.
  Skip(1);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(11, RecNo());
  EXPECT_TRUE(dEOF());
  EXPECT_EQ("    ", Name());
  Skip(0);
  EXPECT_EQ(11, RecNo());
  EXPECT_EQ("    ", Name());
  Skip(1);
  EXPECT_EQ(212, DBFError);
  EXPECT_EQ("Database \"" + DBF() + "\" is past EOF. [SKIP]", ErrorMessage);
}

TEST_F(NavigateTest, SkipBackBeforeTheFirstRecordStaysOnIt) {
  OpenTen();
  Skip(-1);
  EXPECT_EQ(1, RecNo());
  EXPECT_TRUE(dBOF());
  EXPECT_EQ("R1  ", Name());
  // Unlike a step past the end, repeating this is no error.
  Skip(-1);
  EXPECT_EQ(0, DBFError);
  EXPECT_EQ(1, RecNo());
}

TEST_F(NavigateTest, SkipCountsOnlyValidRecords) {
  Set_Deleted_On();
  OpenTen({1, 2, 3, 5, 6});
  EXPECT_EQ(4, RecNo());
  // The valid records are 4, 7, 8, 9 and 10, so two steps from 4 lead over 7 to 8.
  Skip(2);
  EXPECT_EQ(8, RecNo());
  Skip(-2);
  EXPECT_EQ(4, RecNo());
  GoBottom();
  EXPECT_EQ(10, RecNo());
  Skip(-3);
  EXPECT_EQ(7, RecNo());
}

TEST_F(NavigateTest, AllDeletedTakesTheEndPosition) {
  Set_Deleted_On();
  OpenTen({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(11, RecNo());
  EXPECT_TRUE(dEOF());
  GoBottom();
  EXPECT_EQ(11, RecNo());
  EXPECT_TRUE(dBOF());
}

bool OnlyOddNames() {
  // std::stoi stops at the padding, so "R9  " gives 9. It throws when there are no digits, so the
  // filter must not be run on the blank record at the end position.
  std::string name = SField(1);
  int n = std::stoi(name.substr(1));
  return n % 2 == 1;
}

TEST_F(NavigateTest, FilterPassesRecordsOverButGoLandsOnThem) {
  OpenTen();
  CurrentWorkArea()->FilterRoutine = &OnlyOddNames;
  // The filter was set after the table was opened, so the position is taken anew under it.
  GoTop();
  Skip(1);
  EXPECT_EQ(3, RecNo());
  Go(4);
  EXPECT_EQ(0, DBFError);
  EXPECT_EQ(4, RecNo());
  EXPECT_EQ("R4  ", Name());
  GoBottom();
  EXPECT_EQ(9, RecNo());
}

TEST_F(NavigateTest, GoOutsideTheTableIsRefused) {
  OpenTen();
  Go(0);
  EXPECT_EQ(212, DBFError);
  EXPECT_EQ(11, RecNo());
  EXPECT_TRUE(dEOF());
  EXPECT_EQ("Invalid record number = 0 Database \"" + DBF() + "\" [GO]", ErrorMessage);
  Go(5);
  EXPECT_EQ(5, RecNo());
  // Skip may reach 11, but Go refuses it because no such record exists.
  Go(11);
  EXPECT_EQ(212, DBFError);
}

TEST_F(NavigateTest, EmptyTable) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 4}};
  test::WriteFileBytes(dir_.File("empty.dbf"), image.Bytes());
  Use(dir_.File("empty"));
  ASSERT_EQ(0, DBFError);
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(dBOF());
  EXPECT_EQ(0, RecNo());
  Skip(1);
  EXPECT_EQ(212, DBFError);
  GoTop();
  EXPECT_EQ(0, DBFError);
  Go(1);
  EXPECT_EQ(212, DBFError);
}

TEST_F(NavigateTest, CountSeesAnotherProgramsAppend) {
  OpenTen();
  std::string bytes = test::ReadFileBytes(path_);
  // The last record lies just before the one-byte end mark. Its copy is written over that mark,
  // and the header still says 10, so a count of 11 has to come from the file's length.
  std::string record = bytes.substr(bytes.size() - 1 - 27, 27);
  os::File other;
  ASSERT_EQ(0, other.Open(path_, 66));
  ASSERT_EQ(0, other.WriteAt(bytes.size() - 1, record.data(), record.size()));
  EXPECT_EQ(11, RecCount());
  Go(11);
  EXPECT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("R10 ", Name());
}

TEST_F(NavigateTest, FieldAccess) {
  OpenTen();
  EXPECT_EQ(5, FieldCount());
  EXPECT_EQ("WHEN", Field(3));
  // Case and trailing blanks do not matter when a name is looked up; an unknown name gives 0.
  EXPECT_EQ(3, FieldNo("when  "));
  EXPECT_EQ(0, FieldNo("nothing"));
  EXPECT_EQ('L', FieldType(4));
  EXPECT_EQ(8, FieldLen(3));
  Set_Century_On();
  EXPECT_EQ(10, FieldLen(3));
  Set_Century_Off();
  EXPECT_EQ(0, FieldDec(2));
  EXPECT_EQ("", Field(6));
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Invalid field number. [Field(6)]", ErrorMessage);
  FieldLen(0);
  EXPECT_EQ("Invalid field number. [FieldLen(0)]", ErrorMessage);
  EXPECT_EQ(CurrentWorkArea()->UserBuffer, FieldAddress(0));
  // The native record starts with one flag byte, and NAME takes five bytes there, one more than
  // its width of 4. Field 0 stands for the start of the record.
  EXPECT_EQ(CurrentWorkArea()->UserBuffer + 1 + 5, FieldAddress(2));
  EXPECT_EQ(nullptr, FieldAddress(6));
}

TEST_F(NavigateTest, FieldValuesAsText) {
  OpenTen();
  EXPECT_EQ("  1", SField(2));
  EXPECT_EQ("03/01/24", SField(3));
  EXPECT_EQ("Y", SField(4));
  EXPECT_EQ("none", SField(5));
  Set_Country_To(5);
  EXPECT_EQ("J", SField(4));
  // GoTop reads the record again so that its date is shown in the new country's format.
  EXPECT_EQ("01.03.24", [] {
    GoTop();
    return SField(3);
  }());
  Go(2);
  EXPECT_EQ("N", SField(4));
  EXPECT_EQ("MEMO", SField(5));
  // The native memo field is a four-byte number, and a negative one is shown as BLOB. It is copied
  // in with memcpy because the address need not be aligned.
  int32_t blob = -3;
  std::memcpy(FieldAddress(5), &blob, 4);
  EXPECT_EQ("BLOB", SField(5));
}

TEST_F(NavigateTest, DecimalsUseTheDecimalSymbol) {
  DbfImage image;
  image.fields = {{"PRICE", 'N', 7, 2}};
  image.records = {image.Record({"-12.50"})};
  test::WriteFileBytes(dir_.File("price.dbf"), image.Bytes());
  Use(dir_.File("price"));
  EXPECT_EQ(" -12.50", SField(1));
  Set_Country_To(5);
  // The record is not read again here; the comma appears as soon as the country changes.
  EXPECT_EQ(" -12,50", SField(1));
}

TEST_F(NavigateTest, CallerBytesInTheHeader) {
  OpenTen();
  const char data[13] = "ABCDEFGHIJKL";
  PutInDBF(data, 12);
  EXPECT_EQ(5, DBFError) << "a shared table needs a file lock";
  EXPECT_EQ("File must be locked " + DBF() + " [PutInDBF]", ErrorMessage);
  Use(path_ + " exclusive");
  // One byte too many is reported as error 220, yet the first 12 bytes are stored, as the next
  // check of the file shows.
  PutInDBF(data, 13);
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Data cannot be larger than 12 bytes [PutInDBF].", ErrorMessage);
  EXPECT_EQ("ABCDEFGHIJKL", test::ReadFileBytes(path_).substr(16, 12));
  char back[12] = {};
  GetFromDBF(back, 12);
  EXPECT_EQ(0, DBFError);
  EXPECT_EQ(0, std::memcmp(back, data, 12));
  CloseArea();
  // Closing the table must not write an older header over the caller's bytes.
  EXPECT_EQ("ABCDEFGHIJKL", test::ReadFileBytes(path_).substr(16, 12));
}

TEST_F(NavigateTest, FreeAreaAnswers) {
  // Without a table both end flags are true and the numbers are 0, so a loop that runs until
  // dEOF() ends at once.
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(dBOF());
  EXPECT_EQ(0, RecCount());
  EXPECT_EQ(0, RecNo());
  EXPECT_EQ(0, RecSize());
  EXPECT_FALSE(Deleted());
  Skip(1);
  EXPECT_EQ("No database in use [SKIP()]  WorkArea = 1", ErrorMessage);
}

}  // namespace
}  // namespace kx
