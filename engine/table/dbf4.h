// Work areas: the xBase command model over open tables. A fixed set of
// numbered areas, one selected at a time, each holding one open table under
// an alias. Every command acts on the selected area.
//
// Areas 1 to 33 are the caller's; 34 and 35 are the engine's own (35 holds
// the second table of copies between tables).
#pragma once

#include <cstdint>
#include <string>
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
  // The exclusive state was obtained by ReOpenDbf, not asked for by Use;
  // kept per area so one area's reopen cannot unlock another's EXCLUSIVE.
  bool ReopenedExclusive = false;
  std::vector<uint8_t> OwnedBuffer;
  // Where each field starts in the native record, counted from its start.
  std::vector<uint16_t> NativeOffsets;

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

void Select(uint8_t area);
void SelectAlias(const std::string& alias);
uint8_t WhichArea(const std::string& alias);
uint8_t CurrentArea();
std::string Alias();
void Set_Alias_To(const std::string& alias);
void Use(const std::string& command, void* buffer = nullptr, uint16_t size = 0);
void UseEncrypted(const std::string& command, void* buffer, uint16_t size, RecordCodingProc encrypt,
                  RecordCodingProc decrypt);
void CloseArea();
void CloseDatabases();
int32_t ReOpenDbf(bool exclusive);
bool NotInUseError(const std::string& routine);
std::string DBF();
void Set_Exclusive_On();
void Set_Exclusive_Off();
void Set_Safety_On();
void Set_Safety_Off();
void Set_Deleted_On();
void Set_Deleted_Off();
bool HasProductionIndex();
void SetProductionIndex(bool on);
MdxDescriptorType* MdxDescriptor();
bool IsIndexOpen();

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
// A text into field n of the area's native record, by the field's type:
// C cut to the field; D trimmed, emptied when not a valid date; N and F
// read as numbers; L true for the true letter or the data library's word
// for true; M left alone.
void PutNativeText(WorkAreaType& area, int n, std::string_view text);
// YYYYMMDD of a day of the calendar, years 1 to 9999.
bool IsStoredDate(std::string_view stored);
// Day, month and year in the order and with the separator of DateFormat.
std::string DateLayout(const std::string& year, const std::string& month, const std::string& day);

// Navigation. With an index open the index engine chooses the records.
using SkipFunc = int32_t (*)(int32_t& count, bool& at_end);
extern SkipFunc UsersSkipFunc;
void GoTop();
void GoBottom();
void Skip(int32_t count = 1);
void Go(int32_t n);
void Dbf4RawGo(int32_t n);
void Dbf4RawGoNoSync(int32_t n);
bool dEOF();
bool dBOF();
int32_t RecNo();
int32_t RecCount();
uint16_t RecSize();
bool Deleted();
bool Dbf4ValidRecFunc();
void RefreshRecCount(WorkAreaType& area);

// Fields of the selected table, counted from 1.
uint8_t FieldCount();
std::string Field(int n);
uint8_t FieldNo(const std::string& name);
char FieldType(int n);
uint8_t FieldLen(int n);
uint8_t FieldDec(int n);
uint8_t* FieldAddress(int n);
std::string SField(int n);
void ClearRecord();
bool Different(const void* a, const void* b, uint16_t length);
void GetFromDBF(void* data, uint8_t size);
void PutInDBF(const void* data, int32_t size);

// Record changes; a shared table needs the lock each change asks for.
void Replace();
void ReplaceRec();
void ReplaceNoUpdate();
void Append();
void AppendRec();
void DeleteRec();
void RecallRec();
void FlushDbf();
void CommitDbf();
void ReplaceAllRecords();
std::string LUpdate();
void Set_Flush_On();
bool Pack();
bool Zap();
void CopyStruTo(const std::string& name);
void Set_Flush_Off();

// In-memory tables: a field of another record, read or written through the
// list manager; with keep, the caller's record buffer survives the visit.
std::string PeekVFile(uint8_t field, int32_t n, bool keep);
void PokeVFile(const std::string& text, uint8_t field, int32_t n, bool keep);
// The data library's words for a logical value, which in-memory tables show.
inline constexpr const char* kDataTrueWord = "True";
inline constexpr const char* kDataFalseWord = "False";

void Dbf4Init();
void Dbf4Done();

}  // namespace kx

// Filters, scopes, relations and the field searches.
#include "engine/table/dbf4_filters.h"
