// Memo and BLOB fields through the table component: text in lines, raw
// values, and the streams the dataset's fields use, read back here and by
// an unrelated reader of memo files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "components/kxdbf.h"
#include "kx_test_dataset.h"

namespace kx::test {
namespace {

// A byte's position equals its value, so a mismatch points at the value that was changed. The
// string holds zero, carriage return and line feed, which a text path would be likely to cut or
// translate.
std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Each record's NOTES as text and DATA as hex, read with Python's dbfread,
// whose reader of FPT files takes a value's bytes exactly as stored.
constexpr const char* kReadMemos =
    "import sys, dbfread\n"
    "for r in dbfread.DBF(sys.argv[1], encoding='cp437'):\n"
    "    print(r['NOTES'] or '')\n"
    "    data = r['DATA'] or b''\n"
    "    print((data if isinstance(data, bytes) else data.encode('cp437')).hex())\n";

class KxDbfMemoTest : public KxDataSetTest {
 protected:
  // A table whose memo file is of `memo_kind`, opened with one blank record.
  void Open(TKxDbf& table, uint8_t memo_kind) {
    // The memo type is a global of the engine, not a property of the table, so it has to be set
    // before Open makes the missing files.
    DefaultKXMemoType = memo_kind;
    table.SetName("Memos");
    for (const char* line : {"name, C, 10, 0", "notes, M, 10, 0", "data, M, 10, 0"}) table.DbfFields().Add(line);
    table.SetDbfFileName(dir_.File("memos.dbf"));
    table.Open();
    // A failed ASSERT in a helper leaves just the helper, so the tests wrap their call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. Both memo fields are still empty when this returns.
    ASSERT_TRUE(table.Active()) << EngineError();
    table.Append();
    table.FieldByName("name").SetAsString("one");
    table.Post();
    ASSERT_EQ(0, DBFError) << EngineError();
  }
  static dataset::TStringList Lines(std::initializer_list<const char*> texts) {
    dataset::TStringList lines;
    for (const char* text : texts) lines.Add(text);
    return lines;
  }
};

// The first component goes out of scope before the second opens the file, so what is read back
// comes from disk and not from the writer's buffers. The second component gets no field list, as
// the table already exists.
TEST_F(KxDbfMemoTest, TextAndEveryByteValueGoThroughTheFieldsAndAnotherReaderSeesThem) {
  {
    TKxDbf table;
    ASSERT_NO_FATAL_FAILURE(Open(table, 0xF5));
    // ANSI e-acute, stored in the OEM page of a tlOem table.
    table.SetMField("notes", Lines({"Caf\xE9 au lait", "second line"}));
    table.Edit();
    table.FieldByName("data").SetAsString(AllByteValues());
    table.Post();
    ASSERT_EQ(0, DBFError) << EngineError();
  }
  TKxDbf table;
  table.SetDbfFileName(dir_.File("memos.dbf"));
  table.Open();
  ASSERT_TRUE(table.Active()) << EngineError();
  dataset::TStringList lines;
  table.GetMField("notes", lines);
  EXPECT_EQ(Lines({"Caf\xE9 au lait", "second line"}), lines);
  EXPECT_EQ("Caf\xE9 au lait\r\nsecond line", table.FieldByName("notes").AsString());
  EXPECT_EQ(AllByteValues(), table.FieldByName("data").AsString());
  // Bytes set through SetAsString are stored as a text memo even when they are binary.
  // SetBlobField is the call that yields mtBlob.
  EXPECT_EQ(mtMemo, table.GetMFieldType("data"));
  table.Close();

  RunResult r = test::Run({"/usr/bin/python3", "-c", kReadMemos, dir_.File("memos.dbf")});
  ASSERT_EQ(0, r.status) << r.err;
  std::string hex;
  // Each byte adds its high digit, then its low one, as Python's hex() does: 0xE9 gives "e9".
  for (unsigned char c : AllByteValues()) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
  // The reader decodes cp437 and prints UTF-8, so C3 A9 appears here just when the ANSI E9 was
  // turned into the OEM e-acute on its way to disk. The line end after each value comes from
  // print.
  EXPECT_EQ("Caf\xC3\xA9 au lait\r\nsecond line\n" + hex + "\n", r.out);
}

// Another program's table whose language byte names the ANSI page: its memo
// text is read in that page, as its records are, whatever TableLanguage says.
TEST_F(KxDbfMemoTest, MemoTextIsInThePageTheTablesLanguageByteNames) {
  for (const char* file : {"perl_memo.dbf", "perl_memo.dbt"})
    std::filesystem::copy_file(FixturesDir() + "/thirdparty/" + file, dir_.File(file));
  TKxDbf table;
  // The language property still says OEM, so the ANSI text expected below has to come from the
  // file itself.
  ASSERT_EQ(tlOem, table.TableLanguage());
  table.SetDbfFileName(dir_.File("perl_memo.dbf"));
  table.Open();
  ASSERT_TRUE(table.Active()) << EngineError();
  ASSERT_TRUE(table.Locate("title", "accents", dataset::loPartialKey));
  EXPECT_EQ("Caf\xE9 cr\xE8me, na\xEFve", table.FieldByName("notes").AsString());
  dataset::TStringList lines;
  table.GetMField("notes", lines);
  EXPECT_EQ(Lines({"Caf\xE9 cr\xE8me, na\xEFve"}), lines);
}

TEST_F(KxDbfMemoTest, AStreamOpenedForWritingAndClosedUnwrittenEmptiesTheField) {
  TKxDbf table;
  ASSERT_NO_FATAL_FAILURE(Open(table, 0x8B));
  table.FieldByName("data").SetAsString("kept until now");
  EXPECT_FALSE(table.IsMemoEmpty("data"));
  // Posting puts the table back in browse state. The dsEdit expected further down is therefore the
  // work of the stream and not left over from this change.
  table.Post();
  dataset::TDataSource source;
  RecordingLink link;
  source.SetDataSet(&table);
  link.SetDataSource(&source);
  {
    // The stream is closed by its destructor at the end of this block. Nothing is written to it,
    // and that alone has to clear the old value, start an edit and tell the linked controls.
    auto stream = table.CreateBlobStream(table.FieldByName("data"), dataset::bmWrite);
    ASSERT_NE(nullptr, stream);
  }
  EXPECT_EQ(dataset::dsEdit, table.State());
  EXPECT_NE(link.log.end(), std::find(link.log.begin(), link.log.end(), "field DATA"))
      << ::testing::PrintToString(link.log);
  table.Post();
  ASSERT_EQ(0, DBFError) << EngineError();
  EXPECT_TRUE(table.IsMemoEmpty("data"));
  EXPECT_EQ(mtNone, table.GetMFieldType("data"));
  EXPECT_EQ("", table.FieldByName("data").AsString());
}

TEST_F(KxDbfMemoTest, RawValuesAreReadInPiecesAndABlobOfAnOldMemoFileIsNegative) {
  TKxDbf table;
  ASSERT_NO_FATAL_FAILURE(Open(table, 0x83));
  const std::string bytes = AllByteValues();
  // The length parameter is 16 bits wide, so one call takes at most 65535 bytes; the 256 here fit.
  table.SetBlobField("data", bytes.data(), static_cast<uint16_t>(bytes.size()));
  table.Post();
  ASSERT_EQ(0, DBFError) << EngineError();
  EXPECT_EQ(mtBlob, table.GetMFieldType("data"));

  char first[100] = {}, rest[200] = {};
  ASSERT_EQ(100, table.GetBlobField("data", first, sizeof first));
  // GetBlobNext names no field: it goes on where GetBlobField stopped, so the two calls belong
  // together. Of 256 bytes the first took 100, and the result 156 is the rest, not the buffer's
  // 200.
  ASSERT_EQ(156, table.GetBlobNext(rest, sizeof rest));
  EXPECT_EQ(bytes, std::string(first, 100) + std::string(rest, 156));
  EXPECT_EQ(bytes, table.FieldByName("data").AsString());

  table.ClearMemoField("data");
  table.Post();
  EXPECT_EQ(mtNone, table.GetMFieldType("data"));
  EXPECT_EQ("", table.FieldByName("data").AsString());
}

TEST_F(KxDbfMemoTest, FilesGoIntoAValueAndOutAgainInPiecesAndAMissingFileChangesNothing) {
  TKxDbf table;
  ASSERT_NO_FATAL_FAILURE(Open(table, 0x8B));
  std::string bytes;
  for (int i = 0; i < 12; ++i) bytes += AllByteValues();  // three pieces and a part
  WriteFileBytes(dir_.File("in.bin"), bytes);
  // The blanks around the file name are trimmed before the file is opened. Twelve times 256 bytes
  // make the 3072 returned.
  EXPECT_EQ(3072, table.FileToBlob(" " + dir_.File("in.bin") + " ", "data"));
  table.Post();
  ASSERT_EQ(0, DBFError) << EngineError();
  EXPECT_EQ(3072, table.BlobToFile("data", dir_.File("out.bin")));
  EXPECT_EQ(bytes, ReadFileBytes(dir_.File("out.bin")));

  EXPECT_EQ(0, table.FileToBlob(dir_.File("missing.bin"), "data"));
  EXPECT_EQ(2, DBFError);
  EXPECT_NE(std::string::npos, ErrorMessage.find("[FileToBlob(" + dir_.File("missing.bin") + ",data)]"));
  // The error code stays set until someone clears it, and the check after the next BlobToFile
  // would otherwise see this one.
  DBFError = 0;
  EXPECT_EQ(bytes, table.FieldByName("data").AsString());
  EXPECT_EQ(dataset::dsBrowse, table.State());

  // An empty memo also returns 0, the same result as a failed copy. DBFError is what tells the two
  // apart.
  EXPECT_EQ(0, table.BlobToFile("notes", dir_.File("empty.bin")));
  EXPECT_EQ(0, DBFError) << EngineError();
  EXPECT_EQ("", ReadFileBytes(dir_.File("empty.bin")));
}

TEST_F(KxDbfMemoTest, NamesThatAreNoMemoFieldReadAsEmptyAndAreReported) {
  TKxDbf table;
  ASSERT_NO_FATAL_FAILURE(Open(table, 0x8B));
  EXPECT_TRUE(table.IsMemoEmpty("nosuch"));
  EXPECT_EQ(220, DBFError);
  DBFError = 0;
  // The field exists but is of type C, and it gets the same error 220 as a name the table does not
  // have.
  EXPECT_EQ(mtNone, table.GetMFieldType("name"));
  EXPECT_EQ(220, DBFError);
  DBFError = 0;
  // The list starts with a line in it to show that a failed read empties it and does not leave old
  // text behind.
  dataset::TStringList lines = Lines({"stale"});
  table.GetMField("nosuch", lines);
  EXPECT_EQ(0, lines.Count());
  EXPECT_EQ(nullptr, table.CreateBlobStreamByName("name", dataset::bmRead));
}

}  // namespace
}  // namespace kx::test
