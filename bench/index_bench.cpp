// Benchmarks of the index engine on a table of five fields (ID N, NAME C,
// AMOUNT N with decimals, DAY D, FLAG L; 49-byte records): building a tag on
// NAME over 1,000,000 records, 10,000 seeks by NAME, and appending into a
// table whose production index has four tags, each exclusive and shared.
//
// The tables live in a fresh directory under the system's temporary folder
// (KX_BENCH_DIR names another parent) and are removed at the end of the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_support.h"
#include "engine/common/kxcommon.h"
#include "engine/index/kxndx.h"
#include "engine/startup.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kBuildRecords = 1'000'000;
constexpr int32_t kSeeks = 10'000;
constexpr uint32_t kSeed = 20240601;

enum Field : int { kId = 1, kName, kAmount, kDay, kFlag };
const FieldRecord kFields[] = {{"id", 'N', 9, 0, 0},
                               {"name", 'C', 20, 0, 0},
                               {"amount", 'N', 10, 2, 0},
                               {"day", 'D', 8, 0, 0},
                               {"flag", 'L', 1, 0, 0}};

enum class Sharing { kShared, kExclusive };
bool IsShared(Sharing sharing) { return sharing == Sharing::kShared; }

class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }
  bool Ready() const { return dir_.Ready(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  void Remove() { dir_.Remove(); }

 private:
  Workspace() : dir_("kx-index-bench") {}
  ScratchDir dir_;
};

// The NAME of record n: distinct, in no relation to the record order.
std::string NameOf(int32_t n) {
  const uint32_t scrambled = static_cast<uint32_t>(n) * 2654435761u;
  char text[24];
  const int length = std::snprintf(text, sizeof text, "N%08X%07d", scrambled, n);
  return std::string(text, static_cast<size_t>(length));
}

void PutText(uint8_t* at, const std::string& text) {
  at[0] = static_cast<uint8_t>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
}

void FillRecord(int32_t n) {
  const int32_t id = n;
  std::memcpy(FieldAddress(kId), &id, 4);
  PutText(FieldAddress(kName), NameOf(n));
  const double amount = (n % 100000) / 100.0;
  std::memcpy(FieldAddress(kAmount), &amount, 8);
  char day[12];
  std::snprintf(day, sizeof day, "%02d/%02d/%02d", 1 + n % 12, 1 + n % 28, n % 100);
  PutText(FieldAddress(kDay), day);
  FieldAddress(kFlag)[0] = n % 3 != 0 ? 1 : 0;
}

bool Open(const std::string& path, Sharing sharing, benchmark::State& state) {
  Select(1);
  Use(path + (IsShared(sharing) ? "" : " EXCLUSIVE"));
  return !Failed(state, "Use");
}

bool Create(const std::string& path, benchmark::State& state) {
  dbfRecord table;
  CreateDbf(table, path, static_cast<int>(std::size(kFields)), kFields);
  return !Failed(state, "CreateDbf");
}

// Appends records first..last; a shared writer locks around each record.
bool AppendRecords(int32_t first, int32_t last, Sharing sharing, benchmark::State& state) {
  for (int32_t n = first; n <= last; ++n) {
    if (IsShared(sharing) && !ALock()) {
      if (!Failed(state, "ALock")) state.SkipWithError("ALock refused");
      return false;
    }
    ClearRecord();
    FillRecord(n);
    Append();
    if (Failed(state, "Append")) return false;
    if (IsShared(sharing)) {
      Unlock();
      if (Failed(state, "Unlock")) return false;
    }
  }
  return true;
}

// The table of kBuildRecords records without an index, built once.
const std::string& BigTable(benchmark::State& state) {
  static std::string path;
  if (!path.empty()) return path;
  const std::string file = Workspace::Get().File("big.dbf");
  const bool built = Create(file, state) && Open(file, Sharing::kExclusive, state) &&
                     AppendRecords(1, kBuildRecords, Sharing::kExclusive, state);
  CloseQuietly();
  if (built) path = file;
  return path;
}

TTagInfo Tag(const char* name, const char* key) {
  TTagInfo tag;
  tag.TagName = name;
  tag.KeyExpr = key;
  return tag;
}

// IndexOnOne("NAME") into a separate index file over the 1M-record table.
void BM_Build(benchmark::State& state, Sharing sharing) {
  const std::string& table = BigTable(state);
  if (table.empty() || !Open(table, sharing, state)) return CloseQuietly();
  const std::string index = Workspace::Get().File("byname");
  for (auto _ : state) {
    if (!IndexOnOne("NAME", index) || Failed(state, "IndexOnOne")) break;
    state.PauseTiming();
    CloseIndexes();
    state.ResumeTiming();
  }
  CloseQuietly();
}

// 10,000 Finds of names drawn by a seeded generator, each found.
void BM_Seek(benchmark::State& state, Sharing sharing) {
  const std::string& table = BigTable(state);
  if (table.empty() || !Open(table, sharing, state)) return CloseQuietly();
  const std::string index = Workspace::Get().File("seek");
  if (!IndexOnOne("NAME", index) || Failed(state, "IndexOnOne")) return CloseQuietly();
  std::mt19937 generator(kSeed);
  std::uniform_int_distribution<int32_t> pick(1, kBuildRecords);
  std::vector<std::string> names;
  for (int i = 0; i < kSeeks; ++i) names.push_back(NameOf(pick(generator)));
  for (auto _ : state) {
    for (const std::string& name : names) {
      Find(name);
      if (Failed(state, "Find")) break;
      if (!Found) {
        state.SkipWithError(("not found: " + name).c_str());
        break;
      }
    }
  }
  CloseQuietly();
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

// Appends state.range(0) records into a new table with four tags.
void BM_AppendFourTags(benchmark::State& state, Sharing sharing) {
  const int32_t records = static_cast<int32_t>(state.range(0));
  const std::string path = Workspace::Get().File("tags4.dbf");
  const std::vector<TTagInfo> tags = {Tag("NAME", "NAME"), Tag("ID", "ID"), Tag("DAY", "DAY"), Tag("AMOUNT", "AMOUNT"),
                                      TTagInfo{}};
  for (auto _ : state) {
    state.PauseTiming();
    if (!Create(path, state) || !Open(path, sharing, state)) break;
    if (!IndexOn(tags.data(), "") || Failed(state, "IndexOn")) break;
    state.ResumeTiming();
    if (!AppendRecords(1, records, sharing, state)) break;
    state.PauseTiming();
    CloseArea();
    if (Failed(state, "CloseArea")) break;
    std::error_code ignored;
    fs::remove(path, ignored);
    fs::remove(Workspace::Get().File("tags4.mdx"), ignored);
    state.ResumeTiming();
  }
  CloseQuietly();
  state.SetItemsProcessed(state.iterations() * records);
}

void RegisterAll() {
  for (Sharing sharing : {Sharing::kExclusive, Sharing::kShared}) {
    const std::string suffix = IsShared(sharing) ? "/shared" : "/exclusive";
    benchmark::RegisterBenchmark(("Build" + suffix).c_str(), BM_Build, sharing)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Seek10000" + suffix).c_str(), BM_Seek, sharing)
        ->MinTime(1.0)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("AppendFourTags" + suffix).c_str(), BM_AppendFourTags, sharing)
        ->Arg(100'000)
        ->Arg(1'000'000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace kx::bench

int main(int argc, char** argv) {
  kx::bench::StartEngineForBenchmarks(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kx::bench::Workspace& workspace = kx::bench::Workspace::Get();
  if (!workspace.Ready()) {
    std::fputs("kx_index_bench: cannot create a directory for the tables (see KX_BENCH_DIR)\n", stderr);
    return 1;
  }
  kx::bench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  kx::CloseDatabases();
  workspace.Remove();
  benchmark::Shutdown();
  return 0;
}
