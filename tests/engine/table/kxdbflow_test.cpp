// Table files: header validation, record reads and writes, the header and
// end-of-file byte written at close, and the record coding.
#include "engine/table/kxdbflow.h"

#include <gtest/gtest.h>

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "platform/os/clock.h"
#include "platform/os/file_faults_internal.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// The tests talk to the engine through globals such as DBFError, ErrorMessage and RuntimeFileMode,
// so the fixture resets it on both sides of a test and no setting or error carries over.
class KxdbflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetEngine();
    // Mode 66 is the shared open, which the tests below get by default. Those that need an
    // exclusive open set 18 before they call Open.
    RuntimeFileMode = 66;
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT never reaches its own line removing the hook, so it is
    // removed here too. Otherwise later tests would keep failing their writes.
    os::SetWriteFaultHook(nullptr);
    test::ResetEngine();
    RuntimeFileMode = 2;
  }

  // Two records, the second flagged deleted. A record is 1 flag byte + 10 + 3 + 8 = 22 bytes and
  // the header 32 + 3 * 32 + 1 = 129, so record n starts at byte 129 + (n - 1) * 22. The offsets
  // in the tests below rest on these sizes, so a changed field list means changing them too.
  DbfImage People() const {
    DbfImage image;
    image.fields = {{"NAME", 'C', 10}, {"AGE", 'N', 3}, {"BORN", 'D', 8}};
    image.records = {image.Record({"Ann", "31", "19930412"}), image.Record({"Bob", "7", "20170101"}, true)};
    return image;
  }

  // The default name is the same for each call, so a second Write in one test replaces the first
  // table. Tests that loop over cases must have closed the previous one by then.
  std::string Write(const std::string& bytes, const std::string& name = "t.dbf") {
    std::string path = dir_.File(name);
    test::WriteFileBytes(path, bytes);
    return path;
  }

  // Opens path; returns DBFError.
  int Open(dbfRecord& r, const std::string& path) {
    r.FileName = path;
    OpenDbf(r);
    return DBFError;
  }

  test::TempDir dir_;
};

// Field offsets count from the start of the record, whose byte 0 is the deletion flag: NAME is at
// 1, AGE at 1 + 10 = 11 and BORN at 11 + 3 = 14. The raw buffer of record 2 shows the flag '*',
// NAME padded on the right and AGE padded on the left.
TEST_F(KxdbflowTest, OpensAndReadsRecords) {
  dbfRecord r;
  ASSERT_EQ(0, Open(r, Write(People().Bytes()))) << test::EngineError();
  EXPECT_EQ(2, r.RecordCount);
  EXPECT_EQ(3, r.FieldCount);
  EXPECT_EQ(22, r.RecordLength);
  EXPECT_EQ(129, r.HeaderLength);
  EXPECT_EQ("05/17/24", r.LastUpdate);
  EXPECT_EQ(1, r.CurrentRecord);
  EXPECT_FALSE(r.HasMemo);
  EXPECT_EQ("AGE", r.Fields[1].Fldname);
  EXPECT_EQ(11, r.Fields[1].FieldOffset);
  EXPECT_EQ(14, r.Fields[2].FieldOffset);
  GetDbfRecord(r, 2);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ("*Bob         720170101", r.RecordBuffer);
  CloseDbf(r);
  EXPECT_EQ(NotOpen, r.Status);
}

// The name asked for differs from the file in case and has no extension. FileName must come back
// in the spelling found on disk, not as the caller gave it.
TEST_F(KxdbflowTest, MissingExtensionGetsDbf) {
  Write(People().Bytes(), "people.dbf");
  dbfRecord r;
  ASSERT_EQ(0, Open(r, dir_.File("PEOPLE"))) << test::EngineError();
  EXPECT_EQ(dir_.File("people.dbf"), r.FileName) << "found as PEOPLE.DBF, named as on disk";
  CloseDbf(r);
}

// One way to spoil a good table and the error it must give. Only the end of the message is held,
// because the text before it can contain the path of the temporary file.
struct Malformed {
  const char* what;
  std::function<void(std::string&)> damage;
  int code;
  const char* text_end;
};

