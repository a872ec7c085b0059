// An index file that damage, a failed build or a program's end left behind:
// walks over nodes that repeat a child, point back to an ancestor or claim
// too many keys end with 222; a build that cannot finish leaves the old
// file as it was; a file left marked in the middle of an update is rebuilt
// at the next open, or reported when it is opened read-only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/coding.h"
#include "engine/index/kxndx.h"
#include "engine/index/kxndx_sema.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "index_fixture.h"
#include "platform/os/file.h"
#include "platform/os/file_faults_internal.h"
#include "platform/os/ui.h"
#include "support/dbf_builder.h"
#include "support/index_support.h"
#include "support/test_support.h"

namespace kx {
namespace {

constexpr int kRecords = 120;
constexpr uint16_t kItem = 104;  // a 100-byte key: 9 keys a node, three levels for 120 records

uint32_t U32(const std::string& bytes, size_t at) {
  return GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()), at);
}

void PutU32(std::string& bytes, size_t at, uint32_t v) { PutU32LE(reinterpret_cast<uint8_t*>(bytes.data()), at, v); }

class KxndxSafetyTest : public test::IndexUnitTest {
 protected:
  void SetUp() override {
    test::IndexUnitTest::SetUp();
    os::HeadlessUi().set_quiet(true);
    test::DbfImage image;
    image.fields = {{"NAME", 'C', 100}, {"NUM", 'N', 4}};
    for (int i = 1; i <= kRecords; ++i)
      image.records.push_back(image.Record({"k" + std::to_string(1000 + (i * 37) % kRecords), std::to_string(i)}));
    test::WriteFileBytes(dir_.File("T.DBF"), image.Bytes());
    Use(dir_.File("T.DBF"));
    ASSERT_EQ(DBFError, 0) << test::EngineError();
    tags_ = {test::Tag("BYNAME", "NAME"), test::Tag("BYNUM", "NUM"), TTagInfo{}};
    ASSERT_TRUE(IndexOn(tags_.data(), "")) << test::EngineError();
    CloseIndexes();
    mdx_ = dir_.File("T.MDX");
    built_ = test::ReadFileBytes(mdx_);
  }
  void TearDown() override {
    os::SetWriteFaultHook(nullptr);
    FileModeOverride = 0xFFFF;
    SemaphoreTimeOut = 1820;
    os::HeadlessUi().set_quiet(false);
    test::IndexUnitTest::TearDown();
  }

  // The page of the root of tag 1 and of its last child.
  uint32_t RootPage(const std::string& bytes) const { return U32(bytes, U32(bytes, 512 + 32) * 512); }
  uint32_t LastChild(const std::string& bytes) const {
    const size_t root = size_t{RootPage(bytes)} * 512;
    return U32(bytes, root + 8 + U32(bytes, root) * kItem);
  }

  // Skips from the top until the end or an error; the number of skips, or
  // -1 when it would not end.
  int SkipToEnd() {
    GoTop();
    for (int n = 0; n < 10 * kRecords; ++n) {
      if (dEOF() || DBFError != 0) return n;
      Skip(1);
    }
    return -1;
  }

  std::string LastBox() const {
    const auto& shown = os::HeadlessUi().shown();
    return shown.empty() ? std::string() : shown.back().text;
  }

  std::vector<TTagInfo> tags_;
  std::string mdx_, built_;
};

TEST_F(KxndxSafetyTest, DamagedNodesEndEveryWalkWith222) {
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  EXPECT_EQ(SkipToEnd(), kRecords);
  CloseIndexes();
  const size_t root = size_t{RootPage(built_)} * 512;
  const size_t second = size_t{LastChild(built_)} * 512;
  ASSERT_GE(U32(built_, second), 2u) << "the second interior node needs two keys";
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Damage damages[] = {
      {"a node repeating a child pointer", second + 8 + kItem, U32(built_, second + 8)},
      {"a node pointing to itself", second + 8, LastChild(built_)},
      {"a child pointing back to the root", second + 8, RootPage(built_)},
      {"a count that does not fit", second, 500},
  };
  for (const Damage& d : damages) {
    std::string bytes = built_;
    PutU32(bytes, d.at, d.value);
    test::WriteFileBytes(mdx_, bytes);
    DBFError = 0;
    // The first keys lie under the root's first child: the open works and
    // the walk meets the damage on its way.
    ASSERT_TRUE(SetIndexTo("")) << d.what << ": " << test::EngineError();
    const int skips = SkipToEnd();
    EXPECT_GE(skips, 0) << d.what << ": Skip does not end";
    EXPECT_LT(skips, kRecords) << d.what;
    EXPECT_EQ(DBFError, 222) << d.what << ": " << test::EngineError();
    DBFError = 0;
    Find("k1095");  // a key under the damaged node's first child
    EXPECT_EQ(DBFError, 222) << d.what << ": " << test::EngineError();
    CloseIndexes();
  }
  // Damage at the root fails the open itself.
  std::string bytes = built_;
  PutU32(bytes, root + 8 + (U32(bytes, root) * kItem), U32(bytes, root + 8));
  test::WriteFileBytes(mdx_, bytes);
  DBFError = 0;
  EXPECT_FALSE(SetIndexTo(""));
  EXPECT_EQ(DBFError, 222) << test::EngineError();
}

