// The same five phases on the same records with this engine (exclusive and
// shared), SQLite and shapelib, in one run: every run does every engine in
// turn, so a slow moment of the machine falls on all of them alike; the
// medians of the runs and the ratios against SQLite and shapelib are printed.
//
//   kx_side_by_side [--records N] [--runs R] [--seeks S]
//
// The files live in a fresh directory under the system's temporary folder
// (KX_BENCH_DIR names another parent, without blanks) and are removed at the
// end. Nothing is forced to disk by any of the engines: FlushEnabled off here,
// synchronous=OFF for SQLite, shapelib never syncs.
#include <shapefil.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/bench_support.h"
#include "engine/common/kxcommon.h"
#include "engine/index/kxndx.h"
#include "engine/startup.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "engine/table/kxdbflow.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;

// Defaults of a run started without arguments. ParseOptions lets no zero or negative value into
// the three numbers, and SeekNames relies on that: its range 1..records must not be empty.
struct Options {
  int32_t records = 1'000'000;
  int runs = 5;
  int seeks = 10'000;
  bool read_only = false;  // the load (to have a table) and the read, nothing after
};

// ---- The records ----------------------------------------------------------

// ID N 7, NAME C 20 (the key), AMOUNT N 12.2, DAY D, FLAG L: 48 bytes and
// the deletion flag.
enum Field : int { kId = 1, kName, kAmount, kDay, kFlag };
// The order here has to match the Field numbers, which count from 1, because FillRecord and
// ReadRecordFields reach each field by its number alone.
constexpr int kFieldCount = 5;
const FieldRecord kFields[kFieldCount] = {{"id", 'N', 7, 0, 0},
                                          {"name", 'C', 20, 0, 0},
                                          {"amount", 'N', 12, 2, 0},
                                          {"day", 'D', 8, 0, 0},
                                          {"flag", 'L', 1, 0, 0}};

// One record in a form that belongs to no engine; each engine's load converts it to its own calls,
// so all of them store the same values. The arrays have room for the 20 characters of NAME and the
// 8 of DAY, plus the closing NUL.
struct Row {
  int32_t id;
  char name[21];  // NUL-terminated
  double amount;
  char day[9];  // YYYYMMDD
  bool flag;
};

// Record n (1-based): names in no particular order, so that the index
// build sorts; every name differs.
Row MakeRow(int32_t n) {
  Row row{};
  row.id = n;
  // The product wraps modulo 2^32, and as the multiplier is odd, different n give different
  // results. Record 1 becomes N9E3779B1-0000001, 17 characters long.
  const uint32_t scrambled = static_cast<uint32_t>(n) * 2654435761u;
  std::snprintf(row.name, sizeof row.name, "N%08X-%07d", scrambled, n);
  // Unsigned arithmetic, so a large product wraps instead of overflowing. The remainder keeps the
  // amount at or below 99999.99; record 1 gets 7919 / 100 = 79.19.
  row.amount = static_cast<double>((static_cast<uint32_t>(n) * 7919u) % 10'000'000u) / 100.0;
  const unsigned u = static_cast<unsigned>(n);
  // The day of the month stays within 1..28, so the date exists in every month. Record 13 gives
  // 1950 + 13, 1 + 1 and 1 + 13, that is 19630214.
  std::snprintf(row.day, sizeof row.day, "%04u%02u%02u", 1950 + u % 70, 1 + u % 12, 1 + u % 28);
  row.flag = n % 3 == 0;
  return row;
}

// The names the seek phase looks for, the same for every engine.
std::vector<std::string> SeekNames(const Options& options) {
  // The fixed seed repeats the same draw in every run of the program with the same options.
  // Numbers come from 1..records, so each name is in the table; a name may be drawn more than
  // once.
  std::mt19937 generator(20240601);
  std::uniform_int_distribution<int32_t> pick(1, options.records);
  std::vector<std::string> names;
  for (int i = 0; i < options.seeks; ++i) names.emplace_back(MakeRow(pick(generator)).name);
  return names;
}

// ---- Results --------------------------------------------------------------

