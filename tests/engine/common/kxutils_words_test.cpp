// Kxutils cheque amounts in English and German words, including amounts
// with groups of zeros and amounts out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/common/kxutils.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace kx {
namespace {

// Runs Dollars over one table of amounts, once with country 0 for English words and once with
// country 5 for German ones. Dollars takes only the amount, so the language comes from the last
// Set_Country_To, and each test sets the country before it asks for words. The last test expects
// an empty text for unusable amounts under either country.
class KxutilsWordsTest : public test::EngineTest {};

struct ChequeCase {
  double amount;
  const char* english;
  const char* german;  // OEM bytes: 0x81 u-umlaut, 0x94 o-umlaut, 0xE1 sharp s
};

// A group of zeros adds no word: 1000001 has nothing for its thousands. Both blanks in "ZERO  and"
// are expected. A hex escape also takes in hex digits after it, so a letter a to f right behind
// one would need a split literal.
const ChequeCase kCheques[] = {
    {1234.56, "One Thousand Two Hundred Thirty-Four and 56/100", "Eintausendzweihundertvierunddrei\xE1ig DM und 56 Pf"},
    {1.00, "One and NO/100", "Eine DM und keine Pf"},
    {0.05, "ZERO  and 05/100", "NULL DM und 05 Pf"},
    {0.0, "ZERO  and NO/100", "NULL DM und keine Pf"},
    {20, "Twenty and NO/100", "Zwanzig DM und keine Pf"},
    {115.10, "One Hundred Fifteen and 10/100", "Einhundertf\x81nfzehn DM und 10 Pf"},
    {12, "Twelve and NO/100", "Zw\x94lf DM und keine Pf"},
    {1000, "One Thousand and NO/100", "Eintausend DM und keine Pf"},
    {1001, "One Thousand One and NO/100", "Eintausendeine DM und keine Pf"},
    {1000000, "One Million and NO/100", "Einemillionen DM und keine Pf"},
    {1000001, "One Million One and NO/100", "Einemillioneneine DM und keine Pf"},
    {2000000, "Two Million and NO/100", "Zweimillionen DM und keine Pf"},
    {21000000, "Twenty-One Million and NO/100", "Einundzwanzigmillionen DM und keine Pf"},
    {1000000000, "One Billion and NO/100", "Einemilliarden DM und keine Pf"},
    {1001000000, "One Billion One Million and NO/100", "Einemilliardeneinemillionen DM und keine Pf"},
    {999999999999.99,
     "Nine Hundred Ninety-Nine Billion Nine Hundred Ninety-Nine Million Nine Hundred Ninety-Nine Thousand Nine "
     "Hundred Ninety-Nine and 99/100",
     "Neunhundertneunundneunzigmilliardenneunhundertneunundneunzigmillionenneunhundertneunundneunzigtausend"
     "neunhundertneunundneunzig DM und 99 Pf"},
};

TEST_F(KxutilsWordsTest, EnglishCheques) {
  Set_Country_To(0);
  for (const auto& c : kCheques) EXPECT_EQ(c.english, Dollars(c.amount)) << c.amount;
}

TEST_F(KxutilsWordsTest, GermanChequesWithTheGermanDecimalComma) {
  Set_Country_To(5);
  // Shows that the country switch reached the global decimal symbol; without it the loop would not
  // prove that cents survive a comma.
  ASSERT_EQ(',', DecimalSymbol);
  for (const auto& c : kCheques) EXPECT_EQ(c.german, Dollars(c.amount)) << c.amount;
}

TEST_F(KxutilsWordsTest, AmountsOutOfRangeGiveNoWords) {
  for (uint8_t country : {0, 5}) {
    Set_Country_To(country);
    // 1e12 lies one cent above the table's largest amount. NaN fails every ordered comparison, so
    // a plain below-or-above check would let it through.
    for (double amount :
         {-1.0, -0.01, 1e12, 1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
      EXPECT_EQ("", Dollars(amount)) << amount << " country " << int{country};
  }
}

}  // namespace
}  // namespace kx
