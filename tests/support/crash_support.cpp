/*
 * Runs a `kx shell` child through a list of commands, kills it at a random moment and compares the
 * files it leaves with a model of the commands it answered. RunKillLoop gives each run a fresh
 * copy of the prepared files, RunShell sends the commands and gathers the replies, and the
 * scenario's Verify judges the result. TableScenario replays the answered commands on a TableModel
 * and compares that with a new listing before its further checks, which append to the table. The
 * helpers for t.dbf work through another shell, the command-line tool or the engine in this
 * process.
 */
#include "support/crash_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "engine/common/coding.h"
#include "engine/common/kxcommon.h"
#include "engine/table/dbf4.h"
#include "platform/os/file.h"
#include "support/test_support.h"

namespace kx::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  return std::atoi(text);
}

void CopyFiles(const std::string& from, const std::string& to) {
  for (const auto& entry : fs::directory_iterator(from))
    fs::copy_file(entry.path(), fs::path(to) / entry.path().filename());
}

struct RunOutcome {
  std::vector<std::string> replies;
  std::chrono::microseconds took{0};
};

// One run in `dir`: the shell is killed `kill_after` after its reply to
// the first command (the open), or runs to its end when that is negative.
// `took` is the time from that first reply to the last.
RunOutcome RunShell(const std::string& dir, const std::vector<std::string>& commands,
                    std::chrono::microseconds kill_after) {
  RunOutcome outcome;
  ChildProcess shell({KxTool(), "shell"}, dir);
  std::string batch;
  // All commands go out in one piece, so the shell does not wait for this side between them. There
  // must be at least one, since pop_back needs a non-empty batch.
  for (const std::string& c : commands) batch += c + "\n";
  batch.pop_back();  // Send adds the last line end
  shell.Send(batch);
  std::string line;
  if (!shell.ReadLine(&line, 60000)) return outcome;
  outcome.replies.push_back(line);
  // Timing starts at the first reply, which keeps the shell's start-up out of `took` and so out of
  // the range of kill moments.
  const Clock::time_point opened = Clock::now();
  if (kill_after.count() >= 0) {
    std::this_thread::sleep_for(kill_after);
    shell.Kill();
  }
  while (outcome.replies.size() < commands.size() && shell.ReadLine(&line, 60000)) outcome.replies.push_back(line);
  outcome.took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - opened);
  if (kill_after.count() < 0) {
    shell.CloseInput();
    shell.Wait();
  }
  return outcome;
}

std::string Trace(uint32_t seed, int run, std::chrono::microseconds at) {
  std::ostringstream out;
  out << "KX_CRASH_SEED=" << seed << ", run " << run;
  if (at.count() >= 0) out << ", killed " << at.count() << " us after the open";
  return out.str();
}

// Adjacent tabs give empty parts and an empty line gives one empty part, so the result has at
// least one entry and ListTable can read parts[0].
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

}  // namespace

int CrashKills(int default_kills) { return EnvInt("KX_CRASH_KILLS", default_kills); }

void RunKillLoop(CrashScenario& scenario, int kills) {
  // The shift keeps the random seed within 31 bits, so it passes through EnvInt's int without
  // turning negative and can be given back as printed.
  const uint32_t seed = static_cast<uint32_t>(EnvInt("KX_CRASH_SEED", static_cast<int>(std::random_device{}() >> 1)));
  std::mt19937 random(seed);
  TempDir start;
  scenario.Prepare(start.path().string());
  // A failed ASSERT in Prepare returns from Prepare alone, so the failure has to be looked for
  // here.
  if (::testing::Test::HasFatalFailure()) return;

  std::chrono::microseconds span{0};
  {
    SCOPED_TRACE(Trace(seed, 0, std::chrono::microseconds(-1)) + ", run to its end");
    TempDir dir;
    CopyFiles(start.path().string(), dir.path().string());
    const std::vector<std::string> commands = scenario.Commands(random);
    RunOutcome outcome = RunShell(dir.path().string(), commands, std::chrono::microseconds(-1));
    // Leaves the whole function: without a complete run, span would not cover the work and the
    // kills would be drawn from too short a range.
    ASSERT_EQ(commands.size(), outcome.replies.size()) << "the shell stopped early";
    scenario.Verify(dir.path().string(), commands, outcome.replies);
    span = outcome.took;
  }
  for (int run = 1; run <= kills && !::testing::Test::HasFatalFailure(); ++run) {
    TempDir dir;
    CopyFiles(start.path().string(), dir.path().string());
    const std::vector<std::string> commands = scenario.Commands(random);
    // Drawn from 0 to the measured span, both included: a first run of 40000 us puts each kill
    // between 0 and 40000 us. The span depends on the machine's speed, so a repeated seed can
    // still give another moment.
    const std::chrono::microseconds at{std::uniform_int_distribution<int64_t>(0, span.count())(random)};
    SCOPED_TRACE(Trace(seed, run, at));
    RunOutcome outcome = RunShell(dir.path().string(), commands, at);
    scenario.Verify(dir.path().string(), commands, outcome.replies);
  }
}

