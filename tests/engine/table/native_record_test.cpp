// The native record as a move fills it: number texts read exactly as the
// full parse reads them, and dates laid out in every date format.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// Writes small table files, opens them through the engine and compares the bytes of the native
// record with what each stored field should become. Three tests go from file to memory: records
// are built as a DbfImage, written to path_, opened, and walked with Skip while FieldAddress,
// SField or UserBuffer is read. One goes the other way, putting date text into the native record
// and checking the bytes Append stores. Date format, century and OEM or ANSI reading are settings
// outside the table, so each test that depends on them sets them before its Open.
class NativeRecordTest : public test::TableFileTest {
 protected:
  NativeRecordTest() : TableFileTest("numbers.dbf") {}

  // T must be the native type of the field, double for a number with decimals and int32_t for a
  // whole one, since nothing here checks it. The bytes are copied out because a field may start at
  // an address not aligned for T.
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
  // from_chars accepts a leading minus but no plus, so "+5" would otherwise read as 0.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed. "1.2.3" parses as 1.2 and stops at the second point, so it
  // counts as 0, as does an empty text.
  return r.ec == std::errc() && r.ptr == text.data() + text.size() ? value : 0;
}

// One record holding two unrelated texts. The expected double is computed by ParsedFully, while
// the whole number is spelled out because it follows rules of its own.
struct NumberCase {
  const char* with_decimals;  // N(20,5)
  const char* whole;          // N(11,0)
  int32_t whole_value;
};

TEST_F(NativeRecordTest, NumberTextsReadAsTheFullParseReadsThem) {
  // The second column shows the rules for whole numbers: a fraction is cut toward zero ("-12.9"
  // gives -12), an exponent counts ("1e3" gives 1000), and a value one past the int32_t range
  // ("2147483648") gives 0, not a wrapped number.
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
  // The decimals decide the native type: five give a double, none an int32_t. Width 11 just holds
  // "-2147483648".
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
    // 0.0 and -0.0 compare equal, so the sign needs a check of its own. "-0.00000" must keep its
    // minus.
    EXPECT_EQ(std::signbit(expected), std::signbit(read)) << "\"" << c.with_decimals << "\"";
    EXPECT_EQ(c.whole_value, NativeNumber<int32_t>(2)) << "\"" << c.whole << "\"";
    Skip(1);
  }
  EXPECT_TRUE(dEOF());
}

// January 10, 1927 as one format number and century setting show it. Day and month differ, so a
// swapped order is noticed.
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
  // The second record has no date, to show what a blank one looks like in the same format.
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
    // A blank date keeps its separators and has spaces for digits, so the expectation is derived
    // from the filled one: "01/10/27" becomes "  /  /  ".
    std::string blank(c.shown);
    for (char& ch : blank)
      if (ch >= '0' && ch <= '9') ch = ' ';
    EXPECT_EQ(blank, SField(1)) << "format " << int{c.format};
    CloseArea();
  }
  // The century setting outlives the table, so it is not left on for later tests.
  Set_Century_Off();
}

// The date text a caller left in the native record, stored as YYYYMMDD.
TEST_F(NativeRecordTest, DateTextsOfEveryFormatAreStoredWithTheirCentury) {
  // The last four rows are blank dates. Format 1 appears with the blanks in its own order and in
  // that of a year-last format; both, like the empty text, must store eight spaces.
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
    // A native date is a length byte followed by its characters. For the empty text the length is
    // 0 and nothing is copied.
    at[0] = static_cast<uint8_t>(std::strlen(c.shown));
    std::memcpy(at + 1, c.shown, at[0]);
    Append();
    ASSERT_EQ(0, DBFError) << test::EngineError();
    // Byte 0 of the stored record is the deletion flag, so the only field starts at 1.
    EXPECT_EQ(c.stored, CurrentWorkArea()->Dbf.RecordBuffer.substr(1, 8)) << "\"" << c.shown << "\"";
    CloseArea();
  }
  Set_Century_Off();
}

// The native record a move lays out, byte for byte, for every field kind:
// texts with letters of the OEM page, blank and starred numbers, dates
// with blanks in them, logicals of every letter, memo blocks.
class NativeBytes {
 public:
  // Appends a length byte, the letters converted to ANSI, and zeros up to `room`, so the field
  // takes room + 1 bytes whatever its text. `letters` must not be longer than `room`, or the
  // subtraction wraps. Trailing blanks count as text: "x    " has length 5.
  NativeBytes& Text(std::string letters, size_t room) {
    os::OemToAnsiInPlace(letters.data(), letters.size());
    bytes_.push_back(static_cast<char>(letters.size()));
    bytes_ += letters;
    bytes_.append(room - letters.size(), '\0');
    return *this;
  }
  // The room is always 10, enough for a four-digit year. "12/31/99" therefore gives length 8,
  // eight characters and two zeros.
  NativeBytes& Date(const std::string& shown) { return Text(shown, 10); }
  NativeBytes& Whole(int32_t value) { return Raw(&value, sizeof value); }
  NativeBytes& Real(double value) { return Raw(&value, sizeof value); }
  NativeBytes& Logical(bool value) { return Raw(&value, 1); }
  const std::string& bytes() const { return bytes_; }
  // The record begins with one byte for the deletion flag, so the fields must be chained after it
  // in table order.
  explicit NativeBytes(bool deleted) : bytes_(1, deleted ? '\1' : '\0') {}

