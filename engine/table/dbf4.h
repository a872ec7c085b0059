// Work areas: the xBase command model over open tables. A fixed set of
// numbered areas, one selected at a time, each holding one open table under
// an alias. Every command acts on the selected area.
//
// Areas 1 to 33 are the caller's; 34 and 35 are the engine's own (35 holds
// the second table of copies between tables).
//
// Contracts: a command clears DBFError, then reports a failure through
// SetError (215 when the selected area holds no table), so with AutoHalt on
// it halts or raises. Reading needs no lock; what a change of a shared table
// needs is said at the routine (the locks themselves are in dbf4_locks.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/kxcommon.h"
#include "engine/table/kxdbflow.h"

namespace kx {

inline constexpr uint8_t kUserAreas = 33;
inline constexpr uint8_t kAllAreas = 35;

enum LockType : uint8_t { NotLocked, FileLocked, AppendLocked, RecordLocked, OtherRecordsAreLocked };

struct LockListRec;        // record locks held (locking unit)
struct MemoAreaType;       // an open memo file (memo unit)
struct MdxDescriptorType;  // the area's index file (index engine)
struct TagCursor;          // one open tag (index engine)
class MemoTextStream;      // a text stream over one memo (memo unit)

struct WorkAreaType {
  dbfRecord Dbf;
  uint8_t* UserBuffer = nullptr;  // the caller's native record
  uint16_t UserBufferSize = 0;
  bool BufferOwned = false;
  BoolFunc FilterRoutine = nullptr;
  ParseBufferStruct* FilterExpr = nullptr;
  Proc RelationRoutine = nullptr;
  std::string AliasName;  // at most 64 characters, upper case
  BoolFunc WhileRoutine = nullptr;
  ParseBufferStruct* WhileExpr = nullptr;
  MemoAreaType* MemoArea = nullptr;
  LockType LockState = NotLocked;
  uint16_t LockCount = 0;
  LockListRec* LockList = nullptr;
  bool Exclusive = false;
  std::vector<uint8_t> BeforeImage;
  MdxDescriptorType* Mdx = nullptr;
  // Mdx's slot of the controlling tag while Mdx is open, so every move can
  // ask whether an index is active without a call.
  const std::unique_ptr<TagCursor>* ControllingSlot = nullptr;
  // The exclusive state was obtained by ReOpenDbf, not asked for by Use;
  // kept per area so one area's reopen cannot unlock another's EXCLUSIVE.
  bool ReopenedExclusive = false;
  std::vector<uint8_t> OwnedBuffer;
  // Where each field starts in the native record, counted from its start.
  std::vector<uint16_t> NativeOffsets;
  // A blank record's native form, kept for ClearRecord, with the date
  // layout it was made under (a blank date's text follows it).
  std::vector<uint8_t> BlankNative;
  uint8_t BlankNativeDateFormat = 0;
  bool BlankNativeCentury = false;

  WorkAreaType() = default;
  WorkAreaType(const WorkAreaType&) = delete;
  WorkAreaType& operator=(const WorkAreaType&) = delete;
  // Frees what a close cut short by an exception left: the lock list.
  ~WorkAreaType();
};

// The memo unit's entry points, filled by its initialization.
struct MemoRoutinesRecord {
  // Binds a text stream to the memo at `block` of the selected area; the
  // stream's close stores a written memo's block there.
  void (*AssignMemo)(MemoTextStream& stream, int32_t& block) = nullptr;
  void (*PackMemo)() = nullptr;
  void (*OpenMemoFile)(const std::string& table_name) = nullptr;
  void (*CloseMemoFile)() = nullptr;
  int32_t (*CopyMemo)(uint8_t source_area, int32_t block) = nullptr;
  int32_t (*CopyMemoInPlace)(uint8_t source_area, int32_t block) = nullptr;
  void (*RecreateMemoFile)() = nullptr;
  int32_t (*AddMemo)(const std::string& text) = nullptr;
};

extern WorkAreaType* WorkArea[kAllAreas + 1];  // [0] unused
extern MemoRoutinesRecord MemoRoutines;
extern uint16_t DbfFileMode;
extern bool ReopenDbfON;

// The selected area's record, or nullptr when it is free.
inline WorkAreaType* CurrentWorkArea() { return WorkArea[Selected]; }
// The selected area has an open index with a controlling tag.
inline bool ControllingTagInCurrentArea() {
  const WorkAreaType* area = CurrentWorkArea();
  return area != nullptr && area->ControllingSlot != nullptr && *area->ControllingSlot != nullptr;
}

// Selects area 1..33, or with 0 the first free one; 220 (selection kept)
// outside them or with none free.
void Select(uint8_t area);
// Selects the area of that alias; 220 when no area has it.
void SelectAlias(const std::string& alias);
// The area of that alias (upper-cased, trimmed), 0 when none; reports nothing.
uint8_t WhichArea(const std::string& alias);
uint8_t CurrentArea();  // Selected
std::string Alias();    // the selected area's alias, "" when it is free
// Renames the selected area's alias; 220 when another area has the name.
void Set_Alias_To(const std::string& alias);
// Closes what the selected area holds, then opens the table the command
// names ("name [ALIAS a] [EXCLUSIVE]"), with its memo file and production
// index; `buffer` is the caller's native record (nullptr: one is owned). An
// empty command only closes. A failed open reports and leaves the area free.
void Use(const std::string& command, void* buffer = nullptr, uint16_t size = 0);
// Use with record coding routines, which must undo each other.
void UseEncrypted(const std::string& command, void* buffer, uint16_t size, RecordCodingProc encrypt,
                  RecordCodingProc decrypt);
// Closes the selected area's indexes, memo file and table, writing what is
// pending and giving up its locks; a free area is left alone.
void CloseArea();
// Closes areas 1 to 33 and selects area 1.
void CloseDatabases();
// Reopens the selected table exclusively (true) or shared again (false) on
// the same descriptor: 0, or the DOS number (32 while another open holds the
// file; 5 on a table Use opened EXCLUSIVE). Reports nothing.
int32_t ReOpenDbf(bool exclusive);

// Holds the selected area's table exclusively for one command and shares it
// again on every way out, an exception included. A table the caller opened
// exclusive is left as it is.
class ExclusiveForCommand {
 public:
  ExclusiveForCommand() = default;
  // Reopens a shared table exclusively: 0 (also when it needs no reopen), or
  // ReOpenDbf's code, with the table still shared. Reports nothing.
  int32_t Take();
  // Shares the table again: 0 (also when Take reopened nothing), or
  // ReOpenDbf's code. Reports nothing; the caller words the error.
  int32_t Finish();
  // Shares the table again when Finish was not reached; reports nothing.
  ~ExclusiveForCommand();
  ExclusiveForCommand(const ExclusiveForCommand&) = delete;
  ExclusiveForCommand& operator=(const ExclusiveForCommand&) = delete;

