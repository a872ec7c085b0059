// The engine's floor: the SET-style settings, the one error convention
// (code, text, halt, handler, exception), the hook tables through which the
// units reach each other, and small services every unit uses.
// All of it is process-global state of a single-threaded engine.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/pascal.h"

namespace kx {

// ---- Shared types -------------------------------------------------------

struct TKxDateTime {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

enum TKxStreamMode : uint8_t { smNone, smRead, smWrite };

class EKestrixError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A set of byte values, as the settings' letter sets.
class CharSet {
 public:
  CharSet() = default;
  CharSet(std::initializer_list<uint8_t> members) {
    for (uint8_t c : members) Add(c);
  }
  static CharSet Range(uint8_t first, uint8_t last) {
    CharSet set;
    for (int c = first; c <= last; ++c) set.Add(static_cast<uint8_t>(c));
    return set;
  }
  void Add(uint8_t c) { bits_[c >> 6] |= uint64_t{1} << (c & 63); }
  bool Has(uint8_t c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }
  bool Has(char c) const { return Has(static_cast<uint8_t>(c)); }
  bool operator==(const CharSet&) const = default;

 private:
  uint64_t bits_[4] = {0, 0, 0, 0};
};

// ---- Settings -----------------------------------------------------------

extern bool AutoHalt;
using ErrorHandlerProc = void (*)();
extern ErrorHandlerProc UserErrorHandler;
extern bool MultiUser;
extern bool Safety_On;
extern bool IgnoreDel;
extern bool Indexing;
extern bool ExclusiveOverride;
extern uint16_t FileModeOverride;  // $FFFF: not set
extern bool UseAnsiTables;
extern bool CenturyOn;
extern uint16_t Epoch;
extern uint8_t DateFormat;
extern uint8_t Country;
extern char DecimalSymbol;
extern char ThousandsSeparator;
extern char TimeSymbol;
extern char BooleanSaySet[2];  // false letter, true letter
extern CharSet TrueSet, FalseSet, BooleanSet, NumberSet, dBASEValidTypes;
extern uint8_t DefaultKXMemoType;
extern uint16_t DefaultKXMemoBlockSize;
extern uint16_t MemoWordWrapWidth;
extern uint16_t MaxLines;
extern int32_t Highestline;
extern void* Linebuffer;
extern void* MemoLineTails;
extern bool MemoIn, Txtin, Wrap;
extern char EndE[2];
extern bool Console_On, Print_On, Alternate_On, Alternate_Open;
extern std::string AlternateName;
extern void* UserPrinterCheck;
extern int32_t PrinterStatus;
extern bool DisableMaxAvail;
extern uint8_t Selected;
extern uint16_t LockUnlockReason;
extern int32_t DOSError;
extern bool HelpEnabled, dBASEOrder, UsingDbaseOrder, Show;
extern uint16_t SaveStackSize;

// The run time's file mode: the open mode of files opened without one.
extern uint16_t RuntimeFileMode;

// The run time's regional formats (short date pattern and separators),
// which the component layer reads. Set_Date and Set_Country_To rewrite them.
struct RegionalFormats {
  std::string ShortDateFormat = "MM/dd/yy";
  char DateSeparator = '/';
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};
extern RegionalFormats Regional;

// Machine information, filled at start-up.
extern uint8_t NumberOfParallelPorts, NumberofSerialPorts, NumberOfFloppyDrives;
extern uint32_t TotalMemory;
extern std::string SDosVersion;

// ---- Error state --------------------------------------------------------

extern uint16_t DBFError;
extern std::string ErrorMessage;
extern uint16_t LastErrorCode;
extern bool ExceptionMode;
extern bool HaltInProgress;

// Records code and text, then with AutoHalt on applies the policy of
// OnErrorHalt: so it may raise EKestrixError or end the program.
void SetError(int32_t code, const std::string& msg);
// Reports DBFError: the handler when one is set; else with ExceptionMode
// raises EKestrixError with the full text; else shows it and ends the
// program, once per process.
void OnErrorHalt();
std::string Message();             // ErrorMessage, which it clears with LastErrorCode
std::string KxLastErrorMessage();  // the full text of the last error, "" when none
// "Error # n (meaning)" of a code, "" for 0.
std::string ErrorText(uint16_t code);
[[noreturn]] void KestrixXError(const std::string& msg);  // raises EKestrixError
// Set ExceptionMode or AutoHalt; each gives the previous value.
bool SetKxException(bool on);
bool SetAutoHalt(bool on);
void Set_AutoHalt_On();
void Set_AutoHalt_Off();
// A handler OnErrorHalt calls instead of reporting (nullptr: none).
void Set_ErrorHandler_To(ErrorHandlerProc handler);
// A modal box through the UI service; the button pressed (1 OK, 2 Cancel).
uint16_t WDialogBox(const std::string& text, const std::string& caption, uint16_t style);

// Keeps an error code the caller decided to drop, so such places can be
// found.
inline void IgnoreError(uint16_t) {}

// An I/O result whose table text is the whole report: stored in DBFError
// and, under AutoHalt, reported; the detail text is left as it is.
void ReportCode(uint16_t code);
// For routines that record their errors without halting, so the caller
// polls DBFError: RecordError keeps a text as SetError does, RecordCode
// only the code.
void RecordError(int32_t code, const std::string& msg);
inline void RecordCode(uint16_t code) { DBFError = code; }

// Clears the code of an error a step reported that the caller drops on
// purpose, so the steps after it start clean; the text stays for Message.
inline void DropError() { DBFError = 0; }
// Forgets the whole error state, text included: the error was handed on
// (thrown to a caller, or shown), so nothing of it may reach the next call.
inline void ForgetError() {
  DBFError = 0;
  LastErrorCode = 0;
  ErrorMessage.clear();
}

// One per public routine: clears the error state on entry and reports with
// the routine's name.
class EngineCall {
 public:
  explicit EngineCall(const char* tag) : tag_(tag) { DBFError = 0; }
  const char* tag() const { return tag_; }
  bool failed() const { return DBFError != 0; }
  // What failed, followed by the routine's name in brackets.
  std::string tagged(const std::string& what) const { return what + " [" + tag_ + "]"; }
  void fail(int32_t code, const std::string& what) const { SetError(code, tagged(what)); }
  void fail(uint16_t code) const { ReportCode(code); }

