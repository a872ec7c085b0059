// Opening index files on a work area and choosing the order: the production
// index of a table written by another program, files made here tag by tag,
// the slot exchange of the order, the tag descriptions, the hooks, and the
// errors of missing files, unknown tags and damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/kxcommon.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_format.h"
#include "engine/table/dbf4.h"
#include "index_fixture.h"
#include "platform/os/file.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class KxndxOpenTest : public test::IndexUnitTest {
 protected:
  // The third-party table and its production index.
  std::string CopySample() { return CopyFixture({"SAMPLE.DBF", "SAMPLE.DBT", "SAMPLE.MDX"}); }

  void UseSample() {
    Use(CopySample());
    ASSERT_EQ(DBFError, 0) << test::EngineError();
  }
};

int32_t ReadId() {
  const std::string text = SField(FieldNo("ID"));
  return std::stoi(text);
}

// ---- The third-party production index -------------------------------------------------------

TEST_F(KxndxOpenTest, ProductionIndexOpensWithEveryTagAndTheFirstRecordInTagOneOrder) {
  UseSample();
  Go(5);
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  EXPECT_EQ(fs::path(Mdx()).filename(), "SAMPLE.MDX");
  EXPECT_EQ(TagCount(), 4);
  EXPECT_EQ(CurrentOrder(), 1);
  EXPECT_EQ(CurrentTag(), "NAMETAG");
  EXPECT_TRUE(IsIndexOpen());
  // The writer's listing puts AAGWWIK (record 610) first in NAMETAG.
  EXPECT_EQ(RecNo(), 610);
  EXPECT_EQ(Trim(SField(FieldNo("NAME"))), "AAGWWIK");

  std::vector<std::string> info;
  CurrentIndexInfo(info);
  const std::vector<std::string> expected = {"NAMETAG,F,F,NAME", "", "AMTDESC,T,F,AMOUNT", "",
                                             "DAYTAG,F,F,DAY",   "", "FLAGID,F,F,ID",      "FLAG"};
  EXPECT_EQ(info, expected);

  // A named file that is not open is described the same way.
  CloseIndexes();
  EXPECT_FALSE(IsIndexOpen());
  EXPECT_EQ(TagCount(), 0);
  EXPECT_EQ(Mdx(), "");
  std::vector<std::string> named;
  IndexInfo(named, "sample");
  EXPECT_EQ(named, expected);
}

TEST_F(KxndxOpenTest, OrderByNumberAndNameExchangesSlotsAndNeverMovesTheRecord) {
  UseSample();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  Go(42);
  MdxDescriptorType* md = MdxDescriptor();
  ASSERT_NE(md, nullptr);
  auto slots = [&] {
    std::vector<int> tags;
    for (uint8_t s = 1; s <= 4; ++s) tags.push_back(md->Slot[s]->TagNo);
    return tags;
  };

  Set_Order_To(3);
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_EQ(CurrentOrder(), 3);
  EXPECT_EQ(CurrentTag(), "DAYTAG");
  EXPECT_EQ(slots(), (std::vector<int>{3, 2, 1, 4}));
  EXPECT_EQ(RecNo(), 42);

  // From 3 to 2: tag 3 goes home, tag 2 comes to slot 1, tag 1 to slot 2.
  EXPECT_TRUE(SetOrderToTag(" amtdesc "));
  EXPECT_EQ(CurrentOrder(), 2);
  EXPECT_EQ(slots(), (std::vector<int>{2, 1, 3, 4}));
  EXPECT_EQ(RecNo(), 42);
  EXPECT_FALSE(IndexRoutines.TagAscending(1));
  EXPECT_TRUE(IndexRoutines.TagAscending(2));

  SetOrderTo(1);
  EXPECT_EQ(slots(), (std::vector<int>{1, 2, 3, 4}));

  // Natural order keeps the index open.
  Set_Order_To(0);
  EXPECT_EQ(CurrentOrder(), 0);
  EXPECT_EQ(CurrentTag(), "");
  EXPECT_TRUE(IsIndexOpen());
  EXPECT_TRUE(SetOrderToTag("FLAGID"));
  EXPECT_EQ(CurrentOrder(), 4);
  EXPECT_TRUE(SetOrderToTag(""));
  EXPECT_EQ(CurrentOrder(), 0);
  EXPECT_EQ(RecNo(), 42);
}

