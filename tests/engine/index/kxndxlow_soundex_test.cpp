// Soundex codes: the letter groups, separators, the code length and the
// characters that are not letters.
#include <gtest/gtest.h>

#include "engine/index/kxndxlow.h"

namespace kx {
namespace {

class SoundexTest : public ::testing::Test {
 protected:
  void TearDown() override { SoundexLength = 4; }
};

TEST_F(SoundexTest, CodesOfNames) {
  struct Case {
    const char* text;
    const char* code;
  } cases[] = {
      {"Robert", "R163"},
      {"Rupert", "R163"},
      {"Tymczak", "T522"},
      {"TUTT", "T300"},
      {"BOB", "B100"},
      {"ashcraft", "A226"},
      {"Lee", "L000"},
      {"Pfister", "P236"},
      {"o'Hara", "O600"},  // a letter first is upper-cased too
      {"B-B", "B000"},
      {"1abc", "1120"},
      {"\xC4gypten",
       "\xC4"
       "213"},  // only a..z are letters
      {"", "0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, Soundex(c.text)) << '"' << c.text << '"';
}

TEST_F(SoundexTest, LengthIsAtLeastFour) {
  Set_Soundex_To(6);
  EXPECT_EQ("L00000", Soundex("Lee"));
  EXPECT_EQ("W25235", Soundex("Washington"));
  Set_Soundex_To(2);
  EXPECT_EQ(4, SoundexLength);
  EXPECT_EQ("W252", Soundex("Washington"));
}

TEST_F(SoundexTest, OnlyTheFirstHundredCharactersCount) {
  Set_Soundex_To(8);
  EXPECT_EQ("A0000000", Soundex("A" + std::string(99, 'e') + "bcd"));
  EXPECT_EQ("A1000000", Soundex("A" + std::string(98, 'e') + "bcd"));
}

}  // namespace
}  // namespace kx
