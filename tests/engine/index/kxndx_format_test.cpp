// Index file format: exact bytes of a new header, tag slots, the name tree,
// tag headers and nodes; files written and read back; damaged files and
// failed I/O; and a production index written by another program, read
// tag by tag and walked leaf by leaf.
#include "engine/index/kxndx_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "engine/index/kxndxlow.h"
#include "platform/os/file.h"
#include "platform/os/file_faults_internal.h"
#include "support/index_support.h"
#include "support/test_support.h"

namespace kx {
namespace {

// Several tests install a write fault hook or stop early at a failed ASSERT. TearDown runs in both
// cases and takes the hook out, so writes in a later test do not keep failing.
class MdxFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetEngine(); }
  void TearDown() override { os::SetWriteFaultHook(nullptr); }
  test::TempDir dir_;
};

uint64_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

using test::Tag;

// ---- New files ---------------------------------------------------------------------------

TEST_F(MdxFormatTest, NewFileIsExactlyTheHeaderAndCannotBeOpenedForTags) {
  const std::string path = dir_.File("MOVIE.MDX");
  // The date is taken on both sides of the call, because the file may be created just before
  // midnight and checked just after it. Matching one of the two is enough.
  const os::LocalDateTime before = os::LocalNow();
  {
    MdxFile mdx;
    ASSERT_TRUE(mdx.CreateOrOpen(path, dir_.File("movie.DBF"), os::kModeReadWrite | os::kShareDenyAll))
        << test::EngineError();
    ASSERT_TRUE(mdx.Close()) << test::EngineError();
  }
  const os::LocalDateTime after = os::LocalNow();
  const std::string bytes = test::ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 2048u);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());

  // The date is today's, whichever side of midnight the call fell.
  auto is_date = [&](size_t at, const os::LocalDateTime& d) {
    // The year is stored as its last two digits, so 2031 becomes 31, followed by month and day in
    // one byte apiece.
    return b[at] == d.year % 100 && b[at + 1] == d.month && b[at + 2] == d.day;
  };
  EXPECT_TRUE(is_date(1, before) || is_date(1, after));
  // The date at byte 1 and the one at byte 44 must agree in a new file.
  EXPECT_EQ(std::string(bytes, 1, 3), std::string(bytes, 44, 3));

  // The whole header is compared, so a byte not set below must be zero in the file. The two dates
  // are copied from the file itself, since they were checked above.
  std::string expected(2048, '\0');
  expected[0] = 2;
  expected.replace(1, 3, bytes, 1, 3);
  expected.replace(4, 5, "movie");
  expected[20] = 2;
  // High byte of a little-endian 16-bit block size: 0x0400 at bytes 22 and 23 is 1024.
  expected[23] = 4;  // 1024
  expected[24] = 1;
  // 48 slots of 32 bytes make 1536 bytes. Starting at 512 they end at 2048, which is exactly the
  // end of the header.
  expected[25] = 48;
  expected[26] = 32;
  expected.replace(44, 3, bytes, 1, 3);
  EXPECT_EQ(bytes, expected);

  MdxFile reopen;
  // Create leaves a file that Open will not take yet: Open wants at least one 1024-byte block
  // after the 2048-byte header.
  EXPECT_FALSE(reopen.Open(path, os::kModeReadWrite | os::kShareDenyNone));
  EXPECT_EQ(DBFError, 222);
  EXPECT_EQ(ErrorMessage, "Unable to open index: " + path + " [OpenIndex/Set_Index_To]");
  EXPECT_FALSE(reopen.IsOpen());
}

TEST_F(MdxFormatTest, TableNameLosesFolderAndExtensionAndIsCutAtFifteen) {
  MdxHeader h;
  h.FillNew("C:\\DATA\\A_VERY_LONG_TABLE_NAME.DBF", {2031, 7, 9});
  EXPECT_EQ(h.TableName(), "A_VERY_LONG_TAB");
  // The name field is bytes 4 to 19. Cutting at 15 characters leaves its last byte as a
  // terminating zero even for the longest name.
  EXPECT_EQ(h.bytes[19], 0);
  EXPECT_EQ(h.Created(), (std::array<uint8_t, 3>{31, 7, 9}));
  EXPECT_EQ(h.Updated(), h.Created());
  EXPECT_TRUE(h.IsReadable());
  EXPECT_EQ(h.TagCount(), 0);
}

TEST_F(MdxFormatTest, CreateOrOpenReadsAnExistingFileUnchanged) {
  const std::string path = dir_.File("T.MDX");
  {
    MdxFile mdx;
    ASSERT_TRUE(mdx.CreateOrOpen(path, "T.DBF", os::kModeReadWrite | os::kShareDenyAll));
    // The tag exists only in the header in memory here. Close writes it out, which the slot read
    // after reopening shows.
    ASSERT_TRUE(mdx.header().AddTag("one", 4, 'C'));
    ASSERT_TRUE(mdx.Close());
  }
  const std::string before = test::ReadFileBytes(path);
  MdxFile mdx;
  // The table name given matters only when the file is created. An existing file keeps the name T,
  // and its header is not marked as changed, so Close leaves the bytes alone.
  ASSERT_TRUE(mdx.CreateOrOpen(path, "OTHER.DBF", os::kModeReadWrite | os::kShareDenyAll));
  EXPECT_FALSE(mdx.header().changed);
  EXPECT_EQ(mdx.header().TableName(), "T");
  EXPECT_EQ(mdx.header().Slot(1).name, "ONE");
  ASSERT_TRUE(mdx.Close());
  EXPECT_EQ(test::ReadFileBytes(path), before);

  // A file too short to hold the header is refused.
  const std::string short_path = dir_.File("SHORT.MDX");
  // One byte less than the 2048-byte header.
  test::WriteFileBytes(short_path, std::string(2047, '\0'));
  MdxFile bad;
  EXPECT_FALSE(bad.CreateOrOpen(short_path, "T.DBF", os::kModeReadWrite | os::kShareDenyAll));
  EXPECT_EQ(DBFError, 222);
}

