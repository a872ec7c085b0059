// A real `kx shell` killed with SIGKILL at random moments while it rebuilds
// an index, changes a table with a production index, or packs or zaps one:
// after every kill the table holds what was acknowledged, it and its index
// open (rebuilt when an update was cut short), every tag is still there,
// and `kx check` finds the tags equal to the records.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/crash_support.h"
#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::TableScenario;

constexpr int kRecords = 1500;
const std::vector<std::string> kTags = {"BYNAME", "BYN", "BYD"};
const test::TableFields kFields = {{"NAME", "N", "D"}, {"", "0", ""}};

// t.dbf of kRecords records of repeating names, numbers and dates, with a
// production index of the three tags.
void MakeIndexedTable(const std::string& dir) {
  std::mt19937 random(1500);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  test::DbfImage image;
  image.fields = {{"NAME", 'C', 20}, {"N", 'N', 6}, {"D", 'D', 8}};
  for (int i = 1; i <= kRecords; ++i) {
    const std::string name = "name" + std::to_string(below(400));
    const std::string n = std::to_string(below(1000));
    const int date = 19000101 + 10000 * below(120) + 100 * (1 + below(12)) + 1 + below(28);
    image.records.push_back(image.Record({name, n, std::to_string(date)}));
  }
  test::WriteFileBytes(dir + "/t.dbf", image.Bytes());
  test::IndexTable(dir, {"name tag byname", "n tag byn for n > 300 descending", "d tag byd"});
}

class IndexedScenario : public TableScenario {
 public:
  IndexedScenario() : TableScenario(kFields, kTags) {}
  void Prepare(const std::string& dir) override {
    MakeIndexedTable(dir);
    Remember(dir);
  }
};

