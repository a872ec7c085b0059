// The table component's properties, its writes under locks and the thin
// wrappers of the engine's index, search and lock commands.
#include "components/kxdbf.h"

#include "components/kxmsg.h"
#include "engine/common/kxutils.h"
#include "engine/expr/kxparser.h"
#include "engine/index/kxndx.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_filters.h"
#include "engine/table/dbf4_locks.h"
#include "engine/table/dbf4_transfer.h"

namespace kx {

namespace {

// Releases the area's locks on every way out of a change, keeping the
// change's own error: Unlock starts from a clear error state.
class UnlockAtEnd {
 public:
  UnlockAtEnd() = default;
  ~UnlockAtEnd() {
    KeepFirstError keep;
    Unlock();
  }
  UnlockAtEnd(const UnlockAtEnd&) = delete;
  UnlockAtEnd& operator=(const UnlockAtEnd&) = delete;
};

}  // namespace

TKxFileDataSet::TKxFileDataSet(dataset::TComponent* owner, std::string table_name) : TKxCDataSet(owner) {
  // The name keeps its spelling, so files made beside it are spelt alike.
  exclusive_ = StripClauseKeepingCase(" EXCLUSIVE", table_name);
  SetDbfFileName(table_name);
  // Opening comes last, since both the name and exclusive_ must be set before the table is opened.
  SetActive(true);
}

// ---- Properties --------------------------------------------------------------------

void TKxFileDataSet::SetDbfFileName(const std::string& name) {
  // Read before the dataset is closed below, so that it can be reopened under the new name. While
  // properties are being read, it is neither closed nor reopened here.
  const bool was_active = Active();
  const bool reading = InState(dataset::csReading);
  if (VirtualFile() && !InState(dataset::csDesigning)) {
    VirtualFileModified();
  } else if (!reading) {
    SetActive(false);
  }
  std::string trimmed = TrimAll(name);
  // A name ending in a dot, such as "ORDERS.", is left alone, which allows a file without an
  // extension. An empty name gets no extension either.
  if (!trimmed.empty() && trimmed.back() != '.') trimmed = AddExt(trimmed, "DBF");
  SetDbfFileNameValue(trimmed);
  if (!reading) SetActive(was_active);
}

void TKxFileDataSet::SetExclusive(bool on) {
  if (on == exclusive_) return;
  exclusive_ = on;
  // A change of mode takes effect by closing and opening again; a closed dataset just keeps it for
  // its next opening.
  if (Active()) {
    SetActive(false);
    SetActive(true);
  }
}

// ---- Writing under locks ----------------------------------------------------------------

bool TKxFileDataSet::WriteWithLock(const char* caller, bool append, void (*change)(), const TKxLockFailedEvent& event,
                                   const char* word) {
  // A refusal that looked like success would let the dataset drop the
  // user's change.
  if (!GetCanModify()) KxError(57356);
  if (!SelectThisArea(caller)) return false;
  for (;;) {
    // Under the area's own file lock the change needs no lock of its own,
    // and the caller's lock must outlive it.
    const LockType held = LockStatus();
    // An append lock already held covers an append but not a change to an existing record, so the
    // other three writes still take a record lock.
    if (held == FileLocked || (append && held == AppendLocked)) {
      change();
    } else if (append ? kx::ALock() : kx::RLock()) {
      // Made only after the lock was obtained, and destroyed at the end of this branch, so the
      // locks are released before DBFError is examined below, and also when the change throws.
      UnlockAtEnd unlock;
      change();
    } else {
      // The handler must set retry itself to get another attempt; one that does nothing refuses
      // the write. With no handler, a warning naming the operation is shown. The resulting false
      // makes the dataset's callers abort.
      bool retry = false;
      if (event) {
        event(this, retry);
      } else {
        KxWarningFmt(57620, {std::string(word)});
      }
      if (!retry) return false;
      continue;
    }
    if (DBFError != 0) KestrixXError(KxLastErrorMessage());
    return true;
  }
}

bool TKxFileDataSet::s_AppendWithLock() {
  // Append takes no values here: it writes the engine's current record, so the caller must have
  // run ToRecordBuffer first, as InternalPost and InternalAddRecord do.
  return WriteWithLock("s_AppendWithLock", true, kx::Append, OnALockFailedOnInsert, "Insert");
}
bool TKxFileDataSet::s_DeleteWithLock() {
  return WriteWithLock("s_DeleteWithLock", false, kx::DeleteRec, OnRLockFailedOnDelete, "Delete");
}
bool TKxFileDataSet::s_RestoreWithLock() {
  return WriteWithLock("s_RestoreWithLock", false, kx::RecallRec, OnRLockFailedOnRestore, "Restore");
}
bool TKxFileDataSet::s_ReplaceWithLock() {
  return WriteWithLock("s_ReplaceWithLock", false, kx::Replace, OnRLockFailedOnPost, "Post");
}

// ---- Index wrappers ---------------------------------------------------------------------------

bool TKxFileDataSet::SetOrderToTag(const std::string& tag) {
  if (!SelectThisArea("SetOrderToTag")) return false;
  // The result is kept before SyncControls brings the rows into the new order. Unless controls are
  // disabled or an engine error is set, SyncControls cancels an open edit, so unsaved values must
  // be posted before calling this or the other wrappers that end with it.
  const bool done = kx::SetOrderToTag(tag);
  SyncControls();
  return done;
}

void TKxFileDataSet::SetOrderTo(uint8_t order) {
  if (!SelectThisArea("SetOrderTo")) return;
  Set_Order_To(order);
  SyncControls();
}

bool TKxFileDataSet::SetIndexTo(const std::string& name) {
  if (!SelectThisArea("SetIndexTo")) return false;
  const bool done = kx::SetIndexTo(name);
  SyncControls();
  return done;
}

void TKxFileDataSet::Reindex() {
  if (!SelectThisArea("Reindex")) return;
  kx::Reindex();
  SyncControls();
}

void TKxFileDataSet::CloseIndexes() {
  if (!SelectThisArea("CloseIndexes")) return;
  kx::CloseIndexes();
  SyncControls();
}

void TKxFileDataSet::ClearIndexList() {
  // The engine's indexes are closed only when the dataset is active, but the stored list is
  // cleared in either case.
  if (Active() && SelectThisArea("ClearIndexList")) kx::CloseIndexes();
  index_list_.Clear();
}

uint8_t TKxFileDataSet::CurrentOrder() { return SelectThisArea("CurrentOrder") ? kx::CurrentOrder() : 0; }
std::string TKxFileDataSet::CurrentTag() { return SelectThisArea("CurrentTag") ? kx::CurrentTag() : ""; }
uint8_t TKxFileDataSet::TagCount() { return SelectThisArea("TagCount") ? kx::TagCount() : 0; }
std::string TKxFileDataSet::Mdx() { return SelectThisArea("Mdx") ? kx::Mdx() : ""; }

void TKxFileDataSet::IndexInfo(std::vector<std::string>& lines) {
  lines.clear();
  if (SelectThisArea("IndexInfo")) CurrentIndexInfo(lines);
}

bool TKxFileDataSet::ValidKeyExpr(const std::string& expr) {
  // The engine returns 0 for a valid expression, so the comparison turns its code into true for
  // valid.
  return SelectThisArea("ValidKeyExpr") && kx::ValidKeyExpr(expr) == 0;
}

bool TKxFileDataSet::MakeIndex(const TTagInfo* tags, const std::string& name) {
  if (!SelectThisArea("MakeIndex")) return false;
  bool can_make = true;
  if (OnBeforeMakeIndex) OnBeforeMakeIndex(name, can_make);
  if (!can_make) return false;
  // Declared after the veto, so a refused build raises no after event. Its destructor runs on
  // return or exception, and on a normal return that is after SyncControls.
  struct AfterMake {
    TKxFileDataSet& dataset;
    const std::string& name;
    ~AfterMake() {
      if (dataset.OnAfterMakeIndex) dataset.OnAfterMakeIndex(name);
    }
  } after{*this, name};
  const bool made = kx::MakeIndex(tags, name);
  SyncControls();
  return made;
}

bool TKxFileDataSet::IndexOn(const TTagInfo* tags, const std::string& name) {
  if (!SelectThisArea("IndexOn")) return false;
  const bool done = kx::IndexOn(tags, name);
  SyncControls();
  return done;
}

bool TKxFileDataSet::IndexOnOne(const std::string& key_expr, const std::string& file_name) {
  if (!SelectThisArea("IndexOnOne")) return false;
  const bool done = kx::IndexOnOne(key_expr, file_name);
  SyncControls();
  return done;
}

// ---- Searching -------------------------------------------------------------------------------------

bool TKxFileDataSet::Find(const std::string& key) {
  if (!SelectThisArea("Find")) return false;
  // Only the first 100 characters of the key are sought, so a key of 120 loses its last 20.
  kx::Find(key.substr(0, 100));
  // Found belongs to the engine and is copied before SyncControls moves the cursor and may change
  // it.
  const bool found = Found;
  SyncControls();
  return found;
}

bool TKxFileDataSet::FindExact(const std::string& key) {
  if (!SelectThisArea("FindExact")) return false;
  bool found = false;
  {
    // ExactOn is the engine's own switch. The block ends before SyncControls, so exact matching
    // applies to this one seek and the former setting is back afterwards, even after an exception.
    SaveAndRestore<bool> exact(&ExactOn, true);
    kx::Find(key.substr(0, 100));
    found = Found;
  }
  SyncControls();
  return found;
}

bool TKxFileDataSet::FindNear(const std::string& key) {
  if (!SelectThisArea("FindNear")) return false;
  kx::FindNear(key.substr(0, 100));
  const bool found = Found;
  SyncControls();
  return found;
}

bool TKxFileDataSet::Locate(const std::string& key_fields, const std::string& key_values,
                            dataset::TLocateOptions options) {
  if (!SelectThisArea("Locate")) return false;
  // Without a controlling tag a seek could find nothing.
  if (!IsIndexOpen() || kx::CurrentOrder() == 0) return TKxCDataSet::Locate(key_fields, key_values, options);
  // key_fields plays no part here: key_values is sought as a key of the controlling tag, with
  // ExactOn as it stands for loPartialKey and switched on otherwise.
  return (options & dataset::loPartialKey) != 0 ? Find(key_values) : FindExact(key_values);
}

// ---- Locks and other wrappers ---------------------------------------------------------------------

bool TKxFileDataSet::ALock() { return SelectThisArea("ALock") && kx::ALock(); }
// WriteWithLock recognises a file lock taken here and leaves it in force, so several writes can
// share it until the caller releases it with UnLock.
bool TKxFileDataSet::FLock() { return SelectThisArea("FLock") && kx::FLock(); }
bool TKxFileDataSet::RLock() { return SelectThisArea("RLock") && kx::RLock(); }
void TKxFileDataSet::UnLock() {
  if (SelectThisArea("UnLock")) Unlock();
}
void TKxFileDataSet::CommitDbf() {
  if (SelectThisArea("CommitDbf")) kx::CommitDbf();
}
void TKxFileDataSet::FlushDbf() {
  if (SelectThisArea("FlushDbf")) kx::FlushDbf();
}
std::string TKxFileDataSet::LUpdate() { return SelectThisArea("LUpdate") ? kx::LUpdate().substr(0, 10) : ""; }
std::string TKxFileDataSet::Peek(uint8_t field_no, int32_t rec_no) {
  return SelectThisArea("Peek") ? kx::Peek(field_no, rec_no) : "";
}
void TKxFileDataSet::Poke(const std::string& value, uint8_t field_no, int32_t rec_no) {
  if (SelectThisArea("Poke")) kx::Poke(value, field_no, rec_no);
}

void TKxFileDataSet::SetEncrypt(RecordCodingProc encrypt, RecordCodingProc decrypt) {
  encrypt_proc_ = encrypt;
  decrypt_proc_ = decrypt;
  // An open table gets the procedures in its work area at once; a closed one just has them
  // remembered in the dataset.
  if (Active() && SelectThisArea("SetEncrypt")) {
    CurrentWorkArea()->Dbf.Encrypt = encrypt;
    CurrentWorkArea()->Dbf.Decrypt = decrypt;
  }
}

void TKxFileDataSet::ReplaceAllRecords() {
  if (!SelectThisArea("ReplaceAllRecords")) return;
  // The engine works through the table on its own, so the rows held in the dataset's buffers must
  // be fetched again afterwards.
  kx::ReplaceAllRecords();
  SyncControls();
}

void TKxFileDataSet::ReplaceNoUpdate() {
  if (!SelectThisArea("ReplaceNoUpdate")) return;
  kx::ReplaceNoUpdate();
  SyncControls();
}

int32_t TKxFileDataSet::CopyToDelimited(const std::string& file_name) {
  if (!SelectThisArea("CopyToDelimited")) return 0;
  // The count is taken first, then SyncControls brings engine and rows back together. A result of
  // 0 can also mean that no area was selected.
  const int32_t written = kx::CopyToDelimited(file_name);
  SyncControls();
  return written;
}

}  // namespace kx
