// Building index files: the four tags of a table whose index another
// program wrote, built here and walked leaf by leaf against that program's
// listing; unique and FOR tags, builds through sorted runs, rebuilding,
// adding and removing tags, progress calls, refused key types, and a build
// while a second process holds the table or the index.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/kxcommon.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_build_internal.h"
#include "engine/index/kxndx_format.h"
#include "engine/table/dbf4.h"
#include "index_fixture.h"
#include "platform/os/file.h"
#include "support/dbf_builder.h"
#include "support/index_support.h"
#include "support/second_program.h"
#include "support/test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string key;  // raw key bytes
  uint32_t record = 0;
};

struct TagWalk {
  MdxTagHeader header;
  std::vector<Entry> entries;
  bool ok = true;
};

// Every leaf entry of a tag, left to right, read with the file layer.
void WalkNode(const MdxFile& file, uint32_t page, TagWalk& walk, int depth) {
  if (depth > 16) {
    walk.ok = false;
    return;
  }
  MdxNode node;
  const uint16_t item = walk.header.ItemLength();
  if (!file.ReadNode(page, &node, item, MdxNodeOwner{})) {
    walk.ok = false;
    return;
  }
  if (node.IsLeaf(item)) {
    for (uint32_t i = 0; i < node.Count(); ++i)
      walk.entries.push_back({std::string(reinterpret_cast<const char*>(node.Key(i, item)), walk.header.KeyLength()),
                              node.Pointer(i, item)});
    return;
  }
  for (uint32_t i = 0; i <= node.Count(); ++i) WalkNode(file, node.Pointer(i, item), walk, depth + 1);
}

TagWalk WalkTag(const std::string& path, const std::string& tag) {
  TagWalk walk;
  MdxFile file;
  if (!file.Open(path, 64)) return {MdxTagHeader{}, {}, false};
  const uint8_t n = file.header().FindTag(tag);
  if (n == 0 || file.ReadTagHeader(file.header().Slot(n).header_page, &walk.header) != 0) {
    walk.ok = false;
    return walk;
  }
  if (walk.header.RootPage() != 0) WalkNode(file, walk.header.RootPage(), walk, 0);
  file.Close();
  return walk;
}

// The writer's listing: tag name to its (key text, record) lines.
std::vector<std::pair<std::string, std::vector<std::pair<std::string, uint32_t>>>> ReadListing() {
  std::ifstream in(fs::path(KX_FIXTURES_DIR) / "third-party-mdx" / "xbase64-tags.txt");
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, uint32_t>>>> tags;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#TAG ", 0) == 0) {
      tags.push_back({line.substr(5, line.find('\t') - 5), {}});
      continue;
    }
    const size_t tab = line.rfind('\t');
    tags.back().second.push_back({line.substr(0, tab), static_cast<uint32_t>(std::stoul(line.substr(tab + 1)))});
  }
  return tags;
}

using test::Tag;

std::vector<TTagInfo> SampleTags() {
  return {Tag("NAMETAG", "NAME"), Tag("AMTDESC", "AMOUNT", "", true), Tag("DAYTAG", "DAY"), Tag("FLAGID", "ID", "FLAG"),
          TTagInfo{}};
}

class KxndxBuildTest : public test::IndexUnitTest {
 protected:
  void SetUp() override {
    test::IndexUnitTest::SetUp();
    saved_budget_ = detail::BuildElementBudget;
  }
  void TearDown() override {
    CloseDatabases();
    SetIndexProgressTo(nullptr, 0);
    detail::BuildElementBudget = saved_budget_;
    test::IndexUnitTest::TearDown();
  }

  // The third-party table without its index.
  std::string CopySample() { return CopyFixture({"SAMPLE.DBF", "SAMPLE.DBT"}); }

  // A table of one C(6) field NAME and N(4) field NUM.
  std::string MakeTable(const std::string& file, const std::vector<std::pair<std::string, int>>& rows) {
    test::DbfImage image;
    image.fields = {{"NAME", 'C', 6}, {"NUM", 'N', 4}, {"OK", 'L', 1}};
    for (const auto& [name, num] : rows) image.records.push_back(image.Record({name, std::to_string(num), "T"}));
    std::ofstream(dir_.File(file), std::ios::binary) << image.Bytes();
    return dir_.File(file);
  }

