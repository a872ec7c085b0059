// A pack rebuilds the table beside itself and renames it into place; the
// open index follows the new record numbers.
#include <gtest/gtest.h>

#include "engine/index/kxndx.h"
#include "engine/table/dbf4.h"
#include "index_fixture.h"
#include "support/dbf_builder.h"

namespace kx {
namespace {

class KxndxPackTest : public test::IndexUnitTest {};

TEST_F(KxndxPackTest, TheIndexFollowsThePackedRecords) {
  test::DbfImage image;
  image.fields = {{"NAME", 'C', 6}};
  for (const char* name : {"delta", "alpha", "gone1", "charly", "gone2", "bravo"})
    image.records.push_back(image.Record({name}, name[0] == 'g'));
  test::WriteFileBytes(dir_.File("p.dbf"), image.Bytes());
  Use(dir_.File("p.dbf"));
  ASSERT_EQ(0, DBFError) << test::EngineError();
  ASSERT_TRUE(IndexOnOne("NAME", "NAMES")) << test::EngineError();
  ASSERT_TRUE(Pack()) << test::EngineError();
  EXPECT_EQ(4, RecCount());
  std::vector<std::pair<std::string, int32_t>> walk;
  for (GoTop(); !dEOF() && DBFError == 0; Skip(1)) walk.push_back({TrimAll(SField(1)), RecNo()});
  EXPECT_EQ((std::vector<std::pair<std::string, int32_t>>{{"alpha", 2}, {"bravo", 4}, {"charly", 3}, {"delta", 1}}),
            walk);
}

}  // namespace
}  // namespace kx
