// Opening a table in the selected area (Use), reopening it exclusively or
// shared in place, and the production index flag of its header.
#include <memory>

#include "engine/table/dbf4.h"
#include "engine/table/dbf4_locks.h"
#include "platform/os/codepage.h"

namespace kx {

namespace {

RecordCodingProc pending_encrypt = nullptr;
RecordCodingProc pending_decrypt = nullptr;

struct UseClauses {
  std::string file;  // the file name left after the clauses
  std::string alias;
  bool exclusive = false;
};

// The words are found whatever their case; the file name keeps its own.
UseClauses ParseClauses(std::string use_text) {
  UseClauses clauses;
  clauses.exclusive = StripClauseKeepingCase(" EXCLUSIVE", use_text);
  // StripClause trims; the alias search needs the blank before " ALIAS ".
  use_text = " " + use_text + " ";
  size_t at = os::UpperCase(use_text).find(" ALIAS ");
  if (at != std::string::npos) {
    std::string rest = use_text.substr(at + 7);
    size_t start = rest.find_first_not_of(' ');
    rest = start == std::string::npos ? std::string() : rest.substr(start);
    clauses.alias = Fit(os::UpperCase(rest.substr(0, rest.find(' '))), 64);
    use_text = use_text.substr(0, at);
  }
  clauses.file = TrimAll(use_text);
  return clauses;
}

// The open mode by the exclusive decision and the settings.
uint16_t ChooseOpenMode(bool* exclusive) {
  if (DbfFileMode == 18) *exclusive = true;
  uint16_t mode = *exclusive ? 18 : static_cast<uint16_t>(DbfFileMode & 0xFF);
  if (!MultiUser) {
    *exclusive = true;
    mode = 2;
  }
  if (FileModeOverride != 0xFFFF) mode = FileModeOverride;
  return mode;
}

bool AliasUsedElsewhere(const std::string& alias) {
  for (uint8_t n = 1; n <= kUserAreas; ++n)
    if (n != Selected && WorkArea[n] != nullptr && WorkArea[n]->AliasName == alias) return true;
  return false;
}

// Closes the selected area without reporting, keeping the error state as
// it was: the first error stays the one reported.
void CloseQuietly() {
  SaveAndRestore<bool> no_halt(&AutoHalt, false);
  SaveAndRestore<ErrorHandlerProc> no_handler(&UserErrorHandler, nullptr);
  KeepFirstError keep;
  CloseArea();
}

// Every failure after the table was opened leaves the area free again,
// also when a report leaves by exception.
class OpenedAreaGuard {
 public:
  ~OpenedAreaGuard() {
    if (!kept_) CloseQuietly();
  }
  void Keep() { kept_ = true; }

