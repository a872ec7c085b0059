// Pieces the compiler and the evaluator of the expression language share:
// the lexer with its width, decimals and pool accounting, number reading,
// the registry of live compiled expressions and the memo text source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/kxparser.h"
#include "engine/expr/uyactabl.h"

namespace kx::expr {

// Decimals not yet set by a numeric field in this expression.
inline constexpr int kDecimalsUnset = 19;
// The longest text any operation takes part in or gives.
inline constexpr size_t kMaxText = 255;

extern int32_t DefaultDecimals;
extern uint16_t MemoPoolSize;

// The longest prefix of text that reads as a decimal number (sign, digits,
// one point, an exponent with digits), after leading blanks; 0 when there is
// none. Never depends on the C locale; out of range gives +-inf or 0.
double ReadNumberPrefix(std::string_view text);

// The registry of live compiled expressions.
void RegisterCompiled(ParseBufferStruct* expr);
bool UnregisterCompiled(ParseBufferStruct* expr);

// Turns expression text into tokens, one call at a time, and keeps the
// running width W, decimals D and pool size P that decide the result's
// attributes.
class Lexer {
 public:
  Lexer(std::string_view text, ParseBufferStruct& target);

  // The next token; kTokenEnd at the end of the text.
  int32_t Next();

  // Values of the token just read.
  double number() const { return number_; }
  const char* literal() const { return literal_; }
  int32_t field_number() const { return field_number_; }
  int32_t area_number() const { return area_number_; }

  int width() const { return width_; }
  int decimals() const { return decimals_; }
  uint32_t pool() const { return pool_; }

  // The part of the text around the last character read, as the error
  // messages show it.
  std::string Excerpt() const;

 private:
  static constexpr int kEndMark = -1;
  int Read(bool upper);
  void Back();
  int32_t Number(int first);
  int32_t StringLiteral(int quote);
  int32_t Identifier(int first);
  int32_t Resolve(const std::string& name, bool aliased);
  int32_t FunctionToken(const std::string& name);
  bool ParenthesisFollows() const;

  std::string_view text_;
  size_t pos_ = 0;
  ParseBufferStruct& target_;
  double number_ = 0;
  const char* literal_ = nullptr;
  int32_t field_number_ = 0;
  int32_t area_number_ = 0;
  int width_ = 0;
  int decimals_ = kDecimalsUnset;
  uint32_t pool_ = 0;
};

// The name a type mismatch of a function names: its full name.
const char* FunctionName(int32_t token);

// Reads the memo at `block` of the selected area line by line (without line
// ends), calling take(context, line) until it answers false. The default
// goes through the memo unit's text stream (MemoRoutines slot 0); a test may
// put a stand-in here.
using LineTaker = bool (*)(void* context, std::string_view line);
using MemoLineReader = void (*)(int32_t block, LineTaker take, void* context);
extern MemoLineReader ReadMemoLines;

// Writes the memo of `block` to `into`, its lines joined without line ends,
// cut so that `room` - 1 characters and a terminator fit. Answers the text
// length.
size_t ReadMemoText(int32_t block, char* into, size_t room);

}  // namespace kx::expr
