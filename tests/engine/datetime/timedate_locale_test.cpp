// The date and time texts do not depend on the C locale: a German locale
// (decimal comma, other month names) gives exactly the C locale's results.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "dates_fixture.h"

namespace kx::test {
namespace {

// Every date and time routine whose result carries numbers, under a few
// settings.
std::vector<std::string> NumberedResults() {
  std::vector<std::string> out;
  for (uint8_t code : {uint8_t{0}, uint8_t{1}, uint8_t{5}}) {
    for (bool century : {false, true}) {
      CenturyOn = century;
      Set_Date(code);
      Set_Epoch_To(1929);
      const std::string date = DTOC("19990115");
      out.push_back(date);
      out.push_back(CTOD(date));
      out.push_back(AnsiDate(date));
      out.push_back(DateFrom(1999, 1, 15));
      out.push_back(DateFrom(99, 2, 29) + " " + ErrorMessage);
      out.push_back(DateFromJulian(2451545));
      out.push_back(DateFromJulian(-1) + ErrorMessage);
      out.push_back(DatePlus(date, -1234));
      out.push_back(DatePlus("99.99.99", 5) + ErrorMessage);
      out.push_back(std::to_string(JulianFromDate(date)) + " " + std::to_string(DateDiff(date, DTOC("20000301"))));
      out.push_back(std::to_string(DayOfYear(date)) + " " + std::to_string(DaysInMonth(date)));
      out.push_back(FullDate(date) + "|" + LetterDate(date) + "|" + CDay(date) + "|" + CYear(date));
      std::string typed = "1.5.28";
      KxValidateDate(typed);
      out.push_back(typed);
    }
  }
  std::string time = "1:30,5 pm";
  out.push_back(std::to_string(KxValidateTime(time)) + time);
  time = "1:30 pm";
  KxValidateTime(time);
  out.push_back(time);
  out.push_back(TimeFrom(1, 2, 3));
  out.push_back(Time(1.5, Hours) + Time(0.75, Minutes) + Time(91, Ticks) + Time(2.5, Seconds));
  out.push_back(TimeDiff("10:00:00", "12:30:00") + TimePlus("01:30:00", "02:01:01") + AM_PM("13:05:00"));
  out.push_back(PascalStr(InHours("01:30:00"), 0, 6) + " " + PascalStr(InMinutes("01:30:30"), 0, 6) + " " +
                PascalStr(InTicks("00:00:01"), 0, 8));
  return out;
}

class GermanLocale : public DatesTest {
 protected:
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    DatesTest::TearDown();
  }
};

TEST_F(GermanLocale, GivesTheResultsOfTheCLocale) {
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C"));
  const std::vector<std::string> in_c = NumberedResults();
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
  const std::vector<std::string> in_german = NumberedResults();
  EXPECT_EQ(in_c, in_german);
  // And the comparison is not empty-handed: the C results are the usual ones.
  EXPECT_EQ("01/15/99", in_c.front());
  EXPECT_EQ("1.500000 90.500000 18.20648193", in_c.back());
}

}  // namespace
}  // namespace kx::test