// The smallest table the damage functions need: the header is 32 + 2 * 32 + 1 = 97 bytes and a
// record 1 + 10 + 3 = 14. That is why a record length of 13 is the first one too short for the
// fields.
std::string People32() {
  DbfImage image;
  image.fields = {{"NAME", 'C', 10}, {"AGE", 'N', 3}};
  image.records = {image.Record({"Ann", "31"})};
  return image.Bytes();
}

// Stores v low byte first, as the header holds its 16-bit lengths: 8225 (0x2021) becomes the bytes
// 21 20. The caller must make sure that at + 1 lies inside b.
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// The header length at byte 8 gives the number of fields: 32 and 33 both leave room for none, as
// one byte goes to the terminator. The record count is 32 bits from byte 4, low byte first, so
// setting byte 7 to 0x80 turns on its top bit and takes it out of the int32_t range.
TEST_F(KxdbflowTest, MalformedHeadersAreRefusedAndLeaveNothingOpen) {
  const Malformed cases[] = {
      {"short prolog", [](std::string& b) { b.resize(20); }, 210,
       " is not a dBASE database. (Prolog is less than 32 bytes) [USE/OpenDBF]"},
      {"version $30", [](std::string& b) { b[0] = 0x30; }, 210,
       " is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]"},
      {"header length 32", [](std::string& b) { Put16(b, 8, 32); }, 210,
       " is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]"},
      {"header length 33", [](std::string& b) { Put16(b, 8, 33); }, 210,
       "(Number of fields is out of range) [Use/OpenDbf]"},
      {"header length below 32", [](std::string& b) { Put16(b, 8, 10); }, 210,
       "(Number of fields is out of range) [Use/OpenDbf]"},
      {"header length beyond the file", [](std::string& b) { Put16(b, 8, 65535); }, 100, " [Use/OpenDbf]"},
      {"256 fields",
       [](std::string& b) {
         const std::string descriptor = b.substr(32, 32);
         // The table has 2 descriptors already, so 254 copies of the first make 256. The
         // descriptors are really in the file and the header length agrees with them at 32 + 8192
         // + 1 = 8225, so it is the field count itself that gets refused.
         for (int i = 0; i < 254; ++i) b.insert(32, descriptor);
         Put16(b, 8, 32 + 32 * 256 + 1);
       },
       210, "(Number of fields is out of range) [Use/OpenDbf]"},
      {"no descriptor", [](std::string& b) { b[32] = 0x0D; }, 222, " [Use/OpenDbf]"},
      {"type T", [](std::string& b) { b[32 + 11] = 'T'; }, 211, " [Use/OpenDbf]"},
      {"record length 0", [](std::string& b) { Put16(b, 10, 0); }, 210,
       " is not a dBASE database. (Record length is out of range) [USE/OpenDbf]"},
      {"record length 1", [](std::string& b) { Put16(b, 10, 1); }, 210,
       "(Record length is out of range) [USE/OpenDbf]"},
      {"record length shorter than fields", [](std::string& b) { Put16(b, 10, 13); }, 210,
       "(Record length is out of range) [USE/OpenDbf]"},
      {"descriptors cut off", [](std::string& b) { b.resize(50); }, 100, " [Use/OpenDbf]"},
      {"record count beyond 2^31", [](std::string& b) { b[7] = '\x80'; }, 210,
       "(Record count is out of range) [USE/OpenDbf]"},
  };
  for (const auto& c : cases) {
    // Each case starts from an undamaged copy, so that one fault at a time is tested.
    std::string bytes = People32();
    c.damage(bytes);
    std::string path = Write(bytes);
    dbfRecord r;
    EXPECT_EQ(c.code, Open(r, path)) << c.what;
    const std::string& msg = ErrorMessage;
    // The length is tested first because the subtraction is unsigned: a message shorter than the
    // expected ending would wrap to a huge position and make compare throw.
    EXPECT_TRUE(msg.size() >= strlen(c.text_end) &&
                msg.compare(msg.size() - strlen(c.text_end), std::string::npos, c.text_end) == 0)
        << c.what << ": " << msg;
    EXPECT_EQ(NotOpen, r.Status) << c.what;
    EXPECT_FALSE(r.File.IsOpen()) << c.what;
    EXPECT_TRUE(r.Fields.empty()) << c.what;
    // Nothing holds the file: it can be erased at once.
    EXPECT_EQ(0, os::EraseFile(path)) << c.what;
  }
}

