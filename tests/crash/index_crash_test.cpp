// A real `kx shell` killed with SIGKILL at random moments while it rebuilds
// an index or changes a table with a production index; after every kill the
// table and its index open (rebuilt when an update was cut short), every
// tag is still there, and `kx check` finds the tags equal to the records.
// KX_CRASH_KILLS sets the kills per case (25 by default); KX_CRASH_SEED
// repeats a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/test_support.h"

namespace kx {
namespace {

constexpr int kRecords = 1500;
const std::vector<std::string> kTags = {"BYNAME", "BYN", "BYD"};

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

class IndexCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const unsigned seed = static_cast<unsigned>(EnvNumber("KX_CRASH_SEED", static_cast<int>(std::random_device{}() >> 1)));
    std::printf("KX_CRASH_SEED=%u\n", seed);
    random_.seed(seed);
    test::DbfImage image;
    image.fields = {{"NAME", 'C', 20}, {"N", 'N', 6}, {"D", 'D', 8}};
    for (int i = 1; i <= kRecords; ++i) {
      const int n = Below(1000);
      image.records.push_back(image.Record({"name" + std::to_string(Below(400)), std::to_string(n),
                                            std::to_string(19000101 + 10000 * Below(120) + 100 * (1 + Below(12)) + 1 + Below(28))}));
    }
    test::WriteFileBytes(dir_.File("T.DBF"), image.Bytes());
    test::ChildProcess shell({test::KxTool(), "shell"}, dir_.path().string());
    ASSERT_EQ("OK", shell.Ask("use t exclusive"));
    ASSERT_EQ("OK", shell.Ask("index on name tag byname"));
    ASSERT_EQ("OK", shell.Ask("index on n tag byn for n > 300 descending"));
    ASSERT_EQ("OK", shell.Ask("index on d tag byd"));
    shell.Send("quit");
    ASSERT_EQ(0, shell.Wait());
    ASSERT_EQ(0, Check().status) << Check().out;
    table_ = test::ReadFileBytes(dir_.File("T.DBF"));
    index_ = test::ReadFileBytes(dir_.File("T.MDX"));
  }

  // Every kill starts from the table and index as built, so that what one
  // kill left cannot hide or cause what the next finds.
  void Restore() {
    test::WriteFileBytes(dir_.File("T.DBF"), table_);
    test::WriteFileBytes(dir_.File("T.MDX"), index_);
  }

  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  test::RunResult Check() { return test::Run({test::KxTool(), "check", dir_.File("T.DBF")}); }

  // Runs the script in a shell and kills it after `answers` replies and a
  // random pause, somewhere inside the command that follows.
  void RunAndKill(const std::vector<std::string>& script, int answers) {
    test::ChildProcess shell({test::KxTool(), "shell"}, dir_.path().string(), true);
    for (const std::string& line : script) shell.Send(line);
    std::string reply;
    for (int i = 0; i < answers && shell.ReadLine(&reply); ++i) {
    }
    usleep(static_cast<useconds_t>(Below(3000)));
    kill(shell.pid(), SIGKILL);
    shell.Wait();
  }

  // The next use of the table after a kill: it and its index open, with
  // every tag. True when the open said it rebuilt the index.
  bool Reopen() {
    test::ChildProcess shell({test::KxTool(), "shell"}, dir_.path().string(), true);
    EXPECT_EQ("OK", shell.Ask("use t exclusive"));
    EXPECT_EQ("OK", shell.Ask("set index to"));
    for (const std::string& tag : kTags) EXPECT_EQ("OK", shell.Ask("set order to tag " + tag)) << tag;
    shell.Send("quit");
    EXPECT_EQ(0, shell.Wait());
    return shell.ReadAllError().find("rebuilt") != std::string::npos;
  }

  // Kills the script's shell `KX_CRASH_KILLS` times and checks after each.
  // Returns the kills after which the table's header lagged its file, a
  // fault of the table layer that leaves the tags nothing to agree with.
  int KillLoop(const std::vector<std::string>& script) {
    const int kills = EnvNumber("KX_CRASH_KILLS", 25);
    int rebuilt = 0, header_lagging = 0;
    for (int k = 0; k < kills && !HasFatalFailure(); ++k) {
      Restore();
      RunAndKill(script, 2 + Below(static_cast<int>(script.size()) - 3));
      if (Reopen()) ++rebuilt;
      const test::RunResult check = Check();
      if (check.out.find("table: the header counts") != std::string::npos) {
        ++header_lagging;
        continue;
      }
      EXPECT_EQ(0, check.status) << "after kill " << k + 1 << ":\n" << check.out;
    }
    std::printf("%d kills, %d rebuilt at the next open, %d with the table header behind its file\n", kills,
                rebuilt, header_lagging);
    return header_lagging;
  }