// The table layer reads the area's controlling slot itself: it must answer
// as the index engine's hook does through every open, order, area and close.
TEST_F(KxndxOpenTest, TheTableLayerSeesAnOpenIndexAsTheHookDoes) {
  auto same = [](bool expected, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(expected, IsIndexOpen());
    EXPECT_EQ(expected, IndexRoutines.IndexActive());
  };
  UseSample();
  same(false, "table only");
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  same(true, "opened");
  for (const uint8_t order : {3, 0, 2, 1}) {
    Set_Order_To(order);
    same(true, "order changed");
  }
  Select(2);
  same(false, "another, free area");
  Select(1);
  same(true, "back in the indexed area");
  CloseIndexes();
  same(false, "closed");
  test::WriteFileBytes(dir_.File("BAD.MDX"), std::string(2048, '\0'));
  EXPECT_FALSE(SetIndexTo(dir_.File("BAD.MDX")));
  DBFError = 0;
  same(false, "an open that failed");
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  same(true, "opened again");
}

TEST_F(KxndxOpenTest, BadOrdersReportAndLeaveTheOrderAsItWas) {
  UseSample();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  Set_Order_To(2);

  Set_Order_To(5);
  EXPECT_EQ(DBFError, 220);
  EXPECT_NE(ErrorMessage.find("Invalid Index Order Specified: SET_ORDER_TO. [Set_Order_To(5)] (DBF="),
            std::string::npos)
      << ErrorMessage;
  EXPECT_EQ(CurrentOrder(), 2);

  // A prefix of a tag name is no match.
  EXPECT_FALSE(SetOrderToTag("NAME"));
  EXPECT_EQ(DBFError, 220);
  EXPECT_NE(ErrorMessage.find("[SetOrderToTag(NAME)]"), std::string::npos) << ErrorMessage;
  EXPECT_EQ(CurrentOrder(), 2);

  CloseIndexes();
  Set_Order_To(1);
  EXPECT_EQ(DBFError, 221);
  EXPECT_NE(ErrorMessage.find("Index not open. (DBF="), std::string::npos) << ErrorMessage;
  EXPECT_FALSE(SetOrderToTag("NAMETAG"));
  EXPECT_EQ(DBFError, 221);
}

TEST_F(KxndxOpenTest, OrderChangeFromPastTheEndStaysPastTheEnd) {
  UseSample();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  MdxDescriptorType* md = MdxDescriptor();
  Go(1000);
  Dbf4RawGoNoSync(1001);  // past the end, as a move off the last key leaves it
  md->Slot[1]->Eof = true;
  Set_Order_To(2);
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_TRUE(md->Slot[1]->Eof);
  EXPECT_EQ(RecNo(), 1001);
}

TEST_F(KxndxOpenTest, HooksNameTagsAndRenderKeys) {
  UseSample();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  Go(1);  // ID 1, NAME IPKSEDD, AMOUNT -9920.81, DAY 1991-02-02
  ASSERT_EQ(ReadId(), 1);
  std::string name;
  IndexRoutines.TagName(1, name);
  EXPECT_EQ(fs::path(name.substr(0, name.find(' '))).filename(), "SAMPLE.MDX");
  EXPECT_EQ(name.substr(name.find(' ')), " [tag: NAMETAG]");
  IndexRoutines.TagName(9, name);
  EXPECT_EQ(name, "");

  EXPECT_EQ(IndexRoutines.TagKeyFunc(1)(), "IPKSEDD   ");
  EXPECT_EQ(IndexRoutines.TagKeyFunc(2)(), "    -9920.81");
  EXPECT_EQ(IndexRoutines.TagKeyFunc(3)(), "02/02/91");
  EXPECT_EQ(IndexRoutines.TagKeyFunc(9), nullptr);
  EXPECT_EQ(IndexRoutines.OrderKeyFunc()(), "IPKSEDD   ");
  Set_Order_To(0);
  EXPECT_EQ(IndexRoutines.OrderKeyFunc()(), "Rec:         1");
  EXPECT_FALSE(IndexRoutines.TagSoundex(1));

  CloseIndexes();
  EXPECT_EQ(IndexRoutines.OrderKeyFunc(), nullptr);
  // Closing and reopening through the hook finds the production index.
  EXPECT_TRUE(IndexRoutines.CloseIndexFiles());
  EXPECT_EQ(TagCount(), 4);
}

TEST_F(KxndxOpenTest, TagInfoAnswersNoAndFillsNothing) {
  UseSample();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  TTagInfo info;
  info.TagName = "UNTOUCHED";
  EXPECT_FALSE(GetTagInfo("NAMETAG", info));
  EXPECT_EQ(info.TagName, "UNTOUCHED");
  EXPECT_EQ(DBFError, 0);
}