  size_t saved_budget_ = 0;
};

// The built keys and records equal the writer's listing; numeric keys are
// compared by value, blank dates only by record (the writer encodes them
// its own way).
void ExpectListing(const std::string& mdx) {
  for (const auto& [tag, lines] : ReadListing()) {
    SCOPED_TRACE(tag);
    const TagWalk walk = WalkTag(mdx, tag);
    ASSERT_TRUE(walk.ok);
    if (walk.entries.size() != lines.size()) {
      std::vector<bool> seen(1001);
      for (const Entry& e : walk.entries)
        if (e.record <= 1000) seen[e.record] = true;
      for (int r = 1; r <= 1000; ++r)
        if (!seen[r]) ADD_FAILURE() << "missing " << r;
    }
    ASSERT_EQ(walk.entries.size(), lines.size());
    const char type = walk.header.KeyType();
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      const Entry& e = walk.entries[i];
      EXPECT_EQ(e.record, lines[i].second);
      if (type == 'C') {
        EXPECT_EQ(e.key, lines[i].first);
      } else if (type == 'N') {
        const BCDType want = NumericKey(std::stod(lines[i].first), 2);
        EXPECT_EQ(bcdcmp(e.key.data(), want.Bytes, kBcdLength), 0) << lines[i].first;
      } else {
        const double day = DateKeyValue(reinterpret_cast<const uint8_t*>(e.key.data()));
        if (lines[i].first.size() == 8)
          EXPECT_EQ(Internal2DBF(day), lines[i].first);
        else
          EXPECT_EQ(day, kBlankDate);
      }
    }
  }
}

// ---- The third-party table ------------------------------------------------------------------

TEST_F(KxndxBuildTest, SampleTagsEqualTheOtherWritersListingAndOpenAgain) {
  Use(CopySample());
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  Go(7);
  const auto tags = SampleTags();
  ASSERT_TRUE(MakeIndex(tags.data(), "built")) << test::EngineError();
  EXPECT_EQ(RecNo(), 7);  // the build leaves the table where it was
  EXPECT_FALSE(IsIndexOpen());
  const std::string mdx = dir_.File("built.MDX");
  ASSERT_TRUE(os::FileExists(mdx));
  ExpectListing(mdx);

  // The FOR tag's header keeps its expression; the others have none.
  EXPECT_EQ(WalkTag(mdx, "FLAGID").header.ForExpression(), "FLAG");
  EXPECT_TRUE(WalkTag(mdx, "AMTDESC").header.Descending());

  ASSERT_TRUE(SetIndexTo("built")) << test::EngineError();
  EXPECT_EQ(TagCount(), 4);
  EXPECT_EQ(CurrentTag(), "NAMETAG");
  EXPECT_EQ(RecNo(), 610);
  std::vector<std::string> info;
  CurrentIndexInfo(info);
  EXPECT_EQ(info, (std::vector<std::string>{"NAMETAG,F,F,NAME", "", "AMTDESC,T,F,AMOUNT", "", "DAYTAG,F,F,DAY", "",
                                            "FLAGID,F,F,ID", "FLAG"}));

  // Building again replaces the open file.
  const auto one = std::vector<TTagInfo>{Tag("ONLY", "NAME"), TTagInfo{}};
  ASSERT_TRUE(IndexOn(one.data(), "built")) << test::EngineError();
  EXPECT_EQ(TagCount(), 1);
  EXPECT_EQ(RecNo(), 610);
}

