// The filter and the while scope of a work area, each a caller routine or a
// compiled expression, and the relation run after the area's moves.
#include "engine/table/dbf4_filters.h"

#include "engine/table/dbf4_internal.h"

namespace kx {

namespace {

void DisposeExpression(ParseBufferStruct*& expr) {
  if (expr != nullptr && ParserRoutines.DisposeExpr != nullptr) ParserRoutines.DisposeExpr(expr);
  expr = nullptr;
}

// A blank text leaves no expression; one that does not compile leaves none
// either, the expression language having said why.
ParseBufferStruct* CompileIfGiven(const std::string& text) {
  if (Trim(text).empty() || ParserRoutines.CompileExpr == nullptr) return nullptr;
  return ParserRoutines.CompileExpr(text);
}

bool LogicalResult(ParseBufferStruct* expr) {
  if (ParserRoutines.EvaluateExpr == nullptr) return true;
  const void* result = ParserRoutines.EvaluateExpr(expr);
  return result != nullptr && *static_cast<const uint8_t*>(result) == 1;
}

// With the old scope gone the area may stand where a skip stopped on the
// scope, so its position flags and the index's are made true again.
void ResetPosition(WorkAreaType& area) {
  dbfRecord& t = area.Dbf;
  t.BeginningOfFile = false;
  t.EndOfFile = t.CurrentRecord > t.RecordCount;
  if (detail::IndexIsActive() && !t.EndOfFile) {
    detail::IndexSection section(detail::IndexSection::kRead, true);
    detail::Call(IndexRoutines.SyncIndex);
  }
}

// Puts the relation back into its area on every way out of the routine,
// unless the routine closed that area.
class RelationRestore {
 public:
  RelationRestore(uint8_t area_number, WorkAreaType* area, Proc routine)
      : area_number_(area_number), area_(area), routine_(routine) {}
  ~RelationRestore() {
    if (WorkArea[area_number_] == area_) area_->RelationRoutine = routine_;
  }
  RelationRestore(const RelationRestore&) = delete;
  RelationRestore& operator=(const RelationRestore&) = delete;

 private:
  uint8_t area_number_;
  WorkAreaType* area_;
  Proc routine_;
};

// Expressions need the expression unit; false after reporting its absence.
bool ParserLinkedIn(const char* routine) {
  if (KxPARSERPresent) return true;
  SetError(220, std::string("KXParser unit not linked in. [") + routine + "]");
  return false;
}

}  // namespace

void Set_Filter_To(const std::string& text) {
  EngineCall call("Set_Filter_To");
  if (!ParserLinkedIn(call.tag())) return;
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  DisposeExpression(area.FilterExpr);
  area.FilterRoutine = nullptr;
  area.FilterExpr = CompileIfGiven(text);
}

void Set_Filter_ToCB(BoolFunc routine) {
  EngineCall call("Set_Filter_ToCB");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  DisposeExpression(area.FilterExpr);
  area.FilterRoutine = routine;
}

bool IsFilterOn() {
  const WorkAreaType* area = CurrentWorkArea();
  return area != nullptr && (area->FilterRoutine != nullptr || area->FilterExpr != nullptr);
}

void Set_While_To(const std::string& text) {
  EngineCall call("Set_While_To");
  if (!ParserLinkedIn(call.tag())) return;
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  DisposeExpression(area.WhileExpr);
  area.WhileRoutine = nullptr;
  ResetPosition(area);
  if (call.failed()) return;
  area.WhileExpr = CompileIfGiven(text);
}

void Set_While_ToCB(BoolFunc routine) {
  EngineCall call("Set_While_ToCB");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  DisposeExpression(area.WhileExpr);
  area.WhileRoutine = nullptr;
  ResetPosition(area);
  if (call.failed()) return;
  area.WhileRoutine = routine;
}

bool IsWhileOn() {
  const WorkAreaType* area = CurrentWorkArea();
  return area != nullptr && (area->WhileRoutine != nullptr || area->WhileExpr != nullptr);
}

bool RecordInWhileRange() {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr) return true;
  SaveAndRestore<uint8_t> keep_area(&Selected);
  if (area->WhileExpr != nullptr) return LogicalResult(area->WhileExpr);
  if (area->WhileRoutine != nullptr) return area->WhileRoutine();
  return true;
}

void Set_Relation_To(Proc routine) {
  EngineCall call("Set_Relation_To");
  if (NotInUseError(call.tag())) return;
  CurrentWorkArea()->RelationRoutine = routine;
  if (routine != nullptr) RunRelation();
}

namespace {

// Apart from RunRelation, which every move calls, so that a move without a
// relation sets up nothing for it.
[[gnu::noinline]] void RunRelationOf(WorkAreaType* area) {
  const int32_t record = area->Dbf.CurrentRecord;
  {
    SaveAndRestore<uint8_t> keep_area(&Selected);
    bool found_scratch = false;
    SaveAndRestore<bool> keep_found(IndexRoutines.FoundPtr != nullptr ? IndexRoutines.FoundPtr : &found_scratch);
    RelationRestore keep_relation(Selected, area, area->RelationRoutine);
    const Proc routine = area->RelationRoutine;
    // Cleared while it runs, so that moves it makes here do not start it again.
    area->RelationRoutine = nullptr;
    routine();
  }
  if (WorkArea[Selected] != area) return;  // the routine closed its own area
  if (DBFError == 0 && area->Dbf.CurrentRecord != record) DBFError = 224;
  if (DBFError != 0) SetError(DBFError, DBF());
}

}  // namespace

void RunRelation() {
  WorkAreaType* area = CurrentWorkArea();
  if (area != nullptr && area->RelationRoutine != nullptr) RunRelationOf(area);
}

}  // namespace kx