 private:
  uint8_t area_ = 0;
  bool taken_ = false;
};

// Reports 215 tagged with `routine`; true.
bool ReportNotInUse(std::string_view routine);
// True, after reporting 215 tagged with `routine`, when the selected area
// holds no table. Inline: every move and field access asks it.
inline bool NotInUseError(std::string_view routine) { return CurrentWorkArea() == nullptr && ReportNotInUse(routine); }
std::string DBF();  // the selected table's file name on disk, "" when none
// Later Use opens are exclusive (mode 18) or shared (66).
void Set_Exclusive_On();
void Set_Exclusive_Off();
// With safety on, pack, zap and overwriting copies ask first.
void Set_Safety_On();
void Set_Safety_Off();
// With deleted on, records flagged deleted are skipped by every walk.
void Set_Deleted_On();
void Set_Deleted_Off();
// The production index flag of the selected table's header (false for a
// free area and the earliest form). Setting it writes the byte at once and
// reports a failed write; it needs no lock.
bool HasProductionIndex();
void SetProductionIndex(bool on);
MdxDescriptorType* MdxDescriptor();  // the selected area's index file, or nullptr
bool IsIndexOpen();                  // the index engine is linked in and an index open

// The native record: its size for a table's fields, and the mirror of the
// record text into it.
uint16_t NativeFieldSize(const FieldRecord& field);
uint16_t NativeRecordSize(const dbfRecord& table);
void ExportData(WorkAreaType& area);
// The native record into the record text. With keep_untouched, a field
// whose native value is what its stored text gives keeps that text.
void ImportData(WorkAreaType& area, bool keep_untouched);
// A full date (YYYYMMDD, or blanks) into field n of the area's native
// record, laid out with its four-digit year so that the century survives
// whatever CenturyOn and Epoch say. An invalid date is refused (220).
bool PutNativeDate(WorkAreaType& area, int n, std::string_view stored);
// The stored YYYYMMDD (or blanks) of date field n of the area's native
// record: the record's own text while the native text still shows it, so a
// two-digit year in the native form never costs a date its century; else
// the native text read as a date, two-digit years by the epoch.
std::string NativeDateStored(const WorkAreaType& area, int n);
// A text into field n of the area's native record, by the field's type:
// C cut to the field; D trimmed, emptied when not a valid date; N and F
// read as numbers; L true for the true letter or the data library's word
// for true; M left alone.
void PutNativeText(WorkAreaType& area, int n, std::string_view text);
// YYYYMMDD of a day of the calendar, years 1 to 9999.
bool IsStoredDate(std::string_view stored);
// Day, month and year in the order and with the separator of DateFormat.
std::string DateLayout(const std::string& year, const std::string& month, const std::string& day);

// Navigation. With an index open the index engine chooses the records;
// the filter, the WHILE range and Set_Deleted_On decide which are valid. A
// move reads the record into the native record and runs the relation.
using SkipFunc = int32_t (*)(int32_t& count, bool& at_end);
extern SkipFunc UsersSkipFunc;
void GoTop();     // the first valid record; at end of file when there is none
void GoBottom();  // the last valid record
// Moves count valid records on (back when negative; 0 rereads the record).
// Past the last: end of file and a blank record; a move from end of file
// reports 212.
void Skip(int32_t count = 1);
// Moves to record n in the table's own numbering, valid or not; 212 and end
// of file outside 1..RecCount.
void Go(int32_t n);
// Reads record n without index, filter or area checks, for the index
// engine; the first runs the relation afterwards, the second does not.
void Dbf4RawGo(int32_t n);
void Dbf4RawGoNoSync(int32_t n);
bool dEOF();
bool dBOF();
int32_t RecNo();
int32_t RecCount();  // counts whole records on disk for a shared table
uint16_t RecSize();
bool Deleted();           // the current record's flag, as in the native record
bool Dbf4ValidRecFunc();  // the current record passes filter, WHILE and deleted
// Takes the record count of a shared table from the file's size, so that
// records other programs appended are seen; reports nothing.
void RefreshRecCount(WorkAreaType& area);

// Fields of the selected table, counted from 1; a number out of range
// reports 220 and gives an empty answer.
uint8_t FieldCount();
std::string Field(int n);                  // the name
uint8_t FieldNo(const std::string& name);  // 0 when there is none
char FieldType(int n);
uint8_t FieldLen(int n);  // a date is 8, or 10 with CenturyOn
uint8_t FieldDec(int n);
namespace detail {
inline uint8_t* NativeFieldAt(WorkAreaType& area, int n) {
  return area.UserBuffer + area.NativeOffsets[static_cast<size_t>(n - 1)];
}
// Out of line, so that FieldAddress needs no room for the texts.
[[gnu::noinline]] uint8_t* RefuseFieldAddress(int n);
}  // namespace detail
// Field n in the native record (0: the record's start); nullptr after a
// report. Inline: a reader asks it for every field of every record.
inline uint8_t* FieldAddress(int n) {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr || n < 0 || n > area->Dbf.FieldCount) [[unlikely]]
    return detail::RefuseFieldAddress(n);
  return n == 0 ? area->UserBuffer : detail::NativeFieldAt(*area, n);
}
std::string SField(int n);  // the value as text
void ClearRecord();         // blanks the current record in memory
bool Different(const void* a, const void* b, uint16_t length);
// Up to 12 bytes of caller data in the table's header; more reports 220 and
// keeps 12. PutInDBF writes at once and needs the table exclusive, MultiUser
// off, or a file or append lock (5 otherwise).
void GetFromDBF(void* data, uint8_t size);
void PutInDBF(const void* data, int32_t size);

