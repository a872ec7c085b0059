// The table file: opening and validating a DBF header, the field table,
// whole-record reads and writes at their file positions, the header's count
// and date, the end-of-file byte, and closing. It knows nothing of work
// areas, indexes or memo contents, and takes no locks.
//
// The header (all numbers little-endian):
//   prolog, 32 bytes: 0 version; 1..3 year-1900, month, day of last update;
//     4..7 record count; 8..9 header length; 10..11 record length;
//     12..15 kept; 16..27 caller data; 28 production index flag; 29..31 kept
//   field descriptors, 32 bytes: 0..10 name; 11 type; 16 length; 17 decimals
//   then $0D. Records follow; byte 0 of each is '*' (deleted) or blank.
//   After the last record, one $1A.
// Version 4 puts 36 bytes between prolog and descriptors, which are 48
// bytes (name 0..31, type 32, length 33, decimals 34). Version 2 has an
// 8-byte prolog and 16-byte descriptors in a fixed 521-byte header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/file.h"

namespace kx {

enum StatusType : uint8_t { NotOpen, NotUpdated, Updated, Appended };

enum LLActionType : uint8_t {
  doNothing, doCloseLL, doDeleteLL, doGetLL, doOpenLL, doPackLL, doPopLL,
  doPushLL, doPutLL, doRecallLL, doSnipLL, doSortLL, doZapLL
};

// Where a list manager keeps an in-memory table's records, and in what order.
enum DataStorageType : uint8_t { Heap, Ems, Ext, Disk, Best, Biggest };
enum LStatusType : uint8_t { FIFO, LIFO, INSERTION, ASCENDING, DESCENDING };

struct FieldRecord {
  std::string Fldname;  // at most 10 characters, upper case
  char FieldType = 'C';
  uint8_t FieldLen = 0;
  uint8_t FieldDec = 0;
  uint16_t FieldOffset = 0;  // the deletion flag is position 0
};

// A record coding routine: codes or decodes a record's data bytes in place.
using RecordCodingProc = void (*)(uint8_t* data, uint16_t count);

inline constexpr size_t kPrologSize = 32;
// The byte after the last record.
inline constexpr char kEndOfFileMark = 0x1A;

struct dbfRecord {
  std::string FileName;
  uint8_t HeaderProlog[kPrologSize] = {};
  bool HasMemo = false;
  uint16_t HeaderLength = 0;
  uint16_t RecordLength = 0;
  uint8_t FieldCount = 0;
  std::vector<FieldRecord> Fields;
  StatusType Status = NotOpen;
  std::string LastUpdate;     // MM/DD/YY
  std::string RecordBuffer;   // the current record as plain text
  int32_t RecordCount = 0;
  int32_t CurrentRecord = 0;
  bool EndOfFile = false;
  bool BeginningOfFile = false;
  uint16_t OpenMode = 0;
  bool Oem = false;
  RecordCodingProc Encrypt = nullptr;
  RecordCodingProc Decrypt = nullptr;
  os::File File;
  // For a shared table: false while another program may be appending, so
  // the end-of-file byte is not written where its record is going.
  bool MayWriteEndMark = true;
  // An in-memory table has no file; these carry the request to its manager.
  bool IsLinkedList = false;
  int32_t LLRecord = 0;
  LLActionType LLAction = doNothing;
  LStatusType LLOrdering = FIFO;
  DataStorageType LLStorage = Heap;
};

// Unit settings.
extern bool FlushEnabled;
extern bool AutoFixRecCount;
extern uint8_t CustomFileID;
extern uint8_t CustomFileWithMemo;

void OpenDbf(dbfRecord& r);
void CloseDbf(dbfRecord& r);
void GetDbfRecord(dbfRecord& r, int32_t n);
void PutDbfRecord(dbfRecord& r, int32_t n);
void AppendDbf(dbfRecord& r);
void PutDbfField(dbfRecord& r, int32_t n, uint8_t unused);
void FlushAfterAppend(dbfRecord& r);
void FlushFile(os::File& file);
bool IsDbase2File(const dbfRecord& r);
std::string MemoExtension(uint8_t memo_kind);
uint8_t MemoKindOfVersion(uint8_t version);
uint8_t MemoTypeOfArea(uint8_t area);
// Hands an action on an in-memory table to its list manager; 1101 when no
// manager is linked in.
void CallListManager(dbfRecord& r, LLActionType action, int32_t n);
// The language byte names the code page of a table's text, so that other
// programs decode it right: the OEM or ANSI page of the selected pair.
inline constexpr size_t kLanguageByteAt = 29;
uint8_t LanguageByteFor(bool oem);
// Whether a language byte names an OEM page; `otherwise` for 0 and the
// bytes that name neither page of ours.
bool IsOemLanguage(uint8_t language, bool otherwise);
void EncryptDecrypt(bool to_file, bool oem, RecordCodingProc routine, uint8_t* buffer,
                    uint16_t total, uint16_t length);
uint32_t flipLong(uint32_t value);
uint16_t flipWord(uint16_t value);
std::string FilenameWOExtOnly(const std::string& name);

// Creating tables and their empty memo files. The definitions are
// normalised (names trimmed, upper case, 10 characters; D 8, L 1, M 10).
void CreateDbf(dbfRecord& r, const std::string& name, int32_t count, const FieldRecord* fields);
void CreateMemofilePrim(const std::string& file_name, uint8_t kind, uint16_t block_size,
                        const std::string& caller);
// True when SET SAFETY is off or the user did not cancel the question.
bool SafetyConfirm(const std::string& prompt);

// Whole records the file holds now, from its size; 0 or the DOS number. A
// trailing partial record and the end-of-file byte are no records.
int CountRecordsOnDisk(const dbfRecord& r, int32_t* count);
int32_t WholeRecordsIn(const dbfRecord& r, uint64_t file_size);

// FlushAfterAppend without forcing the file to disk, for the release of an
// append or file lock, which comes often; false when nothing was pending or
// the write failed (reported).
bool UpdateHeader(dbfRecord& r);
// Writes the count found on disk into the header of a table opened for this
// program alone, with the end-of-file byte. A failure is not reported: the
// next open counts the records again.
void RepairRecordCount(dbfRecord& r);
// Writes the end-of-file byte after the last record when the file of
// `file_size` bytes ends without one (a program ended between its append
// and its header update), unreported as above.
void RepairEndOfFile(dbfRecord& r, uint64_t file_size);

// A table file rebuilt beside the table (by pack, by the memo pack) and put
// in its place in one step, so a crash leaves the old table or the new one.
// The copy is written under a temporary name, erased again unless Replace
// put it in the table's place.
class TableCopy {
 public:
  TableCopy() = default;
  ~TableCopy();
  TableCopy(const TableCopy&) = delete;
  TableCopy& operator=(const TableCopy&) = delete;

