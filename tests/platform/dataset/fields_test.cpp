// Tests of the field kinds' data forms and texts, the time-stamp forms of
// dates, field definitions, string lists and streams.
#include "platform/dataset/fields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "memory_dataset.h"
#include "platform/dataset/strings.h"

namespace kx::dataset::testing {
namespace {

// Opens a table of one row and leaves it in dsEdit, because fields refuse writes in browse state.
// Each test can then set values directly without posting.
class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.AddRow("ABC", 12);
    table.Open();
    table.Edit();
  }
  // The bytes the field handed its dataset.
  std::vector<uint8_t> Form(const std::string& name) {
    TField& field = table.FieldByName(name);
    // The 0xEE filling shows up any byte the field fails to write, which a buffer of zeros would
    // hide.
    std::vector<uint8_t> bytes(static_cast<size_t>(field.DataSize()), 0xEE);
    // A null field gives an empty vector, which cannot be confused with a value whose bytes are
    // all zero.
    if (!field.GetData(bytes.data())) bytes.clear();
    return bytes;
  }
  MemoryDataSet table;
};

TEST_F(FieldsTest, EachKindHasItsDataForm) {
  // Eight characters plus the closing zero byte.
  EXPECT_EQ(9, table.FieldByName("NAME").DataSize());
  table.FieldByName("NAME").SetAsString("HI");
  EXPECT_EQ((std::vector<uint8_t>{'H', 'I', 0, 0, 0, 0, 0, 0, 0}), Form("NAME"));
  table.FieldByName("QTY").SetAsInteger(-2);
  // -2 is 0xFFFFFFFE in 32 bits, stored with the low byte first.
  EXPECT_EQ((std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}), Form("QTY"));
  table.FieldByName("PRICE").SetAsFloat(1.5);
  double price = 0;
  std::memcpy(&price, Form("PRICE").data(), 8);
  EXPECT_EQ(1.5, price);
  table.FieldByName("OK").SetAsBoolean(true);
  EXPECT_EQ((std::vector<uint8_t>{1, 0}), Form("OK"));
  table.FieldByName("DAY").SetAsString("2000-01-01");
  int32_t day = 0;
  std::memcpy(&day, Form("DAY").data(), 4);
  EXPECT_EQ(730120, day);  // 0001-01-01 is day 1
  // The same day counted from another start: 730120 less kDateDelta, 693594, is 36526.
  EXPECT_EQ(36526.0, table.FieldByName("DAY").AsDateTime());
  // A memo has no fixed data form; its text travels through a blob stream instead.
  EXPECT_EQ(0, table.FieldByName("NOTE").DataSize());
}

TEST_F(FieldsTest, TextsAndValuesRoundTrip) {
  struct Case {
    const char* field;
    const char* text;
    const char* shown;
  } cases[] = {
      {"NAME", "overlong text", "overlong"},  // cut to its Size
      {"QTY", " +17 ", "17"},
      {"QTY", "-2147483648", "-2147483648"},
      {"PRICE", "2.5", "2.5"},
      {"PRICE", "-1e3", "-1000"},
      {"OK", "t", "True"},
      {"OK", "FALSE", "False"},
      {"DAY", "2024-02-29", "2024-02-29"},
      {"DAY", "0001-01-01", "0001-01-01"},
  };
  // The third column is the field's own way of writing the value, not an echo of the input: blanks
  // and a plus sign go, an exponent is written out, and short or upper-case booleans become True
  // or False.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    table.FieldByName(c.field).SetAsString(c.text);
    EXPECT_EQ(c.shown, table.FieldByName(c.field).AsString());
    EXPECT_EQ(c.shown, table.FieldByName(c.field).DisplayText());
  }
}