// ---- Tag table and name tree --------------------------------------------------------------------

TEST_F(MdxFormatTest, DemonstrationTagsGiveTheirSlotsTreeAndSizes) {
  MdxHeader h;
  h.FillNew("movie.DBF", {2026, 1, 2});
  // An item is a 4-byte pointer plus the key, rounded up to a multiple of 4: 50 gives 54 and then
  // 56. A numeric key takes 12 bytes whatever the field length, in an item of 20. The key limit is
  // what fits a 1024-byte node with its 12 other bytes: 42 items of 24 need 1020, and 43 would
  // need 1044.
  struct Case {
    TTagInfo info;
    char type;
    uint16_t field_length;
    uint16_t key_length, item_length, max_keys;
    uint8_t flags;
  } cases[] = {
      {Tag("TitleTag", "TITLE"), 'C', 20, 20, 24, 42, 0x10},
      {Tag("Stars", "STARS"), 'C', 50, 50, 56, 18, 0x10},
      {Tag("RUNTIME", "RUNTIME", "", true), 'N', 4, 12, 20, 50, 0x18},
      {Tag("premiere", "PREMIERE"), 'D', 8, 8, 12, 84, 0x10},
  };
  // Pages are 512 bytes, so page 4 is byte 2048, the first place after the header. No file is
  // written here; the step of 4 just gives the tags different pages.
  uint32_t page = 4;
  for (const Case& c : cases) {
    const MdxTagHeader th = MdxTagHeader::Make(c.type, c.field_length, c.info);
    EXPECT_EQ(th.KeyType(), c.type);
    EXPECT_EQ(th.KeyLength(), c.key_length) << c.info.TagName;
    EXPECT_EQ(th.ItemLength(), c.item_length) << c.info.TagName;
    EXPECT_EQ(th.MaxKeys(), c.max_keys) << c.info.TagName;
    EXPECT_EQ(th.KeyFormat(), c.flags) << c.info.TagName;
    // Bytes 16 and 17 hold 0 for a character key and 1 for the numeric and date keys.
    EXPECT_EQ(GetU16LE(th.bytes.data(), 16), c.type == 'C' ? 0 : 1);
    EXPECT_TRUE(th.IsSound());
    ASSERT_TRUE(h.AddTag(c.info.TagName, page, c.type));
    page += 4;
  }
  EXPECT_EQ(h.TagCount(), 4);
  const char* names[] = {"TITLETAG", "STARS", "RUNTIME", "PREMIERE"};
  // Names are stored in capitals whatever case they were given in. Slots are numbered from 1 in
  // the order of adding.
  for (uint8_t n = 1; n <= 4; ++n) EXPECT_EQ(h.Slot(n).name, names[n - 1]);
  // Each name sorts before the ones added earlier, so the tree is a chain of left links: TITLETAG,
  // STARS, RUNTIME, PREMIERE. A link of 0 means there is no slot there, and the root has parent 0.
  EXPECT_EQ(h.NameTreeRoot(), 1);
  EXPECT_EQ(h.Slot(1).left, 2);  // STARS
  EXPECT_EQ(h.Slot(2).left, 3);  // RUNTIME
  EXPECT_EQ(h.Slot(3).left, 4);  // PREMIERE
  EXPECT_EQ(h.Slot(4).parent, 3);
  EXPECT_EQ(h.Slot(1).right, 0);
  EXPECT_EQ(h.Slot(1).parent, 0);

  // Slot 3 byte for byte: page, name, zero, tree, 2, type, zeros.
  const uint8_t expected_slot[32] = {12, 0, 0, 0, 'R', 'U', 'N', 'T', 'I', 'M', 'E', 0, 0, 0, 0, 0,
                                     4,  0, 2, 2, 'N', 0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0};
  // Slot n starts at 512 + n * 32, so slot 3 is at 608. Its page 12 is 4 plus two steps of 4;
  // bytes 16, 17 and 18 are the left, right and parent links.
  EXPECT_EQ(std::memcmp(h.bytes.data() + 512 + 3 * 32, expected_slot, 32), 0);
  // Slot 0 holds only the root.
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(h.bytes[512 + i], i == 17 ? 1 : 0) << i;
  // Changing the tag table marks the header as changed.
  EXPECT_TRUE(h.changed);
}

TEST_F(MdxFormatTest, RemovingMovesTheLastSlotAndRebuildsTheTree) {
  MdxHeader h;
  h.FillNew("T", {2026, 1, 2});
  for (const char* name : {"MM", "DD", "TT", "AA"}) ASSERT_TRUE(h.AddTag(name, 4, 'C'));
  // The name is found without regard to case. The last slot moves into the gap, so slot numbers
  // are not stable across a removal and must be looked up again.
  ASSERT_TRUE(h.RemoveTag("dd"));
  EXPECT_EQ(h.TagCount(), 3);
  EXPECT_EQ(h.Slot(2).name, "AA");  // the former tag 4
  EXPECT_EQ(h.Slot(3).name, "TT");
  // The slot given up at the end is cleared, with no old name or links left behind.
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(h.bytes[512 + 4 * 32 + i], 0) << i;
  // MM root, AA its left, TT its right.
  EXPECT_EQ(h.Slot(1).left, 2);
  EXPECT_EQ(h.Slot(1).right, 3);
  EXPECT_EQ(h.Slot(2).parent, 1);
  EXPECT_EQ(h.Slot(3).parent, 1);
  // Removing a name that is not there returns false.
  EXPECT_FALSE(h.RemoveTag("DD"));
  EXPECT_FALSE(h.RemoveTag("M"));  // whole names only
  EXPECT_EQ(h.FindTag("tt"), 3);

  // Adding a name that exists replaces it and makes it the last tag.
  ASSERT_TRUE(h.AddTag("MM", 40, 'D'));
  EXPECT_EQ(h.TagCount(), 3);
  EXPECT_EQ(h.Slot(1).name, "TT");
  EXPECT_EQ(h.Slot(3).name, "MM");
  EXPECT_EQ(h.Slot(3).header_page, 40u);
  EXPECT_EQ(h.Slot(3).key_type, 'D');
  EXPECT_EQ(h.Slot(1).left, 2);   // AA < TT
  // MM is less than TT, so it goes left to AA, and from there right.
  EXPECT_EQ(h.Slot(2).right, 3);  // MM >= AA

  // Removing the only tag leaves an empty tree.
  MdxHeader one;
  one.FillNew("T", {2026, 1, 2});
  ASSERT_TRUE(one.AddTag("X", 4, 'C'));
  ASSERT_TRUE(one.RemoveTag("X"));
  EXPECT_EQ(one.TagCount(), 0);
  // The root must go back to 0 with the last tag, or it would point to a cleared slot.
  EXPECT_EQ(one.NameTreeRoot(), 0);
}

