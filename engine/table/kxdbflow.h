// The table file: opening and validating a DBF header, the field table,
// whole-record reads and writes at their file positions, the header's count
// and date, the end-of-file byte, and closing. It knows nothing of work
// areas, indexes or memo contents, and takes no locks.
//
// All numbers are little-endian. The version byte chooses one of three
// header forms (version 2 the earliest, 4 the 48-byte-descriptor form, the
// others the standard one); records follow the header in every form.
//
// Standard form: a 32-byte prolog, descriptors of 32 bytes, then $0D.
//   OFFSET SIZE MEANING
//     0     1   version
//     1     3   last update: year - 1900, month, day
//     4     4   record count
//     8     2   header length: where the records start
//    10     2   record length, the deletion flag included
//    12     4   kept as found
//    16    12   caller data (GetFromDBF, PutInDBF)
//    28     1   production index flag
//    29     1   language byte: the code page of the text (written on create)
//    30     2   kept as found
//    32    32n  field descriptors, then $0D
// A descriptor:
//   OFFSET SIZE MEANING
//     0    11   field name, zero-padded, at most 10 characters
//    11     1   type letter
//    12     4   not read
//    16     1   field length
//    17     1   decimal count
//    18    14   not read
//
// 48-byte-descriptor form (version 4): the prolog as above, 36 bytes that
// are skipped, then descriptors of 48 bytes up to $0D or the header length.
//   OFFSET SIZE MEANING
//     0    32   field name, zero-padded (at most the first 11 bytes read)
//    32     1   type letter
//    33     1   field length
//    34     1   decimal count
//    35    13   not read
//
// Earliest form (version 2): a fixed header of 521 bytes.
//   OFFSET SIZE MEANING
//     0     1   version
//     1     2   record count
//     3     3   last update: month, day, year - 1900
//     6     2   record length
//     8   512   32 descriptors of 16 bytes; the first unused one starts $0D
//   520     1   $0D after a 32nd field
// A descriptor:
//   OFFSET SIZE MEANING
//     0    11   field name, zero-padded
//    11     1   type letter
//    12     1   field length
//    13     2   not read
//    15     1   decimal count
//
// Records: record n at header length + (n - 1) x record length; byte 0 is
// '*' (deleted) or blank, the fields follow as text without gaps. After the
// last record, one $1A.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/file.h"

