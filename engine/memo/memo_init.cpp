// The memo unit's start and end: its routines into the table layer's hook
// table, and the line buffer given back.
#include "engine/memo/memo.h"
#include "engine/table/dbf4.h"

namespace kx {

void MemoInit() {
  MemoRoutines.AssignMemo = &AssignMemo;
  MemoRoutines.PackMemo = &PackMemo;
  MemoRoutines.OpenMemoFile = &OpenMemoFile;
  MemoRoutines.CloseMemoFile = &CloseMemoFile;
  MemoRoutines.CopyMemo = &CopyMemo;
  MemoRoutines.CopyMemoInPlace = &CopyMemoInPlace;
  MemoRoutines.RecreateMemoFile = &RecreateMemoFile;
  MemoRoutines.AddMemo = &AddMemo;
}

void MemoDone() { FreeMemoLines(); }

}  // namespace kx