 private:
  const char* tag_;
};

// Cleanup after a failure runs with a clear code, so its own steps can be
// checked, but the error state the scope began with wins on every way out,
// exceptions included: a failing cleanup cannot hide the first error. A
// scope that began without one keeps what its steps reported.
class KeepFirstError {
 public:
  KeepFirstError() { Collect(); }
  // Takes the error a step just reported unless an earlier one is held,
  // and clears the code so the next step starts clean.
  void Collect() {
    if (code_ == 0 && DBFError != 0) {
      code_ = DBFError;
      last_ = LastErrorCode;
      message_ = ErrorMessage;
    }
    DBFError = 0;
  }
  ~KeepFirstError() {
    if (code_ == 0) return;
    DBFError = code_;
    LastErrorCode = last_;
    ErrorMessage = std::move(message_);
  }
  KeepFirstError(const KeepFirstError&) = delete;
  KeepFirstError& operator=(const KeepFirstError&) = delete;

 private:
  uint16_t code_ = 0;
  uint16_t last_ = 0;
  std::string message_;
};

// Puts a value back on every way out of a scope, exceptions included.
template <typename T>
class SaveAndRestore {
 public:
  SaveAndRestore(T* where, T value) : where_(where), saved_(*where) { *where = value; }
  explicit SaveAndRestore(T* where) : where_(where), saved_(*where) {}
  ~SaveAndRestore() { *where_ = saved_; }
  SaveAndRestore(const SaveAndRestore&) = delete;
  SaveAndRestore& operator=(const SaveAndRestore&) = delete;