  // Creates the copy with the header of `from`; 0 or the DOS number.
  int Begin(const dbfRecord& from, const std::string& temp_name);
  // Adds the records of `from` as stored, without the deleted ones when asked.
  int CopyRecords(const dbfRecord& from, bool drop_deleted);
  // The header's count and date, the end-of-file byte, everything on disk.
  int Finish();
  // Renames the copy over the table; the table goes on with the copy's
  // descriptor (its share mode, no locks), count and header.
  int Replace(dbfRecord& table);
  // The copy as a table, for writing into its records.
  dbfRecord& table() { return copy_; }
  // Leaves the copy where it is, closed, for the next open of the table.
  void Keep();

 private:
  dbfRecord copy_;
  std::string temp_;
  bool kept_ = false;
};

// The temporary names of a table's rebuilds: the packed table, the table
// with a packed memo file's references, the packed memo file.
std::string PackedTableName(const std::string& table);
std::string RewrittenTableName(const std::string& table);
std::string PackedMemoName(const std::string& table);

// Completes or clears away what a rebuild cut short left beside the table;
// *replaced when the table file was replaced (an open of it must be made
// again). Call only while no other program can be rebuilding the table.
int FinishInterruptedRebuild(const std::string& table, bool* replaced);

// True when the version byte opens as a table.
bool IsAcceptedVersion(uint8_t version);

}  // namespace kx
