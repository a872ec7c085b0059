// The one way routines report: a tagged failure, a bare code reported or
// only recorded, and the first error kept through cleanup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "engine/common/kxcommon.h"
#include "support/test_support.h"

namespace kx {
namespace {

// The error variables, AutoHalt and the exception mode are global, so each test is reset at both
// ends; one that turns halting on would otherwise change the next.
class EngineCallTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetEngine(); }
  void TearDown() override { test::ResetEngine(); }
};

TEST_F(EngineCallTest, StartsClearAndTagsItsFailure) {
  RecordError(5, "from before");
  // Making the call clears the 5 recorded above. fail() then sets both codes and adds the
  // routine's name in brackets to the text.
  EngineCall call("GoTop");
  EXPECT_FALSE(call.failed());
  call.fail(215, "No database in use");
  EXPECT_TRUE(call.failed());
  EXPECT_EQ(215, DBFError);
  EXPECT_EQ(215, LastErrorCode);
  EXPECT_EQ("No database in use [GoTop]", ErrorMessage);
}

TEST_F(EngineCallTest, CodeOnlyReportKeepsTheTextAndHaltsByThePolicy) {
  RecordError(220, "left over");
  EngineCall call("Flush");
  // The overload for a bare uint16_t sets the code and leaves ErrorMessage alone, so the text of
  // the earlier RecordError stays.
  call.fail(uint16_t{101});
  EXPECT_EQ(101, DBFError);
  EXPECT_EQ("left over", ErrorMessage);

  AutoHalt = true;
  SetKxException(true);
  try {
    call.fail(uint16_t{5});
    FAIL() << "no exception";
  } catch (const EKestrixError& e) {
    EXPECT_STREQ("Error # 5 (File access denied)\r\nleft over", e.what());
  }
  EXPECT_EQ(5, DBFError);
}

TEST_F(EngineCallTest, RecordedErrorsNeverHalt) {
  AutoHalt = true;
  SetKxException(true);
  RecordError(220, "Record not locked. [UnlockRec(3)]");
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ(220, LastErrorCode);
  EXPECT_EQ("Record not locked. [UnlockRec(3)]", ErrorMessage);
  // Changes DBFError alone; LastErrorCode still belongs to the last error recorded with a text.
  RecordCode(212);
  EXPECT_EQ(212, DBFError);
  EXPECT_EQ(220, LastErrorCode);
}

TEST_F(EngineCallTest, FirstErrorWinsOverCleanup) {
  SetError(222, "first");
  {
    // Sets the 222 aside and zeroes DBFError; the destructor puts code and text back over whatever
    // the cleanup reported.
    KeepFirstError keep;
    EXPECT_EQ(0, DBFError);  // cleanup steps check their own results
    SetError(5, "cleanup");
    EXPECT_EQ(5, DBFError);
  }
  EXPECT_EQ(222, DBFError);
  EXPECT_EQ(222, LastErrorCode);
  EXPECT_EQ("first", ErrorMessage);
}

TEST_F(EngineCallTest, WithoutAFirstErrorCleanupReportsItsOwn) {
  { KeepFirstError keep; }
  EXPECT_EQ(0, DBFError);
  {
    KeepFirstError keep;
    SetError(5, "cleanup");
  }
  EXPECT_EQ(5, DBFError);
  EXPECT_EQ("cleanup", ErrorMessage);
}

TEST_F(EngineCallTest, FirstOfSeveralStepsWins) {
  {
    KeepFirstError first;
    // Nothing has failed yet, so this takes nothing. The next Collect() takes the 222 and clears
    // DBFError for the second step; the last one meets the 5, but the 222 already held wins.
    first.Collect();
    SetError(222, "first step");
    first.Collect();
    EXPECT_EQ(0, DBFError);
    SetError(5, "second step");
    first.Collect();
  }
  EXPECT_EQ(222, DBFError);
  EXPECT_EQ("first step", ErrorMessage);
}

TEST_F(EngineCallTest, FirstErrorWinsWhenCleanupThrows) {
  SetError(222, "first");
  AutoHalt = true;
  SetKxException(true);
  try {
    // SetError throws past keep, whose destructor runs before the handler. The exception therefore
    // carries the cleanup text while the globals hold the 222 again.
    KeepFirstError keep;
    SetError(5, "cleanup");
    FAIL() << "no exception";
  } catch (const EKestrixError& e) {
    EXPECT_STREQ("Error # 5 (File access denied)\r\ncleanup", e.what());
  }
  EXPECT_EQ(222, DBFError);
  EXPECT_EQ(222, LastErrorCode);
  EXPECT_EQ("first", ErrorMessage);
}

// Routines clear the error through EngineCall, and drop a code through
// DropError: a hand-written clearing can be neither found nor kept in step.
TEST(ErrorIdiomTest, NoCodeClearsTheErrorByHand) {
  namespace fs = std::filesystem;
  const fs::path root = KX_SOURCE_DIR;
  // Matches an assignment that begins a statement: at the start of a line, after punctuation or
  // after else. The comparison DBFError == 0 and a declaration such as int DBFError = 0; do not
  // match.
  const std::regex bare(R"((^|[;{}():]|\belse)\s*DBFError\s*=\s*0\s*;)");
  std::string found;
  for (const char* folder : {"engine", "platform", "components", "tools", "bench", "examples"}) {
    if (!fs::exists(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& path = entry.path();
      if (path.extension() != ".cpp" && path.extension() != ".h") continue;
      // The one file in these folders that may assign the zero directly.
      if (path == root / "engine/common/kxcommon.h") continue;
      std::ifstream in(path);
      std::string line;
      for (int n = 1; std::getline(in, line); ++n)
        if (std::regex_search(line, bare)) found += fs::relative(path, root).string() + ":" + std::to_string(n) + "\n";
    }
  }
  EXPECT_EQ("", found);
}

}  // namespace
}  // namespace kx