enum Phase : int { kLoad, kRead, kBuild, kSeek, kLoadIndexed, kPhaseCount };
// Indexed by Phase, so the two lists must change together. PhaseName adds the number of seeks or
// records to some of these texts.
const char* const kPhaseNames[kPhaseCount] = {"create + append", "read every field of every record",
                                              "build an index on NAME", "seeks by NAME",
                                              "append into a table with 4 tags / 4 indexes"};

// The values are also the order in which Main takes the engines and the number in each engine's
// directory name.
enum Engine : int { kOursExclusive, kOursShared, kSqlite, kShapelib, kEngineCount };
const char* const kEngineNames[kEngineCount] = {"ours, exclusive", "ours, shared", "SQLite", "shapelib"};

// Seconds of each run, per engine and phase; absent where an engine has no
// such phase.
using Timings = std::map<std::pair<int, int>, std::vector<double>>;

// Thrown by any step that goes wrong and caught in Main, which then gives up the remaining runs
// and prints no table.
class Failure : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Wall time of one call, taken from the steady clock so that a change of the system time cannot
// distort it. If work throws, no time is returned and none is recorded.
template <typename Work>
double Seconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps the values read from being optimised away, and shows the engines
// read the same data.
volatile uint64_t g_sink = 0;

// ---- This engine ------------------------------------------------------------

void Check(const char* step) {
  // The engine is set to record its errors rather than throw or halt, so each call has to be
  // followed by a look at DBFError; this turns a recorded error into a Failure.
  if (DBFError != 0) throw Failure(std::string(step) + ": DBFError=" + std::to_string(DBFError) + " " + ErrorMessage);
}

// An engine error is reported first, with its number and text; a plain refusal, where granted is
// false but DBFError is 0, gets its own message.
void CheckGranted(bool granted, const char* step) {
  Check(step);
  if (!granted) throw Failure(std::string(step) + " refused");
}

// Writes a length byte and then the characters, without a NUL. The text must fit the room of the
// field at this address, as no length is checked here.
void PutText(uint8_t* at, std::string_view text) {
  at[0] = static_cast<uint8_t>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
}

// YYYYMMDD as the date text of the MM/DD/YYYY layout the run sets.
void PutDay(uint8_t* at, const char* day) {
  // Takes month, day and year from their places in YYYYMMDD: 19630214 becomes 02/14/1963. The
  // array has no closing NUL, so its length is passed on explicitly.
  char text[10] = {day[4], day[5], '/', day[6], day[7], '/', day[0], day[1], day[2], day[3]};
  PutText(at, std::string_view(text, sizeof text));
}

// Fills the engine's current record through the field addresses: ID, which has no decimals, as a
// 32-bit integer, AMOUNT as a double, the texts with a length byte, FLAG as one byte. Append then
// stores it.
void FillRecord(const Row& row) {
  std::memcpy(FieldAddress(kId), &row.id, sizeof row.id);
  PutText(FieldAddress(kName), row.name);
  std::memcpy(FieldAddress(kAmount), &row.amount, sizeof row.amount);
  PutDay(FieldAddress(kDay), row.day);
  FieldAddress(kFlag)[0] = row.flag ? 1 : 0;
}

// Reads every field of the current record once and folds a part of each into a sum, so that none
// of the reads can be dropped as unused.
uint64_t ReadRecordFields() {
  int32_t id;
  double amount;
  char text[24];
  std::memcpy(&id, FieldAddress(kId), sizeof id);
  const uint8_t* name = FieldAddress(kName);
  // The whole room of each text, a fixed-size copy, as a reader with a
  // buffer for the field would take it.
  std::memcpy(text, name + 1, 20);
  std::memcpy(&amount, FieldAddress(kAmount), sizeof amount);
  const uint8_t* day = FieldAddress(kDay);
  // The first character of the name goes into the sum here, before the copy of the day reuses the
  // same buffer.
  uint64_t sum = static_cast<uint64_t>(id) + name[0] + static_cast<uint8_t>(text[0]) + static_cast<uint64_t>(amount);
  std::memcpy(text, day + 1, 10);
  return sum + day[0] + static_cast<uint8_t>(text[0]) + FieldAddress(kFlag)[0];
}