TEST_F(MdxFormatTest, EqualNamesGoRightAndLongNamesAreCut) {
  MdxHeader h;
  h.FillNew("T", {2026, 1, 2});
  ASSERT_TRUE(h.AddTag("ABCDEFGHIJKLMN", 4, 'C'));
  // Tag names keep 10 characters, so K to N are lost and two long names with the same first ten
  // would be the same tag.
  EXPECT_EQ(h.Slot(1).name, "ABCDEFGHIJ");
  EXPECT_EQ(h.FindTag("abcdefghij"), 1);
  // Two slots of one name cannot come from AddTag; the tree still puts the
  // second to the right.
  std::memcpy(h.bytes.data() + 512 + 64, h.bytes.data() + 512 + 32, 32);
  // Byte 28 is the tag count. It is raised by hand to match the slot copied in, and because no
  // method made the change the tree has to be rebuilt explicitly.
  h.bytes[28] = 2;
  h.RebuildNameTree();
  EXPECT_EQ(h.Slot(1).right, 2);
  EXPECT_EQ(h.Slot(1).left, 0);
}

TEST_F(MdxFormatTest, AFortyEighthTagIsRefused) {
  MdxHeader h;
  h.FillNew("T", {2026, 1, 2});
  // Slot 0 carries the root of the name tree, which leaves 47 of the 48 slots for tags.
  for (int n = 1; n <= 47; ++n) ASSERT_TRUE(h.AddTag("T" + std::to_string(n), 4 * n, 'C'));
  const auto before = h.bytes;
  EXPECT_FALSE(h.AddTag("T48", 400, 'C'));
  // A refused tag must not leave a half-made slot, count or tree behind.
  EXPECT_EQ(h.bytes, before);
  EXPECT_TRUE(h.AddTag("T5", 500, 'N'));  // replacing needs no room
  EXPECT_EQ(h.TagCount(), 47);
  // T5 was removed first, which moved the last tag into slot 5, and then added again at the end.
  // The count stays at 47 throughout the replacement as seen by the caller.
  EXPECT_EQ(h.Slot(47).name, "T5");
}

// ---- Tag headers ------------------------------------------------------------------------------

TEST_F(MdxFormatTest, TagHeaderBytes) {
  // Key length 10 gives an item of 16 (4 + 10, rounded up), and 63 of them fill a node: 63 * 16 +
  // 12 is 1020.
  TTagInfo info = Tag("X", "UPPER(NAME)+CITY", "AMOUNT > 5", false, true);
  MdxTagHeader th = MdxTagHeader::Make('C', 10, info);
  th.SetRootPage(0x01020304);
  th.SetKeyPresent(true);
  // The header proper is 983 bytes. The key text starts at 24 and the FOR text at 762; both fields
  // hold 220 characters and a terminating zero.
  std::array<uint8_t, 983> expected{};
  PutU32LE(expected.data(), 0, 0x01020304);
  expected[8] = 0x50;
  expected[9] = 'C';
  PutU16LE(expected.data(), 12, 10);
  PutU16LE(expected.data(), 14, 63);
  PutU16LE(expected.data(), 18, 16);
  expected[23] = 1;
  std::memcpy(expected.data() + 24, "UPPER(NAME)+CITY", 16);
  expected[245] = 1;
  expected[246] = 1;
  std::memcpy(expected.data() + 762, "AMOUNT > 5", 10);
  EXPECT_EQ(th.bytes, expected);
  EXPECT_TRUE(th.Unique());
  EXPECT_FALSE(th.Descending());
  EXPECT_EQ(th.KeyExpression(), "UPPER(NAME)+CITY");
  EXPECT_EQ(th.ForExpression(), "AMOUNT > 5");

  // A blank FOR expression is none; an expression is cut to 220 characters.
  th.SetForExpression("   ");
  // A text of blanks counts as no condition, and the old text must be wiped from the whole field,
  // not just from its first byte.
  EXPECT_FALSE(th.HasFor());
  EXPECT_EQ(th.ForExpression(), "");
  for (size_t i = 762; i < 983; ++i) ASSERT_EQ(th.bytes[i], 0);
  th.SetKeyExpression(std::string(300, 'A'));
  EXPECT_EQ(th.KeyExpression(), std::string(220, 'A'));
  EXPECT_EQ(th.bytes[244], 0);
  // A shorter text must clear what the longer one left, here 219 characters of A after the B.
  th.SetKeyExpression("B");
  for (size_t i = 25; i < 245; ++i) ASSERT_EQ(th.bytes[i], 0) << i;

  // Key lengths: odd character keys round up; a character key of 100 fits.
  EXPECT_EQ(MdxTagHeader::Make('C', 1, info).ItemLength(), 8);
  EXPECT_EQ(MdxTagHeader::Make('C', 100, info).ItemLength(), 104);
  // 9 items of 104 bytes need 948 with the 12 other bytes; a tenth would need 1052.
  EXPECT_EQ(MdxTagHeader::Make('C', 100, info).MaxKeys(), 9);
  // A key of type F is stored in 12 bytes like type N, so the field length of 20 plays no part.
  EXPECT_EQ(MdxTagHeader::Make('F', 20, info).KeyLength(), 12);
}