TEST_F(KxdbflowTest, InvalidTypeNamesTheField) {
  std::string bytes = People32();
  // A descriptor holds its type 11 bytes in, and the first descriptor starts at 32, so this
  // changes the type of NAME.
  bytes[32 + 11] = 'T';
  dbfRecord r;
  std::string path = Write(bytes);
  SetError(0, "");
  Open(r, path);
  EXPECT_EQ(211, DBFError);
  EXPECT_EQ("Error reading " + path + " [Use/OpenDbf]", ErrorMessage);
}

// Version 0x30 is refused when neither setting names it, as the malformed cases show. Either
// global lets it in, and which of the two matched decides HasMemo.
TEST_F(KxdbflowTest, CustomVersionBytesAreAccepted) {
  std::string bytes = People32();
  bytes[0] = 0x30;
  std::string path = Write(bytes);
  CustomFileID = 0x30;
  dbfRecord r;
  ASSERT_EQ(0, Open(r, path)) << test::EngineError();
  EXPECT_FALSE(r.HasMemo);
  CloseDbf(r);
  // Cleared first, so that the second open can succeed only through CustomFileWithMemo.
  CustomFileID = 0;
  CustomFileWithMemo = 0x30;
  ASSERT_EQ(0, Open(r, path)) << test::EngineError();
  EXPECT_TRUE(r.HasMemo);
  CloseDbf(r);
}

// Types G, B and P are turned into M in the field list at open, so later code has one memo type to
// handle. The image has no records, which also shows the empty state: current record 0, with both
// end flags set.
TEST_F(KxdbflowTest, BinaryFieldTypesOpenAsMemo) {
  DbfImage image;
  image.version = 0x8B;
  image.fields = {{"G", 'G', 10}, {"B", 'B', 10}, {"P", 'P', 10}, {"M", 'M', 10}};
  dbfRecord r;
  ASSERT_EQ(0, Open(r, Write(image.Bytes()))) << test::EngineError();
  EXPECT_TRUE(r.HasMemo);
  for (const auto& f : r.Fields) EXPECT_EQ('M', f.FieldType) << f.Fldname;
  EXPECT_EQ(0, r.CurrentRecord);
  EXPECT_TRUE(r.EndOfFile);
  EXPECT_TRUE(r.BeginningOfFile);
  CloseDbf(r);
}

TEST_F(KxdbflowTest, EmptyLevel7TableOpens) {
  // 32-byte prolog, 36 more header bytes, 48-byte descriptors, $0D.
  std::string bytes(32 + 36, '\0');
  bytes[0] = 4;
  std::string d(48, '\0');
  d.replace(0, 5, "TITLE");
  d[32] = 'C';
  d[33] = 20;
  bytes += d + "\x0D";
  // The header length is taken from the string once the descriptor and terminator are in it: 68 +
  // 48 + 1 = 117. Adding anything before this line changes the header, and adding after it would
  // be record data.
  Put16(bytes, 8, static_cast<uint16_t>(bytes.size()));
  Put16(bytes, 10, 21);
  dbfRecord r;
  ASSERT_EQ(0, Open(r, Write(bytes))) << test::EngineError();
  EXPECT_EQ(1, r.FieldCount);
  EXPECT_EQ("TITLE", r.Fields[0].Fldname);
  EXPECT_EQ(20, r.Fields[0].FieldLen);
  EXPECT_EQ(0, r.RecordCount);
  CloseDbf(r);
}