 private:
  // Values go in as they lie in memory, with no padding between fields.
  NativeBytes& Raw(const void* value, size_t size) {
    bytes_.append(static_cast<const char*>(value), size);
    return *this;
  }
  std::string bytes_;
};

TEST_F(NativeRecordTest, EveryFieldKindIsLaidOutByteForByte) {
  struct RecordCase {
    std::vector<std::string> stored;  // NAME, DAY, COUNT, AMOUNT, RATIO, DONE, NOTES
    bool deleted;
    NativeBytes native;
  };
  // Dates are rearranged character by character without being checked: "2024 2 3" shows as " 2/
  // 3/24", the short "1927011" as "01/1 /27", and zeros stay zeros. Starred numbers read as 0, T,
  // t and y are true, and a memo number of "2.75" becomes block 2 while one past int32_t becomes
  // 0.
  const std::vector<RecordCase> cases = {
      {{"ab\x81\x9a ", "19991231", "    -42", " -1234.50", "  3.250", "T", "        17"},
       false,
       NativeBytes(false)
           .Text("ab\x81\x9a ", 5)
           .Date("12/31/99")
           .Whole(-42)
           .Real(-1234.5)
           .Real(3.25)
           .Logical(true)
           .Whole(17)},
      {{"", "", "", "", "", "", ""},
       true,
       NativeBytes(true).Text("     ", 5).Date("  /  /  ").Whole(0).Real(0).Real(0).Logical(false).Whole(0)},
      {{"x", "2024 2 3", "*******", "*********", "*******", "?", "         0"},
       false,
       NativeBytes(false).Text("x    ", 5).Date(" 2/ 3/24").Whole(0).Real(0).Real(0).Logical(false).Whole(0)},
      {{"\xe1\xe1\xe1\xe1\xe1", "1927011", "     +5", "      1e3", "   -0.5", "y", "       abc"},
       false,
       NativeBytes(false)
           .Text("\xe1\xe1\xe1\xe1\xe1", 5)
           .Date("01/1 /27")
           .Whole(5)
           .Real(1000)
           .Real(-0.5)
           .Logical(true)
           .Whole(0)},
      {{"Z", "00000000", "1234567", "999999.99", " -0.000", "n", "2147483648"},
       false,
       NativeBytes(false)
           .Text("Z    ", 5)
           .Date("00/00/00")
           .Whole(1234567)
           .Real(999999.99)
           .Real(-0.0)
           .Logical(false)
           .Whole(0)},
      {{"  q", "19270110", "     12", "     12.5", "   12.5", "t", "      2.75"},
       false,
       NativeBytes(false).Text("  q  ", 5).Date("01/10/27").Whole(12).Real(12.5).Real(12.5).Logical(true).Whole(2)},
  };
  DbfImage image;
  image.fields = {{"NAME", 'C', 5},     {"DAY", 'D', 8},  {"COUNT", 'N', 7}, {"AMOUNT", 'N', 9, 2},
                  {"RATIO", 'F', 7, 3}, {"DONE", 'L', 1}, {"NOTES", 'M', 10}};
  for (const RecordCase& c : cases) image.records.push_back(image.Record(c.stored, c.deleted));
  test::WriteFileBytes(path_, image.Bytes());
  // The stored texts hold OEM letters, so the table must be read as OEM. The old value comes back
  // at the end of the scope, even when an ASSERT leaves the test early.
  SaveAndRestore<bool> oem_tables(&UseAnsiTables, false);
  Set_Date(0);
  Set_Century_Off();
  Open(" EXCLUSIVE");
  ASSERT_EQ(0, DBFError) << test::EngineError();
  const uint16_t size = CurrentWorkArea()->UserBufferSize;
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_FALSE(dEOF());
    const std::string& expected = cases[i].native.bytes();
    // For these seven fields both sides come to 1 + 6 + 11 + 4 + 8 + 8 + 1 + 4 = 43 bytes. A
    // mismatch stops the test, since comparing contents would then mean nothing.
    ASSERT_EQ(expected.size(), size);
    // Stale bytes from the record before must be overwritten, not kept.
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(CurrentWorkArea()->UserBuffer), size))
        << "record " << i + 1;
    Skip(1);
  }
  EXPECT_TRUE(dEOF());
}

}  // namespace
}  // namespace kx
