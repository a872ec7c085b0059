// The native record as a move fills it: number texts read exactly as the
// full parse reads them, and dates laid out in every date format.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/table/dbf4.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

class NativeRecordTest : public test::TableFileTest {
 protected:
  NativeRecordTest() : TableFileTest("numbers.dbf") {}

  template <typename T>
  T NativeNumber(int field) {
    T value;
    std::memcpy(&value, FieldAddress(field), sizeof value);
    return value;
  }
};

// The stored text as the full parse reads it: blanks trimmed, a leading
// plus dropped, 0 for what is not a number.
double ParsedFully(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() ? value : 0;
}

struct NumberCase {
  const char* with_decimals;  // N(20,5)
  const char* whole;          // N(11,0)
  int32_t whole_value;
};

TEST_F(NativeRecordTest, NumberTextsReadAsTheFullParseReadsThem) {
  const std::vector<NumberCase> cases = {
      {"0.1", "7", 7},
      {"-0.00000", "-0", 0},
      {"123456789012345", "007", 7},
      {"1234567890.12345", "  -42", -42},
      {"9007199254740993", "2147483647", 2147483647},
      {"0.30000", "-2147483648", INT32_MIN},
      {"99999.99", "2147483648", 0},
      {"12.50  ", "12.9", 12},
      {"1.", "-12.9", -12},
      {".5", "1e3", 1000},
      {"1e3", "+5", 5},
      {"+5", "-", 0},
      {"-", "", 0},
      {"", "abc", 0},
      {"1.2.3", "999999999", 999999999},
      {"- 5", "1 2", 0},
  };
  DbfImage image;
  image.fields = {{"AMOUNT", 'N', 20, 5}, {"WHOLE", 'N', 11}};
  for (const NumberCase& c : cases) image.records.push_back(image.Record({c.with_decimals, c.whole}));
  test::WriteFileBytes(path_, image.Bytes());
  Open(" EXCLUSIVE");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  for (const NumberCase& c : cases) {
    ASSERT_FALSE(dEOF());
    const double expected = ParsedFully(c.with_decimals);
    const double read = NativeNumber<double>(1);
    EXPECT_EQ(expected, read) << "\"" << c.with_decimals << "\"";
    EXPECT_EQ(std::signbit(expected), std::signbit(read)) << "\"" << c.with_decimals << "\"";
    EXPECT_EQ(c.whole_value, NativeNumber<int32_t>(2)) << "\"" << c.whole << "\"";
    Skip(1);
  }
  EXPECT_TRUE(dEOF());
}

struct DateCase {
  uint8_t format;
  bool century;
  const char* shown;
};

TEST_F(NativeRecordTest, DatesAreLaidOutInEveryDateFormat) {
  const std::vector<DateCase> cases = {
      {0, true, "01/10/1927"}, {0, false, "01/10/27"},  {1, true, "1927.01.10"}, {1, false, "27.01.10"},
      {2, true, "10/01/1927"}, {3, true, "10-01-1927"}, {3, false, "10-01-27"},  {4, true, "10.01.1927"},
  };
  DbfImage image;
  image.fields = {{"PREMIERE", 'D', 8}};
  image.records = {image.Record({"19270110"}), image.Record({""})};
  test::WriteFileBytes(path_, image.Bytes());
  for (const DateCase& c : cases) {
    Set_Date(c.format);
    if (c.century)
      Set_Century_On();
    else
      Set_Century_Off();
    Open();
    ASSERT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(c.shown, SField(1)) << "format " << int{c.format};
    Skip(1);
    std::string blank(c.shown);
    for (char& ch : blank)
      if (ch >= '0' && ch <= '9') ch = ' ';
    EXPECT_EQ(blank, SField(1)) << "format " << int{c.format};
    CloseArea();
  }
  Set_Century_Off();
}

// The date text a caller left in the native record, stored as YYYYMMDD.
TEST_F(NativeRecordTest, DateTextsOfEveryFormatAreStoredWithTheirCentury) {
  struct StoredCase {
    uint8_t format;
    const char* shown;
    const char* stored;
  };
  const std::vector<StoredCase> cases = {
      {0, "01/10/1927", "19270110"}, {1, "1927.01.10", "19270110"}, {2, "10/01/1927", "19270110"},
      {3, "10-01-2027", "20270110"}, {4, "10.01.1927", "19270110"}, {0, "  /  /    ", "        "},
      {1, "    .  .  ", "        "}, {1, "  .  .    ", "        "}, {0, "", "        "},
  };
  DbfImage image;
  image.fields = {{"PREMIERE", 'D', 8}};
  test::WriteFileBytes(path_, image.Bytes());
  Set_Century_On();
  for (const StoredCase& c : cases) {
    Set_Date(c.format);
    Open(" EXCLUSIVE");
    ASSERT_EQ(0, DBFError) << test::EngineError();
    ClearRecord();
    uint8_t* at = FieldAddress(1);
    at[0] = static_cast<uint8_t>(std::strlen(c.shown));
    std::memcpy(at + 1, c.shown, at[0]);
    Append();
    ASSERT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(c.stored, CurrentWorkArea()->Dbf.RecordBuffer.substr(1, 8)) << "\"" << c.shown << "\"";
    CloseArea();
  }
  Set_Century_Off();
}

}  // namespace
}  // namespace kx