// Builds the oldest layout, whose header has a fixed size: 8 bytes, 32 slots of 16 bytes and one
// last byte, 8 + 512 + 1 = 521. Bytes 3 to 5 are month, day and year. Only the low byte of the
// count is set, so records must stay below 256, and fields must not pass 32.
std::string Dbase2Table(int fields, int records) {
  std::string bytes(521, '\0');
  bytes[0] = 2;
  bytes[1] = static_cast<char>(records);
  bytes[3] = 6;
  bytes[4] = 30;
  bytes[5] = 84;
  Put16(bytes, 6, static_cast<uint16_t>(1 + 2 * fields));
  for (int i = 0; i < fields; ++i) {
    size_t at = 8 + 16 * static_cast<size_t>(i);
    bytes[at] = 'F';
    bytes[at + 1] = static_cast<char>('A' + i % 26);
    // A letter and a digit keep the names distinct past 26 fields: field 0 is FA0 and field 31 is
    // FF1.
    bytes[at + 2] = static_cast<char>('0' + i / 26);
    bytes[at + 11] = 'C';
    bytes[at + 12] = 2;
  }
  // With 31 fields the terminator goes into the unused slot at 8 + 496 = 504. With 32 all slots
  // are taken and no terminator is written, so the reader has to stop at the slot count.
  if (fields < 32) bytes[8 + 16 * static_cast<size_t>(fields)] = 0x0D;
  for (int n = 0; n < records; ++n) bytes += " " + std::string(2 * static_cast<size_t>(fields), 'x');
  return bytes;
}

TEST_F(KxdbflowTest, EarliestFormOpensWith31And32Fields) {
  for (int fields : {1, 31, 32}) {
    dbfRecord r;
    ASSERT_EQ(0, Open(r, Write(Dbase2Table(fields, 2)))) << fields << " " << test::EngineError();
    EXPECT_TRUE(IsDbase2File(r));
    EXPECT_EQ(fields, r.FieldCount);
    EXPECT_EQ(521, r.HeaderLength);
    EXPECT_EQ(2, r.RecordCount);
    EXPECT_EQ("06/30/84", r.LastUpdate);
    GetDbfRecord(r, 2);
    EXPECT_EQ(0, DBFError) << test::EngineError();
    CloseDbf(r);
  }
}

TEST_F(KxdbflowTest, EarliestFormShorterThanItsHeaderIsRefused) {
  std::string bytes = Dbase2Table(3, 0);
  bytes.resize(400);
  dbfRecord r;
  EXPECT_EQ(210, Open(r, Write(bytes)));
  EXPECT_NE(std::string::npos, ErrorMessage.find("Header is less than 521 bytes"));
}

// A refused number must not move the table: record 2 stays current after each of them. The message
// checked after the loop is that of the last number, -1.
TEST_F(KxdbflowTest, RecordNumbersOutsideTheTableAreRefused) {
  dbfRecord r;
  ASSERT_EQ(0, Open(r, Write(People().Bytes())));
  GetDbfRecord(r, 2);
  for (int32_t n : {0, 3, -1}) {
    GetDbfRecord(r, n);
    EXPECT_EQ(212, DBFError) << n;
    EXPECT_EQ(2, r.CurrentRecord) << n;
  }
  EXPECT_EQ("Invalid record number = -1 (" + r.FileName + ")  [GetDbfRecord]", ErrorMessage);
  CloseDbf(r);
}

TEST_F(KxdbflowTest, TruncatedLastRecordGives213) {
  std::string bytes = People().Bytes();
  // Record 2 covers bytes 151 to 172. The file shrinks from 174 bytes to 168, which leaves 17 of
  // its 22, so the open and record 1 still work and only reading record 2 fails.
  bytes.resize(bytes.size() - 6);
  dbfRecord r;
  ASSERT_EQ(0, Open(r, Write(bytes)));
  GetDbfRecord(r, 1);
  EXPECT_EQ(0, DBFError);
  GetDbfRecord(r, 2);
  EXPECT_EQ(213, DBFError);
  EXPECT_EQ("File:  " + r.FileName + "  [GetDbfRecord]", ErrorMessage);
  CloseDbf(r);
}

