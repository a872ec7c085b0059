// Keeping the tags of an index written by another program in step with
// appended and changed records: every tag walked in order against the
// keys recomputed from the records, node splits, a record entering and
// leaving a FOR tag, and a second program appending while this one reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/common/kxcommon.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_format.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "index_fixture.h"
#include "support/dbf_builder.h"
#include "support/index_support.h"
#include "support/native_fields.h"
#include "support/test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

constexpr int kId = 1, kName = 2, kAmount = 3, kDay = 4, kFlag = 5;

void SetName(const std::string& text) { test::SetFieldText(kName, text); }
void SetId(int32_t id) { std::memcpy(FieldAddress(kId), &id, sizeof id); }
void SetAmount(double v) { std::memcpy(FieldAddress(kAmount), &v, sizeof v); }
void SetFlag(bool on) { FieldAddress(kFlag)[0] = on ? 1 : 0; }

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}
double Number(int field) {
  const std::string s = Trim(SField(field));
  return s.empty() ? 0.0 : std::stod(s);
}

// Appends `count` records from record `from`'s image, with names from a
// narrow range so one part of the name tag takes them all.
int AppendSome(int count, int from, int seed) {
  Go(from);
  for (int i = 0; i < count; ++i) {
    SetId(900000 + seed + i);
    SetName("ZZ" + std::to_string(100000 + (seed + i * 7919) % 100000));
    SetAmount(((seed + i) * 37 % 5000) + 0.25);
    SetFlag(i % 3 == 0);
    Append();
    if (DBFError != 0) return DBFError;
  }
  return 0;
}

// Walks tag `tag` and checks it against the records: exactly the records
// the tag takes, in its key order.
void CheckTag(const std::string& tag) {
  SCOPED_TRACE(tag);
  SetOrderTo(0);
  std::set<int32_t> expected;
  for (int32_t n = 1; n <= RecCount(); ++n) {
    Go(n);
    if (tag != "FLAGID" || FieldAddress(kFlag)[0] != 0) expected.insert(n);
  }
  Go(1);
  ASSERT_TRUE(SetOrderToTag(tag)) << test::EngineError();
  std::vector<int32_t> seen;
  std::string prev_name;
  double prev_number = 0;
  std::string prev_day;
  GoTop();
  while (!dEOF() && DBFError == 0 && seen.size() <= expected.size() + 5) {
    const int32_t rec = RecNo();
    if (tag == "NAMETAG") {
      const std::string name = SField(kName);
      if (!seen.empty()) {
        EXPECT_LE(prev_name, name) << "record " << rec;
      }
      prev_name = name;
    } else if (tag == "AMTDESC" || tag == "FLAGID") {
      const double v = Number(tag == "AMTDESC" ? kAmount : kId);
      if (!seen.empty()) {
        if (tag == "AMTDESC")
          EXPECT_GE(prev_number, v) << "record " << rec;
        else
          EXPECT_LE(prev_number, v) << "record " << rec;
      }
      prev_number = v;
    } else {
      std::string day = Trim(SField(kDay));  // MM/DD/YY
      if (day.size() == 8 && day[0] != ' ' && day[0] != '/') {
        day = (day[6] < '5' ? "20" : "19") + day.substr(6, 2) + day.substr(0, 2) + day.substr(3, 2);
        if (!prev_day.empty()) {
          EXPECT_LE(prev_day, day) << "record " << rec;
        }
        prev_day = day;
      }
    }
    seen.push_back(rec);
    Skip(1);
  }
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_EQ(std::set<int32_t>(seen.begin(), seen.end()), expected);
  EXPECT_EQ(seen.size(), expected.size());
}

void CheckAllTags() {
  for (const char* tag : {"NAMETAG", "AMTDESC", "DAYTAG", "FLAGID"}) CheckTag(tag);
}

// Another program appending to the shared table under a file lock.
int AppendingPeer(const std::vector<std::string>& args) {
  test::ResetEngine();
  IndexRoutines = {};
  INDEX4Present = false;
  KxndxInit();
  AutoHalt = false;
  Use(args.at(0));
  if (DBFError != 0 || !SetIndexTo("")) return 1;
  if (!FLock()) return 2;
  const int code = AppendSome(std::stoi(args.at(1)), 3, 5000);
  CloseDatabases();
  return code == 0 ? 0 : 3;
}
KX_TEST_CHILD("keys-appending-peer", AppendingPeer);

