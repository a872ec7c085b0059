// In-memory tables: reading and writing a field of another record through
// the list manager, and coming back to the record the caller was on.
#include <algorithm>

#include "engine/table/dbf4.h"

namespace kx {

namespace {

// The in-memory area, or nullptr after reporting why there is none.
WorkAreaType* InMemoryArea(const char* routine) {
  if (NotInUseError(routine)) return nullptr;
  WorkAreaType* area = CurrentWorkArea();
  if (!area->Dbf.IsLinkedList) {
    SetError(1103, std::string("Operation cannot be used on disk files [") + routine + "]");
    return nullptr;
  }
  return area;
}

bool MayVisit(const WorkAreaType& area, uint8_t field, int32_t n, bool keep) {
  const dbfRecord& t = area.Dbf;
  return n >= 1 && n <= t.RecordCount && field >= 1 && field <= t.FieldCount && !(keep && n == t.CurrentRecord);
}

void LoadRecord(WorkAreaType& area, int32_t n) {
  GetDbfRecord(area.Dbf, n);
  if (DBFError == 0) ExportData(area);
}

// Moves to record n and back to where the caller was, with the caller's
// buffer as it was when keep is asked, however the visit ends.
class RecordVisit {
 public:
  RecordVisit(WorkAreaType& area, int32_t n, bool keep)
      : area_(area),
        current_(area.Dbf.CurrentRecord),
        at_end_(area.Dbf.EndOfFile),
        at_beginning_(area.Dbf.BeginningOfFile),
        keep_(keep) {
    AdvanceRotor();
    if (keep_) {
      area.BeforeImage.resize(std::max<size_t>(area.BeforeImage.size(), area.UserBufferSize));
      std::copy_n(area.UserBuffer, area.UserBufferSize, area.BeforeImage.begin());
    }
    LoadRecord(area, n);
  }
  ~RecordVisit() {
    SaveAndRestore<bool> no_halt(&AutoHalt, false);
    SaveAndRestore<uint16_t> keep_error(&DBFError);
    SaveAndRestore<std::string> keep_message(&ErrorMessage);
    SaveAndRestore<uint16_t> keep_last(&LastErrorCode);
    dbfRecord& t = area_.Dbf;
    // At the end or on an empty table there is no record to read back.
    if (current_ >= 1 && current_ <= t.RecordCount) {
      LoadRecord(area_, current_);
    } else {
      ClearRecord();
      t.CurrentRecord = current_;
    }
    t.EndOfFile = at_end_;
    t.BeginningOfFile = at_beginning_;
    if (keep_) {
      std::copy_n(area_.BeforeImage.begin(), area_.UserBufferSize, area_.UserBuffer);
      ImportData(area_, false);
    }
  }
  RecordVisit(const RecordVisit&) = delete;
  RecordVisit& operator=(const RecordVisit&) = delete;

 private:
  WorkAreaType& area_;
  int32_t current_;
  bool at_end_, at_beginning_, keep_;
};

}  // namespace

std::string PeekVFile(uint8_t field, int32_t n, bool keep) {
  EngineCall call("PeekVFile");
  WorkAreaType* area = InMemoryArea(call.tag());
  if (area == nullptr || !MayVisit(*area, field, n, keep)) return {};
  std::string value;
  {
    RecordVisit visit(*area, n, keep);
    if (call.failed()) return {};
    value = SField(field);
  }
  if (area->Dbf.Fields[field - 1].FieldType == 'L')
    return value == std::string(1, BooleanSaySet[1]) ? kDataTrueWord : kDataFalseWord;
  return value;
}

void PokeVFile(const std::string& text, uint8_t field, int32_t n, bool keep) {
  EngineCall call("PokeVFile");
  WorkAreaType* area = InMemoryArea(call.tag());
  if (area == nullptr || !MayVisit(*area, field, n, keep)) return;
  RecordVisit visit(*area, n, keep);
  if (call.failed()) return;
  PutNativeText(*area, field, text);
  ImportData(*area, false);
  PutDbfRecord(area->Dbf, n);
}

}  // namespace kx
