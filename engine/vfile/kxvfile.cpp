// The list manager: one list of fixed-size records per open in-memory
// table, kept on the heap whatever storage the table asked for (this
// program has no other), in FIFO order.
#include "engine/vfile/kxvfile.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>

#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"

namespace kx {

namespace {

// Record n sits at records[n - 1], and PutRecord brings each one to record_length bytes before
// storing it.
struct RecordList {
  uint16_t record_length = 0;
  std::vector<std::string> records;
};

// A table record lives in its work area from open to close, so its address
// names its list.
std::map<const dbfRecord*, RecordList> g_lists;

void Refuse(int code, const dbfRecord& table, const char* what) {
  SetError(code, std::string(what) + " " + table.FileName + " [LLRoutines]");
}

// The lower bound keeps out 0, which would pass the size test and then index before the first
// record. An empty list refuses every number.
bool InRange(const RecordList& list, int32_t n) { return n >= 1 && static_cast<size_t>(n) <= list.records.size(); }

void GetRecord(dbfRecord& table, RecordList& list) {
  const int32_t n = table.LLRecord;
  if (!InRange(list, n)) return Refuse(212, table, ("Invalid record number = " + IntToStr(n)).c_str());
  table.RecordBuffer = list.records[static_cast<size_t>(n - 1)];
  table.CurrentRecord = n;
}

// A number inside the list overwrites, the next free one appends, anything else is refused: with
// three records, 2 overwrites, 4 appends and 5 fails with 212. PutDbfRecord cuts any larger number
// down to RecordCount + 1, so its appends arrive as the next free one.
void PutRecord(dbfRecord& table, RecordList& list) {
  const int32_t n = table.LLRecord;
  std::string record = table.RecordBuffer;
  record.resize(list.record_length, '\0');
  if (InRange(list, n)) {
    list.records[static_cast<size_t>(n - 1)] = std::move(record);
  } else if (static_cast<size_t>(n) == list.records.size() + 1) {
    // Any other order would renumber the records under the caller.
    if (table.LLOrdering != FIFO) return Refuse(1100, table, "Only FIFO order is kept for");
    list.records.push_back(std::move(record));
    table.RecordCount = n;
  } else {
    return Refuse(212, table, ("Invalid record number = " + IntToStr(n)).c_str());
  }
  table.CurrentRecord = n;
}

// The flag here is byte 1 or 0, not the '*' that disk tables use. It is set in the work area's
// buffer too, or a later put of that buffer would undo it.
void FlagRecord(dbfRecord& table, RecordList& list, bool deleted) {
  const int32_t n = table.LLRecord;
  if (!InRange(list, n)) return Refuse(212, table, ("Invalid record number = " + IntToStr(n)).c_str());
  const char flag = deleted ? '\1' : '\0';
  list.records[static_cast<size_t>(n - 1)][0] = flag;
  if (!table.RecordBuffer.empty()) table.RecordBuffer[0] = flag;
}

// Survivors keep their order but move down: with record 2 of 4 deleted, old record 3 becomes 2.
// Old numbers may then name other records, so none stays current.
void Pack(dbfRecord& table, RecordList& list) {
  std::erase_if(list.records, [](const std::string& record) { return record[0] != '\0'; });
  table.RecordCount = static_cast<int32_t>(list.records.size());
  table.CurrentRecord = 0;
}

void Zap(dbfRecord& table, RecordList& list) {
  list.records.clear();
  table.RecordCount = 0;
  table.CurrentRecord = 0;
}

void Act(dbfRecord& table) {
  // Opening comes before the lookup because it creates the list; opening the same table again
  // replaces its list with an empty one.
  if (table.LLAction == doOpenLL) {
    g_lists[&table] = RecordList{table.RecordLength, {}};
    table.RecordCount = 0;
    table.CurrentRecord = 0;
    return;
  }
  auto found = g_lists.find(&table);
  if (found == g_lists.end()) return Refuse(1102, table, "No list for");
  RecordList& list = found->second;
  switch (table.LLAction) {
    case doCloseLL:
      // This ends the life of `list` as well, so nothing may use it afterwards.
      g_lists.erase(found);
      return;
    case doGetLL:
      return GetRecord(table, list);
    case doPutLL:
      return PutRecord(table, list);
    case doDeleteLL:
      return FlagRecord(table, list, true);
    case doRecallLL:
      return FlagRecord(table, list, false);
    case doPackLL:
      return Pack(table, list);
    case doZapLL:
      return Zap(table, list);
    default:
      return Refuse(1100, table, "Action not kept for");
  }
}

}  // namespace

// Running out of memory becomes error 1102 instead of an exception passing through the engine. A
// failed append leaves the list and RecordCount as they were, since the count is raised only after
// the record is stored.
void VirtualFileAction(dbfRecord& table) {
  try {
    Act(table);
  } catch (const std::bad_alloc&) {
    Refuse(1102, table, "Out of memory for");
  }
}

void KxvfileInit() { LLRoutines = &VirtualFileAction; }

void KxvfileDone() {
  LLRoutines = nullptr;
  g_lists.clear();
}

// The layout is built in locals and handed to the work area only after every check, so a refused
// description leaves the old fields in place.
void DescribeVirtualFile(const std::vector<FieldRecord>& fields) {
  EngineCall call("DescribeVirtualFile");
  if (NotInUseError(call.tag())) return;
  WorkAreaType& area = *CurrentWorkArea();
  if (!area.Dbf.IsLinkedList) {
    SetError(1103, "Operation cannot be used on disk files [DescribeVirtualFile]");
    return;
  }
  // FieldCount is stored in one byte.
  if (fields.size() > 255) {
    SetError(220, "Too many fields [DescribeVirtualFile]");
    return;
  }
  std::vector<FieldRecord> described;
  std::vector<uint16_t> offsets;
  // Byte 0 is the deletion flag. The sum is kept in 32 bits so that a layout too long for 16 bits
  // fails the length check below instead of wrapping round to a matching size.
  uint32_t offset = 1;
  for (FieldRecord f : fields) {
    f.Fldname = Fit(os::UpperCase(TrimAll(f.Fldname)), 10);
    if (f.FieldType == 'D') f.FieldLen = 8;
    if (f.FieldType == 'L') f.FieldLen = 1;
    if (f.FieldType == 'M') f.FieldLen = 10;
    if (std::string_view("CDNFLM").find(f.FieldType) == std::string_view::npos || f.Fldname.empty()) {
      SetError(220,
               "Invalid field " + f.Fldname + " of type " + std::string(1, f.FieldType) + " [DescribeVirtualFile]");
      return;
    }
    f.FieldOffset = static_cast<uint16_t>(offset);
    offsets.push_back(static_cast<uint16_t>(offset));
    offset += NativeFieldSize(f);
    described.push_back(f);
  }
  if (offset != area.Dbf.RecordLength) {
    SetError(266, "Virtual file record/buffer size mismatch: Record Size=" + IntToStr(offset) +
                      ", Buffer Size=" + IntToStr(area.Dbf.RecordLength) + " [DescribeVirtualFile]");
    return;
  }
  area.Dbf.Fields = std::move(described);
  area.Dbf.FieldCount = static_cast<uint8_t>(fields.size());
  area.NativeOffsets = std::move(offsets);
}

}  // namespace kx
