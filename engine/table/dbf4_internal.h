// What the work-area commands share among themselves: the index engine's
// presence and sections, and calls through its hook slots.
#pragma once

#include "engine/table/dbf4.h"

namespace kx::detail {

// The index engine is linked in and an index is open in the selected area.
inline bool IndexIsActive() {
  if (!INDEX4Present) return false;
  if (IndexRoutines.IndexActiveInArea) return ControllingTagInCurrentArea();
  return IndexRoutines.IndexActive != nullptr && IndexRoutines.IndexActive();
}

// A read or write section of the area's indexes, left on every way out.
// An opening that fails (the semaphore's wait ran out) keeps its error and
// leaves the section closed.
class IndexSection {
 public:
  enum Kind { kRead, kWrite };
  IndexSection(Kind kind, bool entered)
      : proc_(kind == kRead ? IndexRoutines.SetReadSemaphoreProc : IndexRoutines.SetLockSemaphoreProc) {
    if (!entered) proc_ = nullptr;
    if (proc_ == nullptr) return;
    const uint16_t pending = DBFError;
    DropError();
    proc_(true);
    failed_ = DBFError != 0;
    if (failed_)
      proc_ = nullptr;
    else
      DBFError = pending;
  }
  ~IndexSection() { Leave(); }
  bool failed() const { return failed_; }
  void Leave() {
    if (proc_ != nullptr) proc_(false);
    proc_ = nullptr;
  }
  IndexSection(const IndexSection&) = delete;
  IndexSection& operator=(const IndexSection&) = delete;

 private:
  void (*proc_)(bool);
  bool failed_ = false;
};

// Calls through slots that a unit may have left empty.
inline void Call(Proc p) {
  if (p != nullptr) p();
}
inline int32_t Call(RecNoFunc f) { return f != nullptr ? f() : 0; }
inline bool Call(BoolFunc f) { return f != nullptr && f(); }

// Append, with the record buffer already holding the new record's text: a
// field whose native value is what that text gives keeps the text, so values
// the native form cannot hold are copied whole.
void AppendKeepingText();
// Native field n's value into the record buffer as the field's text, so that
// an append keeping the text stores it even where it equals a blank's value
// (0, false).
void ImportNativeField(WorkAreaType& area, int n);
// The write stores the record's letters as they stand (no list manager, no
// encryption; the code pages are a bijection), so a read of it would
// export the letters the import wrote.
bool StoresRecordAsItStands(const dbfRecord& table);
// ImportData that also leaves the native record as that read gives it:
// the export after the write is then not needed.
void ImportDataAsStored(WorkAreaType& area, bool keep_untouched);
// ExportData of a record of blanks, from the area's kept copy when it was
// made under the date layout now set.
void ExportBlankData(WorkAreaType& area);

}  // namespace kx::detail