TEST_F(KxndxOpenTest, MissingFilesAndDamagedHeadersLeaveNoIndex) {
  const std::string table = CopySample();
  Use(table);
  ASSERT_EQ(DBFError, 0) << test::EngineError();

  EXPECT_FALSE(SetIndexTo("extra"));
  EXPECT_EQ(DBFError, 2);
  EXPECT_NE(ErrorMessage.find("extra.mdx)"), std::string::npos) << ErrorMessage;
  EXPECT_FALSE(IsIndexOpen());

  // A tag header whose key length is impossible.
  std::string bytes = test::ReadFileBytes(dir_.File("SAMPLE.MDX"));
  const uint32_t page = static_cast<uint8_t>(bytes[512 + 32]) | static_cast<uint8_t>(bytes[513 + 32]) << 8;
  std::string damaged = bytes;
  damaged[page * 512 + 13] = 0;  // key length high byte
  damaged[page * 512 + 12] = static_cast<char>(200);
  test::WriteFileBytes(dir_.File("BADKEY.MDX"), damaged);
  EXPECT_FALSE(SetIndexTo("badkey"));
  EXPECT_EQ(DBFError, 222);
  EXPECT_NE(ErrorMessage.find("Invalid dBASE key expression or corrupted index file"), std::string::npos)
      << ErrorMessage;
  EXPECT_FALSE(IsIndexOpen());
  EXPECT_EQ(MdxDescriptor(), nullptr);

  // A header claiming blocks this engine cannot read.
  damaged = bytes;
  damaged[20] = 7;
  test::WriteFileBytes(dir_.File("BADHEAD.MDX"), damaged);
  EXPECT_FALSE(SetIndexTo("badhead"));
  EXPECT_EQ(DBFError, 222);
  EXPECT_NE(ErrorMessage.find("Unable to open index: "), std::string::npos) << ErrorMessage;

  // Too short to hold a tag.
  test::WriteFileBytes(dir_.File("SHORT.MDX"), bytes.substr(0, 3000));
  EXPECT_FALSE(SetIndexTo("short"));
  EXPECT_EQ(DBFError, 222);
  EXPECT_FALSE(IsIndexOpen());

  // An earlier good index is closed by a failing open.
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  EXPECT_FALSE(SetIndexTo("badkey"));
  EXPECT_FALSE(IsIndexOpen());
}

TEST_F(KxndxOpenTest, NoTableIsNotInUse) {
  Select(7);
  EXPECT_FALSE(SetIndexTo(""));
  EXPECT_NE(DBFError, 0);
  EXPECT_EQ(CurrentOrder(), 0);
  EXPECT_EQ(TagCount(), 0);
}

// ---- Files made here --------------------------------------------------------------------------

struct MadeTag {
  const char* name;
  const char* key;
  char type;
  uint16_t length;
  const char* for_expr = "";
  bool descending = false;
};

// One leaf per tag holding `records` in the given order (key bytes zero:
// the open reads pointers, not keys).
void MakeIndex(const std::string& path, const std::string& table, const std::vector<MadeTag>& tags,
               const std::vector<uint32_t>& records) {
  MdxFile mdx;
  ASSERT_TRUE(mdx.CreateOrOpen(path, table, os::kModeReadWrite | os::kShareDenyAll)) << test::EngineError();
  for (const MadeTag& t : tags) {
    TTagInfo info;
    info.TagName = t.name;
    info.KeyExpr = t.key;
    info.ForExpr = t.for_expr;
    info.Descending = t.descending;
    MdxTagHeader th = MdxTagHeader::Make(t.type, t.length, info);
    MdxNode leaf;
    const uint8_t zeros[100] = {};
    for (size_t i = 0; i < records.size(); ++i)
      leaf.SetEntry(static_cast<uint32_t>(i), th.ItemLength(), records[i], zeros, th.KeyLength());
    leaf.SetCount(static_cast<uint32_t>(records.size()));
    uint32_t root = 0, header = 0;
    ASSERT_TRUE(mdx.AppendNode(&leaf, t.name, &root)) << test::EngineError();
    th.SetRootPage(root);
    ASSERT_TRUE(mdx.AppendTagHeader(th, t.name, &header)) << test::EngineError();
    ASSERT_TRUE(mdx.header().AddTag(t.name, header, t.type));
  }
  ASSERT_TRUE(mdx.Close()) << test::EngineError();
}

class KxndxMadeTest : public KxndxOpenTest {
 protected:
  std::string MakeTable(int records) {
    test::DbfImage image;
    image.fields = {{"NAME", 'C', 8}, {"QTY", 'N', 5, 1}, {"ON", 'D', 8}};
    for (int i = 1; i <= records; ++i)
      image.records.push_back(image.Record({"N" + std::to_string(i), std::to_string(i) + ".5", "20240101"}));
    const std::string path = dir_.File("movie.DBF");
    test::WriteFileBytes(path, image.Bytes());
    return path;
  }
};