TEST_F(KxdbflowTest, AppendBeyondTheEndAddsExactlyOneRecord) {
  dbfRecord r;
  std::string path = Write(People().Bytes());
  ASSERT_EQ(0, Open(r, path));
  r.RecordBuffer = " Cid       12020000101";
  // Asks for record 7 of a table with 2. It must become record 3, with no gap, so the file ends up
  // at 129 + 3 * 22 + 1 = 196 bytes.
  PutDbfRecord(r, r.RecordCount + 5);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  EXPECT_EQ(3, r.RecordCount);
  EXPECT_EQ(3, r.CurrentRecord);
  EXPECT_EQ(Appended, r.Status);
  CloseDbf(r);
  ASSERT_EQ(0, DBFError) << test::EngineError();

  std::string bytes = test::ReadFileBytes(path);
  ASSERT_EQ(129u + 3 * 22 + 1, bytes.size());
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(3u, GetU32LE(p, 4));
  os::LocalDateTime today = os::LocalNow();
  EXPECT_EQ(today.year - 1900, p[1]);
  EXPECT_EQ(today.month, p[2]);
  EXPECT_EQ(today.day, p[3]);
  EXPECT_EQ('\x1A', bytes.back());
  EXPECT_EQ(" Cid       12020000101", bytes.substr(129 + 2 * 22, 22));
}

// Makes each write fail with code 101, whatever the file, position or size. The same code must
// reach DBFError.
int FailWrites(const std::string&, uint64_t, size_t) { return 101; }

TEST_F(KxdbflowTest, FailedAppendLeavesTheCountAlone) {
  dbfRecord r;
  std::string path = Write(People().Bytes());
  ASSERT_EQ(0, Open(r, path));
  os::SetWriteFaultHook(&FailWrites);
  AppendDbf(r);
  EXPECT_EQ(101, DBFError);
  EXPECT_EQ(2, r.RecordCount);
  EXPECT_EQ(NotUpdated, r.Status);
  // Writes work again before the close, so the comparison below shows that closing after a failed
  // append leaves even the header date alone.
  os::SetWriteFaultHook(nullptr);
  CloseDbf(r);
  EXPECT_EQ(People().Bytes(), test::ReadFileBytes(path));
}

TEST_F(KxdbflowTest, DeletionFlagAloneIsWritten) {
  dbfRecord r;
  std::string path = Write(People().Bytes());
  ASSERT_EQ(0, Open(r, path));
  GetDbfRecord(r, 1);
  // The X bytes are bait: field number 0 stands for the deletion flag, and if more than that one
  // byte were written they would turn up in the file.
  r.RecordBuffer = "*XXXXXXXXXXXXXXXXXXXXX";
  PutDbfField(r, 1, 0);
  ASSERT_EQ(0, DBFError);
  PutDbfField(r, 3, 0);
  EXPECT_EQ(212, DBFError);
  CloseDbf(r);
  std::string expected = People().Bytes();
  expected[129] = '*';
  std::string bytes = test::ReadFileBytes(path);
  EXPECT_EQ(expected.substr(32), bytes.substr(32));  // the header got today's date
}

// Applying it twice gives the input back, so one function can serve as both Encrypt and Decrypt.
// Both tests look at the saved byte c, not at data[i], so a changed letter isn't shifted again.
void Rot13(uint8_t* data, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t c = data[i];
    if (c >= 'a' && c <= 'z') data[i] = static_cast<uint8_t>('a' + (c - 'a' + 13) % 26);
    if (c >= 'A' && c <= 'Z') data[i] = static_cast<uint8_t>('A' + (c - 'A' + 13) % 26);
  }
}

TEST_F(KxdbflowTest, CodedRecordsReadBackAsWritten) {
  dbfRecord r;
  std::string path = Write(People().Bytes());
  ASSERT_EQ(0, Open(r, path));
  r.Oem = true;
  r.Encrypt = r.Decrypt = &Rot13;
  const std::string text = std::string(" Z\xFC\xE9 \xDF\x81   4220240101");
  r.RecordBuffer = text;
  PutDbfRecord(r, 1);
  ASSERT_EQ(0, DBFError);
  EXPECT_EQ(text, r.RecordBuffer);
  std::string on_disk = test::ReadFileBytes(path).substr(129, 22);
  EXPECT_EQ(' ', on_disk[0]);
  EXPECT_NE(text, on_disk);
  GetDbfRecord(r, 1);
  EXPECT_EQ(text, r.RecordBuffer);
  CloseDbf(r);
}

