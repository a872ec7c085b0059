// Killing a real `kx shell` at random moments while it works, then checking
// what it left. A scenario makes the files every run starts from, gives the
// commands of one run, and checks the files after a kill against the
// replies the shell printed: a command is acknowledged once its reply line
// was printed, and what it did must then survive.
//
// The kill loop: the files are copied into a fresh directory, a shell is
// started there and given all the commands of the run at once, and at a
// random moment after its reply to the first command (the open) it is
// killed with SIGKILL. The replies it printed are read,
// and the scenario checks the directory. One run first goes to its end, to
// learn how long a run takes, so the kills fall all over the work.
//
// KX_CRASH_KILLS sets the kills per scenario (a long run sets thousands);
// KX_CRASH_SEED repeats a run's random choices (the seed is in every
// failure message).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kx::test {

class CrashScenario {
 public:
  virtual ~CrashScenario() = default;
  // Makes the files every run starts from in `dir`.
  virtual void Prepare(const std::string& dir) = 0;
  // The commands of one run, in order; the shell's working directory is the
  // run's directory.
  virtual std::vector<std::string> Commands(std::mt19937& random) = 0;
  // Checks the run's directory after the shell ended; replies[i] is the
  // reply to commands[i], for each command acknowledged (replies may be
  // shorter than commands). Use gtest assertions.
  virtual void Verify(const std::string& dir, const std::vector<std::string>& commands,
                      const std::vector<std::string>& replies) = 0;
};

// The kills per scenario: KX_CRASH_KILLS, else `default_kills`.
int CrashKills(int default_kills = 25);

// Runs the scenario to its end once, then `kills` times killed at random.
void RunKillLoop(CrashScenario& scenario, int kills);
// The same with CrashKills() kills.
inline void RunKillLoop(CrashScenario&& scenario) { RunKillLoop(scenario, CrashKills()); }

// A table as `kx list` prints it: one entry per record in file order.
struct ListedRecord {
  bool deleted = false;
  std::vector<std::string> fields;  // the listing's texts, still escaped
};
// Lists the table with `kx list`; fails the test when it does not open.
std::vector<ListedRecord> ListTable(const std::string& path);

// What the acknowledged commands of one shell on one table promise about its
// records, found by following them as the shell runs them: use, go, append,
// replace FIELD with "text" or a number, delete, recall, pack, zap, the
// lock commands, and the index commands (index on, reindex, set index,
// set order, seek), which leave the records as they are. Texts must need
// no escaping in a listing.
class TableModel {
 public:
  // The records the run starts from, as `kx list` shows them; `blank` is
  // how the shell's append leaves each field (numbers show 0).
  TableModel(std::vector<std::string> field_names, std::vector<std::string> blank, std::vector<ListedRecord> records);
  // Follows an acknowledged command; a reply other than the command's
  // success fails the test.
  void Follow(const std::string& command, const std::string& reply);
  // Follows every acknowledged command of a run.
  void FollowRun(const std::vector<std::string>& commands, const std::vector<std::string>& replies);
  // Checks a listing: every record with its values and flag. The command
  // that was running at the kill (empty when none) may have done its work
  // or not, never half of it.
  void Check(const std::vector<ListedRecord>& listed, const std::string& interrupted) const;
  size_t size() const { return records_.size(); }

 private:
  struct State {
    std::vector<ListedRecord> records;
    int32_t current = 0;
  };
  bool Apply(State& state, const std::string& command, const std::string& reply, std::string* failure) const;
  bool Matches(const std::vector<ListedRecord>& listed, const std::vector<ListedRecord>& expected) const;

  std::vector<std::string> names_;
  std::vector<std::string> blank_;
  std::vector<ListedRecord> records_;
  int32_t current_ = 0;
};

// The command the shell was running when it was killed, or empty.
std::string Interrupted(const std::vector<std::string>& commands, const std::vector<std::string>& replies);

// The record count in the table's header, as a program that reads only the
// header sees it.
uint32_t HeaderCount(const std::string& path);

// Another program appends to the table, shared, under the append lock:
// the record must land after every record there, and the header count it
// when the lock is released.
void CheckSharedAppendLandsAfter(const std::string& path);

// Opens the table exclusively in this process (which repairs a header left
// behind) and checks that the header's count is the number of whole records
// in the file and that an append lands after them. Returns the count.
int32_t CheckHeaderAgreesAndAppendLandsAfter(const std::string& path);

// The fields of t.dbf as the model follows them: their names in capitals,
// and how the shell's append leaves each (numbers show 0).
struct TableFields {
  std::vector<std::string> names, blank;
};

// Makes t.dbf in `dir` with `count` records (ID n, NAME "Nn", with a memo
// field NOTES of `memo(n)` when given), every `deleted_every`-th one flagged
// deleted.
void MakeTable(const std::string& dir, int count, std::string (*memo)(int n) = nullptr, int deleted_every = 0);

// Builds the production index of t.dbf in `dir`, one tag per clause
// ("name tag byname", as after `index on`).
void IndexTable(const std::string& dir, const std::vector<std::string>& index_on);

// t.dbf's production index as the next program finds it after a kill: a
// writable open rebuilds it when it was left marked, each of `tags` can be
// chosen, and `kx check` finds the table whole and every tag equal to the
// records.
void CheckIndexAfterKill(const std::string& dir, const std::vector<std::string>& tags);

// A scenario on t.dbf: Verify follows the acknowledged commands from the
// records the runs start from (Remember) and checks what the killed shell
// left: the header's count, every acknowledged record, the production index
// when the table has one, and that appends by another program and by an
// exclusive open land after every record.
class TableScenario : public CrashScenario {
 public:
  // `tags`: the tags of the table's production index; none when it has none.
  explicit TableScenario(TableFields fields, std::vector<std::string> tags = {});
  void Verify(const std::string& dir, const std::vector<std::string>& commands,
              const std::vector<std::string>& replies) override;

 protected:
  void Remember(const std::string& dir);
  int32_t Records() const { return static_cast<int32_t>(start_.size()); }

 private:
  TableFields fields_;
  std::vector<std::string> tags_;
  std::vector<ListedRecord> start_;
};

}  // namespace kx::test