 private:
  bool kept_ = false;
};

void FailUse(int code, const std::string& text) {
  CloseQuietly();
  SetError(code, text);
}

// The storage a list manager is asked for; the last word given wins.
DataStorageType TakeStorageWords(std::string& use_words) {
  DataStorageType storage = Heap;
  if (StripClause(" TO EMS", use_words)) storage = Ems;
  if (StripClause(" TO EXT", use_words) | StripClause(" TO XMS", use_words)) storage = Ext;
  if (StripClause(" TO HEAP", use_words)) storage = Heap;
  if (StripClause(" TO BIGGEST", use_words)) storage = Biggest;
  return storage;
}

LStatusType TakeOrderingWords(std::string& use_words, LStatusType ordering) {
  if (StripClause(" FIFO", use_words)) ordering = FIFO;
  if (StripClause(" LIFO", use_words)) ordering = LIFO;
  if (StripClause(" INSERTION", use_words)) ordering = INSERTION;
  if (StripClause(" ASCENDING", use_words)) ordering = ASCENDING;
  if (StripClause(" DESCENDING", use_words)) ordering = DESCENDING;
  return ordering;
}

// An in-memory table: the caller's buffer is its record, and every storage
// operation goes to the list manager behind LLRoutines.
void OpenInMemoryTable(const std::string& use_text, void* buffer, uint16_t size) {
  if (LLRoutines == nullptr) {
    SetError(1101, "[USE(" + use_text + ",<@Buffer>,<size>)]");
    return;
  }
  if (buffer == nullptr) {
    SetError(220, "NIL buffer pointer [USE(" + use_text + ",Nil," + IntToStr(size) + ")]");
    return;
  }
  // Without a deletion flag there is no record to keep.
  if (size == 0) {
    SetError(220, "Buffer size is zero [USE(" + use_text + ",<@Buffer>,0)]");
    return;
  }
  std::string use_words = " " + use_text;
  StripClause(" LINKED LIST", use_words);
  StripClause(" VIRTUAL FILE", use_words);
  UseClauses clauses = ParseClauses(use_words);
  std::string alias = clauses.alias;
  if (alias.empty()) {
    const std::string first_word = clauses.file.substr(0, clauses.file.find(' '));
    alias = Fit(first_word.substr(0, first_word.find('.')), 64);
  }
  if (AliasUsedElsewhere(alias)) {
    SetError(220, "Alias name \"" + alias + "\" already in use. [USE]");
    return;
  }
  std::fill_n(static_cast<uint8_t*>(buffer), size, 0);
  auto area = std::make_unique<WorkAreaType>();
  area->AliasName = alias;
  area->UserBuffer = static_cast<uint8_t*>(buffer);
  area->UserBufferSize = size;
  area->Exclusive = true;
  dbfRecord& table = area->Dbf;
  table.IsLinkedList = true;
  table.RecordLength = size;
  table.RecordBuffer.assign(size, '\0');
  table.BeginningOfFile = table.EndOfFile = true;
  std::string rest = " " + clauses.file + " ";
  table.LLStorage = TakeStorageWords(rest);
  WorkArea[Selected] = area.release();
  OpenedAreaGuard guard;
  CallListManager(table, doOpenLL, 0);
  if (DBFError != 0) return;
  table.LLOrdering = TakeOrderingWords(rest, table.LLOrdering);
  table.FileName = Trim(TrimAll(rest));
  guard.Keep();
}

}  // namespace

void Use(const std::string& command, void* buffer, uint16_t size) {
  EngineCall call("USE");
  CloseArea();
  if (DBFError != 0) return;
  std::string use_text = TrimAll(command);
  if (use_text.empty()) return;
  use_text += " ";
  const std::string upper_text = os::UpperCase(use_text);
  if (upper_text.find("LINKED LIST") != std::string::npos || upper_text.find("VIRTUAL FILE") != std::string::npos) {
    OpenInMemoryTable(upper_text, buffer, size);
    return;
  }
  if ((buffer == nullptr) != (size == 0)) {
    call.fail(220, "Buffer is NIL or size is zero, attempting to open " + use_text);
    return;
  }
  UseClauses clauses = ParseClauses(use_text);

  auto area = std::make_unique<WorkAreaType>();
  dbfRecord& table = area->Dbf;
  table.FileName = FExpand(clauses.file);
  std::string alias = clauses.alias;
  if (alias.empty()) alias = Fit(os::UpperCase(FSplit(clauses.file).Name), 64);
  table.FileName = AddExt(table.FileName, "DBF");

  bool exclusive = clauses.exclusive;
  {
    SaveAndRestore<uint16_t> keep_mode(&RuntimeFileMode, ChooseOpenMode(&exclusive));
    SaveAndRestore<uint16_t> keep_dbf_mode(&DbfFileMode);
    table.Oem = !UseAnsiTables;
    OpenDbf(table);
  }
  if (DBFError != 0) return;

  area->AliasName = alias;
  area->Exclusive = exclusive;
  WorkArea[Selected] = area.release();
  WorkAreaType& opened = *WorkArea[Selected];
  OpenedAreaGuard guard;

  const uint16_t native_size = NativeRecordSize(opened.Dbf);
  uint16_t offset = 1;
  for (const auto& f : opened.Dbf.Fields) {
    opened.NativeOffsets.push_back(offset);
    offset = static_cast<uint16_t>(offset + NativeFieldSize(f));
  }
  if (buffer == nullptr) {
    size = native_size;
    opened.OwnedBuffer.assign(native_size, 0);
    buffer = opened.OwnedBuffer.data();
    opened.BufferOwned = true;
  }
  if (native_size != size) {
    FailUse(266, "Database record/buffer size mismatch: " + use_text + " [USE()]" + "\n\r" +
                     "Record Size=" + IntToStr(native_size) + ", Buffer Size=" + IntToStr(size));
    return;
  }
  opened.UserBuffer = static_cast<uint8_t*>(buffer);
  opened.UserBufferSize = size;
  if (AliasUsedElsewhere(alias)) {
    FailUse(220, call.tagged("Alias name \"" + alias + "\" already in use."));
    return;
  }
  opened.Dbf.Encrypt = pending_encrypt;
  opened.Dbf.Decrypt = pending_decrypt;
  if (opened.Dbf.RecordCount == 0) {
    std::fill(opened.UserBuffer, opened.UserBuffer + size, 0);
    ClearRecord();
    opened.Dbf.BeginningOfFile = true;
    opened.Dbf.EndOfFile = true;
  } else {
    GoTop();
  }
  if (DBFError != 0) return;  // reported by the move; the guard frees the area
  opened.BeforeImage.assign(size, 0);
  if (opened.Dbf.HasMemo && MemoRoutines.OpenMemoFile != nullptr) {
    MemoRoutines.OpenMemoFile(RemoveExt(opened.Dbf.FileName));
    if (DBFError != 0) {
      // The memo unit's own text names the memo file and what went wrong.
      const std::string memo_detail = ErrorMessage.empty() ? "" : ": " + ErrorMessage;
      FailUse(DBFError, "Problem with memo [USE(" + use_text + ",<@Buffer>," + IntToStr(size) + ")]" + memo_detail);
      return;
    }
  }
  guard.Keep();
}

void UseEncrypted(const std::string& command, void* buffer, uint16_t size, RecordCodingProc encrypt,
                  RecordCodingProc decrypt) {
  SaveAndRestore<RecordCodingProc> keep_encrypt(&pending_encrypt, encrypt);
  SaveAndRestore<RecordCodingProc> keep_decrypt(&pending_decrypt, decrypt);
  Use(command, buffer, size);
}

int32_t ReOpenDbf(bool exclusive) {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr) return 6;
  if (area->Exclusive && !area->ReopenedExclusive) return 5;
  const uint16_t mode = exclusive ? 18 : static_cast<uint16_t>(DbfFileMode & 0xFF);
  if (int rc = area->Dbf.File.ChangeMode(mode); rc != 0) return rc;
  if (exclusive) IgnoreError(static_cast<uint16_t>(area->Dbf.File.BeginReservedAppends()));
  area->Dbf.OpenMode = mode;
  area->ReopenedExclusive = exclusive;
  area->Exclusive = exclusive;
  ReopenDbfON = exclusive;
  ReserveUnderLock(*area);  // back to shared, the locks still held
  return 0;
}