// Our numeric keys carry the digit count our encoding gives (at least 10
// digits unless the value has more decimals than trailing zeros; the
// integer 3 gets 10, 12.50 with 2 decimals 4), where the other writer counts
// the integer digits and the fraction up to its last non-zero digit (3 gets
// 1, 30 gets 2, 9797.50 gets 5) and may leave the nibble after an odd count
// set.
// The two agree in exponent, sign and digits, so each program's keys find
// the other's under the digit-by-digit comparison.
TEST_F(KxndxBuildTest, NumericKeysEqualTheOtherWritersByValueThoughTheirDigitCountsDiffer) {
  Use(CopySample());
  const auto tags = SampleTags();
  ASSERT_TRUE(MakeIndex(tags.data(), "built")) << test::EngineError();
  const std::string fixture = (fs::path(KX_FIXTURES_DIR) / "third-party-mdx" / "SAMPLE.MDX").string();
  for (const std::string tag : {"AMTDESC", "FLAGID"}) {
    SCOPED_TRACE(tag);
    const TagWalk ours = WalkTag(dir_.File("built.MDX"), tag);
    const TagWalk theirs = WalkTag(fixture, tag);
    ASSERT_TRUE(ours.ok && theirs.ok);
    ASSERT_EQ(ours.entries.size(), theirs.entries.size());
    int counts_differ = 0;
    for (size_t i = 0; i < ours.entries.size(); ++i) {
      const auto* a = reinterpret_cast<const uint8_t*>(ours.entries[i].key.data());
      const auto* b = reinterpret_cast<const uint8_t*>(theirs.entries[i].key.data());
      ASSERT_EQ(ours.entries[i].record, theirs.entries[i].record) << i;
      EXPECT_EQ(bcdcmp(a, b, kBcdLength), 0) << i;
      EXPECT_EQ(a[0], b[0]) << i;
      EXPECT_EQ(a[1] & 0x80, b[1] & 0x80) << i;
      if ((a[1] & 0x7C) != (b[1] & 0x7C)) ++counts_differ;
    }
    EXPECT_GT(counts_differ, 0);
  }
  const auto key_of = [&](const std::string& mdx, uint32_t record) {
    for (const Entry& e : WalkTag(mdx, "FLAGID").entries)
      if (e.record == record) return e.key;
    return std::string();
  };
  EXPECT_EQ(key_of(dir_.File("built.MDX"), 3), std::string("\x35\x29\x30\0\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(key_of(fixture, 3), std::string("\x35\x05\x31\0\0\0\0\0\0\0\0\0", 12));
}

TEST_F(KxndxBuildTest, SortedRunsThroughATemporaryFileGiveTheSameFile) {
  Use(CopySample());
  const auto tags = SampleTags();
  ASSERT_TRUE(MakeIndex(tags.data(), "memory")) << test::EngineError();
  EXPECT_EQ(detail::BuildRunsWritten, 0u);
  detail::BuildElementBudget = 37 * 16;  // a few dozen elements a run
  ASSERT_TRUE(MakeIndex(tags.data(), "runs")) << test::EngineError();
  EXPECT_GT(detail::BuildRunsWritten, 5u);  // those of the last tag
  EXPECT_EQ(test::ReadFileBytes(dir_.File("memory.MDX")), test::ReadFileBytes(dir_.File("runs.MDX")));
  ExpectListing(dir_.File("runs.MDX"));
}

// More runs than one merge takes are merged in passes; descending and
// unique tags come out as from memory.
TEST_F(KxndxBuildTest, ManyRunsMergedInPassesGiveTheSameFile) {
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back({std::to_string((i * 7919) % 1000), i});
  Use(MakeTable("P.DBF", rows));
  const auto tags = std::vector<TTagInfo>{Tag("NAMES", "NAME"), Tag("DOWN", "NAME", "", true, true),
                                          Tag("NUMS", "VAL(NAME)", "", true), TTagInfo{}};
  ASSERT_TRUE(MakeIndex(tags.data(), "memory")) << test::EngineError();
  EXPECT_EQ(detail::BuildRunsWritten, 0u);
  detail::BuildElementBudget = 1;  // two elements a run
  ASSERT_TRUE(MakeIndex(tags.data(), "runs")) << test::EngineError();
  EXPECT_GT(detail::BuildRunsWritten, 64u);  // more than one merge takes
  EXPECT_EQ(test::ReadFileBytes(dir_.File("memory.MDX")), test::ReadFileBytes(dir_.File("runs.MDX")));
  const TagWalk down = WalkTag(dir_.File("runs.MDX"), "DOWN");
  ASSERT_EQ(down.entries.size(), 1000u);
  for (size_t i = 1; i < down.entries.size(); ++i) EXPECT_GT(down.entries[i - 1].key, down.entries[i].key);
}

// Keys alike in their first bytes, equal keys, bytes above 0x7F, keys
// shorter than eight bytes, descending and unique: sorted in memory as the
// merge of two-element runs orders them, key then record.
TEST_F(KxndxBuildTest, KeysAlikeInTheirFirstBytesSortAsTheMergeOrdersThem) {
  std::vector<std::pair<std::string, int>> rows;
  const std::string lasts =
      "b\xE9"
      "a\x7F"
      "B\x80 z";
  for (int i = 0; i < 3000; ++i) {
    const char head = i % 3 == 0 ? '\xC4' : 'A';
    rows.push_back({std::string(4, head) + lasts[(i * 7) % lasts.size()] + lasts[(i * 5) % lasts.size()], i});
  }
  Use(MakeTable("ALIKE.DBF", rows));
  const auto tags = std::vector<TTagInfo>{Tag("UP", "NAME"),
                                          Tag("DOWN", "NAME", "", true),
                                          Tag("ONCE", "NAME", "", true, true),
                                          Tag("SHORT", "LEFT(NAME,3)"),
                                          Tag("TWICE", "NAME+NAME"),
                                          TTagInfo{}};
  ASSERT_TRUE(MakeIndex(tags.data(), "memory")) << test::EngineError();
  EXPECT_EQ(detail::BuildRunsWritten, 0u);
  detail::BuildElementBudget = 1;
  ASSERT_TRUE(MakeIndex(tags.data(), "runs")) << test::EngineError();
  EXPECT_EQ(test::ReadFileBytes(dir_.File("memory.MDX")), test::ReadFileBytes(dir_.File("runs.MDX")));
  for (const bool descending : {false, true}) {
    const TagWalk walk = WalkTag(dir_.File("memory.MDX"), descending ? "DOWN" : "UP");
    ASSERT_EQ(walk.entries.size(), rows.size());
    EXPECT_TRUE(std::is_sorted(walk.entries.begin(), walk.entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.key == b.key) return a.record < b.record;
      return descending ? a.key > b.key : a.key < b.key;
    })) << descending;
  }
}