TEST_F(MdxFormatTest, StoredSizesThatWouldOverrunANodeAreUnsound) {
  const MdxTagHeader good = MdxTagHeader::Make('C', 10, Tag("X", "NAME"));
  ASSERT_TRUE(good.IsSound());
  // One stored value is changed per case, starting from a sound header with key length 10, item
  // length 16 and 63 keys. For instance 64 keys would need 64 * 16 + 12 = 1036 bytes of a
  // 1024-byte node. The byte flag tells a single byte from a 16-bit value.
  struct Case {
    const char* what;
    size_t at;
    uint16_t value;
    bool byte;
  } cases[] = {
      {"key type", 9, 'X', true},
      {"key length 0", 12, 0, false},
      {"key length 101", 12, 101, false},
      {"item shorter than key", 18, 12, false},
      {"max keys past the node", 14, 64, false},
      {"max keys 1", 14, 1, false},
      {"item length 0", 18, 0, false},
  };
  for (const Case& c : cases) {
    MdxTagHeader th = good;
    if (c.byte) {
      th.bytes[c.at] = static_cast<uint8_t>(c.value);
    } else {
      PutU16LE(th.bytes.data(), c.at, c.value);
    }
    EXPECT_FALSE(th.IsSound()) << c.what;
  }
  MdxTagHeader numeric = MdxTagHeader::Make('N', 12, Tag("X", "N"));
  // A key of 10 bytes would fit the numeric item of 20, so it is the fixed length of 12 that
  // refuses it. Code comparing numeric keys may then count on 12 bytes.
  PutU16LE(numeric.bytes.data(), 12, 10);
  EXPECT_FALSE(numeric.IsSound());
  MdxTagHeader date = MdxTagHeader::Make('D', 8, Tag("X", "D"));
  PutU16LE(date.bytes.data(), 12, 12);
  EXPECT_FALSE(date.IsSound());
}

// ---- Nodes ---------------------------------------------------------------------------------

TEST_F(MdxFormatTest, NodeEntriesAreExactBytes) {
  MdxNode node;
  const uint8_t key[3] = {'A', 'B', 'C'};
  node.SetCount(2);
  // Entry i starts at 8 + i * 8 here, with a little-endian pointer first and the key after it.
  // Bytes of the item beyond the given key length are zero.
  node.SetEntry(0, 8, 7, key, 3);
  node.SetEntry(1, 8, 0x0A0B0C0D, key, 2);
  // A node has one pointer more than its count, placed after the last entry, here at byte 24. It
  // tells the kinds apart: zero means a leaf, anything else a branch.
  node.SetPointer(2, 8, 0);
  const uint8_t expected[28] = {2,   0, 0,    0,    0,    0,    0,   0,   7, 0, 0, 0, 'A', 'B',
                                'C', 0, 0x0D, 0x0C, 0x0B, 0x0A, 'A', 'B', 0, 0, 0, 0, 0,   0};
  EXPECT_EQ(std::memcmp(node.bytes.data(), expected, sizeof expected), 0);
  EXPECT_TRUE(node.IsLeaf(8));
  EXPECT_EQ(node.Pointer(1, 8), 0x0A0B0C0Du);
  EXPECT_EQ(std::memcmp(node.Key(0, 8), "ABC", 3), 0);
  node.SetPointer(2, 8, 44);
  EXPECT_FALSE(node.IsLeaf(8));
  EXPECT_TRUE(node.CountFits(8));
  node.SetCount(127);
  EXPECT_FALSE(node.CountFits(8));  // 127 * 8 + 12 > 1024
  node.SetCount(126);
  // 126 * 8 + 12 is 1020, the most that fits with items of 8 bytes.
  EXPECT_TRUE(node.CountFits(8));
  // Entries past the end are neither read nor written.
  EXPECT_EQ(node.Pointer(200, 8), 0u);
  // Entry 200 would start at 8 + 200 * 8 = 1608, well past the 1024 bytes.
  node.SetEntry(200, 8, 1, key, 3);
  node.SetPointer(200, 8, 1);
}

// ---- Files written and read back ------------------------------------------------------------