uint32_t writes_before_fault = 0;
int FailTheNewFile(const std::string& os_path, uint64_t, size_t) {
  if (os_path.size() < 4 || os_path.substr(os_path.size() - 4) != ".tmp") return 0;
  if (writes_before_fault == 0) return 101;
  --writes_before_fault;
  return 0;
}

TEST_F(KxndxSafetyTest, ABuildThatCannotFinishLeavesTheOldFileAsItWas) {
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  for (uint32_t after : {0u, 1u, 3u, 5u}) {
    writes_before_fault = after;
    os::SetWriteFaultHook(&FailTheNewFile);
    Reindex();
    os::SetWriteFaultHook(nullptr);
    EXPECT_NE(DBFError, 0) << "failing after " << after << " writes";
    EXPECT_EQ(test::ReadFileBytes(mdx_), built_) << "failing after " << after << " writes";
    EXPECT_FALSE(std::filesystem::exists(mdx_ + ".tmp"));
    DBFError = 0;
    ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
    EXPECT_EQ(TagCount(), 2);
  }
  // A leftover of a build cut short is not the index, and the next build
  // takes its place.
  CloseIndexes();
  test::WriteFileBytes(mdx_ + ".tmp", "left over");
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  EXPECT_EQ(SkipToEnd(), kRecords);
  Reindex();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  EXPECT_FALSE(std::filesystem::exists(mdx_ + ".tmp"));
  EXPECT_EQ(TagCount(), 2);
}

TEST_F(KxndxSafetyTest, AFileLeftInTheMiddleOfAnUpdateIsRebuiltAtTheNextOpen) {
  // Records appended while the index is open; the marker comes and goes
  // with each update.
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  ASSERT_TRUE(FLock());
  for (int i = 0; i < 3; ++i) {
    Append();
    ASSERT_EQ(DBFError, 0) << test::EngineError();
    Replace();  // blank keys join the tags
    EXPECT_EQ(test::ReadFileBytes(mdx_)[kMdxChangingOffset], '\0');
  }
  Unlock();
  CloseDatabases();
  // As a program that ended in the middle of an update leaves it: the tags
  // without the new records, and the marker set.
  std::string left = built_;
  left[kMdxChangingOffset] = 1;
  test::WriteFileBytes(mdx_, left);

  // Read-only, it is reported and taken as it is.
  FileModeOverride = os::kModeRead | os::kShareDenyNone;
  Use(dir_.File("T.DBF"));
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  EXPECT_NE(LastBox().find("read-only"), std::string::npos) << LastBox();
  EXPECT_EQ(test::ReadFileBytes(mdx_), left);
  CloseDatabases();
  FileModeOverride = 0xFFFF;

  // Writable, the open rebuilds it from its own tags and says so.
  Use(dir_.File("T.DBF"));
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  EXPECT_NE(LastBox().find("rebuilt"), std::string::npos) << LastBox();
  EXPECT_EQ(TagCount(), 2);
  EXPECT_EQ(CurrentTag(), "BYNAME");
  EXPECT_EQ(SkipToEnd(), kRecords + 3);
  ASSERT_TRUE(SetOrderToTag("BYNUM"));
  EXPECT_EQ(SkipToEnd(), kRecords + 3);
  CloseIndexes();
  EXPECT_EQ(test::ReadFileBytes(mdx_)[kMdxChangingOffset], '\0');

  // A file that was never marked opens without a word.
  const size_t boxes = os::HeadlessUi().shown().size();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  EXPECT_EQ(os::HeadlessUi().shown().size(), boxes);
}

// The write that clears the mark at the end of an update fails.
int mark_writes = 0;
int FailClearingTheMark(const std::string& os_path, uint64_t offset, size_t length) {
  const bool index = os_path.size() > 4 && os_path.substr(os_path.size() - 4) == ".MDX";
  if (!index || offset != kMdxChangingOffset || length != 1) return 0;
  return ++mark_writes % 2 == 0 ? 101 : 0;
}

bool AppendUnderLock() {
  if (!ALock()) return false;
  Append();
  const bool done = DBFError == 0;
  DBFError = 0;
  Unlock();
  return done;
}