TEST_F(KxdbflowTest, SharedHeaderUpdateKeepsAnotherProgramsAppend) {
  std::string path = Write(People().Bytes());
  dbfRecord a, b;
  ASSERT_EQ(0, Open(a, path));
  ASSERT_EQ(0, Open(b, path));
  a.RecordBuffer = " Ann2      11999010101";
  AppendDbf(a);  // record 3
  // b learns the count from the file size, as its work area does before
  // an append, and adds record 4.
  b.RecordCount = 3;
  b.RecordBuffer = "*Bob2      22000010101";
  AppendDbf(b);
  // With its own count of 3, a would put the end-of-file byte at 129 + 3 * 22 = 195, which is the
  // flag byte of b's record 4. The flush has to notice the longer table and leave both that byte
  // and the count of 4 alone.
  FlushAfterAppend(a);  // a still believes there are 3 records
  ASSERT_EQ(0, DBFError) << test::EngineError();
  std::string bytes = test::ReadFileBytes(path);
  EXPECT_EQ(4u, GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()), 4));
  EXPECT_EQ('*', bytes[129 + 3 * 22]) << "the other program's deletion flag was overwritten";
  // The program with the outdated count closes last, which is the order that could cut off or
  // overwrite record 4.
  CloseDbf(b);
  CloseDbf(a);
  bytes = test::ReadFileBytes(path);
  EXPECT_EQ(129u + 4 * 22 + 1, bytes.size());
  EXPECT_EQ('\x1A', bytes.back());
}

// What a program killed while appending in reserve mode leaves: its
// records, the end-of-file byte, then the zeros of the room, and a header
// count from before the appends.
std::string KilledInTheRoom(const DbfImage& image, const std::string& tail) {
  std::string bytes = image.Bytes();
  bytes.back() = '\x1A';
  // The header now claims 1 record while 2 are in the file.
  PutU32LE(reinterpret_cast<uint8_t*>(bytes.data()), 4, 1);
  return bytes + tail;
}