class Reindexes : public IndexedScenario {
 public:
  std::vector<std::string> Commands(std::mt19937&) override {
    std::vector<std::string> c = {"use t exclusive", "set index to"};
    for (int i = 0; i < 12; ++i) c.push_back(i % 3 == 2 ? "index on upper(name) tag up" : "reindex");
    return c;
  }
  void Verify(const std::string& dir, const std::vector<std::string>& commands,
              const std::vector<std::string>& replies) override {
    IndexedScenario::Verify(dir, commands, replies);
    // A leftover of a build cut short is never taken for the index, and the
    // next build clears it away.
    test::ChildProcess shell({test::KxTool(), "shell"}, dir, true);
    EXPECT_EQ("OK", shell.Ask("use t exclusive"));
    EXPECT_EQ("OK", shell.Ask("set index to"));
    EXPECT_EQ("OK", shell.Ask("reindex"));
    EXPECT_EQ("OK", shell.Ask("close"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/t.mdx.tmp"));
  }
};

class SharedReplaces : public IndexedScenario {
 public:
  std::vector<std::string> Commands(std::mt19937& random) override {
    std::vector<std::string> c = {"use t", "set index to", "set order to tag byname"};
    for (int i = 0; i < 150; ++i) {
      const std::string rec = std::to_string(1 + random() % kRecords);
      c.insert(c.end(), {"seek \"r" + std::to_string(random() % 400) + "\"", "go " + rec, "rlock", "go " + rec,
                         "replace name with \"r" + std::to_string(random() % 400) + "\"",
                         "replace n with " + std::to_string(random() % 1000), "unlock"});
    }
    return c;
  }
};

// Appends under a file lock of a shared open, or into an exclusive one
// (where nothing else reads the index, so its nodes stay cached).
class Appends : public IndexedScenario {
 public:
  explicit Appends(bool exclusive) : exclusive_(exclusive) {}
  std::vector<std::string> Commands(std::mt19937& random) override {
    std::vector<std::string> c = {exclusive_ ? "use t exclusive" : "use t", "set index to"};
    for (int i = 0; i < 100; ++i) {
      if (!exclusive_) c.push_back("flock");
      c.insert(c.end(), {"append", "replace name with \"a" + std::to_string(random() % 400) + "\"",
                         "replace n with " + std::to_string(random() % 1000), "replace d with 20240229"});
      if (!exclusive_) c.push_back("unlock");
    }
    return c;
  }

 private:
  bool exclusive_;
};

const test::TableFields kNumberedFields = {{"ID", "NAME"}, {"0", ""}};
const std::vector<std::string> kNumberedTags = {"BYID", "BYNAME", "HIGH"};

// A numbered table (every third record deleted) with a production index:
// the pack and the zap change the record numbers the tags hold.
class NumberedScenario : public TableScenario {
 public:
  NumberedScenario() : TableScenario(kNumberedFields, kNumberedTags) {}
  void Prepare(const std::string& dir) override {
    test::MakeTable(dir, 900, nullptr, 3);
    test::IndexTable(dir, {"id tag byid", "name tag byname", "id tag high for id > 300 descending"});
    Remember(dir);
  }
};

class PackWithIndex : public NumberedScenario {
 public:
  std::vector<std::string> Commands(std::mt19937&) override {
    return {"use t", "set index to", "pack", "go 1", "close"};
  }
};

// Appends around the zap, so that kills fall before, in and after it.
class ZapWithIndex : public NumberedScenario {
 public:
  std::vector<std::string> Commands(std::mt19937&) override {
    std::vector<std::string> c = {"use t exclusive", "set index to"};
    for (int round = 0; round < 2; ++round) {
      for (int n = 1; n <= 60; ++n)
        c.insert(c.end(), {"append", "replace ID with " + std::to_string(n),
                           "replace NAME with \"Z" + std::to_string(n) + "\""});
      if (round == 0) c.push_back("zap");
    }
    return c;
  }
};

TEST(IndexCrashTest, ReindexAndTagBuildsKilledLeaveEveryTagWhole) { test::RunKillLoop(Reindexes()); }

TEST(IndexCrashTest, SharedReplacesKilledLeaveTagsEqualToRecords) { test::RunKillLoop(SharedReplaces()); }

TEST(IndexCrashTest, SharedAppendsKilledLeaveTagsEqualToRecords) { test::RunKillLoop(Appends(false)); }

TEST(IndexCrashTest, ExclusiveAppendsKilledLeaveTagsEqualToRecords) { test::RunKillLoop(Appends(true)); }

TEST(IndexCrashTest, APackKilledLeavesTagsEqualToRecords) { test::RunKillLoop(PackWithIndex()); }

TEST(IndexCrashTest, AZapKilledLeavesTagsEqualToRecords) { test::RunKillLoop(ZapWithIndex()); }

// Two programs appending while a third opens the index again and again: a
// live writer's mark is never taken for one left by a program that ended.
TEST(IndexCrashTest, LiveProgramsSharingTheIndexNeverTakeAnUpdateForOneCutShort) {
  test::TempDir dir;
  MakeIndexedTable(dir.path().string());
  std::vector<std::unique_ptr<test::ChildProcess>> shells;
  for (int w = 0; w < 2; ++w) {
    auto shell = std::make_unique<test::ChildProcess>(std::vector<std::string>{test::KxTool(), "shell"},
                                                      dir.path().string(), true);
    shell->Send("use t");
    shell->Send("set index to");
    for (int i = 0; i < 60; ++i)
      for (const std::string& line :
           {std::string("flock"), std::string("append"),
            "replace name with \"w" + std::to_string(w) + "-" + std::to_string(i) + "\"", std::string("unlock")})
        shell->Send(line);
    shell->Send("quit");
    shells.push_back(std::move(shell));
  }
  auto opener = std::make_unique<test::ChildProcess>(std::vector<std::string>{test::KxTool(), "shell"},
                                                     dir.path().string(), true);
  for (int i = 0; i < 60; ++i)
    for (const char* line : {"use t", "set index to", "go top", "close"}) opener->Send(line);
  opener->Send("quit");
  shells.push_back(std::move(opener));
  for (auto& shell : shells) {
    shell->ReadAllOutput();
    EXPECT_EQ(0, shell->Wait());
    EXPECT_EQ(shell->ReadAllError().find("was left by a program"), std::string::npos);
  }
  const test::RunResult check = test::Run({test::KxTool(), "check", dir.File("t.dbf")});
  EXPECT_EQ(0, check.status) << check.out;
}

}  // namespace
}  // namespace kx
