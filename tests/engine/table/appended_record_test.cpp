// After an append the native record holds what a read of the stored record
// gives, byte for byte; numbers are stored as their text rounded half away;
// a cleared record is blank in the date layout set at the time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/common/pascal.h"
#include "engine/table/dbf4.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/native_fields.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// Appends records with chosen field values and checks that the native record left by the append
// equals the one a read of the stored record gives, and that stored numbers match the text
// StoredNumber works out on its own. A second test follows ClearRecord while the date layout
// changes under an open table. Native copies the current work area's buffer, so a snapshot
// outlives the next move or clear. Date format and century are engine-wide settings, so both tests
// put them back to format 0 and century off at the end.
class AppendedRecordTest : public test::TableFileTest {
 protected:
  AppendedRecordTest() : TableFileTest("appended.dbf") {}

  std::vector<uint8_t> Native() const {
    const WorkAreaType& area = *CurrentWorkArea();
    return std::vector<uint8_t>(area.UserBuffer, area.UserBuffer + area.UserBufferSize);
  }
};

// What the letters of N(width, decimals) hold for a value: its text
// rounded half away from zero, right-aligned, or stars when too wide.
std::string StoredNumber(double value, uint8_t width, int decimals) {
  // Width 0 asks for the bare text, because the padding is done here. For 0.125 with two decimals
  // the text is 0.13, and N(12,2) puts eight blanks in front of it.
  const std::string text = PascalStr(value, 0, decimals);
  // A text exactly as long as the field still fits: 123456789.99 fills all 12 places of N(12,2),
  // while 1234567890.50 needs 13 and becomes stars.
  return text.size() > width ? std::string(width, '*') : std::string(width - text.size(), ' ') + text;
}

struct RecordCase {
  // One case uses 5 instead of 0 or 1, and another does the same with 7 in the flag. What the
  // append leaves must match a read for those values as well.
  uint8_t deleted;
  const char* name;
  double amount;  // N(12,2)
  double fine;    // N(20,5)
  double rate;    // F(6,3)
  // 9999999 just fits the seven places and 10000000 does not. Negative numbers lose one place to
  // the sign, so -999999 is the lowest that fits.
  int32_t count;  // N(7,0)
  const char* day;
  uint8_t flag;
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::vector<RecordCase>& Cases() {
  static const std::vector<RecordCase> cases = {
      {0, "plain", 12.5, 1.5, 0.5, 7, "01/10/1927", 1},
      {1, "", 0.125, 0.000005, 0.0005, 0, "", 0},
      {5, "full width", 2.675, -0.000005, -0.0005, -999999, "  /  /    ", 7},
      {0, "much too long for it", -0.004, -0.0, -0.0, 9999999, "12/31/1999", 0},
      {0, "caf\xe9 \xc4", 123456789.99, 123456789012345.5, 99.9995, 10000000, "02/29/2021", 1},
      {0, " lead", 1234567890.5, 1.23456789012345e16, 100.0, -1000000, "13/45/2020", 0},
      {0, "x", -99999999.99, 5e-324, -9.9995, INT32_MIN, "1/2/2020", 1},
      {0, "x", 0.1 + 0.2, kNan, kNan, INT32_MAX, "abcdefghij", 0},
      {0, "x", kInf, -kInf, 1e300, 1, "01/01/0001", 1},
      {0, "x", 1e15, 99999999999999.99999, 0.0015, -1, "12/31/9999", 0},
  };
  return cases;
}

TEST_F(AppendedRecordTest, NativeRecordAfterAppendIsTheOneAReadGives) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 10}, {"AMOUNT", 'N', 12, 2}, {"FINE", 'N', 20, 5}, {"RATE", 'F', 6, 3},
                  {"COUNT", 'N', 7}, {"DAY", 'D', 8},        {"FLAG", 'L', 1}};
  // The image has no records. The file is written once and not between layouts, so each round
  // appends behind the records of the one before.
  test::WriteFileBytes(path_, image.Bytes());
  struct Layout {
    uint8_t format;
    bool century;
  };
  for (const Layout layout : {Layout{0, true}, Layout{1, false}, Layout{4, true}}) {
    Set_Date(layout.format);
    layout.century ? Set_Century_On() : Set_Century_Off();
    Open(" EXCLUSIVE");
    for (const RecordCase& c : Cases()) {
      SCOPED_TRACE(std::string("\"") + c.name + "\" " + std::to_string(c.amount) + " format " +
                   std::to_string(layout.format));
      ClearRecord();
      // The first byte of the native record is the deletion flag. It is set directly, after
      // ClearRecord, which would reset it.
      CurrentWorkArea()->UserBuffer[0] = c.deleted;
      test::SetFieldText(1, c.name);
      test::SetFieldValue(2, c.amount);
      test::SetFieldValue(3, c.fine);
      test::SetFieldValue(4, c.rate);
      test::SetFieldValue(5, c.count);
      test::SetFieldText(6, c.day);
      // Written as a raw byte so that values other than 0 and 1 can get into the field.
      FieldAddress(7)[0] = c.flag;
      Append();
      ASSERT_EQ(0, DBFError) << test::EngineError();
      // The copy has to be taken before Go, which fills the same buffer again from the stored
      // record.
      const std::vector<uint8_t> appended = Native();
      Go(RecNo());
      ASSERT_EQ(0, DBFError) << test::EngineError();
      EXPECT_EQ(Native(), appended);
      const std::string& stored = CurrentWorkArea()->Dbf.RecordBuffer;
      // Offsets count from 0 and start with the one-byte deletion mark: NAME takes 1 to 10, AMOUNT
      // starts at 11, FINE at 11 + 12 = 23 and RATE at 23 + 20 = 43.
      EXPECT_EQ(StoredNumber(c.amount, 12, 2), stored.substr(11, 12));
      EXPECT_EQ(StoredNumber(c.fine, 20, 5), stored.substr(23, 20));
      EXPECT_EQ(StoredNumber(c.rate, 6, 3), stored.substr(43, 6));
    }
    CloseArea();
  }
  Set_Date(0);
  Set_Century_Off();
}