class KxndxKeysTest : public test::IndexUnitTest {};

TEST_F(KxndxKeysTest, AppendsSplitNodesAndEveryTagStaysInOrder) {
  OpenSample();
  const auto size_before = fs::file_size(dir_.File("SAMPLE.MDX"));
  ASSERT_TRUE(FLock()) << test::EngineError();
  ASSERT_EQ(AppendSome(300, 10, 1), 0) << test::EngineError();
  EXPECT_EQ(RecCount(), 1300);
  // The controlling tag stands on the record just appended.
  EXPECT_EQ(RecNo(), 1300);
  EXPECT_GT(fs::file_size(dir_.File("SAMPLE.MDX")), size_before + 4 * 1024);
  CheckAllTags();
  // What was written is what another opening reads.
  CloseDatabases();
  OpenSample();
  CheckAllTags();
}

TEST_F(KxndxKeysTest, ChangedKeysMoveAndFlagChangesEnterAndLeaveTheForTag) {
  OpenSample();
  ASSERT_TRUE(FLock()) << test::EngineError();
  // Record 5 gets a new name and amount; record 7 only changes its flag,
  // so its FLAGID key stays the same while it enters or leaves the tag.
  Go(5);
  SetName("AAAAAAAAAA");
  SetAmount(999999.99);
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  Go(7);
  const bool flag7 = FieldAddress(kFlag)[0] != 0;
  SetFlag(!flag7);
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  ASSERT_TRUE(SetOrderToTag("NAMETAG"));
  GoTop();
  EXPECT_EQ(RecNo(), 5);
  ASSERT_TRUE(SetOrderToTag("AMTDESC"));
  GoTop();
  EXPECT_EQ(RecNo(), 5);
  CheckAllTags();
  Go(7);
  SetFlag(flag7);
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  CheckTag("FLAGID");
  // A change in the FOR tag's order that makes its condition false leaves
  // the table past the end of that tag.
  ASSERT_TRUE(SetOrderToTag("FLAGID"));
  GoTop();
  const int32_t first = RecNo();
  SetFlag(false);
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_TRUE(dEOF());
  CheckTag("FLAGID");
  GoTop();
  EXPECT_NE(RecNo(), first);
}

TEST_F(KxndxKeysTest, ExclusiveReplacesOfManyRecordsKeepTheTags) {
  Set_Exclusive_On();
  OpenSample();
  SetOrderTo(0);
  for (int32_t n = 1; n <= 400; n += 3) {
    Go(n);
    SetName("M" + std::to_string(n % 17));
    SetAmount(n % 11);
    SetFlag(n % 2 == 0);
    Replace();
    ASSERT_EQ(DBFError, 0) << "record " << n << ": " << test::EngineError();
  }
  CheckAllTags();
  Set_Exclusive_Off();
}

// The writer keys blank dates (records 250, 500, 750, 1000) as a number
// of its own past the last date: such records are found, changed and given
// a date all the same, in any order, a date made blank joins them, and a
// seek of the blank date finds both kinds.
TEST_F(KxndxKeysTest, BlankDatesKeyedTheOtherProgramsWayChangeAndChooseTheOrder) {
  OpenSample();
  ASSERT_TRUE(FLock()) << test::EngineError();
  struct Change {
    int32_t rec;
    const char* order;
    const char* day;  // display form
  };
  // Blank dates given a date, in another order and in the date tag's own,
  // and a date made blank.
  for (const Change& k :
       {Change{250, "NAMETAG", "06/15/95"}, Change{1000, "DAYTAG", "06/15/95"}, Change{60, "DAYTAG", "  /  /  "}}) {
    SCOPED_TRACE(k.rec);
    ASSERT_TRUE(SetOrderToTag(k.order)) << test::EngineError();
    Go(k.rec);
    test::SetFieldText(kDay, k.day);
    Replace();
    ASSERT_EQ(DBFError, 0) << test::EngineError();
  }
  SetOrderTo(0);
  Go(500);
  ASSERT_TRUE(SetOrderToTag("DAYTAG")) << test::EngineError();
  EXPECT_EQ(RecNo(), 500);
  SetName("BLANKDAY");
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  CheckAllTags();
  CloseDatabases();
  const test::RunResult check = test::Run({test::KxTool(), "check", dir_.File("SAMPLE.DBF")});
  EXPECT_EQ(check.status, 0) << check.out;
  OpenSample();
  CheckAllTags();
  ASSERT_TRUE(SetOrderToTag("DAYTAG"));
  Find("  /  /    ");
  ASSERT_TRUE(Found) << test::EngineError();
  std::set<int32_t> blank;
  for (; !dEOF() && DBFError == 0 && blank.size() < 5; Skip(1)) blank.insert(RecNo());
  EXPECT_EQ(blank, (std::set<int32_t>{60, 500, 750}));  // after every date
}

