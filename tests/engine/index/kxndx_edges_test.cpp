// Index files at their edges: key and FOR texts with the logical operators
// opened again, texts kept as given, a unique tag chosen while it holds the
// current record's key under another record, and a replace whose stored
// keys cannot be made.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/common/kxcommon.h"
#include "engine/index/kxndx.h"
#include "engine/table/dbf4.h"
#include "index_fixture.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

struct Row {
  std::string name;
  int num;
  bool ok;
};

class KxndxEdgesTest : public test::IndexUnitTest {
 protected:
  // A table of NAME C(6), NUM N(4) and OK L, opened exclusively.
  void UseTable(const std::vector<Row>& rows) {
    test::DbfImage image;
    image.fields = {{"NAME", 'C', 6}, {"NUM", 'N', 4}, {"OK", 'L', 1}};
    for (const Row& r : rows) image.records.push_back(image.Record({r.name, std::to_string(r.num), r.ok ? "T" : "F"}));
    std::ofstream(dir_.File("edges.dbf"), std::ios::binary) << image.Bytes();
    Set_Exclusive_On();
    Use(dir_.File("edges.dbf"));
    ASSERT_EQ(DBFError, 0) << test::EngineError();
  }

  // The records of a tag in its order.
  std::vector<int32_t> Walk(const std::string& tag) {
    std::vector<int32_t> seen;
    if (!SetOrderToTag(tag)) return {-1};
    GoTop();
    while (!dEOF() && DBFError == 0 && seen.size() < 20) {
      seen.push_back(RecNo());
      Skip(1);
    }
    if (DBFError != 0) seen.push_back(-static_cast<int32_t>(DBFError));
    return seen;
  }
};

void SetNum(int32_t n) { std::memcpy(FieldAddress(FieldNo("NUM")), &n, sizeof n); }

TEST_F(KxndxEdgesTest, LogicalOperatorsInKeyAndForTextsOpenAgainAndKeepTheirTexts) {
  UseTable({{"B", 1, true}, {"A", 2, false}, {"C", 3, true}, {"A", 4, true}, {"D", 5, false}});
  const std::vector<TTagInfo> tags = {TTagInfo{"ANDF", "name", "ok .AND. num > 1", false, false},
                                      TTagInfo{"ORF", "name", "num > 4 .OR. .NOT. ok", false, false},
                                      TTagInfo{"KEYAND", "IIF(ok .AND. num > 2, 'Y', 'N') + name", "", false, false},
                                      TTagInfo{"NOTF", "num", ".NOT. ok", true, false},
                                      TTagInfo{"", "", "", false, false}};
  ASSERT_TRUE(IndexOn(tags.data(), "")) << test::EngineError();
  const std::vector<std::string> given = {"ANDF,F,F,name",
                                          "ok .AND. num > 1",
                                          "ORF,F,F,name",
                                          "num > 4 .OR. .NOT. ok",
                                          "KEYAND,F,F,IIF(ok .AND. num > 2, 'Y', 'N') + name",
                                          "",
                                          "NOTF,T,F,num",
                                          ".NOT. ok"};
  CloseIndexes();
  std::vector<std::string> info;
  IndexInfo(info, "edges");
  EXPECT_EQ(info, given);

  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  struct Expected {
    const char* tag;
    std::vector<int32_t> records;
  };
  const std::vector<Expected> before = {
      {"ANDF", {4, 3}}, {"ORF", {2, 5}}, {"KEYAND", {2, 1, 5, 4, 3}}, {"NOTF", {5, 2}}};
  for (const Expected& e : before) EXPECT_EQ(Walk(e.tag), e.records) << e.tag;

  // Record 1 enters ORF and changes its KEYAND key; the anchors written
  // keep the texts as given.
  SetOrderTo(0);
  Go(1);
  SetNum(9);
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  CloseIndexes();
  IndexInfo(info, "edges");
  EXPECT_EQ(info, given);
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  const std::vector<Expected> after = {
      {"ANDF", {4, 1, 3}}, {"ORF", {2, 1, 5}}, {"KEYAND", {2, 5, 4, 1, 3}}, {"NOTF", {5, 2}}};
  for (const Expected& e : after) EXPECT_EQ(Walk(e.tag), e.records) << e.tag;
}

TEST_F(KxndxEdgesTest, AUniqueTagIsChosenWhileItHoldsTheKeyUnderAnotherRecord) {
  UseTable({{"B", 1, true}, {"A", 2, true}, {"B", 3, true}});
  const std::vector<TTagInfo> tags = {TTagInfo{"NUM", "num", "", false, false}, TTagInfo{"U", "name", "", false, true},
                                      TTagInfo{"UD", "name", "", true, true}, TTagInfo{"", "", "", false, false}};
  ASSERT_TRUE(IndexOn(tags.data(), "")) << test::EngineError();
  for (const char* tag : {"U", "UD"}) {
    SCOPED_TRACE(tag);
    ASSERT_TRUE(SetOrderToTag("NUM")) << test::EngineError();
    Go(3);  // its key B is held by record 1
    ASSERT_TRUE(SetOrderToTag(tag)) << test::EngineError();
    EXPECT_EQ(DBFError, 0) << test::EngineError();
    EXPECT_EQ(RecNo(), 3);
    EXPECT_EQ(CurrentTag(), tag);
    // A change of another field keeps the order and the record.
    SetNum(7);
    Replace();
    EXPECT_EQ(DBFError, 0) << test::EngineError();
    EXPECT_EQ(RecNo(), 3);
  }
}

TEST_F(KxndxEdgesTest, AReplaceWhoseStoredKeysCannotBeMadeWritesNothing) {
  UseTable({{"AB", 1, true}, {"CD", 2, true}});
  ASSERT_TRUE(IndexOnOne("TRIM(name)", "")) << test::EngineError();
  // Left stale on purpose: the stored record now makes a key of the wrong
  // length.
  Go(2);
  const std::string longer = "\x03XYZ";
  std::memcpy(FieldAddress(FieldNo("NAME")), longer.data(), longer.size());
  ReplaceNoUpdate();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  SetNum(5);
  Replace();
  EXPECT_EQ(DBFError, 266);
  Go(2);
  EXPECT_EQ(SField(FieldNo("NUM")), "   2");
  EXPECT_EQ(SField(FieldNo("NAME")), "XYZ   ");
}

}  // namespace
}  // namespace kx