TEST_F(FieldsTest, BadTextIsRefusedAndLeavesTheValue) {
  // Each text fails for its own reason: trailing characters, more than 32 bits, a decimal comma,
  // no finite number, an unknown word, 29 February in a common year, month 13, and the wrong date
  // layout.
  const struct {
    const char* field;
    const char* text;
  } cases[] = {{"QTY", "12x"},  {"QTY", "99999999999"}, {"PRICE", "1,5"},      {"PRICE", "nan"},
               {"OK", "maybe"}, {"DAY", "2023-02-29"},  {"DAY", "2023-13-01"}, {"DAY", "1/2/2023"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    const std::string before = table.FieldByName(c.field).AsString();
    EXPECT_THROW(table.FieldByName(c.field).SetAsString(c.text), EDatabaseError);
    EXPECT_EQ(before, table.FieldByName(c.field).AsString());
  }
}

TEST_F(FieldsTest, EmptyTextClearsAndNullReadsAsEmpty) {
  for (const char* name : {"QTY", "PRICE", "OK", "DAY"}) {
    SCOPED_TRACE(name);
    TField& field = table.FieldByName(name);
    // Empty text is not an error for these kinds, as bad text is; it stores null. Typed reads of a
    // null then give 0 and False.
    field.SetAsString("");
    EXPECT_TRUE(field.IsNull());
    EXPECT_EQ("", field.AsString());
  }
  EXPECT_EQ(0, table.FieldByName("QTY").AsInteger());
  EXPECT_FALSE(table.FieldByName("OK").AsBoolean());
}

TEST_F(FieldsTest, ConversionsBetweenKinds) {
  TField& name = table.FieldByName("NAME");
  name.SetAsInteger(42);
  EXPECT_EQ(42, name.AsInteger());
  name.SetAsString("x");
  EXPECT_THROW(name.AsFloat(), EDatabaseError);
  table.FieldByName("PRICE").SetAsFloat(2.5);
  // The half is rounded up to 3; cutting off or rounding to the even neighbour would both give 2.
  EXPECT_EQ(3, table.FieldByName("PRICE").AsInteger());
  table.FieldByName("QTY").SetAsFloat(1e12);
  // A float too large for the field is held at the largest 32-bit value, whereas a text out of
  // range is refused.
  EXPECT_EQ(INT32_MAX, table.FieldByName("QTY").AsInteger());
  EXPECT_THROW(table.FieldByName("OK").AsDateTime(), EDatabaseError);
  EXPECT_THROW(table.FieldByName("PRICE").SetAsFloat(1.0 / 0.0), EDatabaseError);
}

TEST_F(FieldsTest, ValidateRunsBeforeTheValueIsStored) {
  TField& qty = table.FieldByName("QTY");
  qty.OnValidate = [](TField&) { throw EDatabaseError("no"); };
  // SetFieldData calls Validate before it touches the record, so an exception from the handler
  // leaves the old 12 in place.
  EXPECT_THROW(qty.SetAsInteger(5), EDatabaseError);
  EXPECT_EQ(12, qty.AsInteger());
  std::vector<std::string> changed;
  qty.OnValidate = nullptr;
  qty.OnChange = [&](TField& field) { changed.push_back(field.FieldName()); };
  qty.SetAsInteger(6);
  EXPECT_THAT(changed, ::testing::ElementsAre("QTY"));
  // The field's own read-only flag refuses the write even though the dataset is in dsEdit.
  qty.SetReadOnly(true);
  EXPECT_THROW(qty.SetAsInteger(7), EDatabaseError);
}

TEST_F(FieldsTest, MemoTextGoesThroughTheBlobStream) {
  TField& note = table.FieldByName("NOTE");
  note.SetAsString("first line\r\nsecond");
  EXPECT_EQ("first line\r\nsecond", note.AsString());
  EXPECT_EQ("(MEMO)", note.DisplayText());
  EXPECT_EQ("first line\r\nsecond", note.Text());
  // The new text is shorter than the old. Opening the stream for writing empties the memo first,
  // so no tail of the earlier text is left behind.
  note.SetAsString("short");
  EXPECT_EQ("short", table.memos.begin()->second);
}

TEST_F(FieldsTest, DefinitionsMakeTheStandardKinds) {
  EXPECT_EQ(6, table.FieldCount());
  EXPECT_TRUE(table.DefaultFields());
  EXPECT_EQ(ftString, table.FieldByName("name").DataType());
  EXPECT_EQ(8, table.FieldByName("NAME").Size());
  EXPECT_EQ(3, table.FieldByName("PRICE").FieldNo());
  EXPECT_EQ(nullptr, table.FindField("MISSING"));
  EXPECT_THROW(table.FieldByName("MISSING"), EDatabaseError);
  EXPECT_EQ(nullptr, DefaultFieldClass(ftUnknown));
  TFieldDefs defs;
  // Without a number of its own a definition takes its position counted from 1, so A gets 1, while
  // B keeps the 7 it was given although it stands second.
  defs.Add("A", ftInteger);
  defs.Add("B", ftString, 5, true, 7);  // its own field number
  EXPECT_EQ(1, defs[0].FieldNo);
  EXPECT_EQ(7, defs[1].FieldNo);
  EXPECT_EQ(1, defs.IndexOf("b"));
}

TEST(TimeStampTest, DatesAndTimesConvertBothWays) {
  EXPECT_EQ(kDateDelta, DateTimeToTimeStamp(0).Date);
  const TTimeStamp noon = DateTimeToTimeStamp(36526.5);
  EXPECT_EQ(730120, noon.Date);
  EXPECT_EQ(kMSecsPerDay / 2, noon.Time);
  EXPECT_EQ(36526.5, TimeStampToDateTime(noon));
  // The whole part counts days backwards, but the fraction always runs forward from midnight:
  // -1.25 is day -1 plus a quarter of a day, not a quarter before it.
  const TTimeStamp before = DateTimeToTimeStamp(-1.25);  // 1899-12-29 06:00
  EXPECT_EQ(kDateDelta - 1, before.Date);
  EXPECT_EQ(kMSecsPerDay / 4, before.Time);
  EXPECT_EQ(-1.25, TimeStampToDateTime(before));
  EXPECT_EQ(730120.5 * kMSecsPerDay, TimeStampToMSecs(noon));
  EXPECT_EQ(noon.Date, MSecsToTimeStamp(TimeStampToMSecs(noon)).Date);
  EXPECT_THROW(MSecsToTimeStamp(-5), EDatabaseError);
  int year = 0, month = 0, day = 0;
  // The values sit on edges: 59 and 60 are 28 February and 1 March of year 1, 693594 is the day
  // TDateTime counts from, and 730119 and 730120 are the two sides of the turn to 2000.
  for (int32_t days : {1, 59, 60, 693594, 730119, 730120, 3652059}) {
    CivilFromDays(days, year, month, day);
    EXPECT_EQ(days, DaysFromCivil(year, month, day));
  }
  CivilFromDays(3652059, year, month, day);
  EXPECT_EQ(9999, year);
  EXPECT_EQ(12, month);
  EXPECT_EQ(31, day);
}

TEST(StringsTest, TextSplitsAtAnyLineBreakAndJoinsWithCrLf) {
  TStringList list;
  // A CR LF pair counts as one break, and the break at the very end adds no empty fifth line.
  list.SetText("a\r\nb\nc\rd\r\n");
  EXPECT_THAT(list.Lines(), ::testing::ElementsAre("a", "b", "c", "d"));
  EXPECT_EQ("a\r\nb\r\nc\r\nd\r\n", list.Text());
  list.SetText("\n\nx");
  EXPECT_THAT(list.Lines(), ::testing::ElementsAre("", "", "x"));
  EXPECT_EQ(2, list.IndexOf("x"));
  EXPECT_EQ(-1, list.IndexOf("X"));
  // An index past the end appends, and deleting a missing line does nothing. From "", "", "x" the
  // steps give "", "x", "end".
  list.Insert(99, "end");
  list.Delete(0);
  list.Delete(42);
  EXPECT_THAT(list.Lines(), ::testing::ElementsAre("", "x", "end"));
}

TEST(StreamsTest, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream stream;
  EXPECT_TRUE(stream.WriteAll("hello world"));
  EXPECT_EQ(11, stream.Size());
  EXPECT_EQ(6, stream.Seek(6, soFromBeginning));
  EXPECT_EQ("world", stream.ReadRest());
  // ReadRest left the position at the end, so no bytes remain and the null buffer is never written
  // to.
  EXPECT_EQ(0, stream.Read(nullptr, 4));
  EXPECT_EQ(-1, stream.Seek(-1, soFromBeginning));
  EXPECT_EQ(9, stream.Seek(-2, soFromEnd));
  // The text fills bytes 0 to 10, and the write at 20 makes the size 21. Bytes 11 to 19 are the
  // gap, and byte 15 lies in it.
  stream.Seek(20, soFromBeginning);  // writing past the end fills with zeros
  stream.Write("!", 1);
  EXPECT_EQ(21, stream.Size());
  EXPECT_EQ('\0', stream.Bytes()[15]);
}

}  // namespace
}  // namespace kx::dataset::testing
