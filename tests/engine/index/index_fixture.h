// The fixture of the index unit's tests: the unit started afresh on a reset
// engine, the hook table put back as it was afterwards so other tests see
// the engine as they expect it, and the third-party index fixture copied
// so that the semaphore file and any write land in the temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "engine/index/kxndx.h"
#include "engine/table/dbf4.h"
#include "support/test_support.h"

namespace kx::test {

class IndexUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    saved_routines_ = IndexRoutines;
    saved_present_ = INDEX4Present;
    IndexRoutines = {};
    INDEX4Present = false;
    KxndxInit();
    ASSERT_EQ(DBFError, 0) << EngineError();
    AutoHalt = false;
  }
  void TearDown() override {
    CloseDatabases();
    IndexRoutines = saved_routines_;
    INDEX4Present = saved_present_;
    DBFError = 0;
  }

  // Copies the named files of the fixture once; returns the table's path.
  std::string CopyFixture(std::initializer_list<const char*> names) {
    const std::filesystem::path from = std::filesystem::path(KX_FIXTURES_DIR) / "third-party-mdx";
    for (const char* name : names)
      if (!std::filesystem::exists(dir_.File(name))) std::filesystem::copy_file(from / name, dir_.File(name));
    return dir_.File("SAMPLE.DBF");
  }

  // The fixture's table open with its production index.
  void OpenSample() {
    Use(CopyFixture({"SAMPLE.DBF", "SAMPLE.DBT", "SAMPLE.MDX"}));
    ASSERT_EQ(DBFError, 0) << EngineError();
    ASSERT_TRUE(SetIndexTo("")) << EngineError();
  }

  TempDir dir_;

 private:
  IndexRoutinesRecord saved_routines_;
  bool saved_present_ = false;
};

}  // namespace kx::test
