// Benchmarks of the table layer on the demonstration's movie table: append,
// sequential scan, random Go with field reads and Replace of a random
// record, each on a shared open (with the locks a shared writer takes) and
// on an exclusive one, at 100,000 and 1,000,000 records.
//
// The tables live in a fresh directory under the system's temporary folder
// (KX_BENCH_DIR names another parent) and are built once per size, outside
// every timed loop; the directory is removed at the end of the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "bench/bench_support.h"
#include "engine/common/kxcommon.h"
#include "engine/startup.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "engine/table/kxdbflow.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kSmall = 100'000;
constexpr int32_t kLarge = 1'000'000;
constexpr uint32_t kSeed = 20240601;

// The movie table's fields, in their order.
enum MovieField : int { kTitle = 1, kYear, kColor, kRuntime, kStars, kDirector, kPlot, kPremiere };
constexpr int kMovieFieldCount = 8;
const FieldRecord kMovieFields[kMovieFieldCount] = {
    {"title", 'C', 20, 0, 0}, {"year", 'N', 4, 0, 0},      {"color", 'L', 1, 0, 0}, {"runtime", 'N', 3, 0, 0},
    {"stars", 'C', 50, 0, 0}, {"director", 'C', 20, 0, 0}, {"plot", 'M', 10, 0, 0}, {"premiere", 'D', 8, 0, 0}};

constexpr std::string_view kCasts[] = {"Ingrid Holm, Paul Varga",
                                       "Marta Lind, Oskar Brandt, Ada Roe",
                                       "Tom Keller",
                                       "Nadia Quist, Leo Marsh, Ivo Dahl, Rosa Penn",
                                       "Clara Voss, Jonas Ekman",
                                       "Felix Ortmann, Greta Sand"};
constexpr std::string_view kDirectors[] = {"Hanna Berg", "Milo Stark", "Edda Lorenz", "Victor Kahn", "June Alder"};

enum class Sharing { kShared, kExclusive };

bool IsShared(Sharing sharing) { return sharing == Sharing::kShared; }
const char* SharingName(Sharing sharing) { return IsShared(sharing) ? "shared" : "exclusive"; }

// ---- Engine errors --------------------------------------------------------

// Stops the benchmark when the last engine call failed.

bool Refused(benchmark::State& state, bool granted, const char* step) {
  if (granted) return Failed(state, step);
  if (!Failed(state, step)) state.SkipWithError((std::string(step) + " refused").c_str());
  return true;
}

// ---- The workspace --------------------------------------------------------

