// What the benchmark programs share: the engine's settings for a run, a
// scratch folder for their tables, and the report of a failed step.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/common/kxcommon.h"
#include "engine/startup.h"
#include "engine/table/dbf4.h"

namespace kx::bench {

// Errors recorded, tables shared as between programs, no flush per write,
// MM/DD dates and '.' as the decimal point; `century` shows four-digit years.
inline void StartEngineForBenchmarks(bool century) {
  KxStartup();
  AutoHalt = false;
  ExceptionMode = false;
  MultiUser = true;
  FlushEnabled = false;
  Set_Country_To(0);
  CenturyOn = century;
}

// Closes the benchmark's area whatever state a failure left it in.
inline void CloseQuietly() {
  Select(1);
  CloseArea();
  DropError();
}

// True, with the engine's error on `state`, when the last step failed.
inline bool Failed(benchmark::State& state, const char* step) {
  if (DBFError == 0) return false;
  const std::string text = std::string(step) + ": DBFError=" + std::to_string(DBFError) + " " + ErrorMessage;
  state.SkipWithError(text.c_str());
  return true;
}

// A fresh folder under KX_BENCH_DIR (or the temporary folder), removed by
// Remove; not Ready when it could not be made.
class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix) {
    const char* parent = getenv("KX_BENCH_DIR");
    std::error_code ec;
    const std::filesystem::path base =
        parent != nullptr && *parent != '\0' ? std::filesystem::path(parent) : std::filesystem::temp_directory_path(ec);
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  bool Ready() const { return !dir_.empty(); }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  void Remove() {
    if (dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace kx::bench
