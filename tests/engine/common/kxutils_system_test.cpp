// Kxutils disk and system queries: free space with its failure value, the
// volume label of a system without labels, the processor and network.
#include <gtest/gtest.h>

#include "engine/common/kxutils.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

class KxutilsSystemTest : public test::EngineTest {};

TEST_F(KxutilsSystemTest, DiskFreeKbReportsTheFileSystemOrTheFailureValue) {
  test::TempDir dir;
  for (const std::string& path : {dir.path().string(), dir.path().string() + "/", std::string("  "), std::string()}) {
    const int32_t kb = DiskFreeKbUNC(path);
    EXPECT_GT(kb, 0) << path;
    EXPECT_LE(kb, 2147483647) << path;
  }
  EXPECT_EQ(2147483647, DiskFreeKbUNC(dir.File("no/such/dir")));
  EXPECT_GT(DiskFreeKb(0), 0);
  EXPECT_GT(DiskFreeKb(3), 0);  // "C:\" is the root
}

TEST_F(KxutilsSystemTest, VolumeLabelOfADriveLetterIsNotFound) {
  EXPECT_EQ("", VolumeLabel(' '));
  EXPECT_EQ(0, DBFError);
  EXPECT_EQ("", VolumeLabel('c'));
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Drive \"C:\" not found. [VolumeLabel]", ErrorMessage);
  EXPECT_EQ("", VolumeLabel('1'));
  EXPECT_EQ(220, DBFError);
  EXPECT_EQ("Drive \"1:\" not found. [VolumeLabel]", ErrorMessage);
}

TEST_F(KxutilsSystemTest, MachineQueries) {
  EXPECT_GT(CPUType(), 0);
  EXPECT_TRUE(NetworkFound());
}

}  // namespace
}  // namespace kx