// A key on a bare character field is taken from the record as it stands;
// it equals the key the expression makes, in tables of either page, and a
// zero byte, which ends the expression's text, still fails the build.
TEST_F(KxndxBuildTest, AKeyOnABareFieldEqualsTheExpressionsKeyInEitherPage) {
  for (const bool ansi : {false, true}) {
    SCOPED_TRACE(ansi);
    SaveAndRestore<bool> page(&UseAnsiTables, ansi);
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 0; i < 300; ++i) {
      std::string name;
      for (int k = 0; k < 6; ++k) name += static_cast<char>(1 + (i * 37 + k * 101) % 255);
      rows.push_back({name, i});
    }
    const std::string file = ansi ? "ANSI.DBF" : "OEM.DBF";
    Use(MakeTable(file, rows));
    const auto tags = std::vector<TTagInfo>{Tag("FIELD", "NAME"), Tag("EXPR", "LEFT(NAME,6)"), TTagInfo{}};
    ASSERT_TRUE(MakeIndex(tags.data(), "keys")) << test::EngineError();
    const TagWalk field = WalkTag(dir_.File("keys.MDX"), "FIELD");
    const TagWalk expr = WalkTag(dir_.File("keys.MDX"), "EXPR");
    ASSERT_EQ(field.entries.size(), rows.size());
    ASSERT_EQ(expr.entries.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(field.entries[i].key, expr.entries[i].key) << i;
      EXPECT_EQ(field.entries[i].record, expr.entries[i].record) << i;
    }

    rows.push_back({std::string("AB\0CD", 5), 300});
    Use(MakeTable("Z" + file, rows));
    for (const char* key : {"NAME", "LEFT(NAME,6)"}) {
      const auto one = std::vector<TTagInfo>{Tag("ONE", key), TTagInfo{}};
      EXPECT_FALSE(MakeIndex(one.data(), "zero")) << key;
      EXPECT_EQ(DBFError, 266) << key;
    }
  }
}