// Each tag chosen on each record from the natural order, and every tag
// from every other on the blank-date records: the record stays, except
// that a record the FOR tag leaves out puts the table past the end, which
// a later choice from the natural order must not take for its own.
TEST_F(KxndxKeysTest, EveryTagIsChosenOnEveryRecord) {
  OpenSample();
  const char* const tags[] = {"NAMETAG", "AMTDESC", "DAYTAG", "FLAGID"};
  int faults = 0;
  const auto choose = [&](const char* tag, int32_t rec) {
    Go(rec);
    const bool in_tag = std::string(tag) != "FLAGID" || FieldAddress(kFlag)[0] != 0;
    const bool chosen = SetOrderToTag(tag);
    if ((!chosen || RecNo() != (in_tag ? rec : RecCount() + 1)) && ++faults <= 10)
      ADD_FAILURE() << tag << " on record " << rec << ": at " << RecNo() << ", " << test::EngineError();
  };
  for (int32_t rec = 1; rec <= RecCount(); ++rec)
    for (const char* tag : tags) {
      SetOrderTo(0);
      choose(tag, rec);
    }
  for (const int32_t rec : {250, 500, 750, 1000})
    for (const char* from : tags)
      for (const char* to : tags) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        SetOrderTo(0);
        choose(from, rec);
        if (dEOF()) continue;  // left out by the FOR tag
        choose(to, rec);
      }
  EXPECT_EQ(faults, 0);
}

TEST_F(KxndxKeysTest, AnotherProgramsAppendsAreSeenAndKept) {
  OpenSample();
  ASSERT_TRUE(SetOrderToTag("NAMETAG"));
  GoTop();
  Skip(4);
  const test::RunResult peer = test::Run(test::ChildArgv("keys-appending-peer", {dir_.File("SAMPLE.DBF"), "120"}));
  ASSERT_EQ(peer.status, 0) << peer.err;
  Skip(1);
  EXPECT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_EQ(RecCount(), 1120);
  CheckAllTags();
  // This program's own append goes on from the other's anchors.
  ASSERT_TRUE(FLock()) << test::EngineError();
  ASSERT_EQ(AppendSome(80, 20, 777), 0) << test::EngineError();
  CheckAllTags();
}

// ---- Tags of a small table -----------------------------------------------------------------

using test::Tag;