std::vector<ListedRecord> ListTable(const std::string& path) {
  RunResult listed = Run({KxTool(), "list", path});
  // This is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value;
  // the failure is reported and whatever was listed is still returned.
  EXPECT_EQ(0, listed.status) << path << " does not open: " << listed.err;
  std::vector<ListedRecord> records;
  std::istringstream lines(listed.out);
  std::string line;
  std::getline(lines, line);  // the fields
  while (std::getline(lines, line)) {
    std::vector<std::string> parts = SplitTabs(line);
    ListedRecord record;
    record.deleted = parts[0] == "*";
    record.fields.assign(parts.begin() + 1, parts.end());
    records.push_back(record);
  }
  return records;
}

namespace {

std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "replace NAME with "text"" gives NAME and text; a number stays as written.
bool ParseReplace(const std::string& args, std::string* field, std::string* value) {
  // Upper keeps the length, so a position found in the capitals fits the original args, from which
  // the value is cut with its letter case. The first WITH splits, so the value may hold the word
  // too.
  const size_t with = Upper(args).find(" WITH ");
  if (with == std::string::npos) return false;
  *field = Upper(TrimAll(args.substr(0, with)));
  // 6 is the length of " WITH ": the args NAME with "N3 " give the field NAME and the value N3.
  std::string v = TrimAll(args.substr(with + 6));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  // The listing drops trailing blanks of texts and leading blanks of numbers.
  while (!v.empty() && v.back() == ' ') v.pop_back();
  *value = v;
  return true;
}

}  // namespace

// current_ is set from records_, not from the parameter, which has been moved from by then; this
// relies on records_ being declared before current_.
TableModel::TableModel(std::vector<std::string> field_names, std::vector<std::string> blank,
                       std::vector<ListedRecord> records)
    : names_(std::move(field_names)),
      blank_(std::move(blank)),
      records_(std::move(records)),
      current_(records_.empty() ? 0 : 1) {}