// Builds a tag on the 60-byte key of the table given, with the largest
// budget there is, and prints the peak resident size in kB.
int BuildMemoryChild(const std::vector<std::string>& args) {
  test::ResetEngine();
  IndexRoutines = {};
  INDEX4Present = false;
  KxndxInit();
  AutoHalt = false;
  Use(args.at(0) + " EXCLUSIVE");
  detail::BuildElementBudget = SIZE_MAX;
  const auto tags = std::vector<TTagInfo>{Tag("KEY", "NAME"), TTagInfo{}};
  if (DBFError != 0 || !MakeIndex(tags.data(), "")) return 1;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld\n", usage.ru_maxrss);
  CloseDatabases();
  return 0;
}
KX_TEST_CHILD("build-memory-child", BuildMemoryChild);

TEST_F(KxndxBuildTest, BuildingOverAMillionRecordsStaysUnder64MB) {
  constexpr int kRecords = 1'000'000;
  test::DbfImage image;
  image.fields = {{"NAME", 'C', 60}};
  image.end_of_file_byte = false;
  image.records.push_back(image.Record({"x"}));
  std::string bytes = image.Bytes();
  bytes.resize(image.HeaderLength());
  const uint32_t count = kRecords;
  std::memcpy(bytes.data() + 4, &count, 4);
  std::string record(image.RecordLength(), ' ');
  const std::string path = dir_.File("BIG.DBF");
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    for (int i = 0; i < kRecords; ++i) {
      // Keys in no relation to the record order, all different.
      const std::string key = std::to_string((static_cast<uint64_t>(i) * 2654435761u) % 4294967311u);
      record.replace(1, key.size(), key);
      record.replace(1 + key.size(), 60 - key.size(), 60 - key.size(), ' ');
      out << record;
    }
  }
  test::ChildProcess child(test::ChildArgv("build-memory-child", {path}));
  std::string peak;
  ASSERT_TRUE(child.ReadLine(&peak, 120000));
  ASSERT_EQ(child.Wait(120000), 0);
  const TagWalk walk = WalkTag(dir_.File("BIG.MDX"), "KEY");
  ASSERT_TRUE(walk.ok);
  ASSERT_EQ(walk.entries.size(), static_cast<size_t>(kRecords));
  for (size_t i = 1; i < walk.entries.size(); ++i) ASSERT_LT(walk.entries[i - 1].key, walk.entries[i].key);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the build's";
#else
  EXPECT_LT(std::stol(peak), 64L * 1024) << "peak resident kB";
#endif
}

TEST_F(KxndxBuildTest, ReindexRebuildsEveryTagWhateverOrderIsChosen) {
  Use(CopySample());
  const auto tags = SampleTags();
  ASSERT_TRUE(IndexOn(tags.data(), "")) << test::EngineError();
  ASSERT_TRUE(SetOrderToTag("DAYTAG"));
  ASSERT_NE(IndexRoutines.Reindex, nullptr);
  IndexRoutines.Reindex();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_EQ(TagCount(), 4);
  EXPECT_EQ(CurrentTag(), "NAMETAG");
  CloseIndexes();
  ExpectListing(dir_.File("SAMPLE.MDX"));
}

// ---- Tags of a small table ---------------------------------------------------------------------

TEST_F(KxndxBuildTest, UniqueKeepsTheFirstRecordAndForMayLeaveNoKey) {
  Use(MakeTable("T.DBF", {{"B", 1}, {"A", 2}, {"B", 3}, {"A", 4}, {"C", 5}}));
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  const auto tags = std::vector<TTagInfo>{Tag("U", "NAME", "", false, true), Tag("UD", "NAME", "", true, true),
                                          Tag("DUP", "NAME", "", true), Tag("NONE", "NAME", "NUM>9"), TTagInfo{}};
  ASSERT_TRUE(MakeIndex(tags.data(), "")) << test::EngineError();
  auto records = [&](const std::string& tag) {
    std::vector<uint32_t> r;
    for (const Entry& e : WalkTag(dir_.File("T.MDX"), tag).entries) r.push_back(e.record);
    return r;
  };
  EXPECT_EQ(records("U"), (std::vector<uint32_t>{2, 1, 5}));
  EXPECT_EQ(records("UD"), (std::vector<uint32_t>{5, 1, 2}));
  // Equal keys stay in record order in a descending tag too.
  EXPECT_EQ(records("DUP"), (std::vector<uint32_t>{5, 1, 3, 2, 4}));
  const TagWalk none = WalkTag(dir_.File("T.MDX"), "NONE");
  EXPECT_TRUE(none.entries.empty());
  EXPECT_FALSE(none.header.KeyPresent());
  EXPECT_TRUE(WalkTag(dir_.File("T.MDX"), "U").header.KeyPresent());
}

