// A kx shell killed at random moments while it appends and replaces under
// locks on a shared table, appends to a table of its own, packs, and
// replaces memos: afterwards every acknowledged record is there with its
// values, the header agrees with the file, and the table opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/crash_support.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::TableScenario;

const test::TableFields kPlainFields = {{"ID", "NAME"}, {"0", ""}};
const test::TableFields kMemoFields = {{"ID", "NAME", "NOTES"}, {"0", "", ""}};

// A memo text of `length` letters and digits, different for each `seed`.
std::string MemoText(int seed, size_t length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text = "m" + std::to_string(seed) + "x";
  while (text.size() < length) text += kChars[(text.size() * 7 + static_cast<size_t>(seed)) % 36];
  return text;
}

std::string StartMemo(int n) { return MemoText(n, 40 + static_cast<size_t>(n * 37) % 900); }

// Appends under the append lock and under the file lock, and replaces of
// locked records, on a table opened shared.
class SharedAppendsAndReplaces : public TableScenario {
 public:
  SharedAppendsAndReplaces() : TableScenario(kPlainFields) {}
  void Prepare(const std::string& dir) override {
    test::MakeTable(dir, 20);
    Remember(dir);
  }
  std::vector<std::string> Commands(std::mt19937& random) override {
    std::vector<std::string> c = {"use t"};
    int32_t count = Records();
    for (int i = 1; i <= 120; ++i) {
      const std::string n = std::to_string(count + 1);
      switch (random() % 3) {
        case 0:
          ++count;
          c.insert(c.end(), {"alock", "append", "unlock", "go " + n, "rlock", "replace ID with " + n,
                             "replace NAME with \"A" + std::to_string(i) + "\"", "unlock"});
          break;
        case 1:
          ++count;
          c.insert(c.end(), {"flock", "append", "replace ID with " + n,
                             "replace NAME with \"F" + std::to_string(i) + "\"", "unlock"});
          break;
        default:
          c.insert(c.end(), {"go " + std::to_string(1 + random() % static_cast<uint32_t>(count)), "rlock",
                             "replace NAME with \"R" + std::to_string(i) + "\"", "unlock"});
      }
    }
    return c;
  }
};

// A long load under one append or file lock of a shared open, whose
// appends go through room reserved ahead: a killed shell leaves the room,
// and the shared programs of the checks count exactly its acknowledged
// records and append after them.
class SharedBulkAppendUnderLock : public TableScenario {
 public:
  SharedBulkAppendUnderLock() : TableScenario(kPlainFields) {}
  void Prepare(const std::string& dir) override {
    test::MakeTable(dir, 5);
    Remember(dir);
  }
  std::vector<std::string> Commands(std::mt19937& random) override {
    // Under the append lock the records stay blank: a replace needs the
    // record lock there.
    const bool file_lock = random() % 2 == 0;
    std::vector<std::string> c = {"use t", file_lock ? "flock" : "alock"};
    for (int n = Records() + 1; n <= Records() + 300; ++n) {
      c.push_back("append");
      if (file_lock)
        c.insert(c.end(), {"replace ID with " + std::to_string(n), "replace NAME with \"L" + std::to_string(n) + "\""});
    }
    c.insert(c.end(), {"unlock", "close"});
    return c;
  }
};

class ExclusiveBulkAppend : public TableScenario {
 public:
  ExclusiveBulkAppend() : TableScenario(kPlainFields) {}
  void Prepare(const std::string& dir) override {
    test::MakeTable(dir, 5);
    Remember(dir);
  }
  std::vector<std::string> Commands(std::mt19937&) override {
    std::vector<std::string> c = {"use t exclusive"};
    for (int n = Records() + 1; n <= Records() + 400; ++n)
      c.insert(c.end(),
               {"append", "replace ID with " + std::to_string(n), "replace NAME with \"B" + std::to_string(n) + "\""});
    return c;
  }
  // The load goes through room reserved ahead, which a killed shell leaves
  // after its records. Besides the checks on the file as left, where a
  // shared program comes first, an exclusive open comes first on a copy: it
  // keeps every acknowledged record and cuts the room.
  void Verify(const std::string& dir, const std::vector<std::string>& commands,
              const std::vector<std::string>& replies) override {
    test::TempDir first;
    std::filesystem::copy_file(dir + "/t.dbf", first.File("t.dbf"));
    {
      test::ChildProcess shell({test::KxTool(), "shell"}, first.path().string());
      EXPECT_EQ("OK", shell.Ask("use t exclusive"));
      EXPECT_EQ("OK", shell.Ask("close"));
    }
    const std::string bytes = test::ReadFileBytes(first.File("t.dbf"));
    ASSERT_GE(bytes.size(), 12u);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t header_length = p[8] | p[9] << 8, record_length = p[10] | p[11] << 8;
    EXPECT_EQ(header_length + test::HeaderCount(first.File("t.dbf")) * record_length + 1, bytes.size())
        << "the exclusive open left the room";
    TableScenario::Verify(first.path().string(), commands, replies);
    TableScenario::Verify(dir, commands, replies);
  }
};

// A pack of a table with a memo file: the table and the memo file are both
// rebuilt.
class PackWithMemo : public TableScenario {
 public:
  PackWithMemo() : TableScenario(kMemoFields) {}
  void Prepare(const std::string& dir) override {
    test::MakeTable(dir, 600, &StartMemo, 3);
    Remember(dir);
  }
  std::vector<std::string> Commands(std::mt19937&) override { return {"use t", "pack", "go 1", "close"}; }
};

// Memo replaces of locked records on a shared table, texts of every length
// so that blocks are reused and the file grows.
class MemoReplaces : public TableScenario {
 public:
  MemoReplaces() : TableScenario(kMemoFields) {}
  void Prepare(const std::string& dir) override {
    test::MakeTable(dir, 30, &StartMemo);
    Remember(dir);
  }
  std::vector<std::string> Commands(std::mt19937& random) override {
    std::vector<std::string> c = {"use t"};
    for (int i = 1; i <= 150; ++i) {
      const std::string text = MemoText(1000 + i, 1 + random() % 2000);
      c.insert(c.end(), {"go " + std::to_string(1 + random() % static_cast<uint32_t>(Records())), "rlock",
                         "replace NOTES with \"" + text + "\"", "unlock"});
    }
    return c;
  }
};

TEST(TableCrashTest, SharedAppendsAndReplacesUnderLocks) { test::RunKillLoop(SharedAppendsAndReplaces()); }

TEST(TableCrashTest, SharedBulkAppendUnderALockOrFLock) { test::RunKillLoop(SharedBulkAppendUnderLock()); }

TEST(TableCrashTest, ExclusiveBulkAppend) { test::RunKillLoop(ExclusiveBulkAppend()); }

TEST(TableCrashTest, PackOfATableWithAMemoFile) { test::RunKillLoop(PackWithMemo()); }

TEST(TableCrashTest, MemoReplacesUnderRecordLocks) { test::RunKillLoop(MemoReplaces()); }

}  // namespace
}  // namespace kx
