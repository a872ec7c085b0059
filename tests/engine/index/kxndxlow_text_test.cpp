// Pointer and text helpers and the link variables' result readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/index/kxndxlow.h"

namespace kx {
namespace {

// Runs small fixed inputs through stateless helpers and compares whole results, including bytes
// just outside the range worked on. Each test stands alone, with its own buffers and no set-up. In
// the swap cases the two lengths bound the change: with 4 and 1, "ABCDEx" becomes "EABCDx" and the
// x stays.
TEST(IndexTextTest, AswapExchangesAdjacentBlocks) {
  struct Case {
    const char* before;
    uint16_t first, second;
    const char* after;
  } cases[] = {
      {"ABCDE", 2, 3, "CDEAB"}, {"ABCDE", 0, 3, "ABCDE"},   {"ABCDE", 2, 0, "ABCDE"},
      {"ABCDE", 1, 4, "BCDEA"}, {"ABCDEx", 4, 1, "EABCDx"},
  };
  for (const auto& c : cases) {
    std::string buffer = c.before;
    aswap(buffer.data(), c.first, c.second);
    EXPECT_EQ(c.after, buffer) << c.before << " " << c.first << "/" << c.second;
  }
}

TEST(IndexTextTest, LeadingZerosPadsAndNeverCuts) {
  EXPECT_EQ("0007", LeadingZeros(7, 4));
  EXPECT_EQ("12345", LeadingZeros(12345, 2));
  EXPECT_EQ("0", LeadingZeros(0, 0));
  EXPECT_EQ("65535", LeadingZeros(65535, 5));
}

TEST(IndexTextTest, ZeroTerminatedTexts) {
  EXPECT_EQ(5, strLen("hello"));
  EXPECT_EQ(0, strLen(""));
  char buffer[16];
  strCpy(buffer, "key");
  // Four bytes are compared, so the terminating zero counts as well as the three letters.
  EXPECT_EQ(0, std::memcmp(buffer, "key", 4));
  std::string out = "old";
  // The old content is replaced; the copy ends at the limit or at the zero byte, whichever comes
  // first.
  CopyC2String(out, "abcdef", 3);
  EXPECT_EQ("abc", out);
  CopyC2String(out, "ab", 10);
  EXPECT_EQ("ab", out);
  // The length comes from the string, so the zero in the middle does not end the copy.
  CopyString2C(buffer, std::string("a\0b", 3));
  EXPECT_EQ(0, std::memcmp(buffer, "a\0b\0", 4));
  const char* text = "0123";
  EXPECT_EQ(text + 2, PtrPlus(text, 2));
}

TEST(IndexTextTest, LinkVariablesStartEmptyAndResultsReadUnaligned) {
  EXPECT_TRUE(Parser_Dynamic);
  uint8_t buffer[1 + sizeof(double)] = {};
  const double value = 12.5;
  std::memcpy(buffer + 1, &value, sizeof value);
  EXPECT_EQ(12.5, ResultAsDouble(buffer + 1));
  const int32_t yes = 1;
  std::memcpy(buffer + 1, &yes, sizeof yes);
  EXPECT_TRUE(ResultAsLogical(buffer + 1));
  EXPECT_EQ("abc", ResultAsText("abc"));
}

}  // namespace
}  // namespace kx