TEST_F(KxndxBuildTest, AnEmptyTableGivesEmptyRootLeaves) {
  Use(MakeTable("E.DBF", {}));
  ASSERT_TRUE(IndexOnOne("NAME", "")) << test::EngineError();
  EXPECT_EQ(CurrentTag(), "DUMMY_TAG");
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(dBOF());
  CloseIndexes();
  const TagWalk walk = WalkTag(dir_.File("E.MDX"), "DUMMY_TAG");
  ASSERT_TRUE(walk.ok);
  EXPECT_NE(walk.header.RootPage(), 0u);
  EXPECT_TRUE(walk.entries.empty());
}

TEST_F(KxndxBuildTest, ManyRecordsMakeAThreeLevelTreeInKeyOrder) {
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back({std::to_string((i * 7919) % 3000), i});
  Use(MakeTable("M.DBF", rows));
  const auto tags = std::vector<TTagInfo>{Tag("NUMK", "VAL(NAME)"), TTagInfo{}};
  ASSERT_TRUE(MakeIndex(tags.data(), "")) << test::EngineError();
  const TagWalk walk = WalkTag(dir_.File("M.MDX"), "NUMK");
  ASSERT_TRUE(walk.ok);
  ASSERT_EQ(walk.entries.size(), 3000u);
  for (size_t i = 1; i < walk.entries.size(); ++i)
    EXPECT_LT(bcdcmp(walk.entries[i - 1].key.data(), walk.entries[i].key.data(), kBcdLength), 0);
}

TEST_F(KxndxBuildTest, RefusedTagsAreReportedAndTheOthersStillBuilt) {
  Use(MakeTable("R.DBF", {{"A", 1}}));
  struct Case {
    TTagInfo tag;
    uint16_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Tag("LOG", "OK"), 254, "Wrong parser return type [AddIndexTag()]"},
      {Tag("BADFOR", "NAME", "NUM+1"), 362, "Invalid FOR expression for BADFOR [AddIndexTag()]"},
      {Tag("LONG", std::string(221, 'X')), 300, "Expression length exceeds 100 bytes [AddIndexTag()]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag.TagName);
    const auto tags = std::vector<TTagInfo>{c.tag, Tag("GOOD", "NAME"), TTagInfo{}};
    const bool built = MakeIndex(tags.data(), "");
    EXPECT_FALSE(built);
    EXPECT_EQ(DBFError, c.code);
    EXPECT_EQ(ErrorMessage, c.text);
    MdxFile file;
    ASSERT_TRUE(file.Open(dir_.File("R.MDX"), 64));
    EXPECT_EQ(file.header().TagCount(), 1);
    EXPECT_EQ(file.header().Slot(1).name, "GOOD");
  }
  // A lost tag makes IndexOn fail although the file opens.
  const auto tags = std::vector<TTagInfo>{Tag("LOG", "OK"), Tag("GOOD", "NAME"), TTagInfo{}};
  EXPECT_FALSE(IndexOn(tags.data(), ""));
  EXPECT_EQ(DBFError, 254);
  EXPECT_TRUE(IsIndexOpen());
}

