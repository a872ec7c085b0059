// The work-area table: selecting areas, aliases, closing areas, and the
// unit's start and end.
#include <memory>

#include "engine/table/dbf4_internal.h"
#include "engine/table/dbf4_locks.h"
#include "platform/os/codepage.h"

namespace kx {

// Maintains the array of area records that the table routines work through, with `Selected` as the
// shared index saying which entry a command acts on. Selecting only moves that index; closing
// works on whatever it points at, so the bulk closes step it through the areas before each call. A
// null entry means a free area, and that test decides what can be selected as free, renamed or
// closed. Aliases are compared trimmed and in upper case.
WorkAreaType* WorkArea[kAllAreas + 1] = {};
MemoRoutinesRecord MemoRoutines;
uint16_t DbfFileMode = 66;
bool ReopenDbfON = false;

namespace {

std::string TrimmedUpper(const std::string& alias) { return os::UpperCase(TrimAll(alias)); }

// Releases the area record at the end of CloseArea on every way out, an
// exception from a report included.
class AreaRelease {
 public:
  explicit AreaRelease(uint8_t area) : area_(area) {}
  ~AreaRelease() {
    delete WorkArea[area_];
    WorkArea[area_] = nullptr;
  }
  AreaRelease(const AreaRelease&) = delete;
  AreaRelease& operator=(const AreaRelease&) = delete;

 private:
  uint8_t area_;
};

// Takes the pointer by reference and nulls it even when no parser has filled in its disposal
// routine, so the area never keeps a stale expression.
void DisposeExpression(ParseBufferStruct*& expr) {
  if (expr != nullptr && ParserRoutines.DisposeExpr != nullptr) ParserRoutines.DisposeExpr(expr);
  expr = nullptr;
}

}  // namespace

bool ReportNotInUse(std::string_view routine) {
  // The constant true lets NotInUseError report and answer in one expression.
  SetError(215, "No database in use [" + std::string(routine) + "]  WorkArea = " + IntToStr(Selected));
  return true;
}

void Select(uint8_t area) {
  EngineCall call("Select");
  if (area >= 1 && area <= kUserAreas) {
    Selected = area;
    return;
  }
  if (area == 0) {
    // The lowest free number wins: with 1 and 2 open and 3 free, Select(0) gives 3. The scan ends
    // at 33, so the engine's own areas are not handed out.
    for (uint8_t n = 1; n <= kUserAreas; ++n) {
      if (WorkArea[n] == nullptr) {
        Selected = n;
        return;
      }
    }
    SetError(220, "No free workarea available [Select(0)]");
    return;
  }
  SetError(220, "Invalid workarea selected = [Select(" + IntToStr(area) + ")]");
}

uint8_t WhichArea(const std::string& alias) {
  EngineCall call("WhichArea");
  const std::string wanted = TrimmedUpper(alias);
  for (uint8_t n = 1; n <= kUserAreas; ++n)
    if (WorkArea[n] != nullptr && WorkArea[n]->AliasName == wanted) return n;
  return 0;
}

void SelectAlias(const std::string& alias) {
  // Areas count from 1, so 0 can stand for not found; the selection then stays as it was.
  uint8_t area = WhichArea(alias);
  if (area == 0) {
    SetError(220, "Alias name \"" + alias + "\" not found. [SelectAlias]");
    return;
  }
  Selected = area;
}

uint8_t CurrentArea() { return Selected; }

std::string Alias() {
  WorkAreaType* area = CurrentWorkArea();
  return area == nullptr ? std::string() : area->AliasName;
}

void Set_Alias_To(const std::string& alias) {
  EngineCall call("Set_Alias_To");
  if (NotInUseError(call.tag())) return;
  const std::string name = Fit(TrimmedUpper(alias), 64);
  for (uint8_t n = 1; n <= kUserAreas; ++n) {
    // The selected area is left out of the comparison, so giving it the alias it already has
    // succeeds.
    if (n != Selected && WorkArea[n] != nullptr && WorkArea[n]->AliasName == name) {
      call.fail(220, "Alias name \"" + name + "\" already in use.");
      return;
    }
  }
  CurrentWorkArea()->AliasName = name;
}

std::string DBF() {
  WorkAreaType* area = CurrentWorkArea();
  return area == nullptr ? std::string() : area->Dbf.FileName;
}

void CloseArea() {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr) return;
  // Declared first so that it is destroyed last: the area record must outlive `header`, which
  // refers to it.
  AreaRelease release(Selected);
  if (detail::IndexIsActive()) detail::Call(IndexRoutines.CloseIndexes);
  RefreshRecCount(*area);  // the header written at close counts what others appended
  Unlock();
  area->BeforeImage.clear();
  if (area->Dbf.HasMemo && MemoRoutines.CloseMemoFile != nullptr) MemoRoutines.CloseMemoFile();
  // The cache is looked up by alias, so this must come before the record holding the alias is
  // deleted.
  FreePeekCacheOf(area->AliasName);
  area->FilterRoutine = nullptr;
  area->WhileRoutine = nullptr;
  DisposeExpression(area->FilterExpr);
  DisposeExpression(area->WhileExpr);
  HeaderWriteBracket header(*area);
  CloseDbf(area->Dbf);
}

void CloseDatabases() {
  EngineCall call("CloseDatabases");
  for (uint8_t n = 1; n <= kUserAreas; ++n) {
    // CloseArea takes no area number and closes the selected one.
    Selected = n;
    CloseArea();
  }
  Selected = 1;
}

void Set_Exclusive_On() { DbfFileMode = 18; }
void Set_Exclusive_Off() { DbfFileMode = 66; }
void Set_Safety_On() { Safety_On = true; }
void Set_Safety_Off() { Safety_On = false; }
void Set_Deleted_On() { IgnoreDel = true; }
void Set_Deleted_Off() { IgnoreDel = false; }

MdxDescriptorType* MdxDescriptor() {
  WorkAreaType* area = CurrentWorkArea();
  return area == nullptr ? nullptr : area->Mdx;
}

bool IsIndexOpen() { return detail::IndexIsActive(); }

void Dbf4Init() {
  for (auto& area : WorkArea) area = nullptr;
  MemoRoutines = {};
  DbfFileMode = 66;
  DBF4Present = true;
}

void Dbf4Done() {
  if (!DBF4Present) return;
  try {
    // CloseDatabases stops at 33, so the engine's two areas are closed here.
    for (uint8_t n : {uint8_t{34}, uint8_t{35}}) {
      Selected = n;
      CloseArea();
    }
    CloseDatabases();
  } catch (const EKestrixError&) {
    DBF4Present = false;
  }
}

}  // namespace kx
