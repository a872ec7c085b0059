// Kxutils text routines: case, finding and counting, padding, proper case,
// plurals and search-and-replace. Case always comes from the engine's own
// tables of the ANSI page, never from the C library.
#include <algorithm>
#include <vector>

#include "engine/common/kxutils.h"
#include "platform/os/codepage.h"

namespace kx {

namespace {

// char may be signed, so codes from 0x80 up are brought to 128..255 before they reach the os
// character calls.
uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// The word delimiters of ProperCase and whole-word replacing.
bool IsWordDelimiter(char c) {
  switch (c) {
    case ' ':
    case '"':
    case '$':
    case '(':
    case ')':
    case '*':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '[':
    case '\\':
    case ']':
      return true;
    default:
      return false;
  }
}

std::string Reversed(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

}  // namespace

// ---- Characters and case ------------------------------------------------------

std::string Upper(std::string_view s) { return os::UpperCase(s); }
std::string Lower(std::string_view s) { return os::LowerCase(s); }
// Judges the first byte alone; an empty text answers false, as in the two tests below.
bool IsAlpha(std::string_view s) { return !s.empty() && os::IsAlphaChar(Byte(s[0])); }
bool IsUpper(std::string_view s) { return !s.empty() && os::IsUpperChar(Byte(s[0])); }
bool IsLower(std::string_view s) { return !s.empty() && os::IsLowerChar(Byte(s[0])); }
char KxUpCase(char c) { return static_cast<char>(os::UpperChar(Byte(c))); }
char KxLoCase(char c) { return static_cast<char>(os::LowerChar(Byte(c))); }

// ---- Counting and finding -----------------------------------------------------

int32_t CountOf(std::string_view sub, std::string_view s) {
  // An empty sub would be found without at moving forward, and the loop below would not end.
  if (sub.empty() || s.empty()) return 0;
  if (sub.size() == 1) return static_cast<int32_t>(std::count(s.begin(), s.end(), sub[0]));
  int32_t count = 0;
  // Resumes behind the whole hit, so occurrences do not overlap: "aa" in "aaaa" counts 2, whereas
  // PosOf also finds a third one at position 3.
  for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size())) ++count;
  return count;
}

// Gives the 1-based position of the n-th occurrence, or 0 when there are fewer. A negative n
// counts from the end, and the result is still a position from the start of s.
int32_t PosOf(int32_t n, std::string_view sub, std::string_view s) {
  if (s.empty() || sub.empty() || n == 0) return 0;
  // Counting from the end is counting from the start of the reversed texts.
  const bool reverse = n < 0;
  // Widened before negating, because the lowest int32_t has no positive counterpart in 32 bits.
  const int64_t wanted = reverse ? -int64_t{n} : n;
  const std::string text = reverse ? Reversed(s) : std::string(s);
  const std::string find = reverse ? Reversed(sub) : std::string(sub);
  const int64_t length = static_cast<int64_t>(text.size());
  if (find.size() == 1) {
    int64_t seen = 0;
    for (int64_t i = 0; i < length; ++i) {
      // The short circuit advances seen on matching characters alone, so the loop goes on until
      // the wanted match is reached.
      if (text[static_cast<size_t>(i)] != find[0] || ++seen < wanted) continue;
      // Index i of the reversed text is position length - i of s: for the last 'a' in "abca", i is
      // 0 and the result 4.
      return static_cast<int32_t>(reverse ? length - i : i + 1);
    }
    return 0;
  }
  // Each search starts one past the previous hit, so overlapping
  // occurrences count.
  size_t at = std::string::npos;
  size_t from = 0;
  for (int64_t k = 0; k < wanted; ++k) {
    at = text.find(find, from);
    if (at == std::string::npos) return 0;
    from = at + 1;
  }
  const int64_t p = static_cast<int64_t>(at) + 1;
  // p marks where the reversed hit begins, which is the end of the hit in s. The last "bc" in
  // "abcabc" is found as "cb" in "cbacba" with p = 1, giving 6 - 1 - 2 + 2 = 5.
  return static_cast<int32_t>(reverse ? length - p - static_cast<int64_t>(find.size()) + 2 : p);
}

std::string Before(std::string_view sub, std::string_view s) {
  const size_t at = PPos(sub, s);
  // An empty result means either that sub is absent or that s begins with it; a caller who must
  // tell them apart needs PPos.
  return at == 0 ? std::string() : std::string(s.substr(0, at - 1));
}

std::string After(std::string_view sub, std::string_view s) {
  const size_t at = PPos(sub, s);
  return at == 0 ? std::string() : std::string(s.substr(at - 1 + sub.size()));
}

// Spans from the first start to the last stop, so "a(b)c(d)e" with "(" and ")" yields "b)c(d".
std::string Between(std::string_view start, std::string_view stop, std::string_view s) {
  const size_t first = PPos(start, s);
  if (first == 0) return {};
  const size_t c = first + start.size();  // 1-based, just after start
  // An empty stop is found at the end of s, so the result then runs to the end of the text.
  const size_t last = s.rfind(stop);
  if (last == std::string_view::npos) return {};
  const size_t b = last + 1;
  // Covers a stop that lies before start, overlaps it or follows it directly; it also keeps the
  // unsigned b - c from wrapping.
  if (b <= c) return {};
  return std::string(s.substr(c - 1, b - c));
}