// Carries out the command on the caller's state and compares the reply with the one success
// prints. It changes no member, so Check can try a command on a copy. When it returns false,
// `failure` says why, but the state may have changed already.
bool TableModel::Apply(State& state, const std::string& command, const std::string& reply, std::string* failure) const {
  const std::string trimmed = TrimAll(command);
  const size_t blank = trimmed.find(' ');
  const std::string word = Upper(trimmed.substr(0, blank));
  const std::string args = blank == std::string::npos ? "" : TrimAll(trimmed.substr(blank + 1));
  auto expect = [&](const std::string& wanted) {
    if (reply == wanted) return true;
    *failure = "\"" + command + "\" replied \"" + reply + "\", not \"" + wanted + "\"";
    return false;
  };
  // current is 0 on an empty table and one past the end after a failed seek, so it need not name a
  // record.
  auto in_range = [&] { return state.current >= 1 && static_cast<size_t>(state.current) <= state.records.size(); };
  if (word == "USE" || word == "CLOSE") {
    state.current = state.records.empty() ? 0 : 1;
    return expect("OK");
  }
  if (word == "ALOCK" || word == "FLOCK" || word == "RLOCK" || word == "UNLOCK") return expect(".T.");
  if (word == "INDEX" || word == "REINDEX" || word == "SET") return expect("OK");
  if (word == "SEEK") {
    // The model knows no index order, so it takes the record number from the reply. With 10
    // records, .F. puts current at 11; a reply that is not a number gives 0 and fails.
    state.current = reply == ".F." ? static_cast<int32_t>(state.records.size()) + 1 : std::atoi(reply.c_str());
    if (reply == ".F." || state.current >= 1) return true;
    *failure = "\"" + command + "\" replied \"" + reply + "\"";
    return false;
  }
  if (word == "GO" || word == "GOTO") {
    state.current = std::atoi(args.c_str());
    return expect(args);
  }
  if (word == "APPEND") {
    ListedRecord blank_record;
    blank_record.fields = blank_;
    state.records.push_back(blank_record);
    state.current = static_cast<int32_t>(state.records.size());
    return expect(std::to_string(state.current));
  }
  if (word == "REPLACE") {
    std::string field, value;
    if (!ParseReplace(args, &field, &value) || !in_range()) {
      *failure = "cannot follow \"" + command + "\"";
      return false;
    }
    for (size_t f = 0; f < names_.size(); ++f)
      if (names_[f] == field) state.records[static_cast<size_t>(state.current - 1)].fields[f] = value;
    return expect("OK");
  }
  if (word == "DELETE" || word == "RECALL") {
    if (in_range()) state.records[static_cast<size_t>(state.current - 1)].deleted = word == "DELETE";
    return expect("OK");
  }
  if (word == "PACK") {
    // The kept records move up and take new numbers: with record 2 of 3 deleted, the old record 3
    // becomes 2.
    std::vector<ListedRecord> kept;
    for (const ListedRecord& r : state.records)
      if (!r.deleted) kept.push_back(r);
    state.records = kept;
    state.current = state.records.empty() ? 0 : 1;
    return expect(".T.");
  }
  if (word == "ZAP") {
    state.records.clear();
    state.current = 0;
    return expect(".T.");
  }
  *failure = "the model does not know \"" + command + "\"";
  return false;
}

void TableModel::Follow(const std::string& command, const std::string& reply) {
  State state{records_, current_};
  std::string failure;
  // The state is taken over even after a wrong reply, so the commands that follow build on this
  // one's effect.
  if (!Apply(state, command, reply, &failure)) ADD_FAILURE() << failure;
  records_ = std::move(state.records);
  current_ = state.current;
}

void TableModel::FollowRun(const std::vector<std::string>& commands, const std::vector<std::string>& replies) {
  for (size_t n = 0; n < replies.size() && n < commands.size(); ++n) Follow(commands[n], replies[n]);
}

bool TableModel::Matches(const std::vector<ListedRecord>& listed, const std::vector<ListedRecord>& expected) const {
  if (listed.size() != expected.size()) return false;
  for (size_t n = 0; n < listed.size(); ++n)
    if (listed[n].deleted != expected[n].deleted || listed[n].fields != expected[n].fields) return false;
  return true;
}

void TableModel::Check(const std::vector<ListedRecord>& listed, const std::string& interrupted) const {
  if (Matches(listed, records_)) return;
  if (!interrupted.empty()) {
    // A second try, with the interrupted command carried out on a copy; the table may match either
    // state, and records_ stays as acknowledged.
    State done{records_, current_};
    std::string failure;
    // The reply is what success prints, whatever the command.
    const std::string word = Upper(TrimAll(interrupted).substr(0, TrimAll(interrupted).find(' ')));
    // No reply came, so the one Apply expects is built here. With 10 records an append needs 11,
    // go needs its own argument, and for seek Apply accepts .F. as it stands.
    const std::string reply = word == "APPEND" ? std::to_string(records_.size() + 1)
                              : word == "PACK" || word == "ZAP" || word.find("LOCK") != std::string::npos ? ".T."
                              : word == "GO"   ? TrimAll(TrimAll(interrupted).substr(2))
                              : word == "SEEK" ? ".F."
                                               : "OK";
    if (Apply(done, interrupted, reply, &failure) && Matches(listed, done.records)) return;
  }
  std::ostringstream out;
  out << "the table does not hold what was acknowledged (interrupted: \"" << interrupted << "\")\n";
  const size_t rows = std::max(listed.size(), records_.size());
  for (size_t n = 0; n < rows; ++n) {
    auto show = [](const std::vector<ListedRecord>& v, size_t i) {
      if (i >= v.size()) return std::string("(none)");
      std::string text = v[i].deleted ? "*" : "-";
      for (const std::string& f : v[i].fields) text += "|" + f;
      return text;
    };
    const std::string a = show(listed, n), e = show(records_, n);
    if (a != e) out << "  record " << n + 1 << ": on disk " << a << ", acknowledged " << e << "\n";
  }
  ADD_FAILURE() << out.str();
}

