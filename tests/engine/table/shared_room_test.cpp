// A shared open that holds the append or file lock appends through room
// reserved ahead of its records, while other programs read the table: they
// see each new record whole or not at all, and once the lock is released
// the file is exact again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/crash_support.h"
#include "support/test_support.h"

namespace kx {
namespace {

constexpr size_t kHeaderLength = 32 * 3 + 1;  // two fields
constexpr size_t kRecordLength = 1 + 8 + 30;

std::string NameOf(int n) {
  std::string name = "N" + std::to_string(n);
  while (name.size() < 30) name += static_cast<char>('a' + (name.size() * 7 + static_cast<size_t>(n)) % 26);
  return name;
}

class SharedRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ChildProcess shell({test::KxTool(), "shell"}, dir_.path().string());
    ASSERT_EQ("OK", shell.Ask("create t ID,N,8,0;NAME,C,30,0"));
  }
  std::string Table() const { return dir_.File("t.dbf"); }
  uint64_t FileLength() const { return std::filesystem::file_size(Table()); }
  uint64_t ExactLength(int records) const { return kHeaderLength + records * kRecordLength + 1; }

  // Moves to the last record and past it, again and again, until `last` is
  // the last: every record met must be `expected(n)`.
  template <typename Expected>
  static void ReadPastTheEndUntil(test::ChildProcess& reader, int last, Expected expected) {
    for (int round = 0;; ++round) {
      ASSERT_LT(round, 1000000) << "the load never showed its last record";
      const std::string bottom = reader.Ask("go bottom");
      ASSERT_EQ(std::to_string(std::atoi(bottom.c_str())), bottom);
      if (bottom == "0") continue;
      ASSERT_EQ(expected(std::stoi(bottom)), reader.Ask("display")) << "record " << bottom;
      const std::string next = reader.Ask("skip");
      if (reader.Ask("eof") == ".F.") {
        ASSERT_EQ(expected(std::stoi(next)), reader.Ask("display")) << "record " << next;
      }
      if (bottom == std::to_string(last)) break;
    }
  }

  test::TempDir dir_;
};

TEST_F(SharedRoomTest, AReaderPastTheEndOfALoadUnderTheFileLockSeesEveryRecordWhole) {
  constexpr int kRecords = 200000;
  {
    std::ofstream text(dir_.File("src.txt"), std::ios::binary);
    for (int n = 1; n <= kRecords; ++n) {
      const std::string id = std::to_string(n);
      text << std::string(8 - id.size(), ' ') << id << NameOf(n) << '\n';
    }
  }
  test::ChildProcess writer({test::KxTool(), "shell"}, dir_.path().string());
  ASSERT_EQ("OK", writer.Ask("use t"));
  ASSERT_EQ(".T.", writer.Ask("flock"));
  test::ChildProcess reader({test::KxTool(), "shell"}, dir_.path().string());
  ASSERT_EQ("OK", reader.Ask("use t"));
  writer.Send("append from src sdf");
  ReadPastTheEndUntil(reader, kRecords, [](int n) { return "-\t" + std::to_string(n) + "\t" + NameOf(n); });
  std::string added;
  ASSERT_TRUE(writer.ReadLine(&added, 60000));
  EXPECT_EQ(std::to_string(kRecords), added);
  EXPECT_GT(FileLength(), ExactLength(kRecords)) << "the load went through reserved room";
  EXPECT_EQ(".T.", writer.Ask("unlock"));
  EXPECT_EQ(ExactLength(kRecords), FileLength());
  EXPECT_EQ(static_cast<uint32_t>(kRecords), test::HeaderCount(Table()));
}

TEST_F(SharedRoomTest, AReaderPastTheEndOfAppendsUnderTheAppendLockSeesEveryRecordWhole) {
  // Sent ahead in batches that the pipes hold, so the appends go on while
  // the reader moves.
  constexpr int kBatch = 5000;
  constexpr int kRecords = 8 * kBatch;
  test::ChildProcess writer({test::KxTool(), "shell"}, dir_.path().string());
  ASSERT_EQ("OK", writer.Ask("use t"));
  ASSERT_EQ(".T.", writer.Ask("alock"));
  test::ChildProcess reader({test::KxTool(), "shell"}, dir_.path().string());
  ASSERT_EQ("OK", reader.Ask("use t"));
  for (int sent = 0; sent < kRecords; sent += kBatch) {
    for (int n = 1; n <= kBatch; ++n) writer.Send("append");
    ReadPastTheEndUntil(reader, sent + kBatch, [](int) { return std::string("-\t0\t"); });
    for (int n = sent + 1; n <= sent + kBatch; ++n) {
      std::string reply;
      ASSERT_TRUE(writer.ReadLine(&reply));
      ASSERT_EQ(std::to_string(n), reply);
    }
  }
  EXPECT_GT(FileLength(), ExactLength(kRecords)) << "the appends went through reserved room";
  EXPECT_EQ(".T.", writer.Ask("unlock"));
  EXPECT_EQ(ExactLength(kRecords), FileLength());
  EXPECT_EQ(static_cast<uint32_t>(kRecords), test::HeaderCount(Table()));
}

// A pack reopens the table exclusively for a while and takes the lock again
// on the packed file; the appends after it still end exact at the unlock.
TEST_F(SharedRoomTest, TheLockKeptThroughAPackStillEndsExact) {
  test::ChildProcess writer({test::KxTool(), "shell"}, dir_.path().string());
  ASSERT_EQ("OK", writer.Ask("use t"));
  ASSERT_EQ(".T.", writer.Ask("flock"));
  ASSERT_EQ("1", writer.Ask("append"));
  ASSERT_EQ("2", writer.Ask("append"));
  ASSERT_EQ("OK", writer.Ask("delete"));
  ASSERT_EQ(".T.", writer.Ask("pack"));
  ASSERT_EQ("2", writer.Ask("append"));
  EXPECT_GT(FileLength(), ExactLength(2)) << "the appends after the pack went through reserved room";
  ASSERT_EQ(".T.", writer.Ask("unlock"));
  EXPECT_EQ(ExactLength(2), FileLength());
  EXPECT_EQ(2u, test::HeaderCount(Table()));
  test::ChildProcess other({test::KxTool(), "shell"}, dir_.path().string());
  ASSERT_EQ("OK", other.Ask("use t"));
  ASSERT_EQ(".T.", other.Ask("alock"));
  EXPECT_EQ("3", other.Ask("append"));
}

}  // namespace
}  // namespace kx