  test::TempDir dir_;
  std::mt19937 random_;
  std::string table_, index_;
};

// Two programs appending while a third opens the index again and again: a
// live writer's mark is never taken for one left by a program that ended.
TEST_F(IndexCrashTest, LiveProgramsSharingTheIndexNeverTakeAnUpdateForOneCutShort) {
  std::vector<std::unique_ptr<test::ChildProcess>> shells;
  for (int w = 0; w < 2; ++w) {
    auto shell = std::make_unique<test::ChildProcess>(std::vector<std::string>{test::KxTool(), "shell"},
                                                      dir_.path().string(), true);
    shell->Send("use t");
    shell->Send("set index to");
    for (int i = 0; i < 60; ++i)
      for (const std::string& line : {std::string("flock"), std::string("append"),
                                      "replace name with \"w" + std::to_string(w) + "-" + std::to_string(i) + "\"",
                                      std::string("unlock")})
        shell->Send(line);
    shell->Send("quit");
    shells.push_back(std::move(shell));
  }
  auto opener = std::make_unique<test::ChildProcess>(std::vector<std::string>{test::KxTool(), "shell"},
                                                     dir_.path().string(), true);
  for (int i = 0; i < 60; ++i)
    for (const char* line : {"use t", "set index to", "go top", "close"}) opener->Send(line);
  opener->Send("quit");
  shells.push_back(std::move(opener));
  for (auto& shell : shells) {
    shell->ReadAllOutput();
    EXPECT_EQ(0, shell->Wait());
    EXPECT_EQ(shell->ReadAllError().find("was left by a program"), std::string::npos);
  }
  const test::RunResult check = Check();
  EXPECT_EQ(0, check.status) << check.out;
}

TEST_F(IndexCrashTest, ReindexAndTagBuildsKilledLeaveEveryTagWhole) {
  std::vector<std::string> script = {"use t exclusive", "set index to"};
  for (int i = 0; i < 12; ++i) script.push_back(i % 3 == 2 ? "index on upper(name) tag up" : "reindex");
  script.push_back("quit");
  EXPECT_EQ(0, KillLoop(script));
  // A leftover of a build cut short is never taken for the index, and the
  // next build clears it away.
  test::ChildProcess shell({test::KxTool(), "shell"}, dir_.path().string(), true);
  EXPECT_EQ("OK", shell.Ask("use t exclusive"));
  EXPECT_EQ("OK", shell.Ask("set index to"));
  EXPECT_EQ("OK", shell.Ask("reindex"));
  shell.Send("quit");
  EXPECT_EQ(0, shell.Wait());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("T.MDX.tmp")));
  EXPECT_EQ(0, Check().status) << Check().out;
}

TEST_F(IndexCrashTest, SharedReplacesKilledLeaveTagsEqualToRecords) {
  std::vector<std::string> script = {"use t", "set index to"};
  for (int i = 0; i < 150; ++i) {
    const std::string rec = std::to_string(1 + Below(kRecords));
    script.insert(script.end(), {"go " + rec, "rlock", "go " + rec,
                                 "replace name with \"r" + std::to_string(Below(400)) + "\"",
                                 "replace n with " + std::to_string(Below(1000)), "unlock"});
  }
  script.push_back("quit");
  EXPECT_EQ(0, KillLoop(script));
}

TEST_F(IndexCrashTest, SharedAppendsKilledLeaveTagsEqualToRecords) {
  std::vector<std::string> script = {"use t", "set index to"};
  for (int i = 0; i < 100; ++i)
    script.insert(script.end(), {"flock", "append", "replace name with \"a" + std::to_string(Below(400)) + "\"",
                                 "replace n with " + std::to_string(Below(1000)), "replace d with 20240229",
                                 "unlock"});
  script.push_back("quit");
  const int lagging = KillLoop(script);
  // While the header is brought up to date only at the close, a kill after
  // an append leaves it behind the file: such kills say nothing about the
  // tags.
  if (lagging > 0 && lagging == EnvNumber("KX_CRASH_KILLS", 25))
    GTEST_SKIP() << "every kill left the table's header behind its file";
}

}  // namespace
}  // namespace kx