// The phases for this engine. Load must come first, since Read, Build and Seek open the table it
// leaves, and Seek needs the index made by Build; LoadIndexed works on a table of its own. Each
// phase opens and closes its table itself, so both are part of its time.
class Ours {
 public:
  Ours(const fs::path& dir, bool shared) : dir_(dir), shared_(shared) {}

  void Load(int32_t records) { Fill("load.dbf", records, false); }

  void Read(int32_t records) {
    Open("load.dbf");
    // Summed in a local variable and added to the volatile sink once at the end, which keeps
    // volatile accesses out of the timed loop.
    uint64_t sum = 0;
    int32_t seen = 0;
    GoTop();
    Check("GoTop");
    while (!dEOF()) {
      sum += ReadRecordFields();
      ++seen;
      Skip(1);
      // Checked on every step, as an error that left dEOF false would otherwise keep the loop
      // going.
      Check("Skip");
    }
    CloseArea();
    // A scan that ends early would look fast, so its time counts only if it saw every record.
    if (seen != records) throw Failure("the scan saw " + std::to_string(seen) + " records");
    g_sink = g_sink + sum;
  }

  void Build() {
    Open("load.dbf");
    if (!IndexOnOne("NAME", "")) Check("IndexOnOne");
    CloseArea();
    Check("CloseArea");
  }

  void Seek(const std::vector<std::string>& names) {
    Open("load.dbf");
    if (!SetIndexTo("")) Check("SetIndexTo");
    uint64_t sum = 0;
    for (const std::string& name : names) {
      Find(name);
      Check("Find");
      // Every name was made from an existing record number, so a miss means a faulty load or index
      // and ends the comparison.
      if (!Found) throw Failure("no record for " + name);
      // Reading the fields makes the phase cover fetching the record as well as searching the
      // index, as the SQLite seek does with its columns.
      sum += ReadRecordFields();
    }
    CloseArea();
    g_sink = g_sink + sum;
  }

  void LoadIndexed(int32_t records) { Fill("indexed.dbf", records, true); }

 private:
  std::string File(const char* name) const { return (dir_ / name).string(); }

  void Open(const char* name) {
    Select(1);
    // The word EXCLUSIVE travels in the same string as the path, and Use splits that string on
    // blanks, so the path itself must not contain one.
    Use(File(name) + (shared_ ? "" : " EXCLUSIVE"));
    Check("Use");
  }

  // A new table, with four empty tags when `indexed`, then `records`
  // appends; a shared writer holds the append lock over the whole load,
  // as a bulk load does.
  void Fill(const char* name, int32_t records, bool indexed) {
    dbfRecord table;
    CreateDbf(table, File(name), kFieldCount, kFields);
    Check("CreateDbf");
    Open(name);
    if (indexed) {
      // IndexOn is given a pointer and no count: four tags are filled in, and the fifth element,
      // left as constructed, ends the list.
      std::vector<TTagInfo> tags(5);
      const char* const keys[4][2] = {{"NAME", "NAME"}, {"ID", "ID"}, {"AMOUNT", "AMOUNT"}, {"DAY", "DAY"}};
      for (int i = 0; i < 4; ++i) {
        tags[i].TagName = keys[i][0];
        tags[i].KeyExpr = keys[i][1];
      }
      // The tags are made while the table is still empty, so that every Append below has to keep
      // all four up to date; that upkeep is what the phase measures.
      if (!IndexOn(tags.data(), "")) Check("IndexOn");
    }
    if (shared_) CheckGranted(ALock(), "ALock");
    for (int32_t n = 1; n <= records; ++n) {
      // PutText writes only the length and the characters of a text and leaves the rest of the
      // field's room alone, so the record is cleared before each fill.
      ClearRecord();
      FillRecord(MakeRow(n));
      Append();
      Check("Append");
    }
    if (shared_) {
      Unlock();
      Check("Unlock");
    }
    // Counted before CloseArea, while the table is still the selected one.
    if (RecCount() != records) throw Failure("the table does not hold every record");
    CloseArea();
    // Closing can itself record an error, so a load counts as done only after this check.
    Check("CloseArea");
  }

  fs::path dir_;
  bool shared_;
};

// ---- SQLite -----------------------------------------------------------------

