// The lexer of the expression language: numbers, string literals, the
// operators, and identifiers resolved to fields of the selected or an
// aliased work area or to the names of the function table. It also keeps
// the running width, decimals and pool size of the expression.
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/expr/kxparser_internal.h"
#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"

namespace kx::expr {

namespace {

// Every accepted name with its token and the bytes of character pool its
// result needs. Short forms are listed one by one; none is computed.
struct NameEntry {
  const char* name;
  int32_t token;
  int16_t reserve;
};

constexpr NameEntry kNames[] = {
    {"ABS", kTokenAbs, 0},
    {"ASC", kTokenAsc, 0},
    {"AT", kTokenAt, 0},
    {"CDOW", kTokenCdow, 15},
    {"CHR", kTokenChr, 2},
    {"CMON", kTokenCmonth, 15},
    {"CMONT", kTokenCmonth, 15},
    {"CMONTH", kTokenCmonth, 15},
    {"CTOD", kTokenCtod, 0},
    {"DATE", kTokenDate, 0},
    {"DAY", kTokenDay, 0},
    {"DELE", kTokenDeleted, 0},
    {"DELET", kTokenDeleted, 0},
    {"DELETE", kTokenDeleted, 0},
    {"DELETED", kTokenDeleted, 0},
    {"DOW", kTokenDow, 0},
    {"DTOC", kTokenDtoc, 11},
    {"DTOS", kTokenDtos, 9},
    {"IIF", kTokenIif, 256},
    {"INT", kTokenInt, 0},
    {"LEFT", kTokenLeft, 0},
    {"LEN", kTokenLen, 0},
    {"LOWE", kTokenLower, 0},
    {"LOWER", kTokenLower, 0},
    {"LTRI", kTokenLtrim, 0},
    {"LTRIM", kTokenLtrim, 0},
    {"MAX", kTokenMax, 0},
    {"MIN", kTokenMin, 0},
    {"MOD", kTokenMod, 0},
    {"MONT", kTokenMonth, 0},
    {"MONTH", kTokenMonth, 0},
    {"RECN", kTokenRecno, 0},
    {"RECNO", kTokenRecno, 0},
    {"REPL", kTokenReplicate, 256},
    {"REPLI", kTokenReplicate, 256},
    {"REPLIC", kTokenReplicate, 256},
    {"REPLICA", kTokenReplicate, 256},
    {"REPLICAT", kTokenReplicate, 256},
    {"REPLICATE", kTokenReplicate, 256},
    {"RIGH", kTokenRight, 0},
    {"RIGHT", kTokenRight, 0},
    {"ROUN", kTokenRound, 0},
    {"ROUND", kTokenRound, 0},
    {"RTRI", kTokenRtrim, 0},
    {"RTRIM", kTokenRtrim, 0},
    {"SOUN", kTokenSoundex, 15},
    {"SOUND", kTokenSoundex, 15},
    {"SOUNDE", kTokenSoundex, 15},
    {"SOUNDEX", kTokenSoundex, 15},
    {"SPAC", kTokenSpace, 256},
    {"SPACE", kTokenSpace, 256},
    {"STR", kTokenStr, 256},
    {"STUF", kTokenStuff, 0},
    {"STUFF", kTokenStuff, 0},
    {"SUBS", kTokenSubstr, 0},
    {"SUBST", kTokenSubstr, 0},
    {"SUBSTR", kTokenSubstr, 0},
    {"TRIM", kTokenTrim, 0},
    {"UPPE", kTokenUpper, 0},
    {"UPPER", kTokenUpper, 0},
    {"VAL", kTokenVal, 0},
    {"YEAR", kTokenYear, 0},
    {".F.", kTokenFalse, 0},
    {".T.", kTokenTrue, 0},
    {".NOT.", kTokenNot, 0},
    {".OR.", kTokenOr, 0},
    {".AND.", kTokenAnd, 0},
};

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Identifiers are ASCII, like the field names of table files.
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsBlank(int c) { return c == ' ' || c == '\t'; }

// Where the text stops: a zero byte ends it, as it ends a C string.
std::string_view UpToZero(std::string_view text) {
  size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

}  // namespace

double ReadNumberPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digits_start = i;
  // Decimal exponent of the leading digit, to tell overflow from underflow.
  int64_t magnitude = 0;
  bool significant = false;
  size_t mantissa_digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (text[i] != '0') significant = true;
    if (significant) ++magnitude;
    ++i;
    ++mantissa_digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      if (!significant) {
        if (text[i] == '0') {
          --magnitude;
        } else {
          significant = true;
        }
      }
      ++i;
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return 0;
  size_t end = i;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    size_t j = i + 1;
    bool exponent_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      exponent_negative = text[j] == '-';
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) {
        if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
        ++j;
      }
      if (exponent_negative) exponent = -exponent;
      end = j;
    }
  }
  // from_chars takes no leading '+'; the sign is put back afterwards.
  double value = 0;
  auto result = std::from_chars(text.data() + digits_start, text.data() + end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    value = significant && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

Lexer::Lexer(std::string_view text, ParseBufferStruct& target) : text_(UpToZero(text)), target_(target) {}

int Lexer::Read(bool upper) {
  const size_t at = pos_++;
  if (at >= text_.size()) return kEndMark;
  const uint8_t c = static_cast<uint8_t>(text_[at]);
  return upper ? os::UpperChar(c) : c;
}

void Lexer::Back() {
  if (pos_ > 0) --pos_;
}

int32_t Lexer::Next() {
  int c;
  do c = Read(true);
  while (IsBlank(c));
  if (c == kEndMark) return kTokenEnd;
  if (IsDigit(c)) return Number(c);
  if (c == '\'' || c == '"') return StringLiteral(c);
  switch (c) {
    case '=':
      if (Read(true) == '=') return kTokenExactEqual;
      Back();
      return '=';
    case '*':
      if (Read(true) == '*') return '^';
      Back();
      return '*';
    case '#':
      return kTokenNotEqual;
    case '$':
      return kTokenSubstring;
    case '>':
      if (Read(true) == '=') return kTokenGreaterEqual;
      Back();
      return '>';
    case '<': {
      const int next = Read(true);
      if (next == '=') return kTokenLessEqual;
      if (next == '>') return kTokenNotEqual;
      Back();
      return '<';
    }
    default:
      break;
  }
  if (IsLetter(c) || c == '.' || c == '_') return Identifier(c);
  return c;
}

// A sign is never part of a number; «1E-5» is 1E, "-" and 5.
int32_t Lexer::Number(int first) {
  std::string digits(1, static_cast<char>(first));
  for (int c = Read(true); IsDigit(c) || c == '.' || c == 'E'; c = Read(true)) digits += static_cast<char>(c);
  Back();
  number_ = ReadNumberPrefix(digits);
  width_ = 0;
  decimals_ = DefaultDecimals;
  return kTokenNumber;
}

// A literal that is not closed, or is longer than any text can be, is
// never accepted.
int32_t Lexer::StringLiteral(int quote) {
  std::string text;
  for (int c = Read(false); c != quote; c = Read(false)) {
    if (c == kEndMark) return kTokenUnknown;
    text += static_cast<char>(c);
  }
  if (text.size() > kMaxText) return kTokenUnknown;
  pool_ += static_cast<uint32_t>(text.size() + 1);
  target_.Literals.push_back(std::move(text));
  literal_ = target_.Literals.back().c_str();
  width_ = 0;
  decimals_ = DefaultDecimals;
  return kTokenString;
}

// "->" inside an identifier marks an alias and is kept as "."; after it
// only letters, digits and "_" follow. A "-" without ">" ends the name.
int32_t Lexer::Identifier(int first) {
  std::string name(1, static_cast<char>(first));
  bool aliased = false;
  for (;;) {
    const int c = Read(true);
    if (IsLetter(c) || IsDigit(c) || c == '_' || (c == '.' && !aliased)) {
      name += static_cast<char>(c);
      continue;
    }
    if (c == '-' && !aliased) {
      if (Read(true) == '>') {
        name += '.';
        aliased = true;
        continue;
      }
      Back();
    }
    Back();
    break;
  }
  return Resolve(name, aliased);
}

bool Lexer::ParenthesisFollows() const {
  size_t i = pos_;
  while (i < text_.size() && IsBlank(static_cast<unsigned char>(text_[i]))) ++i;
  return i < text_.size() && text_[i] == '(';
}

// The whole alias is compared, over every area the caller can use.
int32_t Lexer::Resolve(const std::string& name, bool aliased) {
  uint8_t area = 0;
  std::string field = name;
  if (aliased) {
    const size_t dot = name.find('.');
    const std::string alias = name.substr(0, dot);
    field = name.substr(dot + 1);
    for (uint8_t n = 1; n <= kUserAreas; ++n) {
      if (WorkArea[n] != nullptr && WorkArea[n]->AliasName == alias) {
        area = n;
        break;
      }
    }
  } else if (Selected <= kAllAreas) {
    area = Selected;
  }
  const WorkAreaType* work_area = area == 0 ? nullptr : WorkArea[area];
  if (work_area != nullptr && !field.empty() && !ParenthesisFollows()) {
    const auto& fields = work_area->Dbf.Fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].Fldname != field) continue;
      const FieldRecord& f = fields[i];
      int32_t token = 0;
      switch (f.FieldType) {
        case 'C':
          token = kTokenFieldC;
          break;
        case 'N':
        case 'F':
          token = kTokenFieldN;
          break;
        case 'L':
          token = kTokenFieldL;
          break;
        case 'D':
          token = kTokenFieldD;
          break;
        case 'M':
          token = kTokenFieldM;
          break;
        default:
          break;
      }
      if (token == 0) break;
      field_number_ = static_cast<int32_t>(i + 1);
      area_number_ = area;
      width_ = f.FieldLen;
      if (token == kTokenFieldC) pool_ += f.FieldLen + 1u;
      if (token == kTokenFieldN) decimals_ = decimals_ == kDecimalsUnset ? f.FieldDec : DefaultDecimals;
      return aliased ? token + (kTokenAliasFieldC - kTokenFieldC) : token;
    }
  }
  return FunctionToken(name);
}

int32_t Lexer::FunctionToken(const std::string& name) {
  width_ = 0;
  decimals_ = DefaultDecimals;
  for (const NameEntry& entry : kNames) {
    if (name == entry.name) {
      pool_ += static_cast<uint32_t>(entry.reserve);
      return entry.token;
    }
  }
  return kTokenUnknown;
}

std::string Lexer::Excerpt() const {
  const size_t last = pos_ == 0 ? 0 : pos_ - 1;
  const size_t start = std::min(last < 50 ? 0 : last - 50, text_.size());
  std::string shown = "\r\n";
  shown += last < 50 ? "[" : "[...";
  std::string_view rest = text_.substr(start);
  if (rest.size() > 51) {
    shown.append(rest.substr(0, 51));
    shown += "...]";
  } else {
    shown.append(rest);
    shown += "]";
  }
  return shown + "\r\n";
}

const char* FunctionName(int32_t token) {
  const char* longest = "";
  for (const NameEntry& entry : kNames)
    if (entry.token == token && std::char_traits<char>::length(entry.name) > std::char_traits<char>::length(longest))
      longest = entry.name;
  return longest;
}

}  // namespace kx::expr