TEST_F(MdxFormatTest, ATagWrittenToAFileReadsBack) {
  const std::string path = dir_.File("T.MDX");
  const uint16_t mode = os::kModeReadWrite | os::kShareDenyAll;
  {
    MdxFile mdx;
    ASSERT_TRUE(mdx.CreateOrOpen(path, "T.DBF", mode));
    // An empty table gives a root that is a single empty leaf.
    MdxNode root;
    uint32_t root_page = 0, header_page = 0;
    // The order of the steps matters: the page of the root goes into the tag header, and the page
    // of the tag header goes into the slot, so each must be appended before the next is made.
    ASSERT_TRUE(mdx.AppendNode(&root, "NAME", &root_page)) << test::EngineError();
    EXPECT_EQ(root_page, 4u);
    // The marker is the page after the last block. A block takes two pages, so a block at page 4
    // moves it to 6.
    EXPECT_EQ(mdx.header().LastPageMarker(), 6u);
    MdxTagHeader th = MdxTagHeader::Make('C', 10, Tag("NAME", "NAME"));
    th.SetRootPage(root_page);
    ASSERT_TRUE(mdx.AppendTagHeader(th, "NAME", &header_page));
    EXPECT_EQ(header_page, 6u);
    ASSERT_TRUE(mdx.header().AddTag("name", header_page, 'C'));
    ASSERT_TRUE(mdx.Close()) << test::EngineError();
  }
  ASSERT_EQ(FileSize(path), 4096u);
  const std::string bytes = test::ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes, 2048, 1024), std::string(1024, '\0'));  // the empty leaf
  EXPECT_EQ(GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()), 32), 8u);
  // The 983 bytes of the tag header are written as a full 1024-byte block, filled up with zeros.
  for (size_t i = 3072 + 983; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;

  MdxFile mdx;
  ASSERT_TRUE(mdx.Open(path, os::kModeReadWrite | os::kShareDenyNone)) << test::EngineError();
  ASSERT_EQ(mdx.header().TagCount(), 1);
  const MdxTagSlot slot = mdx.header().Slot(1);
  EXPECT_EQ(slot.name, "NAME");
  MdxTagHeader th;
  // This call returns an error code, so 0 is success, unlike the calls beside it that return true.
  ASSERT_EQ(mdx.ReadTagHeader(slot.header_page, &th), 0);
  EXPECT_TRUE(th.IsSound());
  EXPECT_EQ(th.KeyExpression(), "NAME");
  MdxNode root;
  // The item length must come from the tag header, since a node does not record it. The last
  // argument names the tag, area and order for error messages.
  ASSERT_TRUE(mdx.ReadNode(th.RootPage(), &root, th.ItemLength(), {"NAME", 1, 1}));
  EXPECT_EQ(root.Count(), 0u);
  EXPECT_TRUE(root.IsLeaf(th.ItemLength()));

  // Nodes and anchors written in place read back; the changed mark is
  // cleared by the write.
  const uint8_t key[10] = {'S', 'M', 'I', 'T', 'H', ' ', ' ', ' ', ' ', ' '};
  root.SetCount(1);
  root.SetEntry(0, th.ItemLength(), 17, key, 10);
  // The pointer after the new last entry has to be zero, or the node would be read as a branch.
  root.SetPointer(1, th.ItemLength(), 0);
  ASSERT_TRUE(root.changed);
  ASSERT_TRUE(mdx.WriteNode(th.RootPage(), &root, "NAME"));
  EXPECT_FALSE(root.changed);
  th.SetKeyPresent(true);
  ASSERT_TRUE(mdx.WriteAnchor(slot.header_page, th, "NAME", true)) << test::EngineError();
  MdxNode again;
  ASSERT_TRUE(mdx.ReadNode(th.RootPage(), &again, th.ItemLength(), {"NAME", 1, 1}));
  EXPECT_EQ(again.bytes, root.bytes);
  MdxTagHeader anchor;
  ASSERT_TRUE(mdx.ReadAnchor(slot.header_page, &anchor, "NAME"));
  EXPECT_EQ(anchor.bytes, th.bytes);
  ASSERT_TRUE(mdx.Close());
  // Writing in place must not lengthen the file.
  EXPECT_EQ(FileSize(path), 4096u);
}

TEST_F(MdxFormatTest, NewBlocksStartOnAWholeBlockPastAPartialOne) {
  const std::string path = dir_.File("T.MDX");
  MdxFile mdx;
  ASSERT_TRUE(mdx.CreateOrOpen(path, "T.DBF", os::kModeReadWrite | os::kShareDenyAll));
  // The next page is worked out from the size of the file: 2048 / 512 is 4.
  EXPECT_EQ(mdx.NewBlockPage("X"), 4u);
  // An append cut short leaves 2048 + 600 bytes.
  ASSERT_EQ(mdx.file().Truncate(2048 + 600), 0);
  // 2648 bytes are rounded up to the next block boundary at 3072, which is page 6. Starting at the
  // partial block instead would put the new node where a cut-off one lies.
  EXPECT_EQ(mdx.NewBlockPage("X"), 6u);
  MdxNode node;
  uint32_t page = 0;
  ASSERT_TRUE(mdx.AppendNode(&node, "X", &page));
  EXPECT_EQ(page, 6u);
  EXPECT_EQ(mdx.header().LastPageMarker(), 8u);
  ASSERT_TRUE(mdx.Close());
  EXPECT_EQ(FileSize(path), 4096u);
}

// ---- Damaged files and failed I/O ------------------------------------------------------------

std::string ValidFileWithOneTag(const test::TempDir& dir) {
  // The file is 4096 bytes: the header, an empty leaf at page 4 and the tag header at page 6.
  // EXPECT is used because ASSERT needs a function without a return value. The file is closed
  // before its path is returned, as it was opened denying all sharing.
  const std::string path = dir.File("V.MDX");
  MdxFile mdx;
  EXPECT_TRUE(mdx.CreateOrOpen(path, "V.DBF", os::kModeReadWrite | os::kShareDenyAll));
  MdxNode root;
  uint32_t root_page = 0, header_page = 0;
  EXPECT_TRUE(mdx.AppendNode(&root, "V", &root_page));
  MdxTagHeader th = MdxTagHeader::Make('C', 10, Tag("V", "NAME"));
  th.SetRootPage(root_page);
  EXPECT_TRUE(mdx.AppendTagHeader(th, "V", &header_page));
  EXPECT_TRUE(mdx.header().AddTag("V", header_page, 'C'));
  EXPECT_TRUE(mdx.Close());
  return path;
}