TEST_F(KxndxBuildTest, AddAndDeleteTagChangeTheFileAndKeepThePosition) {
  Use(MakeTable("A.DBF", {{"B", 1}, {"A", 2}, {"C", 3}}));
  const auto tags = std::vector<TTagInfo>{Tag("NAMES", "NAME"), TTagInfo{}};
  ASSERT_TRUE(IndexOn(tags.data(), "")) << test::EngineError();
  Go(3);
  ASSERT_TRUE(AddIndexTag(Tag("NUMS", "NUM", "", true))) << test::EngineError();
  EXPECT_EQ(TagCount(), 2);
  EXPECT_EQ(CurrentTag(), "NAMES");
  EXPECT_EQ(RecNo(), 3);
  ASSERT_TRUE(DeleteTag(" names "));
  EXPECT_EQ(TagCount(), 1);
  EXPECT_EQ(CurrentTag(), "");
  EXPECT_EQ(RecNo(), 3);
  EXPECT_FALSE(DeleteTag("NAMES"));
  CloseIndexes();
  // Without an open index the production file takes the tag.
  ASSERT_TRUE(AddIndexTag(Tag("AGAIN", "NAME"))) << test::EngineError();
  MdxFile file;
  ASSERT_TRUE(file.Open(dir_.File("A.MDX"), 64));
  EXPECT_EQ(file.header().TagCount(), 2);
  EXPECT_EQ(file.header().FindTag("AGAIN"), 2);
}

// One build runs the caller's bar down once, whatever the number of tags.
TEST_F(KxndxBuildTest, ProgressIsCalledExactlyTheStepsOfTheWholeBuild) {
  Use(CopySample());
  const auto four = SampleTags();
  const auto one = std::vector<TTagInfo>{Tag("N", "NAME"), TTagInfo{}};
  const auto three = std::vector<TTagInfo>{Tag("N", "NAME"), Tag("A", "AMOUNT"), Tag("D", "DAY"), TTagInfo{}};
  const auto one_bad = std::vector<TTagInfo>{Tag("N", "NAME"), Tag("B", "bad("), Tag("D", "DAY"), TTagInfo{}};
  int calls = 0;
  auto make = [&](const std::vector<TTagInfo>& tags) { return [&] { return MakeIndex(tags.data(), ""); }; };
  struct Case {
    const char* what;
    int32_t steps;
    std::function<bool()> build;
    bool ok;
    int want;
  };
  const Case cases[] = {
      {"one tag", 100, make(one), true, 100},
      {"four tags", 100, make(four), true, 100},
      {"seven steps over three tags", 7, make(three), true, 7},
      {"more steps than records", 5000, make(one), true, 5000},
      {"a tag that cannot be built", 100, make(one_bad), false, 100},
      {"no steps", 0, make(four), true, 0},
      {"reindex of four tags", 100,
       [&] {
         CloseIndexes();
         if (!IndexOn(four.data(), "")) return false;
         calls = 0;
         Reindex();
         return DBFError == 0 && TagCount() == 4;
       },
       true, 100},
  };
  for (const Case& c : cases) {
    calls = 0;
    SetIndexProgressTo([&calls] { ++calls; }, c.steps);
    EXPECT_EQ(c.ok, c.build()) << c.what << ": " << test::EngineError();
    EXPECT_EQ(c.want, calls) << c.what;
    DropError();
  }
}

// ---- A second program -------------------------------------------------------------------------

TEST_F(KxndxBuildTest, ABuildWhileAnotherProgramHoldsTheTableOrItsIndex) {
  const std::string table = CopySample();
  Use(table);
  const auto tags = SampleTags();
  ASSERT_TRUE(MakeIndex(tags.data(), "")) << test::EngineError();
  {
    // The table alone is held: the index can be erased and rebuilt.
    test::TableHolder peer(table);
    ASSERT_EQ(peer.opened(), 0);
    EXPECT_TRUE(MakeIndex(tags.data(), "")) << test::EngineError();
    EXPECT_EQ(peer.Release(), 0);
  }
  ExpectListing(dir_.File("SAMPLE.MDX"));
  {
    // The index is in use too: no exclusive reopen, and the file stays.
    test::TableHolder peer(table, "");
    ASSERT_EQ(peer.opened(), 0);
    EXPECT_FALSE(MakeIndex(tags.data(), ""));
    EXPECT_EQ(DBFError, 225);
    EXPECT_NE(ErrorMessage.find(" MakeIndex("), std::string::npos);
    EXPECT_EQ(peer.Release(), 0);
  }
  ExpectListing(dir_.File("SAMPLE.MDX"));
  // The table is shared again afterwards and the build goes through.
  EXPECT_FALSE(CurrentWorkArea()->Exclusive);
  EXPECT_TRUE(MakeIndex(tags.data(), "")) << test::EngineError();
}

}  // namespace
}  // namespace kx
