// Fields: their data forms and the text and number views of them.
#include "platform/dataset/fields.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/dataset/dataset.h"

namespace kx::dataset {

namespace {

// Turns each field's stored form into text, numbers, booleans or dates and back. Reads go through
// TField::GetData, whose false result means no value, and writes through SetData, which checks the
// dataset's state before passing the data on. Typed setters such as SetAsString parse first and
// then use the field's native setter or SetData, so bad text raises before anything is stored.
// Blob fields use a stream from the dataset instead. The end of the file maps field types to
// classes and looks up field definitions.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool ParseInteger(const std::string& text, int32_t& value) {
  const std::string digits = Trimmed(text);
  // std::from_chars takes no leading plus sign, so one is skipped; a lone "+" is left in place and
  // fails.
  const char* begin = digits.data() + (digits.size() > 1 && digits[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, digits.data() + digits.size(), value);
  // The end test refuses trailing text such as "12x", and a number too large for int32_t comes
  // back as an error.
  return error == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

bool ParseFloat(const std::string& text, double& value) {
  const std::string digits = Trimmed(text);
  const char* begin = digits.data() + (digits.size() > 1 && digits[0] == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, digits.data() + digits.size(), value, std::chars_format::general);
  // std::from_chars reads "inf" and "nan" as numbers, so they are refused here.
  return error == std::errc() && end == digits.data() + digits.size() && std::isfinite(value);
}

// Shortest text with at most `digits` significant digits, '.' as the point.
std::string FloatText(double value, int digits) {
  char text[64];
  // The general form drops trailing zeros and turns to an exponent when digits run out: 0.5 gives
  // "0.5", and 1234567 with 3 digits gives "1.23e+06".
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  if (error != std::errc()) return "";
  return std::string(text, end);
}

bool StartsWithNoCase(const std::string& whole, const std::string& part) {
  return !part.empty() && part.size() <= whole.size() && SameText(whole.substr(0, part.size()), part);
}

int32_t ClampToInt32(double value) {
  // NaN fails the comparison too and returns INT32_MAX, since NaN < 0 is false.
  if (!(std::fabs(value) < 2147483648.0)) return value < 0 ? INT32_MIN : INT32_MAX;
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int32_t>(std::llround(value));
}

}  // namespace

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z alone, whatever the locale; other bytes must match exactly.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// ---- TField --------------------------------------------------------------

bool TField::GetData(void* buffer) const {
  if (dataset_ == nullptr) DatabaseError("Field '" + field_name_ + "' has no dataset");
  return dataset_->GetFieldData(*this, buffer);
}

void TField::SetData(const void* buffer) {
  if (dataset_ == nullptr) DatabaseError("Field '" + field_name_ + "' has no dataset");
  const TDataSetState state = dataset_->State();
  // Calculated fields can be written while they are being calculated and at no other time. Data
  // fields also accept dsEdit, dsInsert and dsSetKey.
  const bool writable = Calculated()
                            ? state == dsCalcFields
                            : (state == dsEdit || state == dsInsert || state == dsSetKey || state == dsCalcFields);
  if (!writable) DatabaseError(SNotEditing);
  // The read-only mark does not stop a calculated field, whose value has to come from
  // OnCalcFields.
  if (read_only_ && !Calculated()) DatabaseError("Field '" + field_name_ + "' cannot be modified");
  dataset_->SetFieldData(*this, buffer);
}

void TField::Validate(const void*) {
  if (OnValidate) OnValidate(*this);
}

// Reached from TDataSet::DataEvent on deFieldChange, but not in dsSetKey.
void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::AccessError(const char* as_type) const {
  DatabaseError("Cannot access field '" + field_name_ + "' as type " + as_type);
}

void TField::ConvertError(const std::string& text, const char* what) const {
  DatabaseError("'" + text + "' is not a valid " + what + " value for field '" + field_name_ + "'");
}

// These base versions all raise, so a field class supports just the views it overrides.
// AccessError does not return, which is why no value follows.
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
std::string TField::GetText(bool) const { return AsString(); }

// ---- TStringField ----------------------------------------------------------

std::string TStringField::AsString() const {
  std::string data(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(data.data())) return "";
  // The text ends at the first zero byte or after Size() bytes, whichever comes first.
  return std::string(data.c_str(), strnlen(data.c_str(), static_cast<size_t>(Size())));
}

void TStringField::SetAsString(const std::string& text) {
  std::string data(static_cast<size_t>(DataSize()), '\0');
  // Longer text is cut without an error, so size 5 keeps "Londo" of "London"; shorter text is
  // followed by zero bytes.
  std::memcpy(data.data(), text.data(), std::min(text.size(), static_cast<size_t>(Size())));
  SetData(data.data());
}

int32_t TStringField::AsInteger() const {
  int32_t value = 0;
  // A missing or blank value raises here, as empty text is no number, whereas TIntegerField gives
  // 0.
  if (!ParseInteger(AsString(), value)) ConvertError(AsString(), "integer");
  return value;
}
void TStringField::SetAsInteger(int32_t value) { SetAsString(std::to_string(value)); }

double TStringField::AsFloat() const {
  double value = 0;
  if (!ParseFloat(AsString(), value)) ConvertError(AsString(), "floating point");
  return value;
}
// Fifteen digits hide binary rounding noise: 0.1 + 0.2 is stored as "0.3".
void TStringField::SetAsFloat(double value) { SetAsString(FloatText(value, 15)); }

bool TStringField::AsBoolean() const {
  const std::string text = Trimmed(AsString());
  // The first letter alone decides, so "Yes" and "t" are true and "1" is false.
  return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }

// ---- TIntegerField ---------------------------------------------------------

int32_t TIntegerField::AsInteger() const {
  int32_t value = 0;
  // No value reads as 0; AsString tells the two apart by returning empty text.
  return GetData(&value) ? value : 0;
}
void TIntegerField::SetAsInteger(int32_t value) { SetData(&value); }
std::string TIntegerField::AsString() const {
  int32_t value = 0;
  return GetData(&value) ? std::to_string(value) : "";
}
void TIntegerField::SetAsString(const std::string& text) {
  // Blank text clears the field instead of failing as a bad number.
  if (Trimmed(text).empty()) return Clear();
  int32_t value = 0;
  if (!ParseInteger(text, value)) ConvertError(text, "integer");
  SetAsInteger(value);
}
void TIntegerField::SetAsFloat(double value) { SetAsInteger(ClampToInt32(value)); }

// ---- TFloatField -----------------------------------------------------------

double TFloatField::AsFloat() const {
  double value = 0;
  return GetData(&value) ? value : 0;
}
void TFloatField::SetAsFloat(double value) {
  // Raised before SetData, so infinity and NaN are not stored through this setter.
  if (!std::isfinite(value)) ConvertError(FloatText(value, 15), "floating point");
  SetData(&value);
}
int32_t TFloatField::AsInteger() const { return ClampToInt32(AsFloat()); }
std::string TFloatField::AsString() const {
  double value = 0;
  return GetData(&value) ? FloatText(value, precision_) : "";
}
void TFloatField::SetAsString(const std::string& text) {
  if (Trimmed(text).empty()) return Clear();
  double value = 0;
  if (!ParseFloat(text, value)) ConvertError(text, "floating point");
  SetAsFloat(value);
}

// ---- TBooleanField ---------------------------------------------------------

bool TBooleanField::AsBoolean() const {
  uint16_t value = 0;
  // Any nonzero word reads as true, though SetAsBoolean writes 1.
  return GetData(&value) && value != 0;
}
void TBooleanField::SetAsBoolean(bool value) {
  const uint16_t data = value ? 1 : 0;
  SetData(&data);
}
std::string TBooleanField::AsString() const {
  uint16_t value = 0;
  if (!GetData(&value)) return "";
  return value != 0 ? STextTrue : STextFalse;
}
void TBooleanField::SetAsString(const std::string& text) {
  const std::string word = Trimmed(text);
  if (word.empty()) return Clear();
  // A beginning in either case is enough: "t" and "TR" are true and "f" is false. "yes" raises,
  // unlike in a string field.
  if (StartsWithNoCase(STextTrue, word)) return SetAsBoolean(true);
  if (StartsWithNoCase(STextFalse, word)) return SetAsBoolean(false);
  ConvertError(text, "boolean");
}

// ---- TDateField ------------------------------------------------------------

TDateTime TDateField::AsDateTime() const {
  int32_t date = 0;
  // No value gives 0, which as a date is 1899-12-30; AsString returns empty text for it.
  if (!GetData(&date)) return 0;
  return TimeStampToDateTime(TTimeStamp{0, date});
}
void TDateField::SetAsDateTime(TDateTime value) {
  // The time of day is dropped: 2.75 is stored as 693596.
  const int32_t date = DateTimeToTimeStamp(value).Date;
  SetData(&date);
}
std::string TDateField::AsString() const {
  int32_t date = 0;
  // Days count from 1, so zero and below are shown as no date.
  if (!GetData(&date) || date <= 0) return "";
  int year = 0, month = 0, day = 0;
  CivilFromDays(date, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}
void TDateField::SetAsString(const std::string& text) {
  const std::string date = Trimmed(text);
  if (date.empty()) return Clear();
  int year = 0, month = 0, day = 0;
  char tail = 0;
  // The extra %c catches trailing text: "2024-01-05x" yields four items instead of three and is
  // refused.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 || year < 1 || month < 1 ||
      month > 12 || day < 1 || day > 31)
    ConvertError(text, "date");
  const int32_t days = DaysFromCivil(year, month, day);
  int y = 0, m = 0, d = 0;
  // Converting back exposes a day the month lacks: 2023-02-29 comes back as 1 March, and 1 is not
  // 29.
  CivilFromDays(days, y, m, d);
  if (d != day) ConvertError(text, "date");  // 31 April and the like
  SetData(&days);
}

// ---- TBlobField ------------------------------------------------------------

std::string TBlobField::AsString() const {
  // Reading without a dataset gives empty text, while writing raises.
  if (DataSet() == nullptr) return "";
  // The cast is needed because CreateBlobStream takes a field it may write to; bmRead asks for
  // reading.
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
  return stream ? stream->ReadRest() : "";
}

void TBlobField::SetAsString(const std::string& text) {
  if (DataSet() == nullptr) DatabaseError("Field '" + FieldName() + "' has no dataset");
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(*this, bmWrite);
  if (!stream || !stream->WriteAll(text)) DatabaseError("Cannot write field '" + FieldName() + "'");
}

std::string TBlobField::GetText(bool display) const {
  // For display a fixed marker is returned and no stream is opened. ftFmtMemo shows as "(BLOB)"
  // here.
  if (!display) return AsString();
  return DataType() == ftMemo ? "(MEMO)" : "(BLOB)";
}

// ---- Kinds and definitions ---------------------------------------------

TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString:
      return MakeField<TStringField>;
    case ftInteger:
      return MakeField<TIntegerField>;
    case ftFloat:
    case ftCurrency:
      return MakeField<TFloatField>;
    case ftBoolean:
      return MakeField<TBooleanField>;
    case ftDate:
      return MakeField<TDateField>;
    case ftMemo:
    case ftFmtMemo:
      return MakeField<TMemoField>;
    case ftBlob:
    case ftGraphic:
      return MakeField<TBlobField>;
    default:
      // Null means no class for the type, as with ftSmallint or ftDateTime, and callers must test
      // for it.
      return nullptr;
  }
}

void TFieldDefs::Add(const std::string& name, TFieldType type, int32_t size, bool required, int field_no) {
  // A field_no of 0 asks for the next position. Count() is read before the push, so the third
  // definition gets 3.
  defs_.push_back(TFieldDef{name, type, size, required, field_no != 0 ? field_no : Count() + 1});
}

int TFieldDefs::IndexOf(const std::string& name) const {
  // The first match in order wins, ignoring ASCII case; BindFields takes -1 as a missing column.
  for (int i = 0; i < Count(); ++i)
    if (SameText(defs_[static_cast<size_t>(i)].Name, name)) return i;
  return -1;
}

}  // namespace kx::dataset