TEST_F(MdxFormatTest, DamagedHeadersAreRefusedWith222) {
  const std::string good = test::ReadFileBytes(ValidFileWithOneTag(dir_));
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"48 tags", 28, 48},    {"255 tags", 28, 255}, {"block of 4 pages", 20, 4}, {"block of 2048 bytes", 23, 8},
      {"slot count", 25, 40},
  };
  // Every case starts again from the good bytes, so one damaged byte alone causes the refusal. A
  // block size byte of 8 at 23, for instance, reads as 0x0800, 2048.
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes[c.at] = static_cast<char>(c.value);
    const std::string path = dir_.File("BAD.MDX");
    test::WriteFileBytes(path, bytes);
    MdxFile mdx;
    // Cleared so that the code left by the case before cannot pass for this one.
    DBFError = 0;
    EXPECT_FALSE(mdx.Open(path, os::kModeReadWrite | os::kShareDenyNone)) << c.what;
    EXPECT_EQ(DBFError, 222) << c.what;
    EXPECT_EQ(ErrorMessage, "Unable to open index: " + path + " [OpenIndex/Set_Index_To]");
  }
  // One byte short of header and block.
  const std::string path = dir_.File("CUT.MDX");
  test::WriteFileBytes(path, good.substr(0, 3071));
  MdxFile mdx;
  EXPECT_FALSE(mdx.Open(path, os::kModeReadWrite | os::kShareDenyNone));
  EXPECT_EQ(DBFError, 222);
  // 3072 bytes are enough to open even though the tag header at page 6 would start just there:
  // opening does not read the tag headers. The same object can be opened after a refusal.
  test::WriteFileBytes(path, good.substr(0, 3072));
  EXPECT_TRUE(mdx.Open(path, os::kModeReadWrite | os::kShareDenyNone)) << test::EngineError();

  MdxFile missing;
  EXPECT_FALSE(missing.Open(dir_.File("NONE.MDX"), os::kModeReadWrite | os::kShareDenyNone));
  // A file that is not there reports the operating system's code instead of 222.
  EXPECT_EQ(DBFError, os::kErrFileNotFound);
}

TEST_F(MdxFormatTest, NodeReadsReportPageZeroShortReadsAndOverfullNodes) {
  const std::string path = ValidFileWithOneTag(dir_);
  MdxFile mdx;
  ASSERT_TRUE(mdx.Open(path, os::kModeReadWrite | os::kShareDenyNone));
  MdxNode node;
  const MdxNodeOwner owner{"V", 3, 1};

  // Page 0 lies in the file header and cannot be a node, so it has its own error, which also names
  // the area and order from the owner.
  EXPECT_FALSE(mdx.ReadNode(0, &node, 16, owner));
  EXPECT_EQ(DBFError, 254);
  EXPECT_EQ(ErrorMessage, "Invalid Node Number (0) in DBF Area 3, Order 1 " + path + " [tag: V] [GetNode]");

  DBFError = 0;
  // Page 100 is byte 51200, far past the end of this 4096-byte file, so the read comes back short.
  EXPECT_FALSE(mdx.ReadNode(100, &node, 16, owner));
  EXPECT_EQ(DBFError, os::kErrReadFault);
  EXPECT_EQ(ErrorMessage, "Error reading index file: " + path + " [tag: V] [SeekAndRead]");

  // A count whose entries would pass the end of the node.
  MdxNode overfull;
  // 64 entries of 16 bytes need 1036 with the 12 other bytes. WriteNode takes such a count; it is
  // ReadNode that checks it, so loops over a node that was read stay inside it.
  overfull.SetCount(64);
  ASSERT_TRUE(mdx.WriteNode(4, &overfull, "V"));
  DBFError = 0;
  EXPECT_FALSE(mdx.ReadNode(4, &node, 16, owner));
  EXPECT_EQ(DBFError, 222);
  overfull.SetCount(0x10000);  // a changed mark left on disk
  ASSERT_TRUE(mdx.WriteNode(4, &overfull, "V"));
  DBFError = 0;
  EXPECT_FALSE(mdx.ReadNode(4, &node, 16, owner));
  EXPECT_EQ(DBFError, 222);

  DBFError = 0;
  EXPECT_FALSE(mdx.WriteNode(2, &overfull, "V"));  // inside the tag table
  EXPECT_EQ(DBFError, 254);
  // Byte 1024 is slot 16 of the tag table, unused in this file. It must still be blank after the
  // refused write.
  EXPECT_EQ(test::ReadFileBytes(path).substr(1024, 32).find_first_not_of('\0'), std::string::npos);
}

// The value returned is the error code the write then fails with, and it is expected to reach
// DBFError unchanged.
int FailWrites(const std::string&, uint64_t, size_t) { return 29; }

TEST_F(MdxFormatTest, FailedWritesReportTheOperatingSystemCode) {
  const std::string path = ValidFileWithOneTag(dir_);
  MdxFile mdx;
  ASSERT_TRUE(mdx.Open(path, os::kModeReadWrite | os::kShareDenyNone));
  const std::string before = test::ReadFileBytes(path);
  os::SetWriteFaultHook(FailWrites);
  const std::string index_name = path + " [tag: V]";

  MdxNode node;
  // Set by hand, as an untouched node has nothing to write; the test needs to see that the mark
  // survives a failure.
  node.changed = true;
  EXPECT_FALSE(mdx.WriteNode(4, &node, "V"));
  EXPECT_EQ(DBFError, 29);
  EXPECT_EQ(ErrorMessage, "Error writing index file: " + index_name + " [SeekAndWrite]");
  EXPECT_TRUE(node.changed);  // still to be written

  DBFError = 0;
  uint32_t page = 0;
  EXPECT_FALSE(mdx.AppendNode(&node, "V", &page));
  EXPECT_EQ(DBFError, 29);

  DBFError = 0;
  EXPECT_FALSE(mdx.WriteAnchor(6, MdxTagHeader{}, "V", false));
  EXPECT_EQ(DBFError, 29);
  // The anchor messages have two blanks after the colon where the node messages have one, and the
  // comparison is exact.
  EXPECT_EQ(ErrorMessage, "Error writing index file:  " + index_name + " [WriteAnchor]");

  DBFError = 0;
  mdx.header().changed = true;
  EXPECT_FALSE(mdx.WriteHeader());
  EXPECT_EQ(DBFError, 29);
  // The mark stays after a failed write, so the change is not forgotten and can be written later.
  EXPECT_TRUE(mdx.header().changed);

  os::SetWriteFaultHook(nullptr);
  EXPECT_EQ(test::ReadFileBytes(path), before);
  // The header was marked only for this test. Cleared, it gives Close nothing to write.
  mdx.header().changed = false;
  EXPECT_TRUE(mdx.Close());
}