TEST_F(KxndxMadeTest, ExpressionsKeepTheirTextsAndTheFirstVisibleRecordIsChosen) {
  const std::string table = MakeTable(4);
  MakeIndex(dir_.File("movie.MDX"), table,
            {{"TITLE", "upper( name )+'x'", 'C', 9},
             {"QTY", "qty", 'N', 12, "", true},
             {"Q2", "NAME", 'C', 8, " qty > 1 "},
             {"SAY", "'say \"hi\"' + name", 'C', 16}},
            {3, 1, 2, 4});
  Set_Deleted_On();
  Set_Exclusive_On();
  Use(table);
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  Go(3);
  DeleteRec();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  // Record 3 leads the leaf but is hidden, so the next entry is chosen.
  EXPECT_EQ(RecNo(), 1);
  TagCursor* title = MdxDescriptor()->Slot[1].get();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(title->CurrentKey.data()), 9), "N1      x");
  // The literal holding a double quote compiles; every text stays as given.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MdxDescriptor()->Slot[4]->CurrentKey.data()), 16),
            "say \"hi\"N1      ");
  EXPECT_EQ(title->Header.KeyExpression(), "upper( name )+'x'");
  EXPECT_EQ(MdxDescriptor()->Slot[3]->Header.ForExpression(), " qty > 1 ");
  std::vector<std::string> info;
  CurrentIndexInfo(info);
  ASSERT_EQ(info.size(), 8u);
  EXPECT_EQ(info[2], "QTY,T,F,qty");
  EXPECT_EQ(info[5], "qty > 1");
  EXPECT_EQ(info[6], "SAY,F,F,'say \"hi\"' + name");
}

TEST_F(KxndxMadeTest, EmptyTablesAndTagsWithoutVisibleRecords) {
  {
    const std::string table = MakeTable(0);
    MakeIndex(dir_.File("movie.MDX"), table, {{"TITLE", "NAME", 'C', 8}}, {});
    Use(table);
    ASSERT_TRUE(SetIndexTo("movie")) << test::EngineError();
    TagCursor* c = MdxDescriptor()->Slot[1].get();
    EXPECT_TRUE(c->Bof && c->Eof);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->CurrentKey.data()), 8), std::string(8, ' '));
    Set_Order_To(1);
    EXPECT_EQ(DBFError, 0) << test::EngineError();
    CloseDatabases();
  }
  // Every record of the tag is hidden: the table goes past the end.
  fs::remove(dir_.File("movie.DBF"));
  fs::remove(dir_.File("movie.MDX"));
  const std::string table = MakeTable(2);
  MakeIndex(dir_.File("movie.MDX"), table, {{"TITLE", "NAME", 'C', 8}}, {2});
  Set_Deleted_On();
  Set_Exclusive_On();
  Use(table);
  Go(2);
  DeleteRec();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  EXPECT_EQ(RecNo(), 3);
  EXPECT_TRUE(MdxDescriptor()->Slot[1]->Eof);
}

TEST_F(KxndxMadeTest, KeysThatDoNotFitTheStoredTagAreRefused) {
  const std::string table = MakeTable(2);
  struct Case {
    MadeTag tag;
    uint16_t code;
  };
  const std::vector<Case> cases = {
      {{"WRONGLEN", "NAME", 'C', 5}, 266},    // the key is 8 long
      {{"WRONGTYPE", "NAME", 'N', 12}, 222},  // text stored as numbers
      {{"NOCOMPILE", "NAME+", 'C', 8}, 222},    {{"LOGICAL", "QTY>1", 'C', 8}, 222},
      {{"BADFOR", "NAME", 'C', 8, "QTY"}, 222},  // not logical
  };
  Use(table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag.name);
    const std::string path = dir_.File(std::string(c.tag.name) + ".MDX");
    MakeIndex(path, table, {{"GOOD", "NAME", 'C', 8}, c.tag}, {1, 2});
    EXPECT_FALSE(SetIndexTo(path));
    EXPECT_EQ(DBFError, c.code) << test::EngineError();
    EXPECT_FALSE(IsIndexOpen());
  }
}

TEST_F(KxndxMadeTest, ClosingTheTableClosesTheIndexAndLogsOut) {
  const std::string table = MakeTable(3);
  MakeIndex(dir_.File("movie.MDX"), table, {{"TITLE", "NAME", 'C', 8}, {"ON", "ON", 'D', 8}}, {2, 1, 3});
  Use(table);
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  EXPECT_EQ(RecNo(), 2);
  EXPECT_TRUE(MdxDescriptor()->Semaphore.LoggedIn);
  // A changed anchor is written back at close, with its normalised text.
  MdxDescriptor()->Slot[2]->AnchorChanged = true;
  MdxDescriptor()->Slot[2]->Header.SetKeyExpression("ON");
  CloseArea();
  EXPECT_EQ(DBFError, 0) << test::EngineError();
  Use(table);
  std::vector<std::string> info;
  IndexInfo(info, dir_.File("movie.MDX"));
  EXPECT_EQ(info, (std::vector<std::string>{"TITLE,F,F,NAME", "", "ON,F,F,ON", ""}));
}

}  // namespace
}  // namespace kx
