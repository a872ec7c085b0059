// Fixtures the engine's tests build on: the engine reset before and after
// each test, so that no setting or open area leaks into the next one; and
// one table file in a fresh directory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/table/dbf4.h"
#include "support/test_support.h"

namespace kx::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngine(); }
  void TearDown() override { ResetEngine(); }
};

class TableFileTest : public EngineTest {
 protected:
  explicit TableFileTest(const std::string& file_name) : path_(dir_.File(file_name)) {}

  // USE of the table with the clauses given, which must succeed.
  void Open(const std::string& clauses = "") {
    Use(path_ + clauses);
    ASSERT_EQ(0, DBFError) << EngineError();
  }

  TempDir dir_;
  const std::string path_;
};

}  // namespace kx::test
