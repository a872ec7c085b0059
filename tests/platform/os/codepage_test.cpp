// Tests of the code-page tables: OEM/ANSI conversion, case, letter classes
// and the UTF-8 text shown to people, for both code-page pairs.
#include "platform/os/codepage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kx::os {
namespace {

// Checks the byte tables that convert between an ANSI and an OEM page, fold case and classify
// letters, and the conversions between those pages and UTF-8. SelectCodePages sets state that
// outlives a test, and the conversion calls follow the pair selected last, so the tests select a
// pair before checking it and the fixture puts the Western one back. Sweeps over the 256 byte
// values prove general rules for both pairs. Small tables of known characters then pin actual
// values, which a sweep could not tell from a table that is wrong in a consistent way.
constexpr CodePagePair kBothPairs[] = {CodePagePair::kWestern, CodePagePair::kCyrillic};

// The value is taken as int and narrowed here, so callers can pass a loop counter that runs up to
// 256 without wrapping.
std::string Byte(int c) { return std::string(1, static_cast<char>(c)); }

// The index of a byte equals its value, which the string tests rely on when they compare oem[c]
// with the result for c. The NUL at index 0 also catches a conversion that stops at a terminator.
std::string AllBytes() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

class CodePageTest : public ::testing::Test {
 protected:
  // The first test expects Western without selecting it, so a Cyrillic selection left behind would
  // make the outcome depend on the order of the tests.
  void TearDown() override { SelectCodePages(CodePagePair::kWestern); }
};

TEST_F(CodePageTest, WesternIsTheDefaultAndSelectionSwitchesTables) {
  EXPECT_EQ(CodePagePair::kWestern, SelectedCodePages());
  // One ANSI byte tells the two tables apart: 0xFC becomes 0x81 under Western and 0xEC under
  // Cyrillic.
  EXPECT_EQ(0x81, AnsiToOemChar(0xFC));  // ü
  SelectCodePages(CodePagePair::kCyrillic);
  EXPECT_EQ(CodePagePair::kCyrillic, SelectedCodePages());
  EXPECT_EQ(0xEC, AnsiToOemChar(0xFC));  // ь
  // The same pair, 0xE0 to 0xC0, holds in both ANSI pages, so this shows that case folding works
  // after the switch and not that the table changed.
  EXPECT_EQ(0xC0, UpperChar(0xE0));      // а -> А
  SelectCodePages(CodePagePair::kWestern);
  EXPECT_EQ(0xC0, UpperChar(0xE0));  // à -> À
  EXPECT_EQ(0x81, AnsiToOemChar(0xFC));
}

// Both round trips together prove that each direction is a permutation of the 256 values: no two
// bytes share a partner, so converting data and converting it back loses nothing, even for bytes
// that are no letters.
TEST_F(CodePageTest, EveryByteRoundTripsBothWays) {
  for (CodePagePair pair : kBothPairs) {
    SelectCodePages(pair);
    for (int c = 0; c < 256; ++c) {
      const auto b = static_cast<uint8_t>(c);
      EXPECT_EQ(b, OemToAnsiChar(AnsiToOemChar(b))) << "ANSI byte " << c;
      EXPECT_EQ(b, AnsiToOemChar(OemToAnsiChar(b))) << "OEM byte " << c;
      if (c < 0x80) {
        // One direction is enough here: if AnsiToOemChar leaves an ASCII byte alone, the round
        // trip above forces OemToAnsiChar to leave it alone too.
        EXPECT_EQ(b, AnsiToOemChar(b)) << "ASCII byte " << c;
      }
    }
  }
}

// UTF-8 serves as the common key of the two pages. Western 0xFC reads "ü", which oem_of holds
// under 0x81, so AnsiToOemChar must give 0x81. A character the OEM page lacks is a leftover and
// takes an OEM byte whose character the ANSI page lacks.
TEST_F(CodePageTest, SharedCharactersMapToEachOtherAndLeftoversPairInOrder) {
  for (CodePagePair pair : kBothPairs) {
    SelectCodePages(pair);
    std::map<std::string, int> oem_of;  // UTF-8 of each high OEM byte
    std::map<std::string, int> ansi_of;
    for (int c = 0x80; c < 256; ++c) {
      oem_of[OemToUtf8(Byte(c))] = c;
      // Undefined ANSI bytes all read as U+FFFD and collapse into one key. That does not matter
      // below, where ansi_of is only asked whether a character exists.
      ansi_of[AnsiToUtf8(Byte(c))] = c;
    }
    // Starts below any byte value, so the first leftover passes the comparison.
    int last_leftover = -1;
    for (int a = 0x80; a < 256; ++a) {
      const auto found = oem_of.find(AnsiToUtf8(Byte(a)));
      const int oem = AnsiToOemChar(static_cast<uint8_t>(a));
      if (found != oem_of.end()) {
        EXPECT_EQ(found->second, oem) << "shared ANSI byte " << a;
      } else {
        // Strictly greater means both ascending order and no OEM byte used twice.
        EXPECT_GT(oem, last_leftover) << "leftover ANSI byte " << a;
        // A partner that the ANSI page also holds would be taken away from its own shared
        // character.
        EXPECT_EQ(0u, ansi_of.count(OemToUtf8(Byte(oem)))) << "OEM partner " << oem;
        last_leftover = oem;
      }
    }
  }
}

// The bytes are int so that the failure messages print numbers and not raw characters.
struct ConversionCase {
  CodePagePair pair;
  int ansi;
  int oem;
};

// Each row is checked in both directions. The round-trip test would accept any permutation, so
// these rows are what ties the tables to real letters. The Cyrillic letters at 0xC4, 0xCD, 0xE4
// and 0xED lie 0x40 above their OEM bytes, but 0xA8 goes to 0xF0, so a fixed offset would not do.
TEST_F(CodePageTest, KnownLettersConvert) {
  const ConversionCase cases[] = {
      {CodePagePair::kWestern, 0xFC, 0x81},   // ü
      {CodePagePair::kWestern, 0xDF, 0xE1},   // ß
      {CodePagePair::kWestern, 0xC9, 0x90},   // É
      {CodePagePair::kWestern, 0xA3, 0x9C},   // £
      {CodePagePair::kCyrillic, 0xC4, 0x84},  // Д, the Russian "true" letter
      {CodePagePair::kCyrillic, 0xCD, 0x8D},  // Н, the Russian "false" letter
      {CodePagePair::kCyrillic, 0xE4, 0xA4},  // д
      {CodePagePair::kCyrillic, 0xED, 0xAD},  // н
      {CodePagePair::kCyrillic, 0xA8, 0xF0},  // Ё
  };
  for (const ConversionCase& c : cases) {
    SelectCodePages(c.pair);
    EXPECT_EQ(c.oem, AnsiToOemChar(static_cast<uint8_t>(c.ansi))) << "ANSI " << c.ansi;
    EXPECT_EQ(c.ansi, OemToAnsiChar(static_cast<uint8_t>(c.oem))) << "OEM " << c.oem;
  }
}

TEST_F(CodePageTest, StringFormsKeepLengthAndMatchCharacterForms) {
  const std::string all = AllBytes();
  for (CodePagePair pair : kBothPairs) {
    SelectCodePages(pair);
    const std::string oem = AnsiToOem(all);
    const std::string upper = UpperCase(all);
    const std::string lower = LowerCase(all);
    // These stop the test on a wrong length, because the loop below indexes all three strings up
    // to 255.
    ASSERT_EQ(all.size(), oem.size());
    ASSERT_EQ(all.size(), upper.size());
    ASSERT_EQ(all.size(), lower.size());
    for (int c = 0; c < 256; ++c) {
      const auto b = static_cast<uint8_t>(c);
      EXPECT_EQ(AnsiToOemChar(b), static_cast<uint8_t>(oem[c]));
      EXPECT_EQ(UpperChar(b), static_cast<uint8_t>(upper[c]));
      EXPECT_EQ(LowerChar(b), static_cast<uint8_t>(lower[c]));
    }
    EXPECT_EQ(all, OemToAnsi(oem));

    std::string in_place = all;
    // The in-place forms get a pointer and a length. The text starts with a NUL, so a form that
    // looked for a terminator would convert nothing.
    AnsiToOemInPlace(in_place.data(), in_place.size());
    EXPECT_EQ(oem, in_place);
    OemToAnsiInPlace(in_place.data(), in_place.size());
    EXPECT_EQ(all, in_place);
  }
}

// Records are mostly ASCII, passed over a word at a time: a letter above
// 0x7F is converted wherever it falls, in a word, a tail or at the end.
TEST_F(CodePageTest, InPlaceFormsConvertEveryPositionOfMostlyAsciiText) {
  for (CodePagePair pair : kBothPairs) {
    SelectCodePages(pair);
    // Lengths 1 to 40 with the high byte at each position make 820 texts per pair, which covers
    // whole words, tails and the border between them.
    for (size_t length = 1; length <= 40; ++length) {
      for (size_t high = 0; high < length; ++high) {
        std::string text(length, 'a');
        // Varies the byte with the position while keeping it in 0x80 to 0xFF. Length 10 with high
        // 3 gives 0x80 + 31 = 0x9F.
        text[high] = static_cast<char>(0x80 + (high * 7 + length) % 0x80);
        std::string to_oem = text, to_ansi = text;
        // The expected text is built one byte at a time with the character form, so the word-wise
        // path is compared with the simple one.
        for (char& c : to_oem) c = static_cast<char>(AnsiToOemChar(static_cast<uint8_t>(c)));
        for (char& c : to_ansi) c = static_cast<char>(OemToAnsiChar(static_cast<uint8_t>(c)));
        std::string in_place = text;
        AnsiToOemInPlace(in_place.data(), in_place.size());
        ASSERT_EQ(to_oem, in_place) << "length " << length << ", letter at " << high;
        // The buffer now holds OEM text and must be refilled before the other direction is tried.
        in_place = text;
        OemToAnsiInPlace(in_place.data(), in_place.size());
        ASSERT_EQ(to_ansi, in_place) << "length " << length << ", letter at " << high;
      }
    }
  }
}

struct CaseCase {
  CodePagePair pair;
  int lower;
  int upper;
};

// Each row asks for four results: the two folds, and that a byte already in the wanted case stays.
// The distance between the cases varies, from 0x20 for 0xE9 and 0xC9 to 0x60 for 0xFF and 0x9F and
// 0x0F for 0xB4 and 0xA5, so flipping one bit cannot replace the table.
TEST_F(CodePageTest, CasePairs) {
  const CaseCase cases[] = {
      {CodePagePair::kWestern, 'a', 'A'},    {CodePagePair::kWestern, 0xE9, 0xC9},   // é
      {CodePagePair::kWestern, 0xFF, 0x9F},  {CodePagePair::kWestern, 0x9A, 0x8A},   // ÿ, š
      {CodePagePair::kWestern, 0x9C, 0x8C},  {CodePagePair::kWestern, 0xFE, 0xDE},   // œ, þ
      {CodePagePair::kCyrillic, 0xE0, 0xC0}, {CodePagePair::kCyrillic, 0xFF, 0xDF},  // а, я
      {CodePagePair::kCyrillic, 0xB8, 0xA8}, {CodePagePair::kCyrillic, 0xB4, 0xA5},  // ё, ґ
  };
  for (const CaseCase& c : cases) {
    SelectCodePages(c.pair);
    const auto lower = static_cast<uint8_t>(c.lower);
    const auto upper = static_cast<uint8_t>(c.upper);
    EXPECT_EQ(upper, UpperChar(lower)) << c.lower;
    EXPECT_EQ(lower, LowerChar(upper)) << c.upper;
    EXPECT_EQ(upper, UpperChar(upper)) << c.upper;
    EXPECT_EQ(lower, LowerChar(lower)) << c.lower;
  }
}

TEST_F(CodePageTest, BytesWithoutASingleByteCasePartnerStay) {
  struct Unchanged {
    CodePagePair pair;
    int c;
  };
  // Western 0xD7 and 0xF7 are signs that sit 0x20 apart among the letters, so a fold by offset
  // would turn one into the other.
  const Unchanged cases[] = {
      {CodePagePair::kWestern, 0xDF},                                    // ß: upper case is two letters
      {CodePagePair::kWestern, 0xB5},                                    // µ: upper case is Greek
      {CodePagePair::kWestern, 0xD7},                                    // ×
      {CodePagePair::kWestern, 0xF7},                                    // ÷
      {CodePagePair::kWestern, 0x81},                                    // undefined
      {CodePagePair::kWestern, '1'},   {CodePagePair::kCyrillic, 0xB5},  // µ
      {CodePagePair::kCyrillic, 0x98},                                   // undefined
  };
  for (const Unchanged& u : cases) {
    SelectCodePages(u.pair);
    const auto b = static_cast<uint8_t>(u.c);
    EXPECT_EQ(b, UpperChar(b)) << u.c;
    EXPECT_EQ(b, LowerChar(b)) << u.c;
  }
}

// Names are matched by folding both sides with the same table, which only
// works when every case change can be undone.
TEST_F(CodePageTest, CaseChangesAreMutual) {
  for (CodePagePair pair : kBothPairs) {
    SelectCodePages(pair);
    for (int c = 0; c < 256; ++c) {
      const auto b = static_cast<uint8_t>(c);
      // Only bytes that change are examined. A lower-case letter without a partner, such as
      // Western 0xDF, passes through here untested and is covered by the tables of the tests
      // around this one.
      if (UpperChar(b) != b) {
        EXPECT_EQ(b, LowerChar(UpperChar(b))) << c;
        EXPECT_TRUE(IsLowerChar(b)) << c;
        EXPECT_TRUE(IsUpperChar(UpperChar(b))) << c;
      }
      if (LowerChar(b) != b) {
        EXPECT_EQ(b, UpperChar(LowerChar(b))) << c;
      }
    }
  }
}

// The three flags are independent: Western 0xAA is a letter that is neither upper nor lower case,
// so alpha cannot be derived from the other two.
struct ClassCase {
  CodePagePair pair;
  int c;
  bool alpha;
  bool upper;
  bool lower;
};

// 0xD7 appears under both pairs, as a sign in Western and a letter in Cyrillic, so the classes
// must follow the selection. Western 0xDF and 0xB5 count as lower case although UpperChar leaves
// them unchanged.
TEST_F(CodePageTest, LetterClasses) {
  const ClassCase cases[] = {
      {CodePagePair::kWestern, '0', false, false, false},   {CodePagePair::kWestern, '9', false, false, false},
      {CodePagePair::kWestern, ' ', false, false, false},   {CodePagePair::kWestern, 'A', true, true, false},
      {CodePagePair::kWestern, 'z', true, false, true},     {CodePagePair::kWestern, 0xC9, true, true, false},  // É
      {CodePagePair::kWestern, 0xDF, true, false, true},                                                        // ß
      {CodePagePair::kWestern, 0xB5, true, false, true},                                                        // µ
      {CodePagePair::kWestern, 0xAA, true, false, false},                                                       // ª
      {CodePagePair::kWestern, 0xD7, false, false, false},                                                      // ×
      {CodePagePair::kWestern, 0xF7, false, false, false},                                                      // ÷
      {CodePagePair::kWestern, 0x81, false, false, false},   // undefined
      {CodePagePair::kCyrillic, 0xC4, true, true, false},    // Д
      {CodePagePair::kCyrillic, 0xED, true, false, true},    // н
      {CodePagePair::kCyrillic, 0xD7, true, true, false},    // Ч, a letter here
      {CodePagePair::kCyrillic, 0xB9, false, false, false},  // №
  };
  for (const ClassCase& c : cases) {
    SelectCodePages(c.pair);
    const auto b = static_cast<uint8_t>(c.c);
    EXPECT_EQ(c.alpha, IsAlphaChar(b)) << c.c;
    EXPECT_EQ(c.upper, IsUpperChar(b)) << c.c;
    EXPECT_EQ(c.lower, IsLowerChar(b)) << c.c;
  }
}

struct Utf8Case {
  CodePagePair pair;
  bool oem;
  std::string bytes;
  std::string utf8;
};

TEST_F(CodePageTest, TextForPeopleBecomesUtf8) {
  // The literal is split after \xDF because a hex escape swallows the hex digits that follow, and
  // the "e" is one. The text with a NUL gives its length, or the string would end after "a".
  const Utf8Case cases[] = {
      {CodePagePair::kWestern, false,
       "Gr\xFC\xDF"
       "e",
       "Grüße"},
      {CodePagePair::kWestern, false, "\x80 5", "€ 5"},
      {CodePagePair::kWestern, false, std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
      {CodePagePair::kWestern, false, "\x81\x8D\x8F\x90\x9D", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {CodePagePair::kWestern, true, "\x81\xE1", "üß"},
      {CodePagePair::kWestern, true, "\xC9\xCD\xBB", "╔═╗"},
      {CodePagePair::kCyrillic, false, "\xC4\xE0 \xB9", "Да №"},
      {CodePagePair::kCyrillic, false, "\x98", "\uFFFD"},
      {CodePagePair::kCyrillic, true, "\x84\xA0", "Да"},
  };
  for (const Utf8Case& c : cases) {
    SelectCodePages(c.pair);
    EXPECT_EQ(c.utf8, c.oem ? OemToUtf8(c.bytes) : AnsiToUtf8(c.bytes)) << c.utf8;
  }
}

// Every letter a page defines comes back to its byte from UTF-8; what the
// page has no byte for, and malformed UTF-8, is refused with the bytes
// that stopped it.
TEST_F(CodePageTest, Utf8IntoAPageTakesOnlyWhatThePageHolds) {
  for (CodePagePair pair : kBothPairs) {
    SelectCodePages(pair);
    for (TextPage page : {TextPage::kAnsi, TextPage::kOem}) {
      const std::string bytes = AllBytes();
      std::string defined, utf8;
      for (char c : bytes) {
        const uint16_t letter = PageUnicode(page, static_cast<uint8_t>(c));
        // Undefined bytes are left out of both strings, so defined and utf8 stay in step and the
        // way back can be compared byte for byte.
        if (letter == kNoLetter) continue;
        defined += c;
        AppendUtf8(letter, &utf8);
      }
      EXPECT_EQ(utf8, page == TextPage::kOem ? OemToUtf8(defined) : AnsiToUtf8(defined));
      std::string out, refused;
      ASSERT_TRUE(Utf8ToPage(utf8, page, &out, &refused)) << refused;
      EXPECT_EQ(defined, out);
    }
  }
  SelectCodePages(CodePagePair::kWestern);
  EXPECT_EQ(1252, PageNumber(TextPage::kAnsi));
  EXPECT_EQ(437, PageNumber(TextPage::kOem));
  // The refused text is only the piece that stopped the conversion, not the rest of the string.
  // For "\xC3(" that is the lead byte alone, since "(" is no continuation byte, while the overlong
  // pair is reported whole.
  const struct {
    TextPage page;
    std::string text;
    std::string refused;
  } cases[] = {
      {TextPage::kOem, "ab €", "€"},
      {TextPage::kAnsi, "x 中 y", "中"},
      {TextPage::kAnsi, "═", "═"},
      {TextPage::kAnsi, "\xC2\x81", "\xC2\x81"},      // a C1 control, which 1252 leaves out
      {TextPage::kAnsi, "\U0001F600", "\U0001F600"},  // beyond the tables' plane
      {TextPage::kAnsi,
       "a\xFF"
       "b",
       "\xFF"},
      {TextPage::kAnsi, "a\x80", "\x80"},         // a continuation byte alone
      {TextPage::kAnsi, "a\xC3", "\xC3"},         // cut short
      {TextPage::kAnsi, "\xC0\xA9", "\xC0\xA9"},  // overlong
      {TextPage::kAnsi, "\xC3(", "\xC3"},
  };
  for (const auto& c : cases) {
    std::string out, refused;
    EXPECT_FALSE(Utf8ToPage(c.text, c.page, &out, &refused)) << c.text;
    EXPECT_EQ(c.refused, refused) << c.text;
  }
  SelectCodePages(CodePagePair::kCyrillic);
  std::string out, refused;
  EXPECT_TRUE(Utf8ToPage("Да", TextPage::kOem, &out, &refused));
  EXPECT_EQ("\x84\xA0", out);
  EXPECT_EQ(866, PageNumber(TextPage::kOem));
}

}  // namespace
}  // namespace kx::os