class KxndxKeysSmallTest : public KxndxKeysTest {
 protected:
  // NAME C(20), NUM N(4), OK L.
  void MakeTable(const std::vector<std::pair<std::string, int>>& rows, std::vector<TTagInfo> tags) {
    test::DbfImage image;
    image.fields = {{"NAME", 'C', 20}, {"NUM", 'N', 4}, {"OK", 'L', 1}};
    for (const auto& [name, num] : rows) image.records.push_back(image.Record({name, std::to_string(num), "T"}));
    std::ofstream(dir_.File("T.DBF"), std::ios::binary) << image.Bytes();
    Set_Exclusive_On();
    Use(dir_.File("T.DBF"));
    ASSERT_EQ(DBFError, 0) << test::EngineError();
    tags.push_back(TTagInfo{});
    ASSERT_TRUE(IndexOn(tags.data(), "")) << test::EngineError();
  }
  void TearDown() override {
    Set_Exclusive_Off();
    KxndxKeysTest::TearDown();
  }
  static void SetText(const std::string& text) { test::SetFieldText(1, text); }
  static void SetNum(int32_t n) { std::memcpy(FieldAddress(2), &n, sizeof n); }
  static void AppendRow(const std::string& name, int32_t num) {
    SetText(name);
    SetNum(num);
    Append();
  }
  // Chooses the order standing on `from`.
  static std::vector<int32_t> Walk(const std::string& tag, int32_t from = 0) {
    std::vector<int32_t> recs;
    if (from != 0) {
      SetOrderTo(0);
      Go(from);
    }
    EXPECT_TRUE(SetOrderToTag(tag)) << test::EngineError();
    GoTop();
    while (!dEOF() && DBFError == 0 && recs.size() < 1000) {
      recs.push_back(RecNo());
      Skip(1);
    }
    return recs;
  }
  static TagCursor& Cursor(const std::string& tag) {
    MdxDescriptorType& md = *AreaIndex();
    for (auto& slot : md.Slot)
      if (slot != nullptr && slot->Name == tag) return *slot;
    return *md.Slot[1];
  }
  static MdxNode Node(TagCursor& c, uint32_t page) {
    MdxNode node;
    EXPECT_TRUE(c.File->File.ReadNode(page, &node, c.Header.ItemLength(), MdxNodeOwner{c.Name, 1, 1}));
    return node;
  }
};

// Another program may give its items far more room than the key needs; the
// keys still split and stay in order.
TEST_F(KxndxKeysSmallTest, ItemsWiderThanAKeyImageSplitSafely) {
  MakeTable({}, {Tag("N20", "NAME")});
  const uint32_t header_page = Cursor("N20").HeaderPage;
  CloseIndexes();
  std::string bytes = test::ReadFileBytes(dir_.File("T.MDX"));
  const size_t at = size_t{header_page} * kMdxPageSize;
  bytes[at + kMdxItemLengthAt] = static_cast<char>(200);
  bytes[at + kMdxItemLengthAt + 1] = 0;
  bytes[at + kMdxMaxKeysAt] = 5;
  bytes[at + kMdxMaxKeysAt + 1] = 0;
  test::WriteFileBytes(dir_.File("T.MDX"), bytes);
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  ASSERT_EQ(Cursor("N20").Header.ItemLength(), 200);
  const std::vector<int> order = {7, 3, 11, 1, 9, 5, 12, 2, 8, 4, 10, 6};
  for (int n : order) AppendRow("K" + std::to_string(100 + n), n);
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  std::vector<int32_t> expected;
  for (int n = 1; n <= 12; ++n)
    expected.push_back(static_cast<int32_t>(std::find(order.begin(), order.end(), n) - order.begin()) + 1);
  EXPECT_EQ(Walk("N20"), expected);
}

TEST_F(KxndxKeysSmallTest, AFullLeafSplitsInHalvesUnderANewRoot) {
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 1; i <= 42; ++i) rows.push_back({"K" + std::to_string(100 + i), i});
  MakeTable(rows, {Tag("N20", "NAME")});
  TagCursor& c = Cursor("N20");
  ASSERT_EQ(c.Header.MaxKeys(), 42);
  const uint32_t old_root = c.Header.RootPage();
  ASSERT_EQ(Node(c, old_root).Count(), 42u);
  AppendRow("K100", 43);  // belongs in the lower half
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  const uint32_t root = c.Header.RootPage();
  ASSERT_NE(root, old_root);
  const MdxNode top = Node(c, root);
  const uint16_t item = c.Header.ItemLength();
  ASSERT_EQ(top.Count(), 1u);
  EXPECT_EQ(top.Pointer(0, item), old_root);
  const uint32_t high = top.Pointer(1, item);
  EXPECT_GT(high, old_root);
  EXPECT_GT(root, high);
  EXPECT_EQ(c.File->File.header().LastPageMarker(), root + 2);
  EXPECT_EQ(Node(c, old_root).Count(), 22u);
  EXPECT_EQ(Node(c, high).Count(), 21u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(top.Key(0, item)), 20), "K121" + std::string(16, ' '));
  // The anchor on disk has the new root too.
  MdxTagHeader on_disk;
  ASSERT_TRUE(c.File->File.ReadAnchor(c.HeaderPage, &on_disk, c.Name));
  EXPECT_EQ(on_disk.RootPage(), root);
  std::vector<int32_t> expected{43};
  for (int i = 1; i <= 42; ++i) expected.push_back(i);
  EXPECT_EQ(Walk("N20"), expected);
}

