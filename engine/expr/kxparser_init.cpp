// Start-up of the expression language: its settings, the ParserRoutines
// hook table through which the work-area layer reaches it, and the link
// through which the index engine evaluates keys.
#include "engine/expr/kxparser_internal.h"
#include "engine/index/kxndxlow.h"

namespace kx {

namespace {

// The index engine sets MakeParserHandle and calls this.
const void* EvaluateForIndex() { return Evaluate(MakeParserHandle); }

}  // namespace

void KxparserInit() {
  expr::DefaultDecimals = 2;
  expr::MemoPoolSize = 256;
  iEvaluateCall = false;
  ParserRoutines.CompileExpr = &AssignExpr;
  ParserRoutines.DisposeExpr = &DisposeExpr;
  ParserRoutines.EvaluateExpr = &Evaluate;
  ParserRoutines.ExprText = &ExprText;
  MakeParserEnginePtr = &EvaluateForIndex;
  KxPARSERPresent = true;
}

}  // namespace kx
