// Kxutils text routines: case, finding and counting, padding, proper case,
// plurals and search-and-replace, on ANSI bytes and long texts.
#include <gtest/gtest.h>

#include "engine/common/kxutils.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

// Checks the text routines mostly through tables of inputs and exact results. Bytes above 127
// appear throughout, because case and word rules must follow the ANSI page and not plain ASCII.
// Positions count from 1, and 0 means not found. Texts longer than 255 bytes are included, so that
// lengths and positions are not held to one byte.
class KxutilsTextTest : public test::EngineTest {};

TEST_F(KxutilsTextTest, CaseFollowsTheAnsiTables) {
  // The distance between the cases differs by letter: E9 to C9 is 20 hex, 9A to 8A is 10 hex and
  // FF to 9F is 60 hex. Adding or subtracting a fixed offset would fail here.
  EXPECT_EQ("\xC9T\xC9 \x8A\x9F", Upper("\xE9t\xE9 \x9A\xFF"));  // ete, s-caron, y-diaeresis
  EXPECT_EQ("\xE9t\xE9", Lower("\xC9T\xC9"));
  EXPECT_EQ('\xDF', KxUpCase('\xDF'));  // sharp s has no upper case
  EXPECT_EQ('\xE0', KxLoCase('\xC0'));
  EXPECT_TRUE(IsAlpha("\xE9x"));
  EXPECT_FALSE(IsAlpha("1a"));
  EXPECT_TRUE(IsUpper("\xC9"));
  EXPECT_FALSE(IsUpper("a"));
  EXPECT_TRUE(IsLower("\xFF"));
  // The empty text has no first letter to look at and must give false in all three.
  for (auto test : {IsAlpha, IsUpper, IsLower}) EXPECT_FALSE(test(""));
}

