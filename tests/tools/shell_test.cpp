// kx shell driven through pipes: its commands, and many programs appending
// to and replacing in one table at once.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "support/test_support.h"

namespace kx {
namespace {

// The tables live in dir_, which the worker shells of the last test share as their working
// directory.
class ShellTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(ShellTest, IndexCommandsBuildChooseAndSeek) {
  test::KxShell shell(dir_.path().string());
  ASSERT_EQ("OK", shell.Ask("create movie TITLE,C,12,0;STARS,N,2,0"));
  ASSERT_EQ("OK", shell.Ask("use movie exclusive"));
  const char* rows[][2] = {{"Zulu", "3"}, {"Alien", "5"}, {"Jaws", "5"}, {"Heat", "1"}};
  for (const auto& row : rows) {
    shell.Ask("append");
    ASSERT_EQ("OK", shell.Ask(std::string("replace title with \"") + row[0] + "\""));
    ASSERT_EQ("OK", shell.Ask(std::string("replace stars with ") + row[1]));
  }
  // The tag orders the records Alien 2, Heat 4, Jaws 3, Zulu 1.
  EXPECT_EQ("OK", shell.Ask("index on title tag bytitle"));
  EXPECT_EQ("2", shell.Ask("go top"));  // the new tag is the order
  // Heat fails the condition. The rest run from 5 stars down to 3, and the two with 5 stars keep
  // record order, so the walk is 2, 3, 1 and then 5, one past the last record, which stands for
  // the end.
  EXPECT_EQ("OK", shell.Ask("index on stars tag good for stars > 2 descending"));
  EXPECT_EQ("2", shell.Ask("go top"));
  EXPECT_EQ("3", shell.Ask("skip"));
  EXPECT_EQ("1", shell.Ask("skip"));
  EXPECT_EQ("5", shell.Ask("skip"));
  EXPECT_EQ("OK", shell.Ask("index on upper(title) tag one unique"));
  EXPECT_EQ("OK", shell.Ask("set order to tag bytitle"));
  EXPECT_EQ("3", shell.Ask("seek \"Jaws\""));
  EXPECT_EQ(".F.", shell.Ask("seek \"Rocky\""));
  EXPECT_EQ("OK", shell.Ask("set order to good"));
  // A seek takes a key of the type of the current tag, a number here, and finds it in descending
  // order too.
  EXPECT_EQ("1", shell.Ask("seek 3"));
  // Order 0 is the order of the records themselves. It has no keys, so a seek under it is an error
  // and not .F.
  EXPECT_EQ("OK", shell.Ask("set order to 0"));
  EXPECT_EQ("1", shell.Ask("go top"));
  EXPECT_EQ("Error # 254 (Kestrix internal error) Cannot use Find() with index order 0 (natural order) [Find]",
            shell.Ask("seek 3"));
  EXPECT_EQ("OK", shell.Ask("reindex"));
  EXPECT_EQ("OK", shell.Ask("close"));
  EXPECT_EQ("OK", shell.Ask("use movie"));
  EXPECT_EQ("OK", shell.Ask("set index to"));
  EXPECT_EQ("2", shell.Ask("go top"));  // tag 1 after a reindex, as built
  EXPECT_EQ("Error # 220 (Invalid parameter) Expected: index on KEY tag NAME [for COND] [unique] [descending] [shell]",
            shell.Ask("index on title"));
  // Finding the text at position 0 compares the start of the reply and leaves the rest open.
  EXPECT_EQ(0, shell.Ask("set order to nosuch").rfind("Error # 220", 0));
  EXPECT_EQ(0, shell.Ask("set colour to red").rfind("Error # 220", 0));
}

TEST_F(ShellTest, CommandsAnswerOneLineEach) {
  test::KxShell shell(dir_.path().string());
  EXPECT_EQ("OK", shell.Ask("create movie TITLE,C,12,0;STARS,N,1,0;PREMIERE,D,8,0;COLOR,L,1,0;RUNTIME,N,5,1"));
  // Opened without exclusive, so appends and replaces here have to take locks first.
  EXPECT_EQ("OK", shell.Ask("use movie"));
  EXPECT_EQ("0", shell.Ask("reccount"));
  EXPECT_EQ(".T.", shell.Ask("eof"));
  EXPECT_EQ("Error # 5 (File access denied) File must be locked to append: " + dir_.File("movie.dbf") + " [APPEND]",
            shell.Ask("append"));
  // One append lock serves both appends, and commands may be typed in capitals.
  EXPECT_EQ(".T.", shell.Ask("ALOCK"));
  EXPECT_EQ("1", shell.Ask("append"));
  EXPECT_EQ("2", shell.Ask("append"));
  EXPECT_EQ(".T.", shell.Ask("unlock"));
  EXPECT_EQ("1", shell.Ask("go top"));
  // The record lock covers the current record, so go comes first.
  EXPECT_EQ(".T.", shell.Ask("rlock"));
  EXPECT_EQ("OK", shell.Ask("replace title with \"Alien\""));
  EXPECT_EQ("OK", shell.Ask("replace stars with 5"));
  // A date field accepts a plain number in year, month, day order.
  EXPECT_EQ("OK", shell.Ask("replace premiere with 19790525"));
  EXPECT_EQ("OK", shell.Ask("replace color with .t."));
  EXPECT_EQ("OK", shell.Ask("replace runtime with 117.5"));
  EXPECT_EQ("-\tAlien\t5\t19790525\tT\t117.5", shell.Ask("display"));
  // The value has the wrong type for a numeric field. The refusal leaves STARS at 5, as the second
  // display shows.
  EXPECT_EQ("Error # 220 (Invalid parameter) Value does not fit field STARS: \"x\" [shell]",
            shell.Ask("replace stars with \"x\""));
  EXPECT_EQ("Error # 220 (Invalid parameter) Unknown field NOPE [shell]", shell.Ask("replace nope with 1"));
  EXPECT_EQ("OK", shell.Ask("delete"));
  EXPECT_EQ("*\tAlien\t5\t19790525\tT\t117.5", shell.Ask("display"));
  EXPECT_EQ("OK", shell.Ask("recall"));
  EXPECT_EQ("2", shell.Ask("skip"));
  EXPECT_EQ("1", shell.Ask("skip -1"));
  EXPECT_EQ(".T.", shell.Ask("bof") == ".F." ? ".T." : ".F.");
  EXPECT_EQ("2", shell.Ask("go bottom"));
  // Skipping past the last of two records gives 3, the position that eof reports.
  EXPECT_EQ("3", shell.Ask("skip"));
  EXPECT_EQ(".T.", shell.Ask("eof"));
  EXPECT_EQ(
      "Error # 212 (Request beyond range) Invalid record number = 9 Database \"" + dir_.File("movie.dbf") + "\" [GO]",
      shell.Ask("go 9"));
  EXPECT_EQ("Error # 22 (Unknown command) Unknown command FROB [shell]", shell.Ask("frob"));
  // Area 2 has no table, and the errors of a work area name it. Area 1 keeps its table open
  // meanwhile.
  EXPECT_EQ("OK", shell.Ask("select 2"));
  EXPECT_EQ("Error # 215 (No database in use) No database in use [RecNo]  WorkArea = 2", shell.Ask("recno"));
  EXPECT_EQ("OK", shell.Ask("select 1"));
  EXPECT_EQ("OK", shell.Ask("close"));
  // The table is closed and opened again exclusively before zap empties it.
  EXPECT_EQ("OK", shell.Ask("use movie exclusive"));
  EXPECT_EQ(".T.", shell.Ask("zap"));
  EXPECT_EQ("0", shell.Ask("reccount"));
  EXPECT_EQ(0, shell.Quit());
  EXPECT_EQ("", shell.ReadAllOutput()) << "no prompt when the input is not a terminal";
}

TEST_F(ShellTest, CreateOverAnExistingTableIsRefusedUnderSafety) {
  test::KxShell shell(dir_.path().string());
  ASSERT_EQ("OK", shell.Ask("create people NAME,C,8,0"));
  ASSERT_EQ("OK", shell.Ask("use people"));
  // The file lock also allows an append. The one record it adds lets the later count tell a kept
  // table from a replaced one.
  ASSERT_EQ(".T.", shell.Ask("flock"));
  ASSERT_EQ("1", shell.Ask("append"));
  ASSERT_EQ("OK", shell.Ask("close"));
  const std::string before = test::ReadFileBytes(dir_.File("people.dbf"));
  // The second command differs in case, extension and fields, but names the same file, so it is
  // refused with the same message.
  for (const char* again : {"create people NAME,C,8,0", "create PEOPLE.DBF OTHER,N,3,0"})
    EXPECT_EQ("Error # 5 (File access denied) Table " + dir_.File("people.dbf") +
                  " exists; SET SAFETY OFF to replace it [shell]",
              shell.Ask(again));
  EXPECT_EQ(before, test::ReadFileBytes(dir_.File("people.dbf")));
  EXPECT_EQ("OK", shell.Ask("create other NAME,C,8,0")) << "a new table needs no leave";

  EXPECT_EQ("OK", shell.Ask("set safety off"));
  EXPECT_EQ("OK", shell.Ask("create people NAME,C,8,0"));
  EXPECT_EQ("OK", shell.Ask("use people"));
  // The record appended above is gone, so the table was made anew.
  EXPECT_EQ("0", shell.Ask("reccount"));
  EXPECT_EQ("OK", shell.Ask("SET SAFETY ON"));
  EXPECT_EQ(
      "Error # 220 (Invalid parameter) Expected: set filter to [COND] | set index to [NAME] | set order to [tag] NAME "
      "| set order to N | "
      "set century on|off | set epoch to YEAR | set safety on|off [shell]",
      shell.Ask("set safety maybe"));
}

// Appends `count` records under the append lock and fills each under its
// record lock, replacing a random record after every tenth.
void Worker(const std::string& dir, int id, int count, std::string* failure) {
  // Each worker drives a shell process of its own, so the locks are contended between programs,
  // not threads.
  test::KxShell shell(dir);
  // Keeps the first failure and passes over later ones, which may just follow from it. The result
  // lets the caller stop at once.
  auto ask = [&](const std::string& command, const std::string& want) {
    std::string got = shell.Ask(command, 60000);
    if (got != want && failure->empty()) *failure = "worker " + std::to_string(id) + ": " + command + " -> " + got;
    return got == want;
  };
  // A reply of .F. means that another program holds the lock, so the command is sent again. Any
  // other reply is a real error and ends the worker, and the bound on tries turns a lock that is
  // never released into a failure instead of a hang.
  auto lock = [&](const std::string& command) {
    for (int tries = 0; tries < 100000; ++tries) {
      std::string got = shell.Ask(command, 60000);
      if (got == ".T.") return true;
      if (got != ".F.") {
        *failure = "worker " + std::to_string(id) + ": " + command + " -> " + got;
        return false;
      }
    }
    *failure = "worker " + std::to_string(id) + ": " + command + " never succeeded";
    return false;
  };
  // Seeding with the id gives the workers different sequences. The records picked still vary
  // between runs, as they depend on the count at that moment.
  std::mt19937 random(static_cast<unsigned>(id));
  if (!ask("use stress", "OK")) return;
  for (int n = 1; n <= count && failure->empty(); ++n) {
    if (!lock("alock")) return;
    std::string recno = shell.Ask("append", 60000);
    // The append lock is let go before the record is filled, so others can append meanwhile. The
    // new record stays blank until the replaces under its own lock.
    if (!ask("unlock", ".T.")) return;
    if (!lock("rlock")) return;
    if (!ask("replace worker with " + std::to_string(id), "OK")) return;
    if (!ask("replace seq with " + std::to_string(n), "OK")) return;
    if (!ask("unlock", ".T.")) return;
    if (n % 10 == 0) {
      // The count takes in the records of all workers, so the target may belong to another one
      // that is still filling it.
      int total = std::stoi(shell.Ask("reccount"));
      std::string target = std::to_string(std::uniform_int_distribution<int>(1, total)(random));
      // The lock applies to the current record, so the shell has to stand on the target before
      // rlock.
      if (!ask("go " + target, target)) return;
      if (!lock("rlock")) return;
      // Read again under the lock: a replace writes the whole record.
      if (!ask("go " + target, target)) return;
      if (!ask("replace note with \"touched by " + std::to_string(id) + "\"", "OK")) return;
      if (!ask("unlock", ".T.")) return;
    }
  }
  // The shell is waited for, so its process has ended by the time the thread is joined.
  shell.Send("quit");
  shell.Wait(60000);
}

TEST_F(ShellTest, EightProgramsAppendAndReplaceAtOnce) {
  // 8 * 2000 = 16000 records in all, with 200 further replaces by each worker.
  constexpr int kWorkers = 8, kEach = 2000;
  {
    test::KxShell shell(dir_.path().string());
    ASSERT_EQ("OK", shell.Ask("create stress WORKER,N,2,0;SEQ,N,5,0;NOTE,C,16,0"));
  }
  // Sized before the threads start, so the pointers handed out stay valid, and each thread writes
  // to its own string without a lock.
  std::vector<std::string> failures(kWorkers);
  std::vector<std::thread> workers;
  for (int id = 0; id < kWorkers; ++id)
    workers.emplace_back(Worker, dir_.path().string(), id, kEach, &failures[static_cast<size_t>(id)]);
  // The strings and the file are read after all the workers are done.
  for (auto& w : workers) w.join();
  for (const auto& f : failures) EXPECT_EQ("", f);

  const std::string path = dir_.File("stress.dbf");
  const std::string bytes = test::ReadFileBytes(path);
  // Three fields give a header of 129 bytes and records of 24, so the file must have 129 + 16000 *
  // 24 + 1 = 384130 bytes. Two appends landing on one place would make it shorter.
  const size_t header = 32 + 3 * 32 + 1, length = 1 + 2 + 5 + 16;
  ASSERT_EQ(header + kWorkers * kEach * length + 1, bytes.size());
  EXPECT_EQ('\x1A', bytes.back());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // The header keeps its count in bytes 4 to 7, low byte first: 16000 is 80 3E 00 00.
  EXPECT_EQ(static_cast<uint32_t>(kWorkers * kEach), p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t{p[7]} << 24));

