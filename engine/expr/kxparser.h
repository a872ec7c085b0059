// Kxparser: the xBase expression language of index keys, FOR conditions,
// filters and scopes. AssignExpr compiles a text into postfix code, checking
// syntax and operand types at once; Evaluate runs that code against the
// current record with a value stack and a character pool that belong to the
// compiled expression and are reused by every evaluation.
//
// Value types: C text of at most 255 characters, N double, L 32-bit integer
// (non-zero true), D double day number (blank 1e100), M memo text (only as
// the whole expression).
//
// Precedence, loosest first; binary operators associate to the left:
//   .OR.  |  .AND.  |  = <> #  |  $ ==  |  < > <= >=  |  + -  |  * /  |  ^ **
// and the unary - + .NOT. bind tighter than all, to the following primary.
//
// Process-global and single-threaded, like the rest of the engine.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/kxcommon.h"

namespace kx {

// One node of compiled code or of the value stack: a constant (opcode 0
// with its type code and value) or an operation (opcode, argument count).
struct CodeNode {
  int32_t Opcode = 0;
  int32_t ArgCount = 0;
  int32_t TypeCode = 0;
  double Number = 0;           // N and D
  int32_t Logical = 0;         // L, and field and area numbers
  const char* Text = nullptr;  // C and M: zero-terminated
};

// A compiled expression. Owned by the list of live compiled expressions from
// AssignExpr until DisposeExpr.
struct ParseBufferStruct {
  std::string Text;       // the source text
  char ResultType = 'C';  // C, N, L, D or M
  int16_t Width = 0;
  uint8_t Decimals = 0;
  // Where Evaluate leaves the value: the pool start for C and M, the value
  // of the bottom stack node for N, L and D.
  const void* Result = nullptr;
  std::deque<std::string> Literals;  // string literals; code points into them
  std::vector<CodeNode> Code;        // postfix, ends with opcode -1
  std::vector<CodeNode> Work;        // the value stack, made at the first evaluation
  size_t WorkDepth = 0;              // the deepest the code pushes
  uint32_t PoolSize = 0;
  std::unique_ptr<char[]> Pool;
  uint32_t PoolTop = 0;
};

// ---- Settings ---------------------------------------------------------------

// Decimals of numeric results whose decimals no field gives; 0..18, else no
// change. 2 at start.
void SetDecimalsTo(int32_t decimals);
// Pool size of a memo expression: its text is cut to size - 1. 256 at start.
void SetMemoPoolSize(uint16_t size);
uint16_t GetMemoPoolSize();
// When true, fields read blank while the selected area is at its end.
extern bool iEvaluateCall;

// ---- Compilation ----------------------------------------------------------------

// The compiled expression, or nullptr with the error reported (351 syntax,
// type mismatch or nesting; 217 memory). Codes 350..363 left by an earlier
// call are cleared first.
ParseBufferStruct* AssignExpr(const std::string& text);
// Frees a compiled expression and sets the pointer to nullptr; nullptr or a
// pointer AssignExpr did not answer (or already freed) is left alone.
void DisposeExpr(ParseBufferStruct*& expr);
// 0 when usable as an index key; else 359 empty, 360 longer than 220, 361
// memo or logical, or the code of the failed compilation. Never halts.
uint16_t ValidKeyExpr(const std::string& text);
// 0 for a logical expression; else 359, 362 not logical, or the code of the
// failed compilation. Never halts.
uint16_t ValidLogicalExpr(const std::string& text);
// The source text of a compiled expression ("" for nullptr).
std::string ExprText(const ParseBufferStruct* expr);

// ---- Evaluation -----------------------------------------------------------------

// Runs the code on the current record. Answers where the value lies: a
// zero-terminated text for C and M, a double for N and D, an int32_t for L
// (valid until the next evaluation of this expression); nullptr for
// nullptr. DBFError is not cleared: 358 after a division by zero stays.
const void* Evaluate(ParseBufferStruct* expr);
// The value as text: C and M as they are (at most 255 characters), D in the
// display form, N right-aligned in the compiled width and decimals (all
// asterisks while DBFError holds 358), L ".T." or ".F.". 357 for nullptr.
std::string SEvaluate(ParseBufferStruct* expr);
// Compiles, answers SEvaluate and disposes; "" when it does not compile.
std::string iEvaluate(const std::string& text);

// ---- Unit life --------------------------------------------------------------------

// Resets the settings, fills ParserRoutines and MakeParserEnginePtr and sets
// KxPARSERPresent. Compiled expressions still alive are kept.
void KxparserInit();

}  // namespace kx