// Record changes; a shared table needs the lock each change asks for.
// Writes the native record as the current record, keys included; needs the
// table exclusive, the file lock or the record's lock (1200 otherwise); 212
// on an empty table or at end of file.
void Replace();
void ReplaceRec();       // Replace
void ReplaceNoUpdate();  // Replace leaving the index tags as they are
// Adds the native record at the end and makes it current, keys included;
// needs the table exclusive, MultiUser off, or the file or append lock (5).
void Append();
void AppendRec();  // Append
// Sets or clears the current record's deletion flag; needs what Replace
// needs (1200); 1103 at end of file.
void DeleteRec();
void RecallRec();
// Writes the header and, after appends, the end-of-file byte, then forces
// the file to disk; takes the append lock for the moment on a shared table.
void FlushDbf();
// FlushDbf for pending changes (which need the file or append lock on a
// shared table: 5), then gives up every lock and forces the file to disk.
void CommitDbf();
// Rewrites every record in the current order, copying its memos; reopens a
// shared table exclusively for the work (225 when another program has it
// open) and shares it again on every way out. Stops at the first error.
void ReplaceAllRecords();
std::string LUpdate();  // the header's date of last update in DateFormat
// With flush on, every record write is forced to disk.
void Set_Flush_On();
void Set_Flush_Off();
// Removes the records flagged deleted, packs the memo file and rebuilds the
// open indexes, reopening a shared table exclusively for the work. False
// when nothing ran: an empty table, a refused confirmation, another
// program's open, or an error (reported).
bool Pack();
// Empties the table and its memo file and rebuilds the indexes, exclusively
// as Pack; false as Pack.
bool Zap();
// Creates an empty table with the selected table's fields; asks before an
// existing file is overwritten when safety is on.
void CopyStruTo(const std::string& name);

// In-memory tables: a field of another record, read or written through the
// list manager; with keep, the caller's record buffer survives the visit.
std::string PeekVFile(uint8_t field, int32_t n, bool keep);
void PokeVFile(const std::string& text, uint8_t field, int32_t n, bool keep);
// The data library's words for a logical value, which in-memory tables show.
inline constexpr const char* kDataTrueWord = "True";
inline constexpr const char* kDataFalseWord = "False";

void Dbf4Init();  // start-up: every area free
void Dbf4Done();  // shut-down: closes every area; nothing is raised

}  // namespace kx

// Filters, scopes, relations and the field searches.
#include "engine/table/dbf4_filters.h"
