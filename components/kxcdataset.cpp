// The command dataset: xBase commands on the dataset's own work area, with
// the controls brought along afterwards.
#include "components/kxcdataset.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "components/kxmsg.h"
#include "engine/expr/kxparser.h"
#include "engine/table/dbf4.h"
#include "engine/table/dbf4_filters.h"
#include "engine/table/dbf4_locks.h"

namespace kx {

namespace {

// Clears the evaluation flag and closes a design-time table on every way out.
class EvaluateScope {
 public:
  // The flag is not raised here: Evaluate raises it itself once the cursor is in place, and the
  // destructor takes it down again. The returned text is built before the destructor runs, so the
  // table is still open while the expression is worked out.
  explicit EvaluateScope(TKxDataSet& dataset) : dataset_(dataset) { dataset_.DirectOpenClose(true); }
  ~EvaluateScope() {
    iEvaluateCall = false;
    dataset_.DirectOpenClose(false);
  }
  // A copy would run the destructor a second time and close the dataset twice, so copying is ruled
  // out.
  EvaluateScope(const EvaluateScope&) = delete;
  EvaluateScope& operator=(const EvaluateScope&) = delete;

 private:
  TKxDataSet& dataset_;
};

// Values are cut only when the field list itself holds a semicolon, so a single field can be
// searched for text that contains one. Fields "A" with values "x;y" give the one part "x;y";
// fields "A;B" with "x;y" give "x" and "y". Empty parts are kept: "x;;z" gives "x", "" and "z".
// The number of parts is not compared with the number of fields.
std::vector<std::string> SplitValues(const std::string& fields, const std::string& values) {
  std::vector<std::string> parts;
  if (fields.find(';') == std::string::npos) return {values};
  size_t from = 0;
  for (size_t at = values.find(';'); at != std::string::npos; at = values.find(';', from)) {
    parts.push_back(values.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(values.substr(from));
  return parts;
}

// Types 'N' and 'F' count alike as numbers, and the decimals decide between 'N' and 'R'. A number
// with 2 decimals fails 'N' but passes 'R' and 'E'; one with 0 decimals passes 'N' and 'E'.
bool Fits(char expected, char type, int dec) {
  const bool numeric = type == 'N' || type == 'F';
  switch (expected) {
    case 'C':
    case 'D':
    case 'L':
    case 'M':
      return type == expected;
    case 'N':
      return numeric && dec == 0;
    case 'R':
      return numeric && dec > 0;
    // The native record holds 4 or 8 bytes for a number; the extended
    // value is converted, never moved, so only numbers can take it.
    case 'E':
      return numeric;
    default:
      return true;
  }
}

std::string ExpectedText(char expected) {
  switch (expected) {
    case 'C':
      return "character";
    case 'D':
      return "date";
    case 'L':
      return "logical";
    case 'M':
      return "memo";
    case 'N':
      return "numeric, without decimals";
    case 'R':
      return "numeric, with decimals";
    default:
      return "numeric";
  }
}

// Width and decimals are given for numbers only, since the decimals are what can make a numeric
// field fail the check in Fits.
std::string ActualText(char type, int len, int dec) {
  switch (type) {
    case 'C':
      return "Character";
    case 'D':
      return "Date";
    case 'L':
      return "Logical";
    case 'M':
      return "Memo";
    case 'N':
    case 'F':
      return "Numeric, width: " + std::to_string(len) + " decimals: " + std::to_string(dec);
    default:
      // A type letter without a name here is shown as it stands.
      return std::string(1, type);
  }
}

// A length-prefixed text of the native record.
std::string ShortString(const uint8_t* at, size_t limit) {
  // The first byte holds the length and the text starts right after it. The limit keeps the read
  // inside the field when that byte is too large: a length of 200 with a limit of 10 reads 10
  // characters.
  return std::string(reinterpret_cast<const char*>(at + 1), std::min<size_t>(at[0], limit));
}

}  // namespace

bool TKxCDataSet::Locate(const std::string& key_fields, const std::string& key_values,
                         dataset::TLocateOptions options) {
  if (!SelectThisArea("Locate")) return false;
  std::vector<LocateValue> values;
  for (std::string& value : SplitValues(key_fields, key_values)) values.emplace_back(std::move(value));
  // The last argument asks for an exact match, so it is the reverse of loPartialKey: leaving that
  // option out passes true.
  const bool found = LocateValid(key_fields, values, (options & dataset::loCaseInsensitive) != 0,
                                 (options & dataset::loPartialKey) == 0);
  // The controls are synchronised whether or not a record was found.
  SyncControls();
  return found;
}

// ---- Changing records -------------------------------------------------------------

void TKxCDataSet::AfterChange() {
  VirtualFileModified();
  SyncControls();
}

void TKxCDataSet::AppendBlank() {
  if (!SelectThisArea("AppendBlank")) return;
  // The kx:: prefix matters: inside this class the plain name would call the method of the same
  // name, which selects the area again and refreshes the controls. Clearing comes before the
  // append so that the new record starts blank; AppendRec leaves the clearing out.
  kx::ClearRecord();
  kx::Append();
  AfterChange();
}

void TKxCDataSet::AppendRec() {
  if (!SelectThisArea("AppendRec")) return;
  kx::Append();
  AfterChange();
}

void TKxCDataSet::ReplaceRec() {
  if (!SelectThisArea("ReplaceRec")) return;
  kx::Replace();
  AfterChange();
}

void TKxCDataSet::DeleteRec() {
  if (!SelectThisArea("DeleteRec")) return;
  // Without the prefix this method would call itself without end.
  kx::DeleteRec();
  // A hidden record leaves the grid, so its lock has nothing left to guard.
  if (HideDeletedRecs() && !ControlsDisabled()) kx::Unlock();
  AfterChange();
}

void TKxCDataSet::RecallRec() {
  if (!SelectThisArea("RecallRec")) return;
  kx::RecallRec();
  AfterChange();
}

bool TKxCDataSet::Pack() {
  if (!SelectThisArea("Pack")) return false;
  const bool packed = kx::Pack();
  // The follow-up runs for a failed pack too; the result is kept aside first and returned
  // unchanged.
  AfterChange();
  return packed;
}

bool TKxCDataSet::Zap() {
  if (!SelectThisArea("Zap")) return false;
  const bool zapped = kx::Zap();
  AfterChange();
  return zapped;
}

// ---- Import and export ---------------------------------------------------------------

void TKxCDataSet::AppendFrom(const std::string& file_name) {
  if (!SelectThisArea("AppendFrom")) return;
  kx::AppendFrom(file_name, nullptr);
  AfterChange();
}

int32_t TKxCDataSet::AppendFromDelimited(const std::string& file_name) {
  if (!SelectThisArea("AppendFromDelimited")) return 0;
  const int32_t added = kx::AppendFromDelimited(file_name);
  AfterChange();
  return added;
}

void TKxCDataSet::AppendFromSDF(const std::string& file_name, BoolFunc condition) {
  if (!SelectThisArea("AppendFromSDF")) return;
  kx::AppendFromSDF(file_name, condition);
  AfterChange();
}

// The structure copy reads no record, so the controls stay where they are.
void TKxCDataSet::CopyStruTo(const std::string& file_name) {
  if (SelectThisArea("CopyStruTo")) kx::CopyStruTo(file_name);
}

void TKxCDataSet::CopyTo(const std::string& file_name, BoolFunc condition) {
  if (!SelectThisArea("CopyTo")) return;
  kx::CopyTo(file_name, condition);
  SyncControls();
}

void TKxCDataSet::CopyToMerge(const std::string& file_name, WordProcessorType kind, Proc routine) {
  if (!SelectThisArea("CopyToMerge")) return;
  kx::CopyToMerge(file_name, kind, routine);
  SyncControls();
}

void TKxCDataSet::CopyToSDF(const std::string& file_name) {
  if (!SelectThisArea("CopyToSDF")) return;
  kx::CopyToSDF(file_name);
  SyncControls();
}

// ---- Moving and searching -------------------------------------------------------------

void TKxCDataSet::Go(int32_t rec_no) {
  if (!SelectThisArea("Go")) return;
  kx::Go(rec_no);
  SyncControls();
}

// The engine's end-of-file state is the sign of a miss, so this must run straight after the
// engine's search, before anything else moves the record.
void TKxCDataSet::AfterLocate() {
  if (kx::dEOF()) {
    Last();
  } else {
    SyncControls();
  }
}

void TKxCDataSet::LocateRec(const std::string& field_words, const void* value) {
  if (!SelectThisArea("LocateRec")) return;
  kx::Locate(field_words, value);
  AfterLocate();
}

void TKxCDataSet::Continue() {
  if (!SelectThisArea("Continue")) return;
  kx::Continue();
  AfterLocate();
}

void TKxCDataSet::Search(const std::string& text, uint8_t& field, bool from_top) {
  if (!SelectThisArea("Search")) return;
  kx::Search(text, field, from_top);
  // When the search ends at either end of the file, the controls are left where they were, unlike
  // LocateRec, which goes to the last record.
  if (!kx::dEOF() && !kx::dBOF()) SyncControls();
}

void TKxCDataSet::SetFilterTo(const std::string& expr) {
  if (!SelectThisArea("SetFilterTo")) return;
  Set_Filter_To(expr);
  SyncControls();
}

void TKxCDataSet::SetFilterToCB(BoolFunc routine) {
  if (!SelectThisArea("SetFilterToCB")) return;
  Set_Filter_ToCB(routine);
  SyncControls();
}

// The new scope has to be set before this call, because the test runs against the scope now in
// force. On failure `remove` clears the scope altogether; a while condition that was set earlier
// does not come back.
void TKxCDataSet::KeepWhileIfInRange(void (*remove)()) {
  if (RecordInWhileRange()) {
    SyncControls();
    return;
  }
  remove();
  ReportError(1103, "Could not set while. Record is not in WHILE range.");
}

void TKxCDataSet::SetWhileTo(const std::string& expr) {
  if (!SelectThisArea("SetWhileTo")) return;
  Set_While_To(expr);
  // The lambda captures nothing, which is what lets it convert to the plain function pointer that
  // KeepWhileIfInRange takes.
  KeepWhileIfInRange([] { Set_While_To(""); });
}

void TKxCDataSet::SetWhileToCB(BoolFunc routine) {
  if (!SelectThisArea("SetWhileToCB")) return;
  Set_While_ToCB(routine);
  KeepWhileIfInRange([] { Set_While_ToCB(nullptr); });
}

void TKxCDataSet::SetRelationTo(Proc routine) {
  if (SelectThisArea("SetRelationTo")) Set_Relation_To(routine);
}

// ---- Information ---------------------------------------------------------------------------

std::string TKxCDataSet::Alias() { return SelectThisArea("Alias") ? kx::Alias() : ""; }
bool TKxCDataSet::Deleted() { return SelectThisArea("Deleted") && kx::Deleted(); }
// Names are cut to 10 characters, the same length to which SelectAndGetFNo cuts the names it looks
// up.
std::string TKxCDataSet::Field(int n) { return SelectThisArea("Field") ? kx::Field(n).substr(0, 10) : ""; }
uint8_t* TKxCDataSet::FieldAddress(int n) { return SelectThisArea("FieldAddress") ? kx::FieldAddress(n) : nullptr; }
int TKxCDataSet::FieldCount() { return SelectThisArea("FieldCount") ? kx::FieldCount() : 0; }
int TKxCDataSet::FieldDec(int n) { return SelectThisArea("FieldDec") ? kx::FieldDec(n) : 0; }
int TKxCDataSet::FieldLen(int n) { return SelectThisArea("FieldLen") ? kx::FieldLen(n) : 0; }
// A space stands for "no type" when no area can be selected.
char TKxCDataSet::FieldType(int n) { return SelectThisArea("FieldType") ? kx::FieldType(n) : ' '; }
int TKxCDataSet::FieldNo(const std::string& name) { return SelectThisArea("FieldNo") ? kx::FieldNo(name) : 0; }
std::string TKxCDataSet::SField(int n) { return SelectThisArea("SField") ? kx::SField(n) : ""; }
int32_t TKxCDataSet::RecCount() { return SelectThisArea("RecCount") ? kx::RecCount() : 0; }
uint16_t TKxCDataSet::RecSize() { return SelectThisArea("RecSize") ? kx::RecSize() : 0; }
bool TKxCDataSet::IsFilterOn() { return SelectThisArea("IsFilterOn") && kx::IsFilterOn(); }
bool TKxCDataSet::IsWhileOn() { return SelectThisArea("IsWhileOn") && kx::IsWhileOn(); }

int32_t TKxCDataSet::Count(const std::string& field_words, const void* value) {
  if (!SelectThisArea("Count")) return 0;
  const int32_t found = kx::Count(field_words, value);
  SyncControls();
  return found;
}

double TKxCDataSet::Sum(const std::string& field_words) {
  return SelectThisArea("Sum") ? static_cast<double>(kx::Sum(field_words)) : 0;
}

bool TKxCDataSet::ValidLogicalExpr(const std::string& expr) {
  // The engine answers 0 for a valid expression, hence the comparison.
  return SelectThisArea("ValidLogicalExpr") && kx::ValidLogicalExpr(expr) == 0;
}

std::string TKxCDataSet::Evaluate(const std::string& expr) {
  if (!SelectThisArea("Evaluate")) return "";
  EvaluateScope scope(*this);
  // The cursor is brought to its place before the flag goes up, so this step still runs as an
  // ordinary call.
  UpdateCursorPos();
  iEvaluateCall = true;
  return iEvaluate(expr);
}

// ---- Record state -------------------------------------------------------------------------

void TKxCDataSet::ClearRecord() {
  if (!SelectThisArea("ClearRecord")) return;
  BeginRefreshingControls();
  kx::ClearRecord();
  EndRefreshingControls();
}

// The caller's pointer changes only when the sizes are equal; with no area or another size it
// keeps its old value, so set it to null beforehand to tell the cases apart. It points into the
// work area's own buffer, which the caller does not own.
void TKxCDataSet::AssignUserPointer(void*& pointer, uint16_t size) {
  if (!SelectThisArea("AssignUserPointer")) return;
  const WorkAreaType& area = *CurrentWorkArea();
  if (area.UserBufferSize == size) {
    pointer = area.UserBuffer;
    return;
  }
  ReportError(266, kxLoadStr(57367) + " [" + Name() + ".AssignUserPointer()] for " + DBF());
}

// ---- Typed field access ----------------------------------------------------------------------

int TKxCDataSet::SelectAndGetFNo(const std::string& caller, const std::string& field_name, char expected) {
  if (!SelectThisArea(caller)) return 0;
  // Longer names are cut before the lookup: "CUSTOMER_NAME" is searched for as "CUSTOMER_N".
  const std::string name = field_name.substr(0, 10);
  const int n = kx::FieldNo(name);
  if (n == 0) {
    ReportError(220, kxFmtLoadStr(57365, {name, DBF()}) + " [" + caller + "]");
    return 0;
  }
  const char type = kx::FieldType(n);
  const int len = kx::FieldLen(n), dec = kx::FieldDec(n);
  if (!Fits(expected, type, dec)) {
    ReportError(220, kxFmtLoadStr(57366, {caller, name, ExpectedText(expected), name, ActualText(type, len, dec)}));
    return 0;
  }
  return n;
}

std::string TKxCDataSet::GetField(const std::string& name) {
  // 'X' matches no case in Fits, so a field of any type is accepted.
  const int n = SelectAndGetFNo("GetField", name, 'X');
  return n == 0 ? "" : kx::SField(n);
}

std::string TKxCDataSet::GetCField(const std::string& name) {
  const int n = SelectAndGetFNo("GetCField", name, 'C');
  return n == 0 ? "" : ShortString(kx::FieldAddress(n), kx::FieldLen(n));
}

bool TKxCDataSet::GetLField(const std::string& name) {
  const int n = SelectAndGetFNo("GetLField", name, 'L');
  return n != 0 && kx::FieldAddress(n)[0] != 0;
}

std::string TKxCDataSet::GetDField(const std::string& name) {
  const int n = SelectAndGetFNo("GetDField", name, 'D');
  return n == 0 ? "" : ShortString(kx::FieldAddress(n), 10);
}

int32_t TKxCDataSet::GetLongField(const std::string& name) {
  const int n = SelectAndGetFNo("GetLongField", name, 'N');
  int32_t value = 0;
  // Copying the bytes avoids reading an integer through an address that may not be aligned for
  // one. After a failed lookup the value stays 0.
  if (n != 0) std::memcpy(&value, kx::FieldAddress(n), sizeof value);
  return value;
}

double TKxCDataSet::GetRealField(const std::string& name) {
  const int n = SelectAndGetFNo("GetRealField", name, 'R');
  double value = 0;
  if (n != 0) std::memcpy(&value, kx::FieldAddress(n), sizeof value);
  return value;
}

// The decimals choose the stored form: none means a 4-byte integer, otherwise an 8-byte double.
// The getter called here looks the name up again, and its stricter check agrees with the branch
// taken.
long double TKxCDataSet::GetExtField(const std::string& name) {
  const int n = SelectAndGetFNo("GetExtField", name, 'E');
  if (n == 0) return 0;
  if (kx::FieldDec(n) == 0) return static_cast<long double>(GetLongField(name));
  return GetRealField(name);
}

template <class Write>
void TKxCDataSet::RefreshingWrite(int n, Write write) {
  // Zero means that the lookup failed, so the controls are not refreshed for a write that does not
  // happen.
  if (n == 0) return;
  BeginRefreshingControls();
  write(kx::FieldAddress(n));
  EndRefreshingControls();
}

void TKxCDataSet::SetCField(const std::string& name, const std::string& value) {
  const int n = SelectAndGetFNo("SetCField", name, 'C');
  // The work area is fetched inside the lambda, which runs only for a valid field number and so
  // only after the area was selected.
  RefreshingWrite(n, [&](uint8_t*) { PutNativeText(*CurrentWorkArea(), n, value); });
}

void TKxCDataSet::SetLField(const std::string& name, bool value) {
  RefreshingWrite(SelectAndGetFNo("SetLField", name, 'L'), [&](uint8_t* at) { at[0] = value ? 1 : 0; });
}

void TKxCDataSet::SetDField(const std::string& name, const std::string& value) {
  const int n = SelectAndGetFNo("SetDField", name, 'D');
  RefreshingWrite(n, [&](uint8_t*) { PutNativeText(*CurrentWorkArea(), n, value.substr(0, 10)); });
}

void TKxCDataSet::SetLongField(const std::string& name, int32_t value) {
  RefreshingWrite(SelectAndGetFNo("SetLongField", name, 'N'),
                  [&](uint8_t* at) { std::memcpy(at, &value, sizeof value); });
}

void TKxCDataSet::SetRealField(const std::string& name, double value) {
  RefreshingWrite(SelectAndGetFNo("SetRealField", name, 'R'),
                  [&](uint8_t* at) { std::memcpy(at, &value, sizeof value); });
}

// A field without decimals takes a whole number: 2.7 is stored as 2, and 3000000000 is held at
// 2147483647. With decimals the value is narrowed to a double.
void TKxCDataSet::SetExtField(const std::string& name, long double value) {
  const int n = SelectAndGetFNo("SetExtField", name, 'E');
  if (n != 0 && kx::FieldDec(n) == 0) {
    // Beyond the integer's range the conversion would be undefined.
    SetLongField(name, static_cast<int32_t>(std::clamp<long double>(value, INT32_MIN, INT32_MAX)));
  } else if (n != 0) {
    SetRealField(name, static_cast<double>(value));
  }
}

}  // namespace kx