namespace kx {

enum StatusType : uint8_t { NotOpen, NotUpdated, Updated, Appended };

enum LLActionType : uint8_t {
  doNothing,
  doCloseLL,
  doDeleteLL,
  doGetLL,
  doOpenLL,
  doPackLL,
  doPopLL,
  doPushLL,
  doPutLL,
  doRecallLL,
  doSnipLL,
  doSortLL,
  doZapLL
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

// Offsets of the standard form, as mapped above.
inline constexpr size_t kDbfVersionAt = 0;
inline constexpr size_t kDbfUpdateYearAt = 1;
inline constexpr size_t kDbfUpdateMonthAt = 2;
inline constexpr size_t kDbfUpdateDayAt = 3;
inline constexpr size_t kDbfRecordCountAt = 4;
inline constexpr size_t kDbfHeaderLengthAt = 8;
inline constexpr size_t kDbfRecordLengthAt = 10;
inline constexpr size_t kCallerDataAt = 16;
inline constexpr size_t kCallerDataSize = 12;
inline constexpr size_t kProductionIndexAt = 28;
// What a header update of a shared table writes: version, date and count,
// leaving the bytes that have writers of their own.
inline constexpr size_t kDbfDatedCountSize = kDbfHeaderLengthAt;
inline constexpr size_t kDbfDescriptorSize = 32;
inline constexpr size_t kDbfFieldNameRoom = 11;
inline constexpr size_t kDbfFieldTypeAt = 11;
inline constexpr size_t kDbfFieldLengthAt = 16;
inline constexpr size_t kDbfFieldDecimalsAt = 17;
inline constexpr uint8_t kDbfDescriptorEnd = 0x0D;
inline constexpr uint8_t kDbfEndOfFile = 0x1A;  // the byte after the last record

// Offsets of the 48-byte-descriptor form.
inline constexpr size_t kLevel7GapSize = 36;
inline constexpr size_t kLevel7DescriptorSize = 48;
inline constexpr size_t kLevel7FieldNameRoom = 32;
inline constexpr size_t kLevel7FieldTypeAt = 32;
inline constexpr size_t kLevel7FieldLengthAt = 33;
inline constexpr size_t kLevel7FieldDecimalsAt = 34;

// Offsets of the earliest form.
inline constexpr uint16_t kDbase2HeaderLength = 521;
inline constexpr size_t kDbase2PrologSize = 8;
inline constexpr size_t kDbase2RecordCountAt = 1;
inline constexpr size_t kDbase2UpdateMonthAt = 3;
inline constexpr size_t kDbase2UpdateDayAt = 4;
inline constexpr size_t kDbase2UpdateYearAt = 5;
inline constexpr size_t kDbase2RecordLengthAt = 6;
inline constexpr size_t kDbase2MaxFields = 32;
inline constexpr size_t kDbase2DescriptorSize = 16;
inline constexpr size_t kDbase2FieldNameRoom = 11;
inline constexpr size_t kDbase2FieldTypeAt = 11;
inline constexpr size_t kDbase2FieldLengthAt = 12;
inline constexpr size_t kDbase2FieldDecimalsAt = 15;

struct dbfRecord {
  std::string FileName;
  uint8_t HeaderProlog[kPrologSize] = {};
  bool HasMemo = false;
  uint16_t HeaderLength = 0;
  uint16_t RecordLength = 0;
  uint8_t FieldCount = 0;
  std::vector<FieldRecord> Fields;
  StatusType Status = NotOpen;
  std::string LastUpdate;    // MM/DD/YY
  std::string RecordBuffer;  // the current record as plain text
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
  // Where this program's latest append put the end-of-file byte (0: none
  // since the append or file lock was taken), so that the unlock need not
  // write it again.
  uint64_t EndMarkAt = 0;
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

// Contracts: every routine clears DBFError and reports through SetError.
// The caller holds whatever lock a shared table needs (dbf4_locks.h); this
// unit takes none.

// Opens r.FileName (".DBF" added) in RuntimeFileMode and reads and checks
// its header: 210 for a file that is not a table, 211 for an unknown field
// type, the DOS number for a failed open or read. A refused file is closed
// again with nothing kept.
void OpenDbf(dbfRecord& r);
// Writes the header and end-of-file byte when changes are pending, then
// closes; a failure is reported after the file is closed.
void CloseDbf(dbfRecord& r);
// Reads record n into the record buffer (decoded) and makes it current;
// 212 outside 1..RecordCount (r unchanged), 213 for a record cut short.
void GetDbfRecord(dbfRecord& r, int32_t n);
// Writes the record buffer as record n; beyond the count it appends. The
// buffer afterwards holds what a read of the record gives.
void PutDbfRecord(dbfRecord& r, int32_t n);
void AppendDbf(dbfRecord& r);  // PutDbfRecord at RecordCount + 1
// Writes only the deletion flag of record n; the last argument is unused.
void PutDbfField(dbfRecord& r, int32_t n, uint8_t unused);
// Brings the header up to date (the end-of-file byte after appends) and
// forces the file to disk.
void FlushAfterAppend(dbfRecord& r);
void FlushFile(os::File& file);                // forces the file to disk; reports a failure
bool IsDbase2File(const dbfRecord& r);         // the earliest header form
std::string MemoExtension(uint8_t memo_kind);  // "FPT" or "DBT"; 0 is the default kind
// 131, 139 or 245 by the version byte; DefaultKXMemoType for the others.
uint8_t MemoKindOfVersion(uint8_t version);
// The memo kind of an area's table, read from its file's version byte.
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
// Codes the records in buffer (total bytes, records of length) in place,
// deletion flags left alone: to the file ANSI to OEM then the routine, from
// it the routine then OEM to ANSI. Nothing without OEM or a routine.
void EncryptDecrypt(bool to_file, bool oem, RecordCodingProc routine, uint8_t* buffer, uint16_t total, uint16_t length);
uint32_t flipLong(uint32_t value);  // the four bytes reversed
uint16_t flipWord(uint16_t value);  // the two bytes swapped
// The name without folder and extension, at most 64 characters.
std::string FilenameWOExtOnly(const std::string& name);

// Creating tables and their empty memo files. The definitions are
// normalised (names trimmed, upper case, 10 characters; D 8, L 1, M 10).
void CreateDbf(dbfRecord& r, const std::string& name, int32_t count, const FieldRecord* fields);
void CreateMemofilePrim(const std::string& file_name, uint8_t kind, uint16_t block_size, const std::string& caller);
// True when SET SAFETY is off or the user did not cancel the question.
bool SafetyConfirm(const std::string& prompt);

// The records a file of `file_size` bytes holds, trusting the first
// `known`; 0 or the DOS number. A trailing partial record and the
// end-of-file byte are no records, and past `known` a slot whose deletion
// flag is neither ' ' nor '*' ends them: that is the end-of-file byte and
// the zeros of the room a program killed while appending in reserve mode
// left behind.
int RecordsInFile(dbfRecord& r, uint64_t file_size, int32_t known, int32_t* count);
// RecordsInFile for the file now, trusting the count held.
int CountRecordsOnDisk(dbfRecord& r, int32_t* count);

// FlushAfterAppend without forcing the file to disk, for the release of an
// append or file lock, which comes often; false when nothing was pending or
// the write failed (reported).
// `appends_excluded`: the caller holds the append or file lock, so the
// count is the file's and the size need not be asked.
bool UpdateHeader(dbfRecord& r, bool appends_excluded = false);
// Writes the count found on disk into the header of a table opened for this
// program alone, with the end-of-file byte. A failure is not reported: the
// next open counts the records again.
void RepairRecordCount(dbfRecord& r);
// Writes the end-of-file byte after the last record when the file of
// `file_size` bytes ends without one (a program ended between its append
// and its header update), unreported as above.
void RepairEndOfFile(dbfRecord& r, uint64_t file_size);
// For a table opened for this program alone whose records are followed by
// the end-of-file byte and nothing but zeros (the room of a program killed
// while appending): the header gets the count and the file is cut after the
// end-of-file byte, unreported as above.
void CutAppendRoom(dbfRecord& r, uint64_t file_size);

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