// The blank date's text follows the layout: a blank record kept from an
// earlier clear must not show the old one.
TEST_F(AppendedRecordTest, ClearedRecordIsBlankInTheDateLayoutNowSet) {
  DbfImage image;
  image.fields = {{"NAME", 'C', 4}, {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8}, {"FLAG", 'L', 1}};
  image.records = {image.Record({"abcd", "12.50", "19270110", "T"}, true)};
  test::WriteFileBytes(path_, image.Bytes());
  Set_Century_On();
  Set_Date(0);
  Open();
  const std::vector<uint8_t> read = Native();
  ClearRecord();
  const std::vector<uint8_t> blank = Native();
  // Makes sure the stored record differs from a blank one, since otherwise the comparisons below
  // would prove nothing.
  EXPECT_NE(read, blank);
  GoTop();
  EXPECT_EQ(read, Native());
  // Clearing again after a real record was loaded must give the same bytes as the first time, with
  // nothing of that record left behind.
  ClearRecord();
  EXPECT_EQ(blank, Native());
  EXPECT_EQ(0, blank[0]);
  EXPECT_EQ(std::string(4, ' '), SField(1));
  EXPECT_EQ("  /  /    ", SField(3));
  for (const uint8_t format : {uint8_t{1}, uint8_t{3}}) {
    Set_Date(format);
    // The table stays open while the format changes, so the blank date has to be built for the new
    // layout here and not once at opening.
    ClearRecord();
    EXPECT_EQ(format == 1 ? "    .  .  " : "  -  -    ", SField(3));
  }
  Set_Century_Off();
  ClearRecord();
  // Format 3 is still set from the loop. Without the century the year has two places, so the blank
  // date shrinks from ten characters to eight.
  EXPECT_EQ("  -  -  ", SField(3));
  CloseArea();
  Set_Date(0);
}

}  // namespace
}  // namespace kx