  test::RunResult list = test::Run({test::KxTool(), "list", path});
  ASSERT_EQ(0, list.status) << list.err;
  // Sequence numbers start at 1, so slot 0 of each row stays unused.
  std::vector<std::vector<bool>> seen(kWorkers, std::vector<bool>(kEach + 1, false));
  // The first line of the listing holds the field names and is skipped.
  size_t line_start = list.out.find('\n') + 1, records = 0;
  while (line_start < list.out.size()) {
    size_t end = list.out.find('\n', line_start);
    std::string line = list.out.substr(line_start, end - line_start);
    line_start = end + 1;
    ++records;
    int worker = -1, seq = -1;
    // The leading - also demands that the record is not deleted, and a record whose number fields
    // were left blank does not yield two values.
    ASSERT_EQ(2, std::sscanf(line.c_str(), "-\t%d\t%d", &worker, &seq)) << line;
    // This has to stop the test before the values are used as indexes into seen.
    ASSERT_TRUE(worker >= 0 && worker < kWorkers && seq >= 1 && seq <= kEach)
        << worker << " " << seq << " [" << line << "]";
    // No pair may come twice. Together with the total of 16000 at the end, this means that each
    // pair is there exactly once, so no replace overwrote the record of another worker.
    EXPECT_FALSE(seen[static_cast<size_t>(worker)][static_cast<size_t>(seq)]) << "twice: " << line;
    seen[static_cast<size_t>(worker)][static_cast<size_t>(seq)] = true;
    size_t note = line.rfind('\t');
    std::string text = line.substr(note + 1);
    // A note is blank or a whole text from one worker, such as touched by 7; a mix of old and new
    // bytes would not start this way.
    EXPECT_TRUE(text.empty() || text.rfind("touched by ", 0) == 0) << line;
  }
  EXPECT_EQ(static_cast<size_t>(kWorkers * kEach), records);
}

}  // namespace
}  // namespace kx