int32_t ExclusiveForCommand::Take() {
  WorkAreaType* area = CurrentWorkArea();
  if (taken_ || (area != nullptr && area->Exclusive)) return 0;
  const int32_t rc = ReOpenDbf(true);
  taken_ = rc == 0;
  area_ = Selected;
  return rc;
}

// The command may have selected another area meanwhile: the table taken is
// the one shared again.
int32_t ExclusiveForCommand::Finish() {
  if (!taken_) return 0;
  taken_ = false;
  SaveAndRestore<uint8_t> keep_selected(&Selected, area_);
  return ReOpenDbf(false);
}

ExclusiveForCommand::~ExclusiveForCommand() {
  SaveAndRestore<bool> no_halt(&AutoHalt, false);
  IgnoreError(static_cast<uint16_t>(Finish()));
}

bool HasProductionIndex() {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr || IsDbase2File(area->Dbf)) return false;
  return area->Dbf.HeaderProlog[kProductionIndexAt] != 0;
}

// The flag is written to the file at once: the header is otherwise written
// only after a change of records, and a browse-only program would never
// record it.
void SetProductionIndex(bool on) {
  WorkAreaType* area = CurrentWorkArea();
  if (area == nullptr || IsDbase2File(area->Dbf)) return;
  uint8_t& flag = area->Dbf.HeaderProlog[kProductionIndexAt];
  const uint8_t value = on ? 1 : 0;
  if (flag == value) return;
  flag = value;
  if (int rc = area->Dbf.File.WriteAt(kProductionIndexAt, &flag, 1); rc != 0)
    SetError(rc, "File:  " + area->Dbf.FileName + " [SetProductionIndex]");
}

uint8_t MemoTypeOfArea(uint8_t area_number) {
  if (area_number < 1 || area_number > kAllAreas || WorkArea[area_number] == nullptr) return DefaultKXMemoType;
  uint8_t version = 0;
  dbfRecord& table = WorkArea[area_number]->Dbf;
  if (int rc = table.File.ReadAt(0, &version, 1); rc != 0) {
    SetError(rc, "Error reading " + table.FileName + " [MemoTypeOfArea]");
    return DefaultKXMemoType;
  }
  return MemoKindOfVersion(version);
}

}  // namespace kx
