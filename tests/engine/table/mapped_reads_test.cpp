// Records are read through a mapping of the table: what this program
// changes between moves shows on the next read, the mapping follows the
// table as it grows or is packed, and a scan gives every record once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/table/dbf4.h"
#include "support/dbf_builder.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

using test::DbfImage;

// Many pages of records.
constexpr int kRecords = 5000;

class MappedReadsTest : public test::TableFileTest {
 protected:
  MappedReadsTest() : TableFileTest("many.dbf") {}

  void SetUp() override {
    TableFileTest::SetUp();
    test::WriteFileBytes(path_, Image().Bytes());
  }

  static DbfImage Image() {
    DbfImage image;
    image.fields = {{"NAME", 'C', 8}, {"N", 'N', 6}, {"WHEN", 'D', 8}, {"OK", 'L', 1}};
    for (int n = 1; n <= kRecords; ++n)
      image.records.push_back(image.Record({"R" + std::to_string(n), std::to_string(n), "20240301", "T"}));
    return image;
  }

  // NAME of every record from the top on, in the direction given.
  std::vector<std::string> Scan(int step) {
    std::vector<std::string> names;
    if (step > 0) {
      GoTop();
      while (!dEOF()) {
        names.push_back(SField(1));
        Skip(1);
      }
    } else {
      GoBottom();
      while (!dBOF()) {
        names.push_back(SField(1));
        Skip(-1);
      }
    }
    EXPECT_EQ(0, DBFError) << test::EngineError();
    return names;
  }

  static std::string Name(int n) {
    std::string name = "R" + std::to_string(n);
    name.resize(8, ' ');
    return name;
  }

  static std::vector<std::string> Names(int count) {
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) names.push_back(Name(n));
    return names;
  }

  // Record n's NAME set to `name` and written back.
  static void Rename(int n, const std::string& name) {
    Go(n);
    PutNativeText(*CurrentWorkArea(), 1, name);
    Replace();
    ASSERT_EQ(0, DBFError) << test::EngineError();
  }
};

TEST_F(MappedReadsTest, ScansGiveEveryRecordOnceWhateverTheOpenAndDirection) {
  for (const char* clauses : {" EXCLUSIVE", ""}) {
    SCOPED_TRACE(clauses);
    Open(clauses);
    std::vector<std::string> backward = Names(kRecords);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(Scan(1), Names(kRecords));
    EXPECT_EQ(Scan(-1), backward);
    CloseArea();
  }
}

// Each change is made with the block holding the record already read.
TEST_F(MappedReadsTest, AnExclusiveScanSeesWhatThisProgramJustChanged) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::function<void(const std::vector<std::string>&)> expect;
  };
  const std::vector<Case> cases = {
      {"replace ahead of the scan", [] { Rename(3, "NEW3"); },
       [](const std::vector<std::string>& names) { EXPECT_EQ(names[2], "NEW3    "); }},
      {"append",
       [] {
         ClearRecord();
         PutNativeText(*CurrentWorkArea(), 1, "LAST");
         Append();
       },
       [](const std::vector<std::string>& names) {
         ASSERT_EQ(names.size(), static_cast<size_t>(kRecords + 1));
         EXPECT_EQ(names.back(), "LAST    ");
       }},
      {"delete and pack",
       [] {
         Go(2);
         DeleteRec();
         EXPECT_TRUE(Pack()) << test::EngineError();
       },
       [](const std::vector<std::string>& names) {
         ASSERT_EQ(names.size(), static_cast<size_t>(kRecords - 1));
         EXPECT_EQ(names[1], Name(3));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Open(" EXCLUSIVE");
    GoTop();
    Skip(1);  // the mapping is in place
    c.change();
    ASSERT_EQ(0, DBFError) << test::EngineError();
    c.expect(Scan(1));
    CloseArea();
  }
}

TEST_F(MappedReadsTest, AnExclusiveSkipSeesTheDeletionFlagJustSet) {
  Open(" EXCLUSIVE");
  GoTop();
  Skip(1);
  Go(3);
  DeleteRec();
  Go(1);
  Skip(2);
  EXPECT_EQ(RecNo(), 3);
  EXPECT_TRUE(Deleted());
}

// Another program that ignores our locks cuts the table short while this
// open has it mapped: reads of the lost records are errors, not a crash.
TEST_F(MappedReadsTest, RecordsCutAwayByAnotherProgramGiveAReadErrorNotACrash) {
  Open();
  Go(kRecords);  // the mapping covers the whole table
  ASSERT_EQ(0, DBFError) << test::EngineError();
  // Cut at a page boundary: past the new end's own page, pages are gone.
  constexpr uint64_t kCut = 4096;
  const DbfImage image = Image();
  const int whole = static_cast<int>((kCut - image.HeaderLength()) / image.RecordLength());
  std::filesystem::resize_file(path_, kCut);

  struct Case {
    const char* name;
    std::function<void()> move;
  };
  const std::vector<Case> gone = {
      {"go far past the cut", [] { Go(kRecords - 10); }},
      {"skip onto the record the cut splits",
       [&] {
         Go(whole);
         ASSERT_EQ(0, DBFError) << test::EngineError();
         Skip(1);
       }},
      {"go to the last record", [] { Go(kRecords); }},
  };
  for (const Case& c : gone) {
    SCOPED_TRACE(c.name);
    c.move();
    EXPECT_EQ(213, DBFError);
    DBFError = 0;
    Go(whole);  // what is left still reads
    EXPECT_EQ(0, DBFError) << test::EngineError();
    EXPECT_EQ(SField(1), Name(whole));
  }
  CloseArea();

  test::WriteFileBytes(path_, image.Bytes());  // the table grows again
  Open();
  EXPECT_EQ(Scan(1), Names(kRecords));
}

}  // namespace
}  // namespace kx