class Sqlite {
 public:
  // Nothing is opened here; Load opens the connection, and it then serves all later phases.
  // LoadIndexed closes it, or the destructor does after a failure or a read-only run.
  explicit Sqlite(const fs::path& dir) : path_((dir / "load.sqlite").string()) {}
  ~Sqlite() { Close(); }

  void Load(int32_t records) {
    OpenDb();
    Exec("CREATE TABLE t(id INTEGER, name TEXT, amount REAL, day TEXT, flag INTEGER)");
    Insert("t", records);
  }

  void Read(int32_t records) {
    sqlite3_stmt* select = Prepare("SELECT id, name, amount, day, flag FROM t");
    uint64_t sum = 0;
    int32_t seen = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += ReadColumns(select);
      ++seen;
    }
    // The loop ends on an error as well as at the end of the rows; the count below tells a cut-off
    // read from a full one.
    sqlite3_finalize(select);
    if (seen != records) throw Failure("SQLite read " + std::to_string(seen) + " rows");
    g_sink = g_sink + sum;
  }

  void Build() { Exec("CREATE INDEX t_name ON t(name)"); }

  void Seek(const std::vector<std::string>& names) {
    sqlite3_stmt* select = Prepare("SELECT id, name, amount, day, flag FROM t WHERE name = ?");
    uint64_t sum = 0;
    for (const std::string& name : names) {
      // SQLITE_STATIC makes SQLite use the caller's bytes without a copy, which holds because the
      // names outlive the statement's use of them.
      sqlite3_bind_text(select, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      if (sqlite3_step(select) != SQLITE_ROW) throw Failure("SQLite found no row for " + name);
      sum += ReadColumns(select);
      // A statement has to be reset before it can take the next name; it is prepared only once,
      // outside the loop.
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    g_sink = g_sink + sum;
  }

  void LoadIndexed(int32_t records) {
    // A second table in the same database, with its four indexes made before the first row, so
    // that each insert maintains them as the four tags are maintained in Ours.
    Exec("CREATE TABLE u(id INTEGER, name TEXT, amount REAL, day TEXT, flag INTEGER)");
    Exec("CREATE INDEX u_name ON u(name)");
    Exec("CREATE INDEX u_id ON u(id)");
    Exec("CREATE INDEX u_amount ON u(amount)");
    Exec("CREATE INDEX u_day ON u(day)");
    Insert("u", records);
    // Closing belongs to the timed phase here, as it does in Ours::Fill. It also leaves db_ null,
    // so the destructor has nothing more to do.
    Close();
  }

 private:
  void OpenDb() {
    // Even when opening fails, SQLite usually hands back a handle that must be closed; it is
    // already in db_, so the destructor takes care of it.
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) throw Failure("sqlite3_open failed");
    // The setting belongs to the connection, so it is made right after opening and before any
    // transaction begins.
    Exec("PRAGMA synchronous=OFF");
  }

  // May be called repeatedly: db_ is cleared after closing, and a null db_ is skipped.
  void Close() {
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      // The message is SQLite's own memory, so it is copied into the text before sqlite3_free
      // releases it. It can be null, in which case a question mark stands in its place.
      const std::string text = std::string(sql) + ": " + (message != nullptr ? message : "?");
      sqlite3_free(message);
      throw Failure(text);
    }
  }

  // The caller owns the returned statement and has to finalize it.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw Failure(sql + ": " + sqlite3_errmsg(db_));
    return statement;
  }

  // One transaction for the whole load.
  void Insert(const char* table, int32_t records) {
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare(std::string("INSERT INTO ") + table + " VALUES(?, ?, ?, ?, ?)");
    for (int32_t n = 1; n <= records; ++n) {
      const Row row = MakeRow(n);
      sqlite3_bind_int(insert, 1, row.id);
      // Bound without a copy: row lives until the end of this pass, past the step that reads it,
      // and the next pass binds new pointers before it steps.
      sqlite3_bind_text(insert, 2, row.name, -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 3, row.amount);
      sqlite3_bind_text(insert, 4, row.day, 8, SQLITE_STATIC);
      sqlite3_bind_int(insert, 5, row.flag ? 1 : 0);
      if (sqlite3_step(insert) != SQLITE_DONE) throw Failure(sqlite3_errmsg(db_));
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  static uint64_t ReadColumns(sqlite3_stmt* row) {
    char text[24];
    const int id = sqlite3_column_int(row, 0);
    const unsigned char* name = sqlite3_column_text(row, 1);
    // Asked after sqlite3_column_text, so that the length is that of the text form just fetched.
    const int name_length = sqlite3_column_bytes(row, 1);
    // At most 20 bytes, which fits the buffer of 24 and matches the width of NAME.
    std::memcpy(text, name, static_cast<size_t>(std::min(name_length, 20)));
    const double amount = sqlite3_column_double(row, 2);
    const unsigned char* day = sqlite3_column_text(row, 3);
    const int flag = sqlite3_column_int(row, 4);
    // For record 1 this gives 1 + 17 + 78 for N + 79 from 79.19 + 49 for the digit 1 of 1951 + 0,
    // that is 224.
    return static_cast<uint64_t>(id) + static_cast<uint64_t>(name_length) + static_cast<uint8_t>(text[0]) +
           static_cast<uint64_t>(amount) + day[0] + static_cast<uint64_t>(flag);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

// ---- shapelib -----------------------------------------------------------------

class Shapelib {
 public:
  explicit Shapelib(const fs::path& dir) : path_((dir / "shp.dbf").string()) {}

  void Load(int32_t records) {
    DBFHandle dbf = DBFCreate(path_.c_str());
    if (dbf == nullptr) throw Failure("DBFCreate failed");
    // Fields are numbered from 0 in the order they are added, and the calls below use these
    // numbers, so the order must stay as it is.
    DBFAddNativeFieldType(dbf, "ID", 'N', 7, 0);
    DBFAddNativeFieldType(dbf, "NAME", 'C', 20, 0);
    DBFAddNativeFieldType(dbf, "AMOUNT", 'N', 12, 2);
    DBFAddNativeFieldType(dbf, "DAY", 'D', 8, 0);
    DBFAddNativeFieldType(dbf, "FLAG", 'L', 1, 0);
    for (int32_t n = 1; n <= records; ++n) {
      const Row row = MakeRow(n);
      // Shapelib counts records from 0, MakeRow from 1.
      const int at = n - 1;
      DBFWriteIntegerAttribute(dbf, at, 0, row.id);
      DBFWriteStringAttribute(dbf, at, 1, row.name);
      DBFWriteDoubleAttribute(dbf, at, 2, row.amount);
      DBFWriteStringAttribute(dbf, at, 3, row.day);
      DBFWriteLogicalAttribute(dbf, at, 4, row.flag ? 'T' : 'F');
    }
    // Closing writes out what shapelib still holds, such as the final header, so it is part of the
    // load time.
    DBFClose(dbf);
  }

  void Read(int32_t records) {
    DBFHandle dbf = DBFOpen(path_.c_str(), "rb");
    if (dbf == nullptr) throw Failure("DBFOpen failed");
    if (DBFGetRecordCount(dbf) != records) throw Failure("shapelib sees another record count");
    uint64_t sum = 0;
    char text[24];
    for (int at = 0; at < records; ++at) {
      sum += static_cast<uint64_t>(DBFReadIntegerAttribute(dbf, at, 0));
      // The pointer leads into memory of shapelib that a later read may reuse, so the name is
      // measured and copied before the next field is read.
      const char* name = DBFReadStringAttribute(dbf, at, 1);
      const size_t name_length = std::strlen(name);
      std::memcpy(text, name, std::min<size_t>(name_length, 20));
      sum += name_length + static_cast<uint8_t>(text[0]);
      sum += static_cast<uint64_t>(DBFReadDoubleAttribute(dbf, at, 2));
      sum += static_cast<uint8_t>(DBFReadStringAttribute(dbf, at, 3)[0]);
      sum += static_cast<uint8_t>(DBFReadLogicalAttribute(dbf, at, 4)[0]);
    }
    DBFClose(dbf);
    g_sink = g_sink + sum;
  }

 private:
  std::string path_;
};

// ---- One run of every engine ----------------------------------------------------

void Record(Timings& timings, Engine engine, Phase phase, const std::function<void()>& work) {
  // The list for a pair is created at its first use; a phase that is never recorded has none, and
  // Median reports it as absent.
  timings[{engine, phase}].push_back(Seconds(work));
}

void RunOurs(Timings& timings, Engine engine, const fs::path& dir, const Options& options,
             const std::vector<std::string>& names) {
  // The object keeps only the directory and the way of opening; the phases share their data
  // through the files.
  Ours ours(dir, engine == kOursShared);
  Record(timings, engine, kLoad, [&] { ours.Load(options.records); });
  Record(timings, engine, kRead, [&] { ours.Read(options.records); });
  // The later phases get no timings and appear as dashes in the table.
  if (options.read_only) return;
  Record(timings, engine, kBuild, [&] { ours.Build(); });
  Record(timings, engine, kSeek, [&] { ours.Seek(names); });
  Record(timings, engine, kLoadIndexed, [&] { ours.LoadIndexed(options.records); });
}

void RunSqlite(Timings& timings, const fs::path& dir, const Options& options, const std::vector<std::string>& names) {
  // One object, and so one connection, for all phases. It is destroyed on return, which closes the
  // database before RunEngine removes the directory.
  Sqlite sqlite(dir);
  Record(timings, kSqlite, kLoad, [&] { sqlite.Load(options.records); });
  Record(timings, kSqlite, kRead, [&] { sqlite.Read(options.records); });
  if (options.read_only) return;
  Record(timings, kSqlite, kBuild, [&] { sqlite.Build(); });
  Record(timings, kSqlite, kSeek, [&] { sqlite.Seek(names); });
  Record(timings, kSqlite, kLoadIndexed, [&] { sqlite.LoadIndexed(options.records); });
}

// Only loading and reading are measured for shapelib; its cells for the other phases stay empty.
void RunShapelib(Timings& timings, const fs::path& dir, const Options& options) {
  Shapelib shapelib(dir);
  Record(timings, kShapelib, kLoad, [&] { shapelib.Load(options.records); });
  Record(timings, kShapelib, kRead, [&] { shapelib.Read(options.records); });
}

// Each engine in its own fresh directory, removed after it.
void RunEngine(Engine engine, const fs::path& parent, Timings& timings, const Options& options,
               const std::vector<std::string>& names) {
  const fs::path dir = parent / ("engine" + std::to_string(engine));  // no blanks: Use splits on them
  fs::create_directories(dir);
  // The files of the engine before are gone, but their pages may still be
  // on their way to disk: written out here, no engine pays for another's.
  ::sync();
  switch (engine) {
    case kOursExclusive:
    case kOursShared:
      RunOurs(timings, engine, dir, options, names);
      break;
    case kSqlite:
      RunSqlite(timings, dir, options, names);
      break;
    default:
      RunShapelib(timings, dir, options);
      break;
  }
  // The next run uses the same directory name and must find it empty: CREATE TABLE, for one, would
  // fail on a database left behind. After a failure this line is not reached, and Main removes the
  // whole parent directory instead.
  fs::remove_all(dir);
}

// ---- Report -----------------------------------------------------------------------

std::optional<double> Median(const Timings& timings, int engine, int phase) {
  const auto found = timings.find({engine, phase});
  if (found == timings.end() || found->second.empty()) return std::nullopt;
  // Sorted as a copy, so the timings keep the order of the runs.
  std::vector<double> values = found->second;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  // With five runs this is the value at index 2; with four, the mean of those at indexes 1 and 2.
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Cell(std::optional<double> seconds, std::optional<double> against, const char* suffix) {
  if (!seconds) return "—";
  char text[64];
  // The ratio is left out when there is nothing to compare with or the other time is zero. For 1.5
  // seconds against 3.0 the cell starts with 1.500 (0.50×, meaning half the time.
  if (against && *against > 0)
    std::snprintf(text, sizeof text, "%.3f (%.2f×%s)", *seconds, *seconds / *against, suffix);
  else
    std::snprintf(text, sizeof text, "%.3f", *seconds);
  return text;
}

std::string PhaseName(int phase, const Options& options) {
  if (phase == kSeek) return std::to_string(options.seeks) + " " + kPhaseNames[phase];
  if (phase == kLoad || phase == kLoadIndexed)
    return kPhaseNames[phase] + std::string(" ") + std::to_string(options.records);
  return kPhaseNames[phase];
}

void PrintTable(const Timings& timings, const Options& options) {
  std::printf("\nMedians of %d runs, %d records, seconds; (×): ours / SQLite\n\n", options.runs, options.records);
  std::printf(
      "| phase | ours, exclusive | ours, shared | SQLite | shapelib | exclusive / shapelib | shared / shapelib |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (int phase = 0; phase < kPhaseCount; ++phase) {
    const auto sqlite = Median(timings, kSqlite, phase);
    const auto shapelib = Median(timings, kShapelib, phase);
    const auto exclusive = Median(timings, kOursExclusive, phase);
    const auto shared = Median(timings, kOursShared, phase);
    // Time of ours divided by time of the other, so a value below 1 means ours was faster. A
    // missing time or a zero divisor gives a dash.
    auto ratio = [](std::optional<double> ours, std::optional<double> other) {
      if (!ours || !other || *other <= 0) return std::string("—");
      char text[32];
      std::snprintf(text, sizeof text, "%.2f×", *ours / *other);
      return std::string(text);
    };
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", PhaseName(phase, options).c_str(),
                Cell(exclusive, sqlite, "").c_str(), Cell(shared, sqlite, "").c_str(),
                Cell(sqlite, std::nullopt, "").c_str(), Cell(shapelib, std::nullopt, "").c_str(),
                ratio(exclusive, shapelib).c_str(), ratio(shared, shapelib).c_str());
  }
  std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The only option without a value, so it is handled before the next argument is taken as one.
    if (arg == "--read-only") {
      options.read_only = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    // Text that does not start with a number yields 0 and is refused along with zero and negative
    // values.
    const long value = std::strtol(argv[++i], nullptr, 10);
    if (value <= 0) return false;
    if (arg == "--records")
      options.records = static_cast<int32_t>(value);
    else if (arg == "--runs")
      options.runs = static_cast<int>(value);
    else if (arg == "--seeks")
      options.seeks = static_cast<int>(value);
    else
      return false;
  }
  return true;
}

fs::path MakeWorkDir() {
  const char* parent = getenv("KX_BENCH_DIR");
  // Takes the error of temp_directory_path in place of an exception; Main calls this outside its
  // try block, where a throw would end the program.
  std::error_code ec;
  const fs::path base = parent != nullptr && *parent != '\0' ? fs::path(parent) : fs::temp_directory_path(ec);
  std::string pattern = (base / "kx-side-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so afterwards pattern holds the real name of the
  // directory. An empty path tells Main that none was made.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs("usage: kx_side_by_side [--records N] [--runs R] [--seeks S] [--read-only]\n", stderr);
    return 2;
  }
  const fs::path dir = MakeWorkDir();
  if (dir.empty()) {
    std::fputs("kx_side_by_side: cannot create a directory for the files (see KX_BENCH_DIR)\n", stderr);
    return 1;
  }
  // Drawn once, before any timing, so every engine in every run looks up the same names in the
  // same order.
  const std::vector<std::string> names = SeekNames(options);
  Timings timings;
  int status = 0;
  try {
    for (int run = 1; run <= options.runs; ++run) {
      for (int engine = 0; engine < kEngineCount; ++engine)
        RunEngine(static_cast<Engine>(engine), dir, timings, options, names);
      // Progress goes to stderr, which leaves stdout to the table alone.
      std::fprintf(stderr, "run %d of %d done\n", run, options.runs);
    }
    PrintTable(timings, options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kx_side_by_side: %s\n", failure.what());
    status = 1;
  }
  // A phase of Ours that threw leaves its table open, so everything is closed before the files are
  // removed.
  CloseDatabases();
  std::error_code ignored;
  // The form with an error code does not throw, so a failed removal changes neither the printed
  // results nor the exit status.
  fs::remove_all(dir, ignored);
  return status;
}

}  // namespace
}  // namespace kx::bench

int main(int argc, char** argv) {
  // Has to come before any table is opened. The argument asks for four-digit years, which the
  // ten-character dates from PutDay need.
  kx::bench::StartEngineForBenchmarks(true);  // MM/DD/YYYY dates
  return kx::bench::Main(argc, argv);
}