TEST_F(MdxFormatTest, AnchorReadFailureNamesTheTag) {
  const std::string path = ValidFileWithOneTag(dir_);
  MdxFile mdx;
  ASSERT_TRUE(mdx.Open(path, os::kModeReadWrite | os::kShareDenyNone));
  MdxTagHeader th;
  EXPECT_NE(mdx.ReadTagHeader(100, &th), 0);
  // ReadTagHeader hands back the code without touching DBFError, while ReadAnchor sets it and
  // makes the message.
  EXPECT_EQ(DBFError, 0);  // left to the caller
  EXPECT_FALSE(mdx.ReadAnchor(100, &th, "V"));
  EXPECT_EQ(DBFError, os::kErrReadFault);
  EXPECT_EQ(ErrorMessage, "Error reading index file:  " + path + " [tag: V] [ReadAnchorNodes]");
}

// ---- A file written by another program -------------------------------------------------------

struct ListedTag {
  std::string name, type, expr, for_expr;
  int key_length = 0;
  bool descending = false, unique = false;
  // The key text as listed and its record number, in index order.
  std::vector<std::pair<std::string, uint32_t>> keys;
};

std::string Field(const std::string& line, const std::string& label) {
  // The leading tab and the equals sign keep a label from matching inside a longer one or inside a
  // value. They are also the 2 added to the start: in a tab followed by type=C found at 0, the
  // value starts at 6.
  const size_t at = line.find("\t" + label + "=");
  if (at == std::string::npos) return "";
  const size_t start = at + label.size() + 2;
  const size_t end = line.find('\t', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A line starting with #TAG opens a tag, and the lines after it are its keys until the next such
// line.
std::vector<ListedTag> ReadListing(const std::string& text) {
  std::vector<ListedTag> tags;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.rfind("#TAG ", 0) == 0) {
      ListedTag tag;
      tag.name = line.substr(5, line.find('\t') - 5);
      tag.type = Field(line, "type");
      // The line must carry keylen, as std::stoi throws on the empty text Field gives for a label
      // it cannot find.
      tag.key_length = std::stoi(Field(line, "keylen"));
      tag.descending = Field(line, "desc") == "1";
      tag.unique = Field(line, "unique") == "1";
      tag.expr = Field(line, "expr");
      tag.for_expr = Field(line, "for");
      tags.push_back(tag);
      continue;
    }
    // The last tab divides key and record number, so a key that contains a tab stays whole, as do
    // its trailing blanks.
    const size_t tab = line.rfind('\t');
    if (tags.empty() || tab == std::string::npos) continue;
    tags.back().keys.emplace_back(line.substr(0, tab), static_cast<uint32_t>(std::stoul(line.substr(tab + 1))));
  }
  return tags;
}

// The key is a copy because the node it was read from goes away when the walk leaves that page.
struct LeafEntry {
  uint32_t record;
  std::vector<uint8_t> key;
};

// Every leaf entry of a tag in order; a page met twice on one path fails.
bool WalkLeaves(const MdxFile& mdx, const MdxTagHeader& th, const std::string& tag, std::vector<LeafEntry>* out) {
  const uint16_t item = th.ItemLength();
  // Only the pages from the root down to the current one are held here. Damaged links that lead
  // back up would otherwise recurse without end.
  std::set<uint32_t> path;
  std::function<bool(uint32_t)> visit = [&](uint32_t page) -> bool {
    if (!path.insert(page).second) {
      ADD_FAILURE() << tag << ": page " << page << " is its own ancestor";
      return false;
    }
    MdxNode node;
    if (!mdx.ReadNode(page, &node, item, {tag, 1, 1})) {
      ADD_FAILURE() << tag << ": " << test::EngineError();
      return false;
    }
    const uint32_t count = node.Count();
    if (node.IsLeaf(item)) {
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* key = node.Key(i, item);
        // Just the key bytes are taken; the item may hold padding after them.
        out->push_back({node.Pointer(i, item), std::vector<uint8_t>(key, key + th.KeyLength())});
      }
    } else {
      // A branch with count keys has count + 1 children, the last one under the pointer after the
      // final entry.
      for (uint32_t i = 0; i <= count; ++i) {
        if (!visit(node.Pointer(i, item))) return false;
      }
    }
    // Taken out again on the way up, so that the set holds ancestors and not every page visited.
    path.erase(page);
    return true;
  };
  return visit(th.RootPage());
}

// Number text of a numeric key, read from its digit count only: the
// writer leaves a stray nibble after an odd count (3 is 35 05 31).
std::string DecodedNumber(const uint8_t* key) {
  // Bits 2 to 6 of the second byte are the digit count. In 35 05 31 the 05 gives 1, so the digit 3
  // is taken and the stray 1 left.
  const int count = (key[1] >> 2) & 0x1F;
  std::string digits;
  for (int i = 0; i < count && i < 20; ++i) {
    // Two digits to a byte from byte 2 on, the high half first. Ten bytes remain in a 12-byte key,
    // hence the limit of 20.
    const uint8_t b = key[2 + i / 2];
    digits += static_cast<char>('0' + (i % 2 == 0 ? b >> 4 : b & 15));
  }
  if (digits.empty()) return "0";
  // The first byte is 52 plus the number of digits before the point: 0x35 is 53, so one. With
  // digits 1234, 54 gives 12.34; with digit 5, 51 gives 0.05; with digits 12, 56 gives 1200.
  const int integer_digits = key[0] - 52;
  std::string text = (key[1] & 0x80) ? "-" : "";
  if (integer_digits <= 0) {
    text += "0." + std::string(static_cast<size_t>(-integer_digits), '0') + digits;
  } else if (static_cast<size_t>(integer_digits) >= digits.size()) {
    text += digits + std::string(integer_digits - digits.size(), '0');
  } else {
    text += digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
  }
  return text;
}

