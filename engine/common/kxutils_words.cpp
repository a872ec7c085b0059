// Kxutils cheque amounts: a sum written out in English or German words, the
// German ones in OEM bytes (u-umlaut 0x81, o-umlaut 0x94, sharp s 0xE1).
#include <cmath>

#include "engine/common/kxutils.h"
#include "platform/os/codepage.h"

namespace kx {

namespace {

constexpr uint8_t kCountryGerman = 5;
// Sizes the scale tables and sets the 12-digit limit in Dollars; raising it needs a further scale
// word in both languages.
constexpr size_t kLargestGroups = 4;  // up to 999 999 999 999

// Word lists indexed by digit. The first two entries of tens are empty because GroupWords handles
// a tens digit of 0 or 1 through units and teens.
struct ChequeWords {
  const char* units[10];
  const char* teens[10];
  const char* tens[10];
  const char* hundred;
  const char* scale[kLargestGroups];
  const char* zero;
  const char* no_cents;
  const char* currency;
  const char* and_word;
  const char* cents_suffix;
  bool german;
};

const ChequeWords kEnglish = {
    {"", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"},
    {"Ten", "Eleven", "Twelve", "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"},
    {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"},
    "Hundred",
    {"", "Thousand", "Million", "Billion"},
    "ZERO",
    "NO",
    "",
    "and",
    "/100",
    false,
};

// A hex escape takes in every hex digit that follows it. The letters after these escapes (n, l, i)
// are not hex digits; one from a to f would need a split literal.
const ChequeWords kGerman = {
    {"", "Ein", "Zwei", "Drei", "Vier", "F\x81nf", "Sechs", "Sieben", "Acht", "Neun"},
    {"Zehn", "Elf", "Zw\x94lf", "Dreizehn", "Vierzehn", "F\x81nfzehn", "Sechzehn", "Siebzehn", "Achtzehn", "Neunzehn"},
    {"", "", "Zwanzig", "Drei\xE1ig", "Vierzig", "F\x81nfzig", "Sechzig", "Siebzig", "Achtzig", "Neunzig"},
    "Hundert",
    {"", "Tausend", "Millionen", "Milliarden"},
    "NULL",
    "keine",
    "DM",
    "und",
    " Pf",
    true,
};

void CollapseBlanks(std::string& text) {
  // Searches again from the same place after each erase, so a run of any length shrinks to one
  // blank.
  for (size_t at = text.find("  "); at != std::string::npos; at = text.find("  ", at)) text.erase(at, 1);
}

void EraseFirst(std::string& text, char c) {
  if (const size_t at = text.find(c); at != std::string::npos) text.erase(at, 1);
}

int Digit(char c) { return c - '0'; }

// The words of three digits h, t, u.
std::string GroupWords(const ChequeWords& w, std::string_view digits) {
  // Needs exactly three digits; WholeWords pads with zeros on the left to ensure it.
  const char h = digits[0], t = digits[1], u = digits[2];
  std::string words;
  if (h != '0') words += std::string(w.units[Digit(h)]) + " " + w.hundred + " ";
  if (t == '0') {
    words += std::string(w.units[Digit(u)]) + " ";
  } else if (t == '1') {
    words += std::string(w.teens[Digit(u)]) + " ";
  } else if (!w.german) {
    // 21 gives "Twenty-One"; 20 has an empty unit, and the surplus blanks are collapsed later.
    words += std::string(w.tens[Digit(t)]) + (u != '0' ? "-" : " ") + w.units[Digit(u)] + " ";
  } else {
    // German names the unit first: 21 gives "EinundZwanzig", and GermanCleanUp lowers the inner
    // capital.
    words += std::string(w.units[Digit(u)]) + (u != '0' ? "und" : " ") + w.tens[Digit(t)] + " ";
  }
  return words;
}

// The whole part in words, with '#' marking its end for the clean-up.
std::string WholeWords(const ChequeWords& w, std::string whole) {
  while (whole.size() % 3 != 0) whole.insert(0, 1, '0');
  std::string words;
  const size_t groups = whole.size() / 3;
  for (size_t g = 1; g <= groups; ++g) {
    const std::string digits = whole.substr(whole.size() - 3 * g, 3);
    // A group of zeros names no amount, so it carries no scale word either.
    if (digits == "000") continue;
    // Groups are taken from the right, so each one goes in front of the words so far. 1234 handles
    // "234" and then "001", ending as "One Thousand Two Hundred Thirty-Four #".
    words = GroupWords(w, digits) + " " + w.scale[g - 1] + " " + " " + words;
  }
  words += "#";
  // GermanCleanUp looks for "Ein #" and "Ein M" with a single blank, so this has to come first.
  CollapseBlanks(words);
  return words;
}

void GermanCleanUp(std::string& words) {
  // A final one agrees with the feminine currency.
  if (const size_t at = words.find("Ein #"); at != std::string::npos) words = words.substr(0, at) + "Eine";
  for (int k = 0, from = 0; k < 2; ++k) {
    // Matches a lone one before Millionen or Milliarden, which is at most two places; from then
    // skips past the lengthened "Eine ".
    const size_t at = words.find("Ein M", static_cast<size_t>(from));
    if (at == std::string::npos) break;
    words.insert(at + 3, 1, 'e');
    from = static_cast<int>(at) + 5;
  }
  // Blanks must last until here because the searches above depend on them. 234 ends as one word
  // with a capital first letter.
  std::erase(words, ' ');
  words = os::LowerCase(words);
  if (!words.empty()) words[0] = static_cast<char>(os::UpperChar(static_cast<uint8_t>(words[0])));
}

}  // namespace

std::string Dollars(double x) {
  const ChequeWords& w = Country == kCountryGerman ? kGerman : kEnglish;
  if (!std::isfinite(x) || x < 0) return {};
  // Rounding to cents comes before the split, so 4.999 is written as five with no cents.
  const std::string amount = SReal(x, 0, 2);
  const size_t point = amount.find(DecimalSymbol);
  const std::string whole = amount.substr(0, point);
  std::string cents = point == std::string::npos ? std::string() : amount.substr(point + 1, 10);
  // Checked on the rounded text: 999999999999.996 becomes 13 digits and is refused with an empty
  // result. This keeps the scale index in WholeWords within its table.
  if (whole.empty() || whole.size() > 3 * kLargestGroups || whole.find_first_not_of("0123456789") != std::string::npos)
    return {};
  if (cents == "00") cents = w.no_cents;
  const std::string tail = std::string(w.currency) + " " + w.and_word + " " + cents + w.cents_suffix;
  if (whole == "0") return std::string(w.zero) + " " + tail;
  std::string words = WholeWords(w, whole);
  if (w.german) GermanCleanUp(words);
  EraseFirst(words, '#');
  std::string result = words + " " + tail;
  // The English currency is empty and leaves a double blank: 1234.5 ends as "One Thousand Two
  // Hundred Thirty-Four and 50/100".
  CollapseBlanks(result);
  return result;
}

}  // namespace kx