// Another program's update left the mark set: this program, which marked
// and cleared the file itself before, keeps the mark through its own next
// update instead of taking the byte for the one it wrote last.
TEST_F(KxndxSafetyTest, AMarkAnotherProgramLeftSetOutlastsTheNextUpdateHere) {
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  ASSERT_TRUE(AppendUnderLock()) << test::EngineError();
  ASSERT_EQ(test::ReadFileBytes(mdx_)[kMdxChangingOffset], '\0');
  Select(2);
  Use(dir_.File("T.DBF") + " ALIAS OTHER");
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  mark_writes = 0;
  os::SetWriteFaultHook(&FailClearingTheMark);
  EXPECT_FALSE(AppendUnderLock());
  os::SetWriteFaultHook(nullptr);
  ASSERT_EQ(mark_writes, 2);
  ASSERT_EQ(test::ReadFileBytes(mdx_)[kMdxChangingOffset], 1);
  Select(1);
  ASSERT_TRUE(AppendUnderLock()) << test::EngineError();
  EXPECT_EQ(test::ReadFileBytes(mdx_)[kMdxChangingOffset], 1) << "the other program's mark must stay";
}

TEST_F(KxndxSafetyTest, ARebuildThatWouldLoseATagKeepsTheOldFile) {
  // Left in the middle of an update, with a tag whose key no longer
  // compiles: rebuilding would drop that tag's definition.
  std::string left = built_;
  left[kMdxChangingOffset] = 1;
  const size_t second_tag = size_t{U32(left, 512 + 2 * 32)} * 512;
  left.replace(second_tag + 24, 7, std::string("NOSUCH\0", 7));
  test::WriteFileBytes(mdx_, left);
  EXPECT_FALSE(SetIndexTo(""));
  EXPECT_EQ(DBFError, 222) << test::EngineError();
  EXPECT_NE(LastBox().find("could not be rebuilt"), std::string::npos) << LastBox();
  EXPECT_EQ(test::ReadFileBytes(mdx_), left);
  EXPECT_FALSE(std::filesystem::exists(mdx_ + ".tmp"));
}

TEST_F(KxndxSafetyTest, APackOrZapWhoseRebuildFailsLeavesTheIndexToBeRebuiltAtTheNextOpen) {
  struct Case {
    const char* name;
    bool (*command)();
    int32_t left;
  };
  for (const Case& c : {Case{"pack", &Pack, kRecords - 2}, Case{"zap", &Zap, 0}}) {
    SCOPED_TRACE(c.name);
    CloseDatabases();
    Use(dir_.File("T.DBF"));
    ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
    ASSERT_TRUE(FLock());
    for (int32_t rec : {3, 50}) {
      Go(rec);
      DeleteRec();
    }
    Unlock();
    // The table changes, then the rebuild of its index fails.
    writes_before_fault = 0;
    os::SetWriteFaultHook(&FailTheNewFile);
    EXPECT_FALSE(c.command());
    os::SetWriteFaultHook(nullptr);
    EXPECT_EQ(RecCount(), c.left);
    EXPECT_EQ(test::ReadFileBytes(mdx_)[kMdxChangingOffset], 1) << "the index must not pass for current";
    CloseDatabases();
    DBFError = 0;

    Use(dir_.File("T.DBF"));
    ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
    EXPECT_NE(LastBox().find("rebuilt"), std::string::npos) << LastBox();
    EXPECT_EQ(SkipToEnd(), c.left);
    ASSERT_TRUE(SetOrderToTag("BYNUM"));
    EXPECT_EQ(SkipToEnd(), c.left);
  }
}

void SetNameField(const std::string& text) {
  uint8_t* at = FieldAddress(1);
  at[0] = static_cast<uint8_t>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
}

TEST_F(KxndxSafetyTest, AnUpdateThatCannotTakeTheIndexLockWritesNothing) {
  ASSERT_TRUE(SetIndexTo("")) << test::EngineError();
  ASSERT_TRUE(FLock());
  Go(5);
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  // Another program in the middle of its own update holds the lock.
  test::ChildProcess peer(test::ChildArgv("sema-peer", {dir_.File("T.DBF"), "1820"}));
  ASSERT_EQ(peer.Ask("login").substr(0, 2), "0 ");
  ASSERT_EQ(peer.Ask("write+").substr(0, 2), "0 ");
  const std::string table = test::ReadFileBytes(dir_.File("T.DBF")), index = test::ReadFileBytes(mdx_);
  SemaphoreTimeOut = 9;
  SetNameField("changed");
  Replace();
  EXPECT_EQ(DBFError, 1202) << test::EngineError();
  EXPECT_NE(ErrorMessage.find("second timeout, cannot read: "), std::string::npos) << ErrorMessage;
  Append();
  EXPECT_EQ(DBFError, 1202) << test::EngineError();
  EXPECT_EQ(RecCount(), kRecords);
  EXPECT_EQ(test::ReadFileBytes(dir_.File("T.DBF")), table);
  EXPECT_EQ(test::ReadFileBytes(mdx_), index);

  // Once the lock is free the same updates go through, keys and all.
  ASSERT_EQ(peer.Ask("write-").substr(0, 2), "0 ");
  Go(5);
  SetNameField("changed");
  Replace();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  Append();
  ASSERT_EQ(DBFError, 0) << test::EngineError();
  Unlock();
  EXPECT_EQ(SkipToEnd(), kRecords + 1);
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace
}  // namespace kx