// Replies come in command order, so with 4 replies commands[4] is the first one unanswered.
std::string Interrupted(const std::vector<std::string>& commands, const std::vector<std::string>& replies) {
  return replies.size() < commands.size() ? commands[replies.size()] : std::string();
}

// The count is in bytes 4 to 7, lowest byte first; a file shorter than 8 bytes counts as 0
// records.
uint32_t HeaderCount(const std::string& path) {
  const std::string bytes = ReadFileBytes(os::ResolvePath(path));
  return bytes.size() < 8 ? 0 : GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()), 4);
}

namespace {

void ExpectOneAppendedAfter(const std::vector<ListedRecord>& before, const std::vector<ListedRecord>& after,
                            const char* how) {
  EXPECT_EQ(before.size() + 1, after.size()) << how << " append";
  for (size_t n = 0; n < before.size() && n < after.size(); ++n)
    EXPECT_EQ(before[n].fields, after[n].fields) << "record " << n + 1 << " after the " << how << " append";
}

}  // namespace

void CheckSharedAppendLandsAfter(const std::string& path) {
  const std::vector<ListedRecord> before = ListTable(path);
  ChildProcess shell({KxTool(), "shell"});
  EXPECT_EQ("OK", shell.Ask("use " + path));
  EXPECT_EQ(".T.", shell.Ask("alock"));
  EXPECT_EQ(std::to_string(before.size() + 1), shell.Ask("append"));
  EXPECT_EQ(".T.", shell.Ask("unlock"));
  // Read while the shell still has the table open, so the unlock itself, not the close, must have
  // written the count.
  EXPECT_EQ(before.size() + 1, HeaderCount(path)) << "the header after the unlock";
  EXPECT_EQ("OK", shell.Ask("close"));
  ExpectOneAppendedAfter(before, ListTable(path), "shared");
}

int32_t CheckHeaderAgreesAndAppendLandsAfter(const std::string& path) {
  ResetEngine();
  Use(path + " EXCLUSIVE");
  EXPECT_EQ(0, DBFError) << EngineError();
  const int32_t count = RecCount();
  // Read before CloseArea, while the work area is still there. Without one, the header length of 0
  // leads to the early return below, ahead of the division.
  const uint16_t header_length = CurrentWorkArea() != nullptr ? CurrentWorkArea()->Dbf.HeaderLength : 0;
  const uint16_t record_length = CurrentWorkArea() != nullptr ? CurrentWorkArea()->Dbf.RecordLength : 1;
  CloseArea();
  const std::string bytes = ReadFileBytes(os::ResolvePath(path));
  if (bytes.size() < 8 || header_length == 0) {
    ADD_FAILURE() << path << " has no header: " << bytes.size() << " bytes, " << EngineError();
    return count;
  }
  EXPECT_EQ(static_cast<uint32_t>(count), GetU32LE(reinterpret_cast<const uint8_t*>(bytes.data()), 4))
      << "the header's count";
  // The division drops a remainder such as an end byte: 288 bytes with a header of 97 and records
  // of 19 give 191 / 19 = 10.
  EXPECT_EQ(static_cast<size_t>(count), (bytes.size() - header_length) / record_length) << "whole records in the file";

  const std::vector<ListedRecord> before = ListTable(path);
  Use(path + " EXCLUSIVE");
  Append();
  EXPECT_EQ(0, DBFError) << EngineError();
  EXPECT_EQ(count + 1, RecNo()) << "the append's place";
  CloseArea();
  ExpectOneAppendedAfter(before, ListTable(path), "exclusive");
  ResetEngine();
  return count;
}

