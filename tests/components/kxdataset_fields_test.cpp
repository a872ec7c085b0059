// Field values through the dataset's record buffer and back to the file,
// per type and under each date format, and the field map's edge cases.
#include <gtest/gtest.h>

#include <cstring>

#include "kx_test_dataset.h"
#include "support/dbf_builder.h"
#include "support/native_fields.h"

namespace kx::test {
namespace {

using dataset::TDataSource;

// Writes values of each field type through the dataset's buffer or the engine's native record,
// then checks the bytes in the file and the values read back. The fixture's table starts without
// records, so a test adds its own. Its stored record holds the flag at 0, NAME at 1, QTY at 11,
// PRICE at 16, RATE at 24, OK at 34, DAY at 35 and NOTE at 43, which is where the offsets in the
// checks come from. Tests of unusual field maps and bookmarks use the base fixture and make their
// own tables.
class DataSetFields : public KxDataSetTest {
 protected:
  void SetUp() override {
    KxDataSetTest::SetUp();
    path_ = dir_.File("types.dbf");
    MakeTable(path_, {{"NAME", 'C', 10, 0},
                      {"QTY", 'N', 5, 0},
                      {"PRICE", 'N', 8, 2},
                      {"RATE", 'F', 10, 3},
                      {"OK", 'L', 1, 0},
                      {"DAY", 'D', 8, 0},
                      {"NOTE", 'M', 10, 0}});
  }
  // Pattern and separator are both set before the engine reads its settings again. Call it before
  // any date is given or shown as text.
  void UsePattern(const std::string& pattern, char separator) {
    Regional.ShortDateFormat = pattern;
    Regional.DateSeparator = separator;
    KxReadEnvSettings();
  }
  std::string path_;
};

TEST_F(DataSetFields, EachTypeGoesThroughTheBufferToTheFileAndBack) {
  UsePattern("MM/dd/yyyy", '/');
  {
    // The inner block destroys this dataset, and so closes the table, before a second one reads.
    // The values checked below therefore come from the file and not from a buffer left over.
    TableDataSet table(path_);
    table.Open();
    table.Insert();
    table.FieldByName("NAME").SetAsString("Alpha");
    table.FieldByName("QTY").SetAsInteger(-42);
    table.FieldByName("PRICE").SetAsFloat(2.345678);
    table.FieldByName("RATE").SetAsFloat(1.5);
    table.FieldByName("OK").SetAsBoolean(true);
    table.FieldByName("DAY").SetAsString("01/10/1927");
    table.Post();
  }
  // PRICE is rounded to its two decimals, 2.345678 to 2.35, and RATE is filled out to three. True
  // is stored as T, and a memo without text as a right-aligned 0.
  EXPECT_EQ(" Alpha       -42    2.35     1.500T19270110         0", StoredRecord(path_, 1));
  TableDataSet table(path_);
  table.Open();
  EXPECT_EQ("Alpha", table.FieldByName("NAME").AsString());
  EXPECT_EQ(-42, table.FieldByName("QTY").AsInteger());
  EXPECT_DOUBLE_EQ(2.35, table.FieldByName("PRICE").AsFloat());
  EXPECT_DOUBLE_EQ(1.5, table.FieldByName("RATE").AsFloat());
  EXPECT_TRUE(table.FieldByName("OK").AsBoolean());
  EXPECT_EQ("01/10/1927", table.FieldByName("DAY").DisplayText());
  EXPECT_EQ(dataset::ftFloat, table.FieldByName("RATE").DataType());
  // An N field without decimals becomes an integer field, while the F field is a float.
  EXPECT_EQ(dataset::ftInteger, table.FieldByName("QTY").DataType());
}

TEST_F(DataSetFields, ANumberHeldWithMoreDecimalsReadsRoundedToItsField) {
  Use(path_ + " exclusive");
  ClearRecord();
  SetFieldValue(3, 2.345678);
  kx::Append();
  // The table was opened exclusively, so it is closed before the dataset opens it.
  Use("");
  TableDataSet table(path_);
  table.Open();
  EXPECT_DOUBLE_EQ(2.35, table.FieldByName("PRICE").AsFloat());
}

TEST_F(DataSetFields, DatesKeepTheirCenturyUnderEveryFormat) {
  struct Case {
    const char* pattern;
    char separator;
    const char* shown;
  };
  const Case cases[] = {{"MM/dd/yy", '/', "01/10/27"},     {"MM/dd/yyyy", '/', "01/10/1927"},
                        {"dd.MM.yyyy", '.', "10.01.1927"}, {"dd.MM.yy", '.', "10.01.27"},
                        {"dd/MM/yyyy", '/', "10/01/1927"}, {"yyyy.MM.dd", '.', "1927.01.10"}};
  // The day number of 10 January 1927 is shifted to the base that the dataset's date values count
  // from.
  const double day = dataset::DaysFromCivil(1927, 1, 10) - dataset::kDateDelta;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    UsePattern(c.pattern, c.separator);
    TableDataSet table(path_);
    table.Open();
    table.Append();
    // The date goes in as a value, not as text, so a two-digit year pattern cannot lose the
    // century on the way in.
    table.FieldByName("DAY").SetAsDateTime(day);
    table.Post();
    // Every pattern appends one more record to the same table, so the record number is taken from
    // the dataset after the post.
    const int n = table.RecNo();
    EXPECT_EQ("19270110", StoredRecord(path_, n).substr(35, 8));
    // Reopening drops the buffer, and Last finds the record this pattern has just added.
    table.Close();
    table.Open();
    table.Last();
    // Shown without the century or with it, the year is the stored one,
    // and a post of another field keeps it.
    EXPECT_DOUBLE_EQ(day, table.FieldByName("DAY").AsDateTime());
    EXPECT_EQ(c.shown, table.FieldByName("DAY").DisplayText());
    table.Edit();
    table.FieldByName("NAME").SetAsString("Edited");
    table.Post();
    EXPECT_EQ("19270110", StoredRecord(path_, n).substr(35, 8));
    EXPECT_DOUBLE_EQ(day, table.FieldByName("DAY").AsDateTime());
    // An empty date reads as null and is stored blank.
    table.Edit();
    table.FieldByName("DAY").SetAsString("");
    table.Post();
    EXPECT_EQ("        ", StoredRecord(path_, n).substr(35, 8));
    EXPECT_TRUE(table.FieldByName("DAY").IsNull());
  }
}

TEST_F(DataSetFields, TheMemoReferencePassesThroughTheRecordArea) {
  Use(path_ + " exclusive");
  ClearRecord();
  SetFieldValue<int32_t>(7, 7);
  kx::Append();
  Use("");
  TableDataSet table(path_);
  table.Open();
  std::vector<uint8_t> area(table.RecBufSize());
  // Copies the engine's native record into the dataset's buffer layout. The memo slot then holds
  // its block number as a 32-bit integer, moved with memcpy because the slot may not be aligned.
  table.FromRecordBuffer(area.data());
  const int slot = table.FieldOffset(7);
  int32_t block = 0;
  std::memcpy(&block, area.data() + slot, 4);
  EXPECT_EQ(7, block);
  block = 9;
  std::memcpy(area.data() + slot, &block, 4);
  // Only field 7 goes back to the native record. Nothing reaches the file until Replace, which
  // needs the area selected and the record locked.
  table.ToRecordBuffer(area.data(), 7);
  Select(table.WorkArea());
  ASSERT_TRUE(RLock());
  kx::Replace();
  Unlock();
  EXPECT_EQ("         9", StoredRecord(path_, 1).substr(43, 10));
}

TEST_F(DataSetFields, OverlongTextIsCutToItsField) {
  TableDataSet table(path_);
  table.Open();
  table.Insert();
  table.FieldByName("NAME").SetAsString("ABCDEFGHIJKLMNOP");
  const int32_t qty = 5;
  table.FieldByName("QTY").SetData(&qty);
  char longer[300];
  std::memset(longer, 'x', sizeof longer - 1);
  longer[sizeof longer - 1] = 0;
  // This second value, 299 characters, replaces the first. Both are longer than the field, and
  // neither may run into QTY, which follows it.
  table.SetFieldData(table.FieldByName("NAME"), longer);
  table.Post();
  EXPECT_EQ(" xxxxxxxxxx    5", StoredRecord(path_, 1).substr(0, 16));
  // A text slot begins with its length byte, here the field's full width of 10.
  EXPECT_EQ(10, table.ActiveBuffer()[table.FieldOffset(1)]);
}

TEST_F(KxDataSetTest, ANamelessFieldKeepsItsSlotAndTheOthersTheirPlaces) {
  DbfImage image;
  image.fields = {{"A", 'C', 3}, {"", 'C', 4}, {"B", 'N', 3}};
  image.records = {image.Record({"abc", "zzzz", "12"})};
  const std::string path = dir_.File("nameless.dbf");
  WriteFileBytes(path, image.Bytes());
  TableDataSet table(path);
  table.Open();
  // The dataset offers two fields, but the nameless column keeps bytes 4 to 7 of the record. B is
  // still read from byte 8, and posting it leaves "zzzz" as it was.
  EXPECT_EQ(2, table.FieldCount());
  EXPECT_EQ("abc", table.FieldByName("A").AsString());
  EXPECT_EQ(12, table.FieldByName("B").AsInteger());
  table.Edit();
  table.FieldByName("B").SetAsInteger(34);
  table.Post();
  EXPECT_EQ(" abczzzz 34", StoredRecord(path, 1));
}

TEST_F(KxDataSetTest, FieldDescriptionsComeFromTheFieldMap) {
  const std::string path = dir_.File("shape.dbf");
  MakeTable(path, {{"OK", 'L', 1, 0}, {"PRICE", 'N', 9, 2}, {"NOTE", 'M', 10, 0}});
  TableDataSet table(path);
  table.Open();
  trueWord = "True";
  falseWord = "False";
  yesWord = "Yes";
  noWord = "No";
  // A logical takes one byte in the file, but its edit length is 5, that of "False", the longest
  // of the words set above.
  EXPECT_EQ(5, table.D3EditLen(table.FieldByName("OK"), 0));
  EXPECT_EQ(5, table.D3EditLen(table.FieldByName("NOTE"), 0));
  EXPECT_EQ(9, table.D3FieldLen(table.FieldByName("PRICE"), 0));
  EXPECT_EQ(2, table.D3FieldDec(table.FieldByName("PRICE"), 0));
  EXPECT_EQ(9, static_cast<dataset::TFloatField&>(table.FieldByName("PRICE")).Precision());

  dataset::TStringField loose(6);
  loose.SetFieldName("ELSEWHERE");
  // The field belongs to no dataset, so the caller's default comes back. The link below describes
  // it from the field object instead: a string of size 6 gives type C and length 6.
  EXPECT_EQ('?', table.D3FieldType(loose, '?'));
  TKxDataLink link;
  link.SetKxField(&loose);
  EXPECT_EQ(6, link.D3FieldLen());
  EXPECT_EQ(0, link.D3FieldDec());
  EXPECT_EQ(0, link.D3EditLen());
  EXPECT_EQ('C', link.D3FieldType());
}

TEST_F(KxDataSetTest, BookmarksCompareAsEqualOrNot) {
  const std::string path = dir_.File("marks.dbf");
  MakeTable(path, {{"N", 'N', 2, 0}}, {{"1"}, {"2"}});
  TableDataSet table(path);
  table.Open();
  const int32_t one = 1, two = 2, other_one = 1;
  EXPECT_EQ(1, table.CompareBookmarks(&one, &two));
  // The order of two marks is not told: 1 means different whichever comes first, so this result
  // cannot be used for sorting.
  EXPECT_EQ(1, table.CompareBookmarks(&two, &one));
  // The record numbers are compared, not the addresses that hold them.
  EXPECT_EQ(0, table.CompareBookmarks(&one, &other_one));
  EXPECT_EQ(1, table.CompareBookmarks(&one, nullptr));
  // The table has two records, so 3 lies past the end and 0 before the first.
  const int32_t beyond = 3, none = 0;
  EXPECT_FALSE(table.BookmarkValid(&beyond));
  EXPECT_FALSE(table.BookmarkValid(&none));
  table.Post();  // in browse state: nothing
  EXPECT_EQ(dataset::dsBrowse, table.State());
}

}  // namespace
}  // namespace kx::test