class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }

  bool Ready() const { return dir_.Ready(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // The path of the movie table of `records` records, built on first use;
  // empty after a failure, which is reported on `state`.
  std::string Table(int32_t records, benchmark::State& state);

  void Remove() { dir_.Remove(); }

 private:
  Workspace() : dir_("kx-bench") {}

  ScratchDir dir_;
  std::map<int32_t, std::string> tables_;
};

// ---- Records --------------------------------------------------------------

// A length byte and the text, as the native record holds C and D fields.
void PutText(uint8_t* at, std::string_view text) {
  at[0] = static_cast<uint8_t>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
}

void PutInt32(uint8_t* at, int32_t value) { std::memcpy(at, &value, sizeof value); }

int32_t GetInt32(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The decimal digits of value, zero-padded to width.
char* PutDigits(char* out, uint32_t value, size_t width) {
  char digits[12];
  const size_t count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  for (size_t i = count; i < width; ++i) *out++ = '0';
  return std::copy(digits, digits + count, out);
}

// Record n of the benchmark tables, into the cleared native record. Every
// field varies with n; the memo field holds block 0 (no memo).
void FillMovie(int32_t n) {
  const uint32_t u = static_cast<uint32_t>(n);
  char text[24];
  constexpr std::string_view kPrefix = "Movie ";
  char* end = PutDigits(std::copy(kPrefix.begin(), kPrefix.end(), text), u, 7);
  PutText(FieldAddress(kTitle), std::string_view(text, static_cast<size_t>(end - text)));
  PutInt32(FieldAddress(kYear), static_cast<int32_t>(1920 + u % 100));
  FieldAddress(kColor)[0] = u % 3 != 0 ? 1 : 0;
  PutInt32(FieldAddress(kRuntime), static_cast<int32_t>(60 + u % 140));
  PutText(FieldAddress(kStars), kCasts[u % std::size(kCasts)]);
  PutText(FieldAddress(kDirector), kDirectors[u % std::size(kDirectors)]);
  PutInt32(FieldAddress(kPlot), 0);
  // MM/DD/YY, the date text of the American format the run sets.
  end = PutDigits(text, 1 + u % 12, 2);
  *end++ = '/';
  end = PutDigits(end, 1 + u % 28, 2);
  *end++ = '/';
  end = PutDigits(end, u % 100, 2);
  PutText(FieldAddress(kPremiere), std::string_view(text, static_cast<size_t>(end - text)));
}

// Every field of the current record out of the native record, as a caller
// copying values would; the sum keeps the reads from being optimised away.
uint64_t ReadFieldsByAddress() {
  uint64_t sum = 0;
  char text[64];
  for (int n = 1; n <= kMovieFieldCount; ++n) {
    const uint8_t* at = FieldAddress(n);
    switch (kMovieFields[n - 1].FieldType) {
      case 'C':
      case 'D':
        std::memcpy(text, at + 1, at[0]);
        sum += at[0] + static_cast<uint8_t>(text[0]);
        break;
      case 'N':
      case 'M':
        sum += static_cast<uint32_t>(GetInt32(at));
        break;
      default:
        sum += at[0];
        break;
    }
  }
  return sum;
}

// Every field of the current record as text.
uint64_t ReadFieldsAsText() {
  uint64_t sum = 0;
  for (int n = 1; n <= kMovieFieldCount; ++n) sum += SField(n).size();
  return sum;
}

using FieldReader = uint64_t (*)();

// ---- Steps shared by the benchmarks ----------------------------------------

bool CreateMovieTable(const std::string& path, benchmark::State& state) {
  dbfRecord table;
  CreateDbf(table, path, kMovieFieldCount, kMovieFields);
  return !Failed(state, "CreateDbf");
}

bool OpenTable(const std::string& path, Sharing sharing, benchmark::State& state) {
  Select(1);
  Use(path + (IsShared(sharing) ? "" : " EXCLUSIVE"));
  return !Failed(state, "Use");
}

// How a shared writer holds the append lock.
enum class AppendLocking { kPerRecord, kOnce };

bool AppendLock(benchmark::State& state) { return !Refused(state, ALock(), "ALock"); }
bool AppendUnlock(benchmark::State& state) {
  Unlock();
  return !Failed(state, "Unlock");
}

// Appends `count` records to the selected table. A shared writer takes the
// append lock around each record, as an insert through the dataset does, or
// once around the whole batch, as a bulk load may.
bool AppendMovies(int32_t count, Sharing sharing, AppendLocking locking, benchmark::State& state) {
  const bool per_record = IsShared(sharing) && locking == AppendLocking::kPerRecord;
  const bool once = IsShared(sharing) && locking == AppendLocking::kOnce;
  if (once && !AppendLock(state)) return false;
  for (int32_t n = 1; n <= count; ++n) {
    if (per_record && !AppendLock(state)) return false;
    ClearRecord();
    FillMovie(n);
    Append();
    if (Failed(state, "Append")) return false;
    if (per_record && !AppendUnlock(state)) return false;
  }
  return !once || AppendUnlock(state);
}

std::string Workspace::Table(int32_t records, benchmark::State& state) {
  if (auto found = tables_.find(records); found != tables_.end()) return found->second;
  const std::string path = File("movie" + std::to_string(records) + ".dbf");
  bool built = CreateMovieTable(path, state) && OpenTable(path, Sharing::kExclusive, state) &&
               AppendMovies(records, Sharing::kExclusive, AppendLocking::kPerRecord, state);
  CloseArea();
  if (!built || Failed(state, "CloseArea")) {
    CloseQuietly();
    return {};
  }
  tables_[records] = path;
  return path;
}

void SetPerRecordCounters(benchmark::State& state, int64_t records_per_iteration) {
  state.SetItemsProcessed(state.iterations() * records_per_iteration);
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(records_per_iteration),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- Benchmarks -------------------------------------------------------------

// ClearRecord, the native fields filled, Append: `records` times into a new
// table. Creating, closing and erasing the table are not timed.
void BM_Append(benchmark::State& state, Sharing sharing, AppendLocking locking) {
  const int32_t records = static_cast<int32_t>(state.range(0));
  const std::string path = Workspace::Get().File("append.dbf");
  for (auto _ : state) {
    state.PauseTiming();
    if (!CreateMovieTable(path, state) || !OpenTable(path, sharing, state)) break;
    state.ResumeTiming();
    if (!AppendMovies(records, sharing, locking, state)) break;
    state.PauseTiming();
    if (RecCount() != records) {
      state.SkipWithError("the table does not hold every appended record");
      break;
    }
    CloseArea();
    if (Failed(state, "CloseArea")) break;
    state.ResumeTiming();
  }
  CloseQuietly();
  std::error_code ignored;
  fs::remove(path, ignored);
  fs::remove(Workspace::Get().File("append.dbt"), ignored);
  SetPerRecordCounters(state, records);
}

// GoTop, then Skip(1) until dEOF, reading every field of every record.
void BM_Scan(benchmark::State& state, Sharing sharing, FieldReader read_fields) {
  const int32_t records = static_cast<int32_t>(state.range(0));
  const std::string path = Workspace::Get().Table(records, state);
  if (path.empty() || !OpenTable(path, sharing, state)) return CloseQuietly();
  uint64_t sum = 0;
  for (auto _ : state) {
    GoTop();
    if (Failed(state, "GoTop")) break;
    int32_t seen = 0;
    while (!dEOF()) {
      sum += read_fields();
      ++seen;
      Skip(1);
      if (Failed(state, "Skip")) break;
    }
    if (DBFError != 0) break;
    if (seen != records) {
      state.SkipWithError(("the scan saw " + std::to_string(seen) + " records").c_str());
      break;
    }
  }
  benchmark::DoNotOptimize(sum);
  CloseQuietly();
  SetPerRecordCounters(state, records);
}

// Go to a record drawn by a seeded generator and read every field.
void BM_RandomGo(benchmark::State& state, Sharing sharing) {
  const int32_t records = static_cast<int32_t>(state.range(0));
  const std::string path = Workspace::Get().Table(records, state);
  if (path.empty() || !OpenTable(path, sharing, state)) return CloseQuietly();
  std::mt19937 generator(kSeed);
  std::uniform_int_distribution<int32_t> pick(1, records);
  uint64_t sum = 0;
  for (auto _ : state) {
    Go(pick(generator));
    if (Failed(state, "Go")) break;
    sum += ReadFieldsByAddress();
  }
  benchmark::DoNotOptimize(sum);
  CloseQuietly();
  SetPerRecordCounters(state, 1);
}

// Go to a random record, change two fields and Replace it; a shared writer
// locks the record first and unlocks it after. The Go is timed too (see
// RandomGo for its share).
void BM_Replace(benchmark::State& state, Sharing sharing) {
  const int32_t records = static_cast<int32_t>(state.range(0));
  const std::string path = Workspace::Get().Table(records, state);
  if (path.empty() || !OpenTable(path, sharing, state)) return CloseQuietly();
  const bool shared = IsShared(sharing);
  std::mt19937 generator(kSeed + 1);
  std::uniform_int_distribution<int32_t> pick(1, records);
  uint32_t change = 0;
  for (auto _ : state) {
    Go(pick(generator));
    if (Failed(state, "Go")) break;
    if (shared && Refused(state, RLock(), "RLock")) break;
    ++change;
    PutInt32(FieldAddress(kRuntime), static_cast<int32_t>(60 + change % 140));
    FieldAddress(kColor)[0] = static_cast<uint8_t>(change & 1);
    Replace();
    if (Failed(state, "Replace")) break;
    if (shared) {
      Unlock();
      if (Failed(state, "Unlock")) break;
    }
  }
  CloseQuietly();
  SetPerRecordCounters(state, 1);
}

// ---- Registration -------------------------------------------------------------

void RegisterAll() {
  constexpr Sharing kSharings[] = {Sharing::kShared, Sharing::kExclusive};
  struct AppendCase {
    const char* name;
    Sharing sharing;
    AppendLocking locking;
  };
  constexpr AppendCase kAppendCases[] = {{"Append/shared", Sharing::kShared, AppendLocking::kPerRecord},
                                         {"Append/exclusive", Sharing::kExclusive, AppendLocking::kPerRecord},
                                         {"Append/shared_one_lock", Sharing::kShared, AppendLocking::kOnce}};
  for (const AppendCase& c : kAppendCases) {
    benchmark::RegisterBenchmark(c.name, BM_Append, c.sharing, c.locking)
        ->Arg(kSmall)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(c.name, BM_Append, c.sharing, c.locking)
        ->Arg(kLarge)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  struct Reader {
    const char* name;
    FieldReader read;
  };
  constexpr Reader kReaders[] = {{"FieldAddress", ReadFieldsByAddress}, {"SField", ReadFieldsAsText}};
  for (const Reader& reader : kReaders) {
    for (Sharing sharing : kSharings) {
      const std::string name = std::string("Scan/") + SharingName(sharing) + "/" + reader.name;
      benchmark::RegisterBenchmark(name.c_str(), BM_Scan, sharing, reader.read)
          ->Arg(kSmall)
          ->Arg(kLarge)
          ->MinTime(1.0)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (Sharing sharing : kSharings) {
    benchmark::RegisterBenchmark((std::string("RandomGo/") + SharingName(sharing)).c_str(), BM_RandomGo, sharing)
        ->Arg(kSmall)
        ->Arg(kLarge)
        ->MinTime(1.0);
  }
  for (Sharing sharing : kSharings) {
    benchmark::RegisterBenchmark((std::string("Replace/") + SharingName(sharing)).c_str(), BM_Replace, sharing)
        ->Arg(kSmall)
        ->Arg(kLarge)
        ->MinTime(1.0);
  }
}

}  // namespace
}  // namespace kx::bench

int main(int argc, char** argv) {
  kx::bench::StartEngineForBenchmarks(false);  // MM/DD/YY dates
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kx::bench::Workspace& workspace = kx::bench::Workspace::Get();
  if (!workspace.Ready()) {
    std::fputs("kx_table_bench: cannot create a directory for the tables (see KX_BENCH_DIR)\n", stderr);
    benchmark::Shutdown();
    return 1;
  }
  kx::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  kx::CloseDatabases();
  workspace.Remove();
  benchmark::Shutdown();
  return 0;
}