void MakeTable(const std::string& dir, int count, std::string (*memo)(int n), int deleted_every) {
  ChildProcess shell({KxTool(), "shell"}, dir);
  const std::string fields = std::string("ID,N,6,0;NAME,C,12,0") + (memo != nullptr ? ";NOTES,M,10,0" : "");
  ASSERT_EQ("OK", shell.Ask("create t " + fields));
  ASSERT_EQ("OK", shell.Ask("use t exclusive"));
  for (int n = 1; n <= count; ++n) {
    ASSERT_EQ(std::to_string(n), shell.Ask("append"));
    ASSERT_EQ("OK", shell.Ask("replace ID with " + std::to_string(n)));
    ASSERT_EQ("OK", shell.Ask("replace NAME with \"N" + std::to_string(n) + "\""));
    // The memo text goes between double quotes on one command line, so memo(n) must hold no double
    // quote and no line end.
    if (memo != nullptr) {
      ASSERT_EQ("OK", shell.Ask("replace NOTES with \"" + memo(n) + "\""));
    }
    if (deleted_every > 0 && n % deleted_every == 0) {
      ASSERT_EQ("OK", shell.Ask("delete"));
    }
  }
  ASSERT_EQ("OK", shell.Ask("close"));
}

void IndexTable(const std::string& dir, const std::vector<std::string>& index_on) {
  ChildProcess shell({KxTool(), "shell"}, dir);
  ASSERT_EQ("OK", shell.Ask("use t exclusive"));
  for (const std::string& tag : index_on) ASSERT_EQ("OK", shell.Ask("index on " + tag)) << tag;
  ASSERT_EQ("OK", shell.Ask("close"));
  const RunResult check = Run({KxTool(), "check", dir + "/t.dbf"});
  ASSERT_EQ(0, check.status) << check.out;
}

void CheckIndexAfterKill(const std::string& dir, const std::vector<std::string>& tags) {
  {
    // Warnings go to standard error: a rebuild says so there.
    ChildProcess shell({KxTool(), "shell"}, dir, true);
    EXPECT_EQ("OK", shell.Ask("use t exclusive"));
    EXPECT_EQ("OK", shell.Ask("set index to"));
    for (const std::string& tag : tags) EXPECT_EQ("OK", shell.Ask("set order to tag " + tag)) << tag;
    EXPECT_EQ("OK", shell.Ask("close"));
    shell.CloseInput();
    EXPECT_EQ(0, shell.Wait());
  }
  const RunResult check = Run({KxTool(), "check", dir + "/t.dbf"});
  EXPECT_EQ(0, check.status) << check.out;
}

TableScenario::TableScenario(TableFields fields, std::vector<std::string> tags)
    : fields_(std::move(fields)), tags_(std::move(tags)) {}

// Call this once t.dbf is in its starting state: Verify replays from this list, and Records counts
// it.
void TableScenario::Remember(const std::string& dir) { start_ = ListTable(dir + "/t.dbf"); }

void TableScenario::Verify(const std::string& dir, const std::vector<std::string>& commands,
                           const std::vector<std::string>& replies) {
  const std::string table = dir + "/t.dbf";
  TableModel model(fields_.names, fields_.blank, start_);
  // Released locks and a finished pack put the count in the header, for
  // programs that read nothing else.
  size_t header_floor = 0;
  // FollowRun would not do here, because the size is needed right after each unlock or pack. Those
  // two are compared as written, so a scenario must send them in lower case.
  for (size_t n = 0; n < replies.size(); ++n) {
    model.Follow(commands[n], replies[n]);
    if (commands[n] == "unlock" || commands[n] == "pack") header_floor = model.size();
  }
  // Read from the raw file before the steps below open the table and may change the header. It is
  // a lower bound: after an unlock at 12 records, one more append may leave 12 or 13, but 11
  // fails.
  EXPECT_LE(header_floor, HeaderCount(table)) << "the header's count";
  model.Check(ListTable(table), Interrupted(commands, replies));
  // Before the appends below, which leave the index behind.
  if (!tags_.empty()) CheckIndexAfterKill(dir, tags_);
  CheckSharedAppendLandsAfter(table);
  CheckHeaderAgreesAndAppendLandsAfter(table);
}

}  // namespace kx::test