// The open must count 2 records although the header says 1, and must not take zeros for records. A
// shared open changes nothing on disk. An exclusive one corrects the header count and cuts the
// tail, but only if it is all zeros: with other bytes in it the file keeps its length.
TEST_F(KxdbflowTest, RoomAfterTheRecordsEndsThemAndAnExclusiveOpenCutsIt) {
  const size_t records_end = 129 + 2 * 22;
  struct Case {
    const char* what;
    std::string tail;
    uint16_t mode;
    int32_t count;
    bool cut;
  };
  const std::string zeros(3 * 4096, '\0');
  const std::string junk = std::string(22, '\0') + std::string(22, 'x');
  const Case cases[] = {
      {"shared open, zeros", zeros, 66, 2, false},
      {"exclusive open, zeros", zeros, 18, 2, true},
      {"exclusive open, a slot of zeros then bytes", junk, 18, 2, false},
      {"exclusive open, a record after the stale count", "", 18, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = KilledInTheRoom(People(), c.tail);
    const std::string path = Write(bytes);
    RuntimeFileMode = c.mode;
    dbfRecord r;
    ASSERT_EQ(0, Open(r, path)) << test::EngineError();
    EXPECT_EQ(c.count, r.RecordCount);
    if (c.mode == 66) {
      EXPECT_EQ(bytes, test::ReadFileBytes(path)) << "a shared open only counts";
    } else {
      const std::string now = test::ReadFileBytes(path);
      EXPECT_EQ(2u, GetU32LE(reinterpret_cast<const uint8_t*>(now.data()), 4));
      // The comparison starts at byte 8 because the date and count before it may be rewritten. It
      // runs through the end-of-file byte at 173.
      EXPECT_EQ(bytes.substr(8, records_end + 1 - 8), now.substr(8, records_end + 1 - 8));
      // The condition groups as (cut or empty tail), so both of those cases expect 174 bytes and
      // the others the full length as written.
      EXPECT_EQ(c.cut || c.tail.empty() ? records_end + 1 : bytes.size(), now.size());
    }
    r.RecordBuffer = " Cid       12020000101";
    AppendDbf(r);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(3, r.RecordCount) << "the append lands after the acknowledged records";
    CloseDbf(r);
    ASSERT_EQ(0, DBFError) << test::EngineError();
    const std::string after = test::ReadFileBytes(path);
    EXPECT_EQ(" Cid       12020000101", after.substr(records_end, 22));
    EXPECT_EQ('\x1A', after[records_end + 22]);
  }
}

// Dividing the file size would give (4270 - 129) / 22 = 188 records, so the count has to look at
// the contents and stop at the end-of-file byte after record 2.
TEST_F(KxdbflowTest, SharedRefreshStopsAtTheRoom) {
  const std::string path = Write(KilledInTheRoom(People(), std::string(4096, '\0')));
  dbfRecord r;
  ASSERT_EQ(0, Open(r, path));
  r.RecordCount = 1;
  int32_t count = 0;
  ASSERT_EQ(0, CountRecordsOnDisk(r, &count));
  EXPECT_EQ(2, count);
  CloseDbf(r);
}

TEST_F(KxdbflowTest, ExclusiveAppendsReserveRoomAndCloseCutsIt) {
  const std::string path = Write(People().Bytes());
  RuntimeFileMode = 18;
  dbfRecord r;
  ASSERT_EQ(0, Open(r, path));
  for (int n = 0; n < 50; ++n) {
    r.RecordBuffer = " Cid       12020000101";
    AppendDbf(r);
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
  const std::string during = test::ReadFileBytes(path);
  const size_t records_end = 129 + 52 * 22;
  // This must be an ASSERT: with no room reserved, the subtraction and substr below would run past
  // the end of the string.
  ASSERT_GT(during.size(), records_end + 1) << "no room was reserved";
  EXPECT_EQ('\x1A', during[records_end]);
  EXPECT_EQ(std::string(during.size() - records_end - 1, '\0'), during.substr(records_end + 1));
  GetDbfRecord(r, 52);
  EXPECT_EQ(" Cid       12020000101", r.RecordBuffer);
  // A flush puts the file on disk as it stands: without the room.
  FlushAfterAppend(r);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // 52 records end at 129 + 52 * 22 = 1273, so the file is 1274 bytes after the flush. The append
  // that follows and the close must then give 1296.
  EXPECT_EQ(records_end + 1, test::ReadFileBytes(path).size());
  AppendDbf(r);
  CloseDbf(r);
  ASSERT_EQ(0, DBFError) << test::EngineError();
  const std::string bytes = test::ReadFileBytes(path);
  ASSERT_EQ(records_end + 22 + 1, bytes.size());
  EXPECT_EQ(53u, GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()), 4));
}

// A version without a memo of its own, such as 3, falls back to kind 0x8B (139). Extension kind 0
// follows DefaultKXMemoType, which is why the same call gives DBT first and FPT once that is 245.
TEST_F(KxdbflowTest, MemoKindsAndExtensions) {
  EXPECT_EQ(139, MemoKindOfVersion(0x8B));
  EXPECT_EQ(131, MemoKindOfVersion(0x83));
  EXPECT_EQ(245, MemoKindOfVersion(0xF5));
  EXPECT_EQ(0x8B, MemoKindOfVersion(3));
  EXPECT_EQ("DBT", MemoExtension(0));
  EXPECT_EQ("FPT", MemoExtension(245));
  EXPECT_EQ("FPT", MemoExtension(0x30));
  EXPECT_EQ("DBT", MemoExtension(131));
  DefaultKXMemoType = 245;
  EXPECT_EQ("FPT", MemoExtension(0));
}

// The flips reverse the byte order of the whole value. The bare name drops the directory for both
// kinds of separator, keeps the case and accepts a name without an extension.
TEST_F(KxdbflowTest, ByteFlipsAndBareNames) {
  EXPECT_EQ(0x78563412u, flipLong(0x12345678u));
  EXPECT_EQ(0x3412, flipWord(0x1234));
  EXPECT_EQ("MOVIE", FilenameWOExtOnly("C:\\DATA\\MOVIE.DBF"));
  EXPECT_EQ("movie", FilenameWOExtOnly("/data/movie"));
}

}  // namespace
}  // namespace kx
