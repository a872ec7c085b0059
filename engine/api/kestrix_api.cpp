// The C++ surface: each call selects its table's area, runs the engine's
// routine with errors recorded, and turns a recorded error into kx::Error.
// Texts cross it in UTF-8, turned to and from the table's code page here.
#include <cstring>

#include "engine/api/field_values.h"
#include "engine/common/kxcommon.h"
#include "engine/common/kxutils.h"
#include "engine/expr/kxparser.h"
#include "engine/index/kxndx.h"
#include "engine/startup.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_internal.h"
#include "engine/table/dbf4_locks.h"
#include "engine/table/kxdbflow.h"
#include "engine/table/table_text.h"
#include "kestrix.hpp"
#include "platform/os/codepage.h"
#include "platform/os/file.h"

namespace kx {

namespace {

// The engine's state is global to the process, so a second Engine would share and reset the first
// one's settings; this flag refuses it.
bool engine_alive = false;

// The error recorded by the last routine, in one line; none when DBFError is 0.
void ThrowRecorded(const std::string& file) {
  if (DBFError == 0) return;
  // Code and text are copied out before ForgetError wipes them, so the next call starts without
  // this error.
  const uint16_t code = DBFError;
  std::string text = ErrorText(code);
  if (!ErrorMessage.empty()) text += " " + ErrorMessage;
  ForgetError();
  throw Error(code, text, file);
}

// Gives an error found in this layer the same form as one of the engine's: recorded first, then
// thrown with the ErrorText of its code in front of the detail. This needs AutoHalt off, or
// SetError would apply the halt policy instead of returning.
[[noreturn]] void Throw(int code, const std::string& detail, const std::string& file) {
  SetError(code, detail);
  ThrowRecorded(file);
  throw Error(code, detail, file);  // not reached: SetError records the code
}

void Clear() { ForgetError(); }

// The page of the selected area's table.
os::TextPage AreaPage() { return PageOf(CurrentWorkArea()->Dbf); }

// UTF-8 as bytes of the page; throws for a character the page cannot hold.
std::string PageBytes(std::string_view utf8, os::TextPage page, const std::string& file) {
  std::string bytes;
  if (!Utf8ToPageBytes(utf8, page, &bytes)) ThrowRecorded(file);
  return bytes;
}

// UTF-8 as the selected table's engine text (expressions, keys, tag names,
// record text); throws for a character its page cannot hold.
std::string EngineText(std::string_view utf8, const std::string& file) {
  std::string text;
  if (!Utf8ToText(utf8, AreaPage(), &text)) ThrowRecorded(file);
  return text;
}

// The selected table's engine text as UTF-8.
std::string Utf8Text(std::string_view text) { return TextToUtf8(text, AreaPage()); }

}  // namespace

Engine::Engine() {
  if (engine_alive) throw Error(220, "Only one kx::Engine may live at a time", "");
  KxStartup();
  // With AutoHalt off, SetError only records, and the error waits in DBFError until ThrowRecorded
  // turns it into an exception.
  AutoHalt = false;
  UseAnsiTables = true;
  // Set last, so a start-up that throws leaves the way open for another attempt.
  engine_alive = true;
}

Engine::~Engine() {
  CloseDatabases();
  Clear();
  engine_alive = false;
}

LockGuard::~LockGuard() {
  // Tested before Enter, which throws on a closed table; an exception must not leave a destructor.
  // For the same reason an error of the unlock is cleared, not thrown.
  if (table_ == nullptr || table_->area_ == 0) return;
  table_->Enter();
  kx::Unlock();
  Clear();
}

Table Table::Open(const std::string& file, Access access, const std::string& alias) {
  Clear();
  // Area 0 asks for a free area; Selected then holds its real number, which the Table keeps for
  // all later calls.
  Select(0);
  ThrowRecorded(file);
  const uint8_t area = Selected;
  {
    SaveAndRestore<uint16_t> mode(&FileModeOverride, FileModeOverride);
    if (access == Access::kReadOnly) FileModeOverride = os::kModeRead | os::kShareDenyNone;
    // The options travel as words of the command text: file "people", exclusive, alias "p" becomes
    // "people EXCLUSIVE ALIAS p". The mode override lasts only for this scope, so later opens are
    // not affected.
    Use(file + (access == Access::kExclusive ? " EXCLUSIVE" : "") + (alias.empty() ? "" : " ALIAS " + alias));
  }
  ThrowRecorded(file);
  // The Table is made only after the check, so a failed open leaves no object whose destructor
  // would close the area.
  return Table(area, file, access);
}

void Table::Create(const std::string& file, const std::vector<FieldDef>& fields, bool replace) {
  Clear();
  // The extension is added before the existence test, since "people" would otherwise miss the
  // people.dbf already on disk.
  const std::string table = TrimAll(AddExt(file, "DBF"));
  if (!replace && os::FileExists(table))
    Throw(5, "Table " + os::ResolvePath(FExpand(table)) + " exists; it is replaced only when asked", file);
  // The page the new table's language byte will name.
  const os::TextPage page = UseAnsiTables ? os::TextPage::kAnsi : os::TextPage::kOem;
  std::vector<FieldRecord> records;
  for (const FieldDef& f : fields) {
    // Checked before the casts to one byte below, where a length of 256 would silently become 0.
    if (f.length < 0 || f.length > 255 || f.decimals < 0 || f.decimals > 255)
      Throw(220, "Bad field definition: " + f.name, file);
    FieldRecord r;
    r.Fldname = PageBytes(f.name, page, file);
    r.FieldType = f.type;
    r.FieldLen = static_cast<uint8_t>(f.length);
    r.FieldDec = static_cast<uint8_t>(f.decimals);
    records.push_back(r);
  }
  dbfRecord work;
  CreateDbf(work, file, static_cast<int32_t>(records.size()), records.data());
  ThrowRecorded(file);
}

Table::Table(Table&& other) noexcept : area_(other.area_), file_(std::move(other.file_)), access_(other.access_) {
  // Area 0 marks a closed table, so the destructor of the moved-from object does nothing and the
  // area is closed once.
  other.area_ = 0;
}

Table& Table::operator=(Table&& other) noexcept {
  // Moving a table onto itself must not close it. Otherwise the area held so far is closed before
  // the other's number overwrites it, or nothing would refer to it any more.
  if (this != &other) {
    try {
      Close();
    } catch (const Error&) {
      // A close that fails has nothing left to keep.
    }
    area_ = other.area_;
    file_ = std::move(other.file_);
    access_ = other.access_;
    other.area_ = 0;
  }
  return *this;
}

Table::~Table() {
  try {
    Close();
  } catch (const Error&) {
    // Destructors do not throw; Close() called before says why.
  }
}

void Table::Close() {
  if (area_ == 0) return;
  Enter();
  // Zeroed after Enter, which needs the number, but before the close and its check: when they
  // report an error, the destructor does not try the same area again.
  area_ = 0;
  CloseArea();
  ThrowRecorded(file_);
}

// The engine's routines act on whichever area is selected, and another Table may have selected its
// own since. Public calls therefore start here, directly or through Resolve. Clearing first keeps
// an older error from being thrown as this call's.
void Table::Enter() const {
  if (area_ == 0) throw Error(220, "Table is closed", file_);
  Clear();
  Select(area_);
}

void Table::Check() const { ThrowRecorded(file_); }

// Gives the field's number, counted from 1, and leaves the table's area selected; the getters and
// setters rely on both. A name wins over a number, and a result outside 1 to FieldCount() is
// thrown as an unknown field.
int Table::Resolve(const FieldRef& f) const {
  Enter();
  int n = f.number();
  // Field names are held as the header stores them, in the table's page.
  if (!f.name().empty()) n = FieldNo(PageBytes(f.name(), AreaPage(), file_));
  if (n < 1 || n > FieldCount())
    Throw(220, "Unknown field " + (f.name().empty() ? std::to_string(f.number()) : f.name()), file_);
  return n;
}

std::vector<FieldDef> Table::fields() const {
  Enter();
  std::vector<FieldDef> out;
  for (const FieldRecord& f : CurrentWorkArea()->Dbf.Fields)
    out.push_back({os::PageToUtf8(f.Fldname, AreaPage()), f.FieldType, f.FieldLen, f.FieldDec});
  return out;
}

int Table::FieldNumber(const FieldRef& field) const { return Resolve(field); }

int32_t Table::count() const {
  Enter();
  const int32_t n = RecCount();
  Check();
  return n;
}

int32_t Table::recno() const {
  Enter();
  return RecNo();
}

bool Table::eof() const {
  Enter();
  return dEOF();
}

bool Table::bof() const {
  Enter();
  return dBOF();
}

bool Table::deleted() const {
  Enter();
  return Deleted();
}

void Table::GoTop() {
  Enter();
  // The kx:: prefix is needed here and in the calls like it: the method hides the engine routine
  // of the same name, and without the prefix it would call itself.
  kx::GoTop();
  Check();
}

void Table::GoBottom() {
  Enter();
  kx::GoBottom();
  Check();
}

void Table::Go(int32_t recno) {
  Enter();
  kx::Go(recno);
  Check();
}

void Table::Skip(int32_t count) {
  Enter();
  kx::Skip(count);
  Check();
}

namespace {

// Field numbers start at 1 and the vector at 0. The number must come from Resolve, since nothing
// is checked here.
const FieldRecord& FieldAt(int n) { return CurrentWorkArea()->Dbf.Fields[static_cast<size_t>(n - 1)]; }

// The field's name for people.
std::string NameOf(int n) { return os::PageToUtf8(FieldAt(n).Fldname, AreaPage()); }

// A view into the record buffer, not a copy: use it before anything moves to another record or
// area.
std::string_view Stored(int n) {
  const FieldRecord& f = FieldAt(n);
  return std::string_view(CurrentWorkArea()->Dbf.RecordBuffer).substr(f.FieldOffset, f.FieldLen);
}

// Leading blanks stay, since they are part of the text; only the padding at the end goes.
std::string TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string Table::Text(const FieldRef& field) const {
  const int n = Resolve(field);
  if (FieldAt(n).FieldType == 'M') return Memo(n);
  return Utf8Text(TrimRight(Stored(n)));
}

std::string Table::RawText(const FieldRef& field) const {
  const int n = Resolve(field);
  if (FieldAt(n).FieldType == 'M') return Blob(n);
  return StoredText(TrimRight(Stored(n)), AreaPage());
}

double Table::Number(const FieldRef& field) const {
  const int n = Resolve(field);
  double value = 0;
  const std::string text = TrimAll(Stored(n));
  // A blank field reads as 0; text that is not a number throws instead of passing as 0.
  if (!text.empty() && !PascalVal(text, &value)) Throw(220, "Not a number in field " + NameOf(n) + ": " + text, file_);
  return value;
}

bool Table::Logical(const FieldRef& field) const {
  const int n = Resolve(field);
  const std::string_view text = Stored(n);
  // A blank or '?' counts as false, so an unset logical cannot be told from a false one here.
  return !text.empty() && std::strchr("TtYy", text[0]) != nullptr;
}

std::string Table::Date(const FieldRef& field) const {
  const int n = Resolve(field);
  const std::string text = TrimAll(Stored(n));
  return IsStoredDate(text) ? text : std::string();
}

std::string Table::Blob(const FieldRef& field) const {
  const int n = Resolve(field);
  if (FieldAt(n).FieldType != 'M') Throw(220, "Not a memo field: " + NameOf(n), file_);
  std::string bytes = ReadMemoBytes(Stored(n));
  // ReadMemoBytes returns what it had read when an error struck, so without this check a cut-off
  // memo would pass for a whole one.
  Check();
  return bytes;
}

std::string Table::Memo(const FieldRef& field) const {
  const std::string bytes = Blob(field);
  return os::PageToUtf8(bytes, AreaPage());
}

void Table::SetText(const FieldRef& field, std::string_view text) {
  const int n = Resolve(field);
  const FieldRecord& f = FieldAt(n);
  if (f.FieldType == 'M') return SetMemo(n, text);
  if (f.FieldType != 'C') Throw(220, "Not a character field: " + NameOf(n), file_);
  const std::string bytes = EngineText(text, file_);
  if (bytes.size() > f.FieldLen)
    Throw(220, "Text too long for field " + NameOf(n) + " (" + std::to_string(f.FieldLen) + ")", file_);
  uint8_t* at = FieldAddress(n);
  // A native character field is a length byte followed by the text: "Ann" is stored as 3, 'A',
  // 'n', 'n'. The size test above keeps the copy inside the field.
  at[0] = static_cast<uint8_t>(bytes.size());
  std::memcpy(at + 1, bytes.data(), bytes.size());
}

void Table::SetNumber(const FieldRef& field, double value) {
  const int n = Resolve(field);
  if (FieldAt(n).FieldType != 'N' && FieldAt(n).FieldType != 'F')
    Throw(220, "Not a numeric field: " + NameOf(n), file_);
  // The last argument only words the error message: the value at width 0, as long as it needs to
  // be.
  StoreNativeNumber(n, value, PascalStr(value, 0, FieldAt(n).FieldDec));
  Check();
  // Carries the native value into the record's text, and only after the check, so a refused number
  // never gets there.
  detail::ImportNativeField(*CurrentWorkArea(), n);
}

void Table::SetLogical(const FieldRef& field, bool value) {
  const int n = Resolve(field);
  if (FieldAt(n).FieldType != 'L') Throw(220, "Not a logical field: " + NameOf(n), file_);
  FieldAddress(n)[0] = value ? 1 : 0;
  detail::ImportNativeField(*CurrentWorkArea(), n);
}

void Table::SetDate(const FieldRef& field, std::string_view yyyymmdd) {
  const int n = Resolve(field);
  if (FieldAt(n).FieldType != 'D') Throw(220, "Not a date field: " + NameOf(n), file_);
  PutNativeDate(*CurrentWorkArea(), n, yyyymmdd);
  Check();
}

void Table::SetBlob(const FieldRef& field, std::string_view bytes) {
  const int n = Resolve(field);
  if (FieldAt(n).FieldType != 'M') Throw(220, "Not a memo field: " + NameOf(n), file_);
  StoreNativeMemo(FieldAddress(n), std::string(bytes));
  Check();
}

void Table::SetMemo(const FieldRef& field, std::string_view text) {
  // Resolve also selects the area, and AreaPage below reads the selected one, so it cannot be left
  // to SetBlob.
  const int n = Resolve(field);
  SetBlob(n, PageBytes(text, AreaPage(), file_));
}

void Table::Blank() {
  Enter();
  ClearRecord();
  Check();
}

// A field left as Blank() made it stays blank, where a plain append would
// store a number's 0 and a logical's false; the setters put what they set
// into the record's text, so a 0 given is stored as 0.
void Table::Append() {
  Enter();
  detail::AppendKeepingText();
  Check();
}

void Table::Replace() {
  Enter();
  kx::Replace();
  Check();
}

void Table::Delete() {
  Enter();
  DeleteRec();
  Check();
}

void Table::Recall() {
  Enter();
  RecallRec();
  Check();
}

LockGuard Table::Locked(bool ok) {
  // An error the lock routine recorded is thrown with its own code first; a plain false without an
  // error means another program holds the lock.
  Check();
  if (!ok) Throw(220, "Lock not granted: another program holds it", file_);
  return LockGuard(this);
}

LockGuard Table::LockRecord() {
  Enter();
  return Locked(RLock());
}

LockGuard Table::LockFile() {
  Enter();
  return Locked(FLock());
}

LockGuard Table::LockAppend() {
  Enter();
  return Locked(ALock());
}

void Table::Unlock() {
  Enter();
  kx::Unlock();
  Check();
}

bool Table::OpenProductionIndex() const {
  Enter();
  // An index already open is kept as it is. Otherwise the empty name below opens the production
  // index, for a read-only table in read mode as well.
  if (CurrentWorkArea()->Mdx != nullptr) return true;
  SaveAndRestore<uint16_t> mode(&FileModeOverride, FileModeOverride);
  if (access_ == Access::kReadOnly) FileModeOverride = os::kModeRead | os::kShareDenyNone;
  if (SetIndexTo("")) return true;
  if (DBFError != 2) Check();  // a table without one is no error
  Clear();
  return false;
}

std::vector<std::string> Table::Tags() const {
  std::vector<std::string> names;
  if (!OpenProductionIndex()) return names;
  MdxDescriptorType* index = AreaIndex();
  // Tag slots count from 1, like fields.
  for (uint8_t n = 1; n <= TagCount(); ++n) names.push_back(Utf8Text(index->File.header().Slot(n).name));
  return names;
}

void Table::SetOrder(const std::string& tag) {
  Enter();
  if (!tag.empty() && !OpenProductionIndex()) Throw(221, "No production index for tag " + tag, file_);
  // An empty tag sets order 0, the order of the records themselves. When SetOrderToTag fails with
  // a recorded error, the Check below throws that one; "No tag" is kept for a failure without any.
  if (tag.empty())
    Set_Order_To(0);
  else if (!SetOrderToTag(EngineText(tag, file_)) && DBFError == 0)
    Throw(220, "No tag " + tag, file_);
  Check();
}

TagDefinition Table::OrderTag() const {
  Enter();
  TagDefinition tag;
  MdxDescriptorType* index = AreaIndex();
  // Without an index, with order 0 or without a controlling tag the definition goes back as
  // constructed, so Seek can read key_type without asking first.
  TagCursor* cursor = index == nullptr || CurrentOrder() == 0 ? nullptr : index->Controlling();
  if (cursor == nullptr) return tag;
  tag.name = Utf8Text(cursor->Name);
  tag.key = Utf8Text(cursor->KeyExpr != nullptr ? cursor->KeyExpr->Text : "");
  tag.filter = Utf8Text(cursor->ForExpr != nullptr ? cursor->ForExpr->Text : "");
  tag.descending = cursor->Header.Descending();
  tag.unique = cursor->Header.Unique();
  tag.key_type = cursor->KeyType;
  return tag;
}

bool Table::Seek(const std::string& key) {
  Enter();
  std::string text = EngineText(key, file_);
  if (OrderTag().key_type == 'D') {
    // The engine reads a date key in the display layout of the settings,
    // which follow the user's country; given is the storage form.
    const double day = DBFtoInternal(key);
    // A key that does not parse comes back as the blank date. That is accepted only when the key
    // itself is blank, so blank dates can still be looked for.
    if (day == kBlankDate && !TrimAll(key).empty()) Throw(220, "Not a date (YYYYMMDD): " + key, file_);
    // Four-digit years are forced while the text is made: with two digits, 19240315 and 20240315
    // would give the same key text. The user's setting returns at the end of the block.
    SaveAndRestore<bool> century(&CenturyOn, true);
    text = InternalToDate(day);
  }
  Find(text);
  Check();
  // A key that is not there is no error: the result is false and nothing is thrown.
  return Found;
}

void Table::Index(const TagDefinition& tag, const std::function<void(int, int)>& progress) {
  Enter();
  TTagInfo info;
  info.TagName = EngineText(tag.name, file_);
  info.KeyExpr = EngineText(tag.key, file_);
  info.ForExpr = EngineText(tag.filter, file_);
  info.Descending = tag.descending;
  info.Unique = tag.unique;
  constexpr int kSteps = 100;
  int step = 0;
  // The callback refers to step and progress, which live in this call, so it has to be taken out
  // again right after the build.
  if (progress) SetIndexProgressTo([&] { progress(++step, kSteps); }, kSteps);
  const bool built = AddIndexTag(info);
  if (progress) SetIndexProgressTo(nullptr, 0);
  Check();
  if (!built) Throw(220, "Tag " + tag.name + " not built", file_);
  // A table that had no index open gets its production index opened now, so that the new tag can
  // be made the controlling order below.
  if (CurrentWorkArea()->Mdx == nullptr) SetIndexTo("");
  Check();
  SetOrderToTag(info.TagName);
  Check();
}

void Table::Reindex() {
  Enter();
  kx::Reindex();
  Check();
}

void Table::Pack() {
  Enter();
  // The call is the confirmation SAFETY would ask for.
  SaveAndRestore<bool> asked(&Safety_On, false);
  const bool packed = kx::Pack();
  Check();
  if (!packed) Throw(220, "Pack needs the table open exclusive", file_);
}

int Table::CodePage() const {
  Enter();
  return os::PageNumber(CurrentWorkArea()->Dbf.Oem ? os::TextPage::kOem : os::TextPage::kAnsi);
}

void Table::SetFilter(const std::string& expression) {
  Enter();
  Set_Filter_To(EngineText(expression, file_));
  Check();
}

void Table::SetWhile(const std::string& expression) {
  Enter();
  Set_While_To(EngineText(expression, file_));
  Check();
}

// Runs without Enter, so unlike its neighbours it does not select this table's area first.
void Table::HideDeleted(bool hide) { hide ? Set_Deleted_On() : Set_Deleted_Off(); }

Table::Iterator Table::begin() {
  GoTop();
  return Iterator(this);
}

Table::Iterator& Table::Iterator::operator++() {
  // Moves the table's own current record, so a Go, Skip or Seek in the loop's body moves the loop
  // as well.
  table_->Skip(1);
  return *this;
}

// An iterator without a table stands for the end, and so does one whose table is at eof. On an
// empty table both sides are at the end, the result is false and the loop's body does not run.
// Record numbers are compared only when neither side has ended.
bool Table::Iterator::operator!=(const Iterator& other) const {
  const bool at_end = table_ == nullptr || table_->eof();
  const bool other_end = other.table_ == nullptr || other.table_->eof();
  if (at_end || other_end) return at_end != other_end;
  return table_->recno() != other.table_->recno();
}

}  // namespace kx
