// Free groups another program left chained in a kind-139 file: a write
// takes one that is large enough, and never writes over a used group.
#include "memo_fixture.h"

namespace kx {
namespace {

using test::MemoTest;
using test::U32LE;

// A kind-139 file of 512-byte blocks, built block by block.
class ChainedFile {
 public:
  explicit ChainedFile(uint32_t blocks) : bytes_(blocks * 512, '\0') {
    Put(0, 18, 258, 2);
    Put(0, 20, 512, 2);
  }
  void Head(uint32_t first_free) { Put(0, 0, first_free, 4); }
  void Used(uint32_t block, const std::string& data) {
    bytes_[block * 512] = '\xFF';
    bytes_[block * 512 + 1] = '\xFF';
    Put(block, 2, 8, 2);
    Put(block, 4, static_cast<uint32_t>(data.size() + 8), 4);
    bytes_.replace(block * 512 + 8, data.size(), data);
  }
  void Free(uint32_t block, uint32_t next, uint32_t count) {
    Put(block, 0, next, 4);
    Put(block, 4, count, 4);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void Put(uint32_t block, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_[block * 512 + at + i] = static_cast<char>(value >> (8 * i));
  }
  std::string bytes_;
};

class ChainTest : public MemoTest {
 protected:
  void Install(const ChainedFile& file) {
    Create(139);
    test::WriteFileBytes(MemoPath(), file.bytes());
  }
};

TEST_F(ChainTest, WriteTakesAFreeGroupLargeEnough) {
  ChainedFile file(6);
  file.Used(1, "A");
  file.Free(2, 5, 2);
  file.Used(4, "B");
  file.Free(5, 6, 1);
  file.Head(2);
  Install(file);
  const std::string data(600, 'n');
  EXPECT_EQ(2, WriteBlobLow(0, data.data(), 600)) << test::EngineError();
  EXPECT_EQ(data, ReadObject(2));
  EXPECT_EQ("A", ReadObject(1));
  EXPECT_EQ("B", ReadObject(4));
  EXPECT_EQ(3072u, MemoBytes().size());  // nothing appended
  EXPECT_EQ(6u, U32LE(MemoBytes(), 0));
}

TEST_F(ChainTest, LinkToAUsedGroupLeavesItAlone) {
  ChainedFile file(5);
  file.Used(1, "A");
  file.Used(3, "B");
  file.Head(3);  // points at a used group, as a damaged chain may
  Install(file);
  const int32_t written = WinWriteMemo("appended", 0);
  EXPECT_EQ(5, written) << test::EngineError();
  EXPECT_EQ("A", ReadObject(1));
  EXPECT_EQ("B", ReadObject(3));
  EXPECT_EQ("appended", ReadObject(written));
}

TEST_F(ChainTest, SoftBreaksCountInTheSpaceAsked) {
  // A free group of two blocks before a used one; 400 characters broken
  // after each one take 1198 bytes, three blocks.
  ChainedFile file(5);
  file.Used(1, "A");
  file.Free(2, 5, 2);
  file.Used(4, "B");
  file.Head(2);
  Install(file);
  const std::string text(400, 'w');
  const int32_t block = WinWriteMemo(text.c_str(), 1);
  ASSERT_NE(0, block) << test::EngineError();
  EXPECT_NE(2, block);
  EXPECT_EQ("B", ReadObject(4));
  char back[1300];
  ASSERT_TRUE(WinReadMemo(block, back, sizeof back, 0));
  EXPECT_EQ(text, std::string(back));
}

TEST_F(ChainTest, DamagedChainEndsTheWalk) {
  ChainedFile file(4);
  file.Used(1, "A");
  file.Free(2, 2, 1);  // links to itself
  file.Head(2);
  Install(file);
  const std::string data(700, 'x');  // two blocks: the group is too small
  EXPECT_EQ(4, WriteBlobLow(0, data.data(), 700)) << test::EngineError();
  EXPECT_EQ(data, ReadObject(4));
  EXPECT_EQ("A", ReadObject(1));
}

}  // namespace
}  // namespace kx