std::string ThirdPartyDir() {
  const std::string dir = std::string(KX_FIXTURES_DIR) + "/third-party-mdx";
  return dir;
}

TEST_F(MdxFormatTest, ThirdPartyIndexReadsTagByTagAndLeafByLeaf) {
  const std::string dir = ThirdPartyDir();
  const std::string mdx_path = dir + "/SAMPLE.MDX";
  const std::string listing_path = dir + "/xbase64-tags.txt";
  ASSERT_TRUE(std::filesystem::exists(mdx_path) && std::filesystem::exists(listing_path))
      << "The third-party index fixture is missing: expected SAMPLE.MDX and xbase64-tags.txt in " << dir
      << " (a copy of shared/fixtures/third-party-mdx)";
  const std::vector<ListedTag> listed = ReadListing(test::ReadFileBytes(listing_path));
  ASSERT_EQ(listed.size(), 4u);

  MdxFile mdx;
  // Read only, so the shared fixture cannot be altered by the test.
  ASSERT_TRUE(mdx.Open(mdx_path, os::kModeRead | os::kShareDenyNone)) << test::EngineError();
  const MdxHeader& h = mdx.header();
  EXPECT_EQ(h.Version(), 2);
  EXPECT_EQ(h.TableName(), "SAMPLE");
  EXPECT_TRUE(h.Production());
  ASSERT_EQ(h.TagCount(), 4);
  // The writer keeps the file's page count in the last page marker.
  EXPECT_EQ(uint64_t{h.LastPageMarker()} * 512, FileSize(mdx_path));
  EXPECT_EQ(h.NameTreeRoot(), 1);
  EXPECT_EQ(h.FindTag("daytag"), 3);

  // The name tree the writer left is the one a rebuild gives.
  MdxHeader rebuilt = h;
  rebuilt.RebuildNameTree();
  // Slots 0 to 4 are compared: the root in slot 0 and the four tags with their links.
  EXPECT_EQ(std::memcmp(rebuilt.bytes.data() + 512, h.bytes.data() + 512, 5 * 32), 0);

  for (uint8_t n = 1; n <= 4; ++n) {
    // The listing has its tags in slot order, counted from 0 where slots count from 1.
    const ListedTag& want = listed[n - 1];
    SCOPED_TRACE(want.name);
    const MdxTagSlot slot = h.Slot(n);
    EXPECT_EQ(slot.name, want.name);
    EXPECT_EQ(std::string(1, slot.key_type), want.type);
    MdxTagHeader th;
    ASSERT_EQ(mdx.ReadTagHeader(slot.header_page, &th), 0);
    ASSERT_TRUE(th.IsSound());
    EXPECT_EQ(std::string(1, th.KeyType()), want.type);
    EXPECT_EQ(th.KeyLength(), want.key_length);
    EXPECT_EQ(th.Descending(), want.descending);
    EXPECT_EQ(th.Unique(), want.unique);
    EXPECT_EQ(th.KeyExpression(), want.expr);
    EXPECT_EQ(th.ForExpression(), want.for_expr);
    EXPECT_EQ(th.HasFor(), !want.for_expr.empty());

    std::vector<LeafEntry> entries;
    ASSERT_TRUE(WalkLeaves(mdx, th, want.name, &entries));
    ASSERT_EQ(entries.size(), want.keys.size());
    // The comparison depends on type and direction. It already allows for a descending tag, so
    // neighbours must come out as less or equal in both directions; equal is allowed for repeated
    // keys.
    const KeyCompareFunc compare = KeyCompareFor(th.KeyType(), th.Descending());
    ASSERT_NE(compare, nullptr);
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& [text, record] = want.keys[i];
      const LeafEntry& got = entries[i];
      ASSERT_EQ(got.record, record) << "entry " << i;
      if (i > 0) {
        ASSERT_LE(compare(entries[i - 1].key.data(), got.key.data(), th.KeyLength()), 0)
            << "entry " << i << " out of order";
      }
      switch (th.KeyType()) {
        case 'C':
          ASSERT_EQ(std::string(got.key.begin(), got.key.end()), text) << "entry " << i;
          break;
        case 'N': {
          const size_t point = text.find('.');
          // Decimals are counted from the listed text: 12.50 has 2, and a text without a point has
          // 0.
          const uint8_t decimals = static_cast<uint8_t>(point == std::string::npos ? 0 : text.size() - point - 1);
          const std::string decoded = DecodedNumber(got.key.data());
          // Stored bytes are not compared directly, because of the stray nibble. Both texts are
          // made into keys with the same decimals and those are compared over 12 bytes.
          ASSERT_EQ(bcdcmp(NumericKey(decoded, decimals).Bytes, NumericKey(text, decimals).Bytes, 12), 0)
              << "entry " << i << ": " << decoded << " for " << text;
          break;
        }
        case 'D': {
          // The writer's blank date is a day number past every date; its
          // listing prints it as a number of 9 digits.
          const std::string date = Internal2DBF(DateKeyValue(got.key.data()));
          // A listed text of 8 characters is a date and must match; another length stands for a
          // blank date, which converts to 8 blanks.
          ASSERT_EQ(date, text.size() == 8 ? text : std::string(8, ' ')) << "entry " << i;
          break;
        }
        default:
          FAIL() << "key type " << th.KeyType();
      }
    }
  }
  EXPECT_TRUE(mdx.Close());
}

}  // namespace
}  // namespace kx