TEST_F(KxndxKeysSmallTest, UniqueTagsKeepTheFirstAndEqualKeysGoInFront) {
  MakeTable({{"A", 1}, {"B", 2}}, {Tag("U", "NAME", "", false, true), Tag("D", "NAME"), Tag("DESC", "NAME", "", true)});
  AppendRow("A", 3);
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_EQ(Walk("U", 2), (std::vector<int32_t>{1, 2}));
  // Standing on a record whose key the tag holds for another is no error.
  EXPECT_EQ(Walk("U", 3), (std::vector<int32_t>{1, 2}));
  SetOrderTo(0);
  Go(3);
  SetNum(30);
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_EQ(Walk("D"), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(Walk("DESC"), (std::vector<int32_t>{2, 3, 1}));
  // The unique tag takes the record once its key is new.
  SetOrderTo(0);
  Go(3);
  SetText("C");
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_EQ(Walk("U"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Walk("D"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Walk("DESC"), (std::vector<int32_t>{3, 2, 1}));
  // The holder of a unique key leaving it takes the value out of the tag.
  SetOrderTo(0);
  Go(1);
  SetText("B");
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_EQ(Walk("U", 2), (std::vector<int32_t>{2, 3}));
}

// After every append the controlling cursor stands where a seek of the
// record's entry puts it, whether the key went into a leaf with room, split
// one or joined equal keys, so the next moves see the right neighbours.
TEST_F(KxndxKeysSmallTest, AnAppendLeavesTheOrderOnTheNewEntryAsASeekWould) {
  struct Case {
    const char* name;
    TTagInfo tag;
  };
  const Case cases[] = {
      {"ascending", Tag("N20", "NAME")}, {"descending", Tag("N20", "NAME", "", true)}, {"number", Tag("BYNUM", "NUM")}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CloseDatabases();
    MakeTable({}, {k.tag, Tag("OTHER", "NUM")});
    TagCursor& c = Cursor(k.tag.TagName);
    ASSERT_EQ(AreaIndex()->Controlling(), &c);
    for (int n = 1; n <= 120; ++n) {
      // Every third key repeats one before it.
      const int value = n % 3 == 0 ? n / 2 : n * 7 % 101;
      AppendRow("K" + std::to_string(1000 + value), value);
      ASSERT_EQ(DBFError, 0) << test::EngineError();
      ASSERT_EQ(RecNo(), n);
      ASSERT_TRUE(Found);
      const std::vector<MdxPathEntry> path = c.Path;
      const uint32_t page = c.CurrentPage, position = c.Position;
      const auto key = c.CurrentKey;
      const size_t entry = static_cast<size_t>(c.Entry - c.Node.bytes.data());
      SyncIndexAll();
      ASSERT_EQ(DBFError, 0) << test::EngineError();
      ASSERT_EQ(c.Path.size(), path.size()) << "record " << n;
      for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_EQ(c.Path[i].page, path[i].page) << "record " << n;
        EXPECT_EQ(c.Path[i].node.bytes, path[i].node.bytes) << "record " << n;
      }
      EXPECT_EQ(c.CurrentPage, page) << "record " << n;
      EXPECT_EQ(c.Position, position) << "record " << n;
      EXPECT_EQ(static_cast<size_t>(c.Entry - c.Node.bytes.data()), entry) << "record " << n;
      EXPECT_EQ(c.CurrentKey, key) << "record " << n;
      if (HasFailure()) return;
    }
    // The next move from a record just appended reaches the entry after it.
    AppendRow("K1050", 50);
    ASSERT_EQ(DBFError, 0) << test::EngineError();
    Skip(1);
    ASSERT_EQ(DBFError, 0) << test::EngineError();
    const int32_t next = dEOF() ? 0 : RecNo();
    const std::vector<int32_t> walked = Walk(k.tag.TagName);
    const auto added = std::find(walked.begin(), walked.end(), 121);
    ASSERT_NE(added, walked.end());
    EXPECT_EQ(next, added + 1 == walked.end() ? 0 : *(added + 1));
  }
}

TEST_F(KxndxKeysSmallTest, TheOnlyKeyLeavingAForTagEmptiesItsRoot) {
  MakeTable({{"X", 1}}, {Tag("F", "NAME", "NUM>0")});
  TagCursor& c = Cursor("F");
  ASSERT_TRUE(c.Header.KeyPresent());
  const uint32_t root = c.Header.RootPage();
  Go(1);
  SetNum(0);
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_TRUE(dEOF());  // the controlling tag no longer has the record
  EXPECT_FALSE(c.Header.KeyPresent());
  EXPECT_EQ(c.Header.RootPage(), root);
  EXPECT_EQ(Node(c, root).Count(), 0u);
  EXPECT_TRUE(Walk("F").empty());
  SetOrderTo(0);
  Go(1);
  SetNum(5);
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_TRUE(c.Header.KeyPresent());
  EXPECT_EQ(Walk("F"), (std::vector<int32_t>{1}));
}

TEST_F(KxndxKeysSmallTest, ChangesNoKeyUsesAndDeletionsLeaveTheIndexFileAlone) {
  MakeTable({{"A", 1}, {"B", 2}, {"C", 3}}, {Tag("N", "NAME"), Tag("F", "NUM", "NUM>1")});
  const std::string before = test::ReadFileBytes(dir_.File("T.MDX"));
  Go(2);
  FieldAddress(3)[0] = 0;  // OK: in no key or condition
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  DeleteRec();
  RecallRec();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_EQ(test::ReadFileBytes(dir_.File("T.MDX")), before);
}

TEST_F(KxndxKeysSmallTest, AWrongKeyLengthStopsTheAppend) {
  MakeTable({{"AB", 1}}, {Tag("N", "NAME"), Tag("T", "TRIM(NAME)")});
  const std::string before = test::ReadFileBytes(dir_.File("T.MDX"));
  AppendRow("LONGER NAME", 2);
  EXPECT_EQ(DBFError, 266);
  EXPECT_NE(ErrorMessage.find("[AppendNewKey]"), std::string::npos) << ErrorMessage;
  DBFError = 0;
  // The tag done before the failing one gave its key back.
  Go(1);
  EXPECT_EQ(Walk("N"), (std::vector<int32_t>{1}));
}

// Moving every key out of the first and the last leaves unlinks the
// emptied leaves; the tag keeps every record in key order.
TEST_F(KxndxKeysSmallTest, LeavesEmptiedByChangesAreUnlinked) {
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 1; i <= 150; ++i) rows.push_back({"K" + std::to_string(1000 + i), i});
  MakeTable(rows, {Tag("N20", "NAME"), Tag("ND", "NAME", "", true)});
  std::map<std::string, int32_t> keys;
  for (const auto& [name, rec] : rows) keys[name] = rec;
  auto change = [&](int32_t rec, const std::string& name) {
    SetOrderTo(0);
    Go(rec);
    keys.erase(rows[rec - 1].first);
    SetText(name);
    Replace();
    ASSERT_EQ(DBFError, 0) << "record " << rec << ": " << test::EngineError();
    keys[name] = rec;
  };
  for (int32_t rec = 1; rec <= 50; ++rec) change(rec, "Z" + std::to_string(5000 + rec));
  for (int32_t rec = 110; rec <= 150; ++rec) change(rec, "A" + std::to_string(5000 + rec));
  std::vector<int32_t> expected;
  for (const auto& [name, rec] : keys) expected.push_back(rec);
  EXPECT_EQ(Walk("N20", 60), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Walk("ND", 60), expected);
}

}  // namespace
}  // namespace kx