// Finds bytes regardless of case and returns a 1-based offset, with 0 for no match. Both buffers
// are read by length, so zero bytes are ordinary data.
uint16_t BlkSearch(const void* find, const void* block, size_t find_len, size_t block_len) {
  if (find_len == 0 || block_len < find_len) return 0;
  // Keeps the 1-based result within uint16_t; bytes beyond this limit are not searched.
  block_len = std::min<size_t>(block_len, 65535);
  const std::string folded_find = os::UpperCase({static_cast<const char*>(find), find_len});
  const std::string folded_block = os::UpperCase({static_cast<const char*>(block), block_len});
  const size_t at = folded_block.find(folded_find);
  return at == std::string::npos ? 0 : static_cast<uint16_t>(at + 1);
}

// ---- Building text ------------------------------------------------------------

std::string Replicate(char c, int32_t n) { return n <= 0 ? std::string() : std::string(static_cast<size_t>(n), c); }

std::string Space(int32_t n) { return Replicate(' ', n); }

std::string Pad(std::string_view s, int32_t n) {
  std::string text(s);
  // A text already n bytes or longer is returned whole, and n of zero or less adds nothing. The n
  // > 0 test must come before the cast to an unsigned type.
  if (n > 0 && text.size() < static_cast<size_t>(n)) text.append(static_cast<size_t>(n) - text.size(), ' ');
  return text;
}

std::string LPad(std::string_view s, int32_t n) {
  std::string text(s);
  if (n > 0 && text.size() < static_cast<size_t>(n)) text.insert(0, static_cast<size_t>(n) - text.size(), ' ');
  return text;
}

size_t Indent(std::string_view s, int32_t width) {
  if (width <= 0 || s.size() >= static_cast<size_t>(width)) return 0;
  // An odd remainder leaves the smaller half on the left: 3 bytes in a width of 10 get (10 - 3) /
  // 2 = 3 blanks.
  return (static_cast<size_t>(width) - s.size()) / 2;
}

// Adds the left margin without filling the right side, so the result may be shorter than width.
std::string Center(std::string_view s, int32_t width) { return std::string(Indent(s, width), ' ') + std::string(s); }

std::string IIF(bool cond, std::string_view a, std::string_view b) { return std::string(cond ? a : b); }

std::string ProperCase(std::string_view s) {
  // Lowering everything first means the loop has just the word starts to raise. An apostrophe is
  // no delimiter, so "O'NEIL-SMITH" becomes "O'neil-Smith".
  std::string text = os::LowerCase(s);
  for (size_t i = 0; i < text.size(); ++i)
    if (i == 0 || IsWordDelimiter(text[i - 1])) text[i] = KxUpCase(text[i]);
  return text;
}

namespace {

bool IsVowel(char upper) { return upper == 'A' || upper == 'E' || upper == 'I' || upper == 'O' || upper == 'U'; }

std::string PluralOf(std::string_view word) {
  // The ending depends on the last two letters, so a shorter word has no plural here and yields an
  // empty text.
  if (word.size() < 2) return {};
  const std::string w(word);
  const char last = KxUpCase(w[w.size() - 1]);
  const char before = KxUpCase(w[w.size() - 2]);
  switch (last) {
    case 'H':
      return w + (before == 'C' ? "es" : "s");
    case 'O':
      // A vowel before the O takes a plain s: "radio" gives "radios", "hero" gives "heroes".
      return w + (IsVowel(before) ? "s" : "es");
    case 'S':
    case 'X':
    case 'Z':
      return w + "es";
    case 'Y':
      // A consonant before the Y replaces it: "city" gives "cities", while "day" gives "days".
      return IsVowel(before) ? w + "s" : w.substr(0, w.size() - 1) + "ies";
    default:
      return w + "s";
  }
}

}  // namespace

std::string Plural(int32_t n, std::string_view word) {
  if (n == 0) return "No " + PluralOf(word);
  if (n == 1) return "1 " + std::string(word);
  // Negative counts come here too, so -1 takes the plural form.
  return SInteger(n, 0) + " " + PluralOf(word);
}

// Occurrences are kept by position, so the text may hold any byte (marks
// written into the text would corrupt the letters that share their codes).
void ReplaceStr(std::string_view find, std::string_view replace, std::string& s, bool case_sensitive, bool whole_word,
                bool /*option3*/, int32_t max_len, int32_t& count) {
  count = 0;
  if (find.empty()) return;
  // Positions found in this copy are applied to s itself, so case folding must keep one byte for
  // each byte.
  const std::string haystack = case_sensitive ? s : os::UpperCase(s);
  const std::string needle = case_sensitive ? std::string(find) : os::UpperCase(find);
  std::vector<size_t> replaced;
  size_t previous_end = std::string::npos;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) {
    const size_t end = at + needle.size();
    bool take = true;
    if (whole_word) {
      // A neighbouring occurrence stands where a delimiter would have to be.
      const bool starts_word = at == 0 || (at != previous_end && IsWordDelimiter(s[at - 1]));
      const bool ends_word = end == s.size() || IsWordDelimiter(s[end]);
      take = starts_word && ends_word;
    }
    if (take) replaced.push_back(at);
    // Recorded for rejected hits as well. With whole_word, "-a-" in "-a--a-" is taken at 0 but
    // refused at 3, although the byte before it is a delimiter.
    previous_end = end;
  }
  if (replaced.empty()) return;
  std::string result;
  // Index of the first byte of s not yet carried into result.
  size_t copied = 0;
  for (size_t at : replaced) {
    result.append(s, copied, at - copied);
    result.append(replace);
    copied = at + needle.size();
  }
  result.append(s, copied, std::string::npos);
  count = static_cast<int32_t>(replaced.size());
  // A max_len of 0 means no limit, and a negative one acts as a limit of zero bytes. When the
  // result is too long, s stays as it was and count turns negative: three refused replacements
  // report -3.
  if (max_len != 0 && result.size() > static_cast<size_t>(std::max(max_len, 0))) {
    count = -count;
    return;
  }
  s = std::move(result);
}

}  // namespace kx