TEST_F(KxutilsTextTest, CountOfCountsCharactersOrNonOverlappingTexts) {
  // After a match the count goes on behind it: "ana" occurs once in "banana" and "aa" once in
  // "aaa". PosOf below counts overlapping matches, so the two can disagree on the same text.
  struct Case {
    const char* sub;
    const char* s;
    int32_t count;
  } cases[] = {
      {"aa", "aaaa", 2}, {"a", "banana", 3}, {"ana", "banana", 1}, {"aa", "aaa", 1},
      {"", "abc", 0},    {"a", "", 0},       {"xyz", "xy", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.count, CountOf(c.sub, c.s)) << c.sub << " in " << c.s;
}

TEST_F(KxutilsTextTest, PosOfFindsTheNthOccurrenceFromEitherEnd) {
  // A negative n counts from the end: -1 is the last occurrence and -2 the one before it. Matches
  // may overlap, so the second "aa" in "aaaa" is at 2, not 3. An n of 0, an empty text or too few
  // occurrences give 0.
  struct Case {
    int32_t n;
    const char* sub;
    const char* s;
    int32_t pos;
  } cases[] = {
      {1, "ab", "xabyab", 2},
      {2, "ab", "xabyab", 5},
      {3, "ab", "xabyab", 0},
      {-1, "ab", "xabyab", 5},
      {-2, "ab", "xabyab", 2},
      {-3, "ab", "xabyab", 0},
      {0, "ab", "xabyab", 0},
      {2, "a", "banana", 4},
      {-1, "a", "banana", 6},
      {-3, "a", "banana", 2},
      {4, "a", "banana", 0},
      {2, "aa", "aaaa", 2},
      {3, "aa", "aaaa", 3},
      {-1, "aa", "aaaa", 3},
      {1, "", "abc", 0},
      {1, "a", "", 0},
      {1, "\xFF\xFF", "a\xFF\xFF\xFF", 2},
      {2, "\xFF\xFF", "a\xFF\xFF\xFF", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pos, PosOf(c.n, c.sub, c.s)) << c.n << " " << c.sub << " in " << c.s;
}

TEST_F(KxutilsTextTest, BeforeAfterAndBetween) {
  EXPECT_EQ("name", Before("=", "name=value=x"));
  EXPECT_EQ("value=x", After("=", "name=value=x"));
  // Without the delimiter both Before and After give an empty text, not the whole input.
  EXPECT_EQ("", Before(";", "name=value"));
  EXPECT_EQ("", After(";", "name=value"));
  // The start is the first opening mark and the stop the last closing one, so an inner pair stays
  // in the result.
  EXPECT_EQ("a (b) c", Between("(", ")", "f(a (b) c)"));
  EXPECT_EQ("", Between("[", ")", "f(a)"));
  EXPECT_EQ("", Between("(", "]", "f(a)"));
  EXPECT_EQ("", Between("(", "f", "f(a)"));  // the last stop lies before the start
  // Positions beyond 255 are no problem.
  const std::string long_text = std::string(280, 'x') + "<" + std::string(10, 'y') + ">" + std::string(20, 'z');
  EXPECT_EQ(std::string(10, 'y'), Between("<", ">", long_text));
}

TEST_F(KxutilsTextTest, BlkSearchIgnoresCase) {
  const std::string block = "Some text with a Needle inside";
  // Seventeen characters stand before "Needle", so the result is 18.
  EXPECT_EQ(18, BlkSearch("nEEDLE", block.data(), 6, block.size()));
  EXPECT_EQ(1, BlkSearch("SOME", block.data(), 4, block.size()));
  EXPECT_EQ(0, BlkSearch("haystack", block.data(), 8, block.size()));
  EXPECT_EQ(0, BlkSearch("x", block.data(), 0, block.size()));
  EXPECT_EQ(0, BlkSearch("inside", block.data(), 6, 20));  // only the given length is searched
  // Case is ignored for ANSI letters too: E9 finds C9.
  EXPECT_EQ(2, BlkSearch("\xE9", "x\xC9", 1, 2));
}

TEST_F(KxutilsTextTest, PaddingAndCentring) {
  EXPECT_EQ("***", Replicate('*', 3));
  EXPECT_EQ("", Replicate('*', 0));
  EXPECT_EQ("", Replicate('*', -2));
  EXPECT_EQ("   ", Space(3));
  EXPECT_EQ("", Space(-1));
  EXPECT_EQ("ab   ", Pad("ab", 5));
  // A text longer than the width is returned whole; neither Pad nor LPad cuts.
  EXPECT_EQ("abcdef", Pad("abcdef", 5));
  EXPECT_EQ("   ab", LPad("ab", 5));
  EXPECT_EQ("abcdef", LPad("abcdef", 3));
  // Half of the free space, rounded down: 7 less 2 leaves 5, which gives 2. A text wider than the
  // field gives 0, not a negative number.
  EXPECT_EQ(2u, Indent("ab", 7));
  EXPECT_EQ(0u, Indent("abcdefgh", 7));
  // Only the left side is filled, so the result is 4 characters long and not 7.
  EXPECT_EQ("  ab", Center("ab", 7));
  EXPECT_EQ("ab", Center("ab", 0));
  EXPECT_EQ(std::string(100, ' ') + std::string(300, 'x'), Center(std::string(300, 'x'), 500));
  EXPECT_EQ("yes", IIF(true, "yes", "no"));
  EXPECT_EQ("no", IIF(false, "yes", "no"));
}

TEST_F(KxutilsTextTest, ProperCaseStartsEveryWordAfterADelimiter) {
  EXPECT_EQ("Hello World", ProperCase("hELLO wORLD"));
  EXPECT_EQ("Smith-Jones (Jr.),A/B:C[D]E\\F\"G$H*I", ProperCase("smith-jones (jr.),a/b:c[d]e\\f\"g$h*i"));
  EXPECT_EQ("O'brien", ProperCase("O'BRIEN"));  // the apostrophe is no delimiter
  EXPECT_EQ("\xC9t\xE9", ProperCase("\xC9T\xC9"));
  EXPECT_EQ("", ProperCase(""));
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "ab ";
  const std::string proper = ProperCase(long_text);
  // A hundred words of three characters make 300, so offset 297 is the start of the last word,
  // well past 255.
  EXPECT_EQ("Ab ", proper.substr(297));
  EXPECT_EQ(100, CountOf("Ab", proper));
}

TEST_F(KxutilsTextTest, PluralFollowsTheLastLetters) {
  // After a consonant, y becomes ies; after a vowel it only takes an s, as in days. The added
  // letters are lower case even for CITY. A count of 0 is written as No, only 1 keeps the
  // singular, and -1 takes the plural.
  struct Case {
    int32_t n;
    const char* word;
    const char* text;
  } cases[] = {
      {0, "box", "No boxes"},      {2, "city", "2 cities"}, {2, "day", "2 days"},     {1, "church", "1 church"},
      {3, "church", "3 churches"}, {2, "path", "2 paths"},  {2, "radio", "2 radios"}, {2, "hero", "2 heroes"},
      {2, "bus", "2 buses"},       {2, "quiz", "2 quizes"}, {2, "file", "2 files"},   {-1, "file", "-1 files"},
      {2, "CITY", "2 CITies"},     {2, "a", "2 "},          {0, "", "No "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, Plural(c.n, c.word)) << c.n << " " << c.word;
}

// One row for ReplaceStr. A max_len of 0 sets no limit. A negative count says that the result
// would have been too long and the text was left alone.
struct ReplaceCase {
  const char* find;
  const char* replace;
  const char* s;
  bool case_sensitive, whole_word;
  int32_t max_len;
  const char* result;
  int32_t count;
};

TEST_F(KxutilsTextTest, ReplaceStrReplacesByPosition) {
  // With max_len 5 the 15-byte result does not fit, so the text stays and the two hits are
  // reported as -2. In "aaaaa" the search goes on behind each replacement: two pairs become "bb"
  // and the last "a" remains. A whole word may be bounded by marks such as brackets, commas,
  // points and hyphens, but "catcat" has no boundary inside it.
  const ReplaceCase cases[] = {
      {"cat", "dog", "cat catalog cat", true, true, 0, "dog catalog dog", 2},
      {"cat", "dog", "cat catalog cat", true, true, 5, "cat catalog cat", -2},
      {"cat", "dog", "cat catalog cat", true, false, 0, "dog dogalog dog", 3},
      {"CAT", "dog", "Cat catalog CAT", false, true, 0, "dog catalog dog", 2},
      {"CAT", "dog", "Cat catalog CAT", true, true, 0, "Cat catalog dog", 1},
      {"cat", "dog", "(cat),cat.cat-x", true, true, 0, "(dog),dog.dog-x", 3},
      {"cat", "dog", "catcat cat", true, true, 0, "catcat dog", 1},
      {"aa", "b", "aaaaa", true, false, 0, "bba", 2},
      {"cat", "dog", "no match here", true, false, 0, "no match here", 0},
      {"cat", "dog", "concatenate", true, true, 0, "concatenate", 0},
      {"", "dog", "cat", true, false, 0, "cat", 0},
      {"cat", "", "a cat b", true, false, 0, "a  b", 1},
      // Bytes 254 and 255 are letters of the ANSI page, not marks.
      {"cat", "dog",
       "\xFE"
       "cat\xFF cat",
       true, false, 0,
       "\xFE"
       "dog\xFF dog",
       2},
      {"\xFF", "y", "\xFE\xFF\xFE\xFF", true, false, 0, "\xFEy\xFEy", 2},
      {"\xDE", "th",
       "\xFE"
       "e",
       false, false, 0, "the", 1},
  };
  for (const auto& c : cases) {
    // ReplaceStr changes the text in place, so each row works on its own copy.
    std::string s = c.s;
    // Starts at a value no row expects, so a count of 0 proves that the routine set it.
    int32_t count = 99;
    ReplaceStr(c.find, c.replace, s, c.case_sensitive, c.whole_word, false, c.max_len, count);
    EXPECT_EQ(c.result, s) << c.find << " in " << c.s;
    EXPECT_EQ(c.count, count) << c.find << " in " << c.s;
  }
}

}  // namespace
}  // namespace kx