 private:
  T* where_;
  T saved_;
};

// ---- Settings routines --------------------------------------------------

// The national conventions of a country code (separators, logical letters,
// date form) and of a date form code; unknown codes act as 0. Both rewrite
// Regional.
void Set_Country_To(uint8_t code);
void Set_Date(uint8_t code);
// Four-digit years in date texts, or two.
void Set_Century_On();
void Set_Century_Off();
// The first year a two-digit year stands for.
void Set_Epoch_To(uint16_t year);

// ---- Hook tables --------------------------------------------------------

using BoolFunc = bool (*)();
using Proc = void (*)();
using RecNoFunc = int32_t (*)();
using KeyTextFunc = std::string (*)();

struct IndexRoutinesRecord {
  BoolFunc IndexActive = nullptr;
  // IndexActive answers what the selected area's ControllingSlot shows,
  // which the table layer then reads itself.
  bool IndexActiveInArea = false;
  Proc SyncIndex = nullptr;
  RecNoFunc NextIndexRec = nullptr;
  RecNoFunc PriorIndexRec = nullptr;
  RecNoFunc TopIndexRec = nullptr;
  RecNoFunc BottomIndexRec = nullptr;
  BoolFunc IndexEOF = nullptr;
  BoolFunc IndexBOF = nullptr;
  Proc AppendNewKey = nullptr;
  Proc StoreCurrentKey = nullptr;
  Proc StoreKeys = nullptr;
  Proc UpdateKeys = nullptr;
  Proc SetIndexBOF = nullptr;
  Proc SetIndexEOF = nullptr;
  bool* FoundPtr = nullptr;
  Proc Reindex = nullptr;
  // Marks the open index, on disk, as not matching the table until the
  // Reindex that follows replaces it.
  Proc MarkIndexStale = nullptr;
  Proc CloseIndexes = nullptr;
  BoolFunc CloseIndexFiles = nullptr;
  void (*TagName)(uint8_t tag, std::string& text) = nullptr;
  KeyTextFunc (*TagKeyFunc)(uint8_t tag) = nullptr;
  KeyTextFunc (*OrderKeyFunc)() = nullptr;
  bool (*TagAscending)(uint8_t tag) = nullptr;
  bool (*TagSoundex)(uint8_t tag) = nullptr;
  void (*SetReadSemaphoreProc)(bool on) = nullptr;
  void (*SetLockSemaphoreProc)(bool on) = nullptr;
};

struct ParseBufferStruct;  // a compiled expression (expression unit)

struct ParserRoutinesRecord {
  ParseBufferStruct* (*CompileExpr)(const std::string& text) = nullptr;
  void (*DisposeExpr)(ParseBufferStruct*& expr) = nullptr;
  const void* (*EvaluateExpr)(ParseBufferStruct* expr) = nullptr;
  std::string (*ExprText)(const ParseBufferStruct* expr) = nullptr;
};

struct DBFRoutinesRecord {
  Proc Slot[7] = {};
};

struct EditorRoutinesRecord {
  Proc Edit = nullptr;
};

struct dbfRecord;
using LLRoutinesProc = void (*)(dbfRecord& table);

extern IndexRoutinesRecord IndexRoutines;
extern ParserRoutinesRecord ParserRoutines;
extern DBFRoutinesRecord DBFRoutines;
extern EditorRoutinesRecord EditorRoutines;
extern LLRoutinesProc LLRoutines;
extern bool DBF4Present, INDEX4Present, KxPARSERPresent, EditorPresent;

// The detail text of an error for a slot that no unit filled.
std::string NotLinkedIn(const std::string& unit, const std::string& routine);

// ---- Memory -------------------------------------------------------------

// Allocates zeroed memory (8 when there is none), or frees it and sets p to
// nullptr (9 for a nullptr).
void GetMem(void*& p, size_t size);
void FreeMem(void*& p, size_t size);
// Kept for callers: always enough (2147483647), and 0 for the stack.
int32_t MemAvail();
int32_t MaxAvail();
int32_t StackAvail();

// ---- File names and files -----------------------------------------------

struct SplitPath {
  std::string Dir, Name, Ext;
};
// Folder (with its separator), name and extension (with its dot).
SplitPath FSplit(const std::string& path);
// Names on Linux keep their case, so an extension the engine adds follows
// the name it joins: AddExt writes it in the case of the name part, and
// ReplaceExt in the case of the extension it replaces (of the name part when
// there is none). Lower case when that part has lower-case letters and no
// upper-case ones, else as given: "people" gets ".dbf", "movie.DBF" ".MDX".
std::string AddExt(const std::string& name, const std::string& ext);
std::string ReplaceExt(const std::string& name, const std::string& ext);
std::string RemoveExt(const std::string& name);
std::string FExpand(const std::string& path);  // the full path, from the current folder
// A file's name for an error text: as it is on disk, noted when it is a
// folder (whose open fails as access denied, which alone misleads), or,
// when it matches several files that differ only in case, with all of them.
std::string FileNameForError(const std::string& name, int code);

std::optional<std::string> GetEnvVar(const std::string& name);
// A file's time stamp in the packed form (0 on failure), and setting it;
// the result goes to DOSError.
void GetFTime(const std::string& file, uint32_t& time);
void SetFTime(const std::string& file, uint32_t time);
void UnpackTime(uint32_t time, TKxDateTime& dt);
void PackTime(const TKxDateTime& dt, uint32_t& time);
// The local date; day of week 0 is Sunday.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& day_of_week);
// Free bytes on a drive (0 the current one), at most 2147483647; -1 for an
// invalid drive.
int32_t SecureDiskFree(uint8_t drive);

// File attributes of a directory search.
inline constexpr int32_t faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faVolumeID = 0x08, faDirectory = 0x10,
                         faArchive = 0x20, faAnyFile = 0x3F;

// One found file. Hidden means the name starts with '.', read-only that the
// owner may not write, system that it is neither a file nor a directory.
struct TSearchRec {
  uint32_t Time = 0;  // packed time stamp (see PackTime)
  int64_t Size = 0;
  int32_t Attr = 0;
  std::string Name;
  // The rest of the search.
  std::vector<TSearchRec> Pending;
};

// DOS wildcards ('*', '?', "*.*" for every name) in the last component,
// case-insensitive. Normal files are always found; hidden, system and
// directory entries only when the mask asks for them. 0, or 2 when nothing
// matches, 18 when no more files; also stored in DOSError.
int32_t kxFindFirst(const std::string& path, int32_t attributes, TSearchRec& found);
int32_t kxFindNext(TSearchRec& found);
void kxFindClose(TSearchRec& found);
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// ---- Text and machine ---------------------------------------------------

// Between the ANSI and OEM pages of the selected pair; the length is kept.
std::string kxAnsiToOem(std::string_view text);
std::string kxOemToAnsi(std::string_view text);
// Without trailing, leading, or both kinds of characters up to 32.
std::string Trim(std::string_view text);
std::string LTrim(std::string_view text);
std::string TrimAll(std::string_view text);
// Removes a keyword clause (" EXCLUSIVE") from a command text, upper-casing
// the rest; true when it was there.
bool StripClause(const std::string& clause, std::string& s);
// StripClause that leaves the rest of s in its own case (file names keep theirs).
bool StripClauseKeepingCase(const std::string& clause, std::string& s);
// The hook of a busy indicator: long loops call it as they go. It does
// nothing unless a program sets RotorHook to show the work in progress.
extern Proc RotorHook;
inline void AdvanceRotor() {
  if (RotorHook != nullptr) RotorHook();
}
uint16_t DosVersion();      // major in the low byte, minor in the high one
uint32_t BiosTimerTicks();  // ticks of 18.2 a second since the system started

// ---- Unit life ------------------------------------------------------------

// Start-up: clears the hook tables, takes the country from the locale and
// gathers the machine facts. Shut-down clears the unit's texts.
void KxcommonInit();
void KxcommonDone();

}  // namespace kx
