// A kx shell killed at random moments while it appends and replaces under
// locks on a shared table, appends to a table of its own, packs, and
// replaces memos: afterwards every acknowledged record is there with its
// values, the header agrees with the file, and the table opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/crash_support.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::ChildProcess;
using test::CrashScenario;

struct Fields {
  std::vector<std::string> names, blank;
};
const Fields kPlainFields = {{"ID", "NAME"}, {"0", ""}};
const Fields kMemoFields = {{"ID", "NAME", "NOTES"}, {"0", "", ""}};

// A memo text of `length` letters and digits, different for each `seed`.
std::string MemoText(int seed, size_t length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string text = "m" + std::to_string(seed) + "x";
  while (text.size() < length) text += kChars[(text.size() * 7 + static_cast<size_t>(seed)) % 36];
  return text;
}

// Makes t.dbf in `dir` with `count` records (ID n, NAME "Nn", with memos
// when asked), every `deleted_every`-th one flagged deleted.
void MakeTable(const std::string& dir, int count, bool memo, int deleted_every = 0) {
  ChildProcess shell({test::KxTool(), "shell"}, dir);
  const std::string fields = std::string("ID,N,6,0;NAME,C,12,0") + (memo ? ";NOTES,M,10,0" : "");
  ASSERT_EQ("OK", shell.Ask("create t " + fields));
  ASSERT_EQ("OK", shell.Ask("use t exclusive"));
  for (int n = 1; n <= count; ++n) {
    ASSERT_EQ(std::to_string(n), shell.Ask("append"));
    ASSERT_EQ("OK", shell.Ask("replace ID with " + std::to_string(n)));
    ASSERT_EQ("OK", shell.Ask("replace NAME with \"N" + std::to_string(n) + "\""));
    if (memo) {
      const std::string text = MemoText(n, 40 + static_cast<size_t>(n * 37) % 900);
      ASSERT_EQ("OK", shell.Ask("replace NOTES with \"" + text + "\""));
    }
    if (deleted_every > 0 && n % deleted_every == 0) {
      ASSERT_EQ("OK", shell.Ask("delete"));
    }
  }
  ASSERT_EQ("OK", shell.Ask("close"));
}

// Follows the acknowledged commands from the table the runs start from,
// and checks what the killed shell left.
class TableScenario : public CrashScenario {
 public:
  explicit TableScenario(Fields fields) : fields_(std::move(fields)) {}

  void Verify(const std::string& dir, const std::vector<std::string>& commands,
              const std::vector<std::string>& replies) override {
    const std::string table = dir + "/t.dbf";
    test::TableModel model(fields_.names, fields_.blank, start_);
    // Released locks and a finished pack put the count in the header, for
    // programs that read nothing else.
    size_t header_floor = 0;
    for (size_t n = 0; n < replies.size(); ++n) {
      model.Follow(commands[n], replies[n]);
      if (commands[n] == "unlock" || commands[n] == "pack") header_floor = model.size();
    }
    EXPECT_LE(header_floor, test::HeaderCount(table)) << "the header's count";
    model.Check(test::ListTable(table), test::Interrupted(commands, replies));
    test::CheckSharedAppendLandsAfter(table);
    test::CheckHeaderAgreesAndAppendLandsAfter(table);
  }

 protected:
  void Remember(const std::string& dir) { start_ = test::ListTable(dir + "/t.dbf"); }
  int32_t Records() const { return static_cast<int32_t>(start_.size()); }

 private:
  Fields fields_;
  std::vector<test::ListedRecord> start_;
};

// Appends under the append lock and under the file lock, and replaces of
// locked records, on a table opened shared.
class SharedAppendsAndReplaces : public TableScenario {
 public:
  SharedAppendsAndReplaces() : TableScenario(kPlainFields) {}
  void Prepare(const std::string& dir) override {
    MakeTable(dir, 20, false);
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

class ExclusiveBulkAppend : public TableScenario {
 public:
  ExclusiveBulkAppend() : TableScenario(kPlainFields) {}
  void Prepare(const std::string& dir) override {
    MakeTable(dir, 5, false);
    Remember(dir);
  }
  std::vector<std::string> Commands(std::mt19937&) override {
    std::vector<std::string> c = {"use t exclusive"};
    for (int n = Records() + 1; n <= Records() + 400; ++n)
      c.insert(c.end(), {"append", "replace ID with " + std::to_string(n),
                         "replace NAME with \"B" + std::to_string(n) + "\""});
    return c;
  }
};

// A pack of a table with a memo file: the table and the memo file are both
// rebuilt.
class PackWithMemo : public TableScenario {
 public:
  PackWithMemo() : TableScenario(kMemoFields) {}
  void Prepare(const std::string& dir) override {
    MakeTable(dir, 600, true, 3);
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
    MakeTable(dir, 30, true);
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

TEST(TableCrashTest, SharedAppendsAndReplacesUnderLocks) {
  SharedAppendsAndReplaces scenario;
  test::RunKillLoop(scenario, test::CrashKills());
}

TEST(TableCrashTest, ExclusiveBulkAppend) {
  ExclusiveBulkAppend scenario;
  test::RunKillLoop(scenario, test::CrashKills());
}

TEST(TableCrashTest, PackOfATableWithAMemoFile) {
  PackWithMemo scenario;
  test::RunKillLoop(scenario, test::CrashKills());
}

TEST(TableCrashTest, MemoReplacesUnderRecordLocks) {
  MemoReplaces scenario;
  test::RunKillLoop(scenario, test::CrashKills());
}

}  // namespace
}  // namespace kx
