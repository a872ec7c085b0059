// Moving in natural order: the first valid record, the end position, and
// the validity rule (deleted records under SET DELETED, the filter).
#include "engine/table/dbf4.h"

namespace kx {

namespace {

// Reads record n and mirrors it into the native record.
void ReadRecord(WorkAreaType& area, int32_t n) {
  GetDbfRecord(area.Dbf, n);
  if (DBFError == 0) ExportData(area);
}

void BlankRecord(WorkAreaType& area) {
  if (area.Dbf.IsLinkedList && area.Dbf.FieldCount == 0) {
    std::fill(area.Dbf.RecordBuffer.begin(), area.Dbf.RecordBuffer.end(), '\0');
    return;
  }
  std::fill(area.Dbf.RecordBuffer.begin(), area.Dbf.RecordBuffer.end(), ' ');
  ExportData(area);
}

void TakeEndPosition(WorkAreaType& area) {
  BlankRecord(area);
  area.Dbf.CurrentRecord = area.Dbf.RecordCount + 1;
  area.Dbf.BeginningOfFile = true;
  area.Dbf.EndOfFile = true;
}

void RunRelation(WorkAreaType& area) {
  if (area.RelationRoutine != nullptr) area.RelationRoutine();
}

bool IsDeletedRecord(const WorkAreaType& area) {
  if (area.Dbf.RecordBuffer.empty()) return false;
  return area.Dbf.IsLinkedList ? area.Dbf.RecordBuffer[0] != 0 : area.Dbf.RecordBuffer[0] == '*';
}

}  // namespace

bool Dbf4ValidRecFunc() {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr) return false;
  if (IgnoreDel && IsDeletedRecord(*area)) return false;
  SaveAndRestore<uint8_t> keep_area(&Selected);
  if (area->FilterRoutine != nullptr) return area->FilterRoutine();
  if (area->FilterExpr != nullptr && ParserRoutines.EvaluateExpr != nullptr) {
    const void* result = ParserRoutines.EvaluateExpr(area->FilterExpr);
    return result != nullptr && *static_cast<const uint8_t*>(result) == 1;
  }
  return true;
}

void ClearRecord() {
  if (NotInUseError("ClearRecord")) return;
  BlankRecord(*CurrentWorkArea());
}

void GoTop() {
  EngineCall call("GoTop");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  if (area.Dbf.RecordCount == 0) return;
  int32_t n = 1;
  ReadRecord(area, n);
  if (call.failed()) return;
  while (!Dbf4ValidRecFunc() && !area.Dbf.EndOfFile && !call.failed()) {
    AdvanceRotor();
    ++n;
    if (n > area.Dbf.RecordCount) {
      TakeEndPosition(area);
      break;
    }
    ReadRecord(area, n);
  }
  if (call.failed()) return;
  RunRelation(area);
}

}  // namespace kx
