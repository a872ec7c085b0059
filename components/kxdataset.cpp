// The dataset's field map, field definitions, record-area conversion and
// opening and closing.
#include "components/kxdataset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "components/kxmsg.h"
#include "engine/common/kxutils.h"
#include "engine/datetime/timedate.h"
#include "engine/table/dbf4.h"
#include "engine/table/table_text.h"
#include "platform/os/ui.h"

namespace kx {

using namespace dataset;

namespace {

// Width of a field's slot in the record area, and its field type there.
struct SlotShape {
  int width = 0;
  TFieldType type = ftUnknown;
  // The length given to the field definition, as opposed to the bytes taken in the record area.
  // Only text carries one: a C field of 10 has size 10 and width 11.
  int32_t size = 0;
};

// Text takes a length byte plus its characters, dates an 8-byte double, and numbers an 8-byte
// double with decimals or a 4-byte integer without. A type letter with no case here comes back as
// width 0 and ftUnknown, so it takes no room and InternalInitFieldDefs defines no field for it.
SlotShape ShapeOf(char type, int len, int dec, bool virtual_file) {
  switch (type) {
    case 'C':
      return {len + 1, ftString, len};
    case 'D':
      return {8, ftDate, 0};
    case 'N':
    case 'F':
      return dec > 0 ? SlotShape{8, ftFloat, 0} : SlotShape{4, ftInteger, 0};
    case 'L':
      return {2, ftBoolean, 0};
    case 'M':
      return {4, virtual_file ? ftInteger : ftMemo, 0};
    default:
      return {};
  }
}

}  // namespace

// ---- The field map -----------------------------------------------------------

TDbfFieldProps::TDbfFieldProps(TKxDataSet& dataset) {
  WorkAreaType& area = *WorkArea[dataset.WorkArea()];
  // A live table shares the work area's own buffer, so a write through FieldAddress changes the
  // engine's record directly and the map must not outlive the open area.
  if (dataset.IsTableAlive()) {
    buffer_ = area.UserBuffer;
  } else {
    // OpenDbfPrim closes a table that is not alive right after building this map, so the map keeps
    // its own bytes to point at.
    private_copy_.assign(area.UserBuffer, area.UserBuffer + area.UserBufferSize);
    buffer_ = private_copy_.data();
  }
  // The engine calls from here on name no area and answer for the selected one, so the table must
  // still be open and selected. Offsets are taken relative to field 0, which makes them valid for
  // the shared buffer and for the private copy alike.
  const uint8_t* start = kx::FieldAddress(0);
  for (int i = 1; i <= kx::FieldCount(); ++i) {
    fields_.push_back(TDTField{kx::Field(i), kx::FieldType(i), kx::FieldLen(i), kx::FieldDec(i),
                               static_cast<int>(kx::FieldAddress(i) - start)});
  }
}

int TDbfFieldProps::FindDTField(const std::string& name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    // The first match wins when names repeat. The index is raised by one, so a match at index 0
    // returns 1 and 0 stays free to mean not found.
    if (SameText(fields_[i].Name, name)) return static_cast<int>(i) + 1;
  }
  return 0;
}

// ---- Field kinds -----------------------------------------------------------------

char GetDBaseType(const TField* field) {
  // Types without a case, such as ftTime and ftDateTime, also give a blank, and the blank is what
  // makes TKxDataLink::D3FieldType ask the dataset's field map instead.
  if (field == nullptr) return ' ';
  switch (field->DataType()) {
    case ftString:
      return 'C';
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
      return 'N';
    case ftBoolean:
      return 'L';
    case ftDate:
      return 'D';
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
      return 'M';
    default:
      return ' ';
  }
}

std::string TKxDateField::GetText(bool display) const {
  (void)display;
  if (IsNull()) return "";
  const std::string text = DateToStr(AsDateTime());
  // Ten characters hold a date with a four-digit year, such as 12/31/1999. If that head is not a
  // valid date on its own, the full text is shown.
  std::string head = text.substr(0, 10);
  return KxValidateDate(head) ? head : text;
}

void TKxDateField::SetAsString(const std::string& text) {
  const std::string value = PCopy(Trim(text), 1, 10);
  // A blank text clears the field as the engine's empty date does.
  if (value == Trim(EmptyDate(DateFormat)) || TrimAll(value).empty()) {
    TDateField::SetAsString("");
  } else {
    SetAsDateTime(KxStrToDate(text));
  }
}

// ---- Construction ------------------------------------------------------------------

TKxDataSet::TKxDataSet(TComponent* owner) : TDataSet(owner) {
  if (InState(csDesigning)) {
    DisableMaxAvail = true;
    SetKxException(true);
  }
}

// Once this destructor runs, virtual calls no longer reach a derived class, so the close would use
// this class's CloseDbfRunTime. A derived class that overrides it has to call CloseBeforeDestroy
// from its own destructor.
TKxDataSet::~TKxDataSet() { CloseBeforeDestroy(); }

void TKxDataSet::CloseBeforeDestroy() {
  // Closing runs events and notifications that still read the field map.
  Destroying();
  Close();
  FreeFieldProps();
}

void TKxDataSet::ReportError(int code, const std::string& text) { SetError(code, text); }

os::TextPage TKxDataSet::TablePage() const {
  // Area 0 means no table is attached; then only the TableLanguage property can decide the page.
  const WorkAreaType* area = work_area_ != 0 ? kx::WorkArea[work_area_] : nullptr;
  if (area != nullptr) return PageOf(area->Dbf);
  return table_language_ == tlOem ? os::TextPage::kOem : os::TextPage::kAnsi;
}

// ---- Field definitions ---------------------------------------------------------------

void TKxDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  field_offsets_.clear();
  // The definitions come from the field map, which OpenDbfPrim builds, so this cannot run before a
  // successful open.
  if (!field_props_) DatabaseError(Name() + ".DbfFields undefined. Set Active to TRUE");
  // Byte 0 of the record area is the deleted flag, so slots start at 1. With fields C 10, N
  // without decimals and D, the offsets are 1, 12 and 16 and the record size ends at 24.
  record_size_ = 1;
  FieldDefs().BeginUpdate();
  for (int i = 1; i <= field_props_->FieldCount(); ++i) {
    const SlotShape shape =
        ShapeOf(field_props_->FieldType(i), field_props_->FieldLen(i), field_props_->FieldDec(i), VirtualFile());
    // Every engine field keeps its slot, so the record area stays in step
    // with the native record; a nameless one only gets no field.
    field_offsets_.push_back(record_size_);
    record_size_ = static_cast<uint16_t>(record_size_ + shape.width);
    if (!field_props_->Field(i).empty() && shape.type != ftUnknown) {
      // The engine's field number is passed on as the definition's number, because GetFieldData
      // and SetFieldData use FieldNo - 1 as the index into field_offsets_.
      FieldDefs().Add(field_props_->Field(i), shape.type, shape.size, false, i);
    }
  }
  FieldDefs().EndUpdate();
}

TFieldClass TKxDataSet::GetFieldClass(TFieldType type) {
  if (type == ftDate) return MakeField<TKxDateField>;
  return TDataSet::GetFieldClass(type);
}

void TKxDataSet::MaskFields() {
  const std::string year = CenturyOn ? "9999" : "99";
  const char first = Regional.ShortDateFormat.empty() ? ' ' : Regional.ShortDateFormat[0];
  // The mask follows the order of the regional short date: with CenturyOn, a format starting with
  // y gives 9999/99/99 and any other gives 99/99/9999.
  const std::string mask = (first == 'Y' || first == 'y') ? year + "/99/99;1; " : "99/99/" + year + ";1; ";
  for (int i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    // A mask that is already set on the field is kept.
    if (field.DataType() == ftDate && field.EditMask().empty()) field.SetEditMask(mask);
    if (field.DataType() == ftFloat && field.FieldNo() >= 0) {
      const int n = MapIndexOf(field);
      if (auto* number = dynamic_cast<TFloatField*>(&field)) {
        // Precision comes from the table's field length; a float field whose name is not in the
        // map falls back to its display width.
        number->SetPrecision(n > 0 ? field_props_->FieldLen(n) : field.DisplayWidth());
      }
    }
  }
}

// ---- Record area and native record ---------------------------------------------------

void TKxDataSet::FromRecordBuffer(TRecordBuffer buffer) {
  // The copy runs from the native record into the given buffer; ToRecordBuffer goes the other way.
  if (buffer == nullptr || !field_props_) return;
  buffer[0] = field_props_->FieldAddress(0)[0];
  for (int n = 1; n <= field_props_->FieldCount(); ++n) FieldFromNative(buffer, n);
}

void TKxDataSet::ToRecordBuffer(TRecordBuffer buffer, int field_no) {
  if (buffer == nullptr || !field_props_) return;
  // The deleted flag is written on every call, even when only one field is asked for.
  field_props_->FieldAddress(0)[0] = buffer[0];
  if (field_no == 0) return;
  for (int n = 1; n <= field_props_->FieldCount(); ++n) {
    if (field_no != -1 && n != field_no) continue;
    FieldToNative(buffer, n);
    // With -1 this never matches, so the loop runs through the whole table; with a field number it
    // stops after that field.
    if (n == field_no) break;
  }
}

void TKxDataSet::FieldFromNative(TRecordBuffer buffer, int n) {
  const uint8_t* native = field_props_->FieldAddress(n);
  uint8_t* slot = buffer + field_offsets_[static_cast<size_t>(n - 1)];
  const int len = field_props_->FieldLen(n);
  switch (field_props_->FieldType(n)) {
    case 'C': {
      // The native length byte is capped at the field's length, so a stored 20 in a field of 10
      // copies 10 characters and cannot run into the next slot.
      const uint8_t count = std::min<uint8_t>(native[0], static_cast<uint8_t>(len));
      slot[0] = count;
      std::memcpy(slot + 1, native + 1, count);
      break;
    }
    case 'D': {
      const std::string text(reinterpret_cast<const char*>(native + 1), std::min<size_t>(native[0], 10));
      // The native text may show the year in two digits: the record's own
      // text gives the century, so a post never moves 1927 to 2027.
      const bool live = IsTableAlive() && work_area_ != 0 && kx::WorkArea[work_area_] != nullptr;
      const double stored = StoredToDate(live ? NativeDateStored(*kx::WorkArea[work_area_], n) : CTOD(text));
      // A zero means no date came out of the first attempt, so the native text is parsed instead.
      // If that gives zero too, the slot holds an empty date.
      const double value = stored != 0 ? stored : KxStrToDatePrim(text, false);
      std::memcpy(slot, &value, 8);
      break;
    }
    case 'N':
    case 'F':
      if (field_props_->FieldDec(n) > 0) {
        // Shown as the field stores it: rounded to its decimals.
        double value = 0;
        std::memcpy(&value, native, 8);
        const std::string text = Trim(SReal(value, 0, field_props_->FieldDec(n)));
        double rounded = 0;
        // std::from_chars accepts no leading blanks, so parsing starts at the first other
        // character. With two decimals, 3.14159 becomes 3.14; if the text does not parse to a
        // finite number, the native value is kept as it is.
        const char* begin =
            text.data() + (text.find_first_not_of(' ') == std::string::npos ? 0 : text.find_first_not_of(' '));
        if (std::from_chars(begin, text.data() + text.size(), rounded).ec == std::errc() && std::isfinite(rounded)) {
          value = rounded;
        }
        std::memcpy(slot, &value, 8);
      } else {
        std::memcpy(slot, native, 4);
      }
      break;
    case 'L':
      // Any nonzero native byte becomes 1, so the record area holds only 0 or 1 here.
      slot[0] = native[0] != 0 ? 1 : 0;
      break;
    case 'M':
      // Only the four-byte value moves between the two records; the memo's text is not touched
      // here.
      std::memcpy(slot, native, 4);
      break;
    default:
      break;
  }
}

void TKxDataSet::FieldToNative(TRecordBuffer buffer, int n) {
  uint8_t* native = field_props_->FieldAddress(n);
  const uint8_t* slot = buffer + field_offsets_[static_cast<size_t>(n - 1)];
  const int len = field_props_->FieldLen(n);
  switch (field_props_->FieldType(n)) {
    case 'C': {
      // A length above the field's would run into the next native field.
      const uint8_t count = std::min<uint8_t>(slot[0], static_cast<uint8_t>(len));
      native[0] = count;
      std::memcpy(native + 1, slot + 1, count);
      break;
    }
    case 'D': {
      double value = 0;
      std::memcpy(&value, slot, 8);
      // The native record keeps dates as text, so the double cannot be copied byte for byte as the
      // numbers are.
      StoreDate(n, value);
      break;
    }
    case 'N':
    case 'F':
      // No rounding on the way out: the value goes to the native record as entered, and
      // FieldFromNative rounds it when it is read back.
      std::memcpy(native, slot, field_props_->FieldDec(n) > 0 ? 8 : 4);
      break;
    case 'L':
      native[0] = slot[0];
      break;
    case 'M':
      std::memcpy(native, slot, 4);
      break;
    default:
      break;
  }
}

void TKxDataSet::StoreDate(int n, double value) {
  // The private copy of a table that is not alive is never written back.
  if (!IsTableAlive() || work_area_ == 0 || kx::WorkArea[work_area_] == nullptr) return;
  WorkAreaType& area = *kx::WorkArea[work_area_];
  std::string stored;
  // A value of 0 is the empty date and leaves the text empty without a message. A date that cannot
  // be converted shows the message, and the field is then stored empty as well.
  if (value != 0) {
    stored = DateToStored(value);
    if (stored.empty()) os::Ui().ShowMessage("        Invalid date       ");
  }
  // The four-digit year survives whatever CenturyOn says.
  PutNativeDate(area, n, stored);
}

// ---- Field data --------------------------------------------------------------------

bool TKxDataSet::GetFieldData(const TField& field, void* buffer) {
  // While calculated fields are being worked out, the record in question sits in CalcBuffer and
  // need not be the active one.
  const TRecordBuffer source = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (source == nullptr) return false;
  if (field.FieldNo() < 0 || field.Calculated()) {
    const uint8_t* at = source + calc_ofs_ + field.Offset();
    // In the calculated area a leading byte of 1 marks null and 0 marks a value, which follows it;
    // SetFieldData writes the same layout.
    if (at[0] != 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, at + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }
  const uint8_t* at = source + field_offsets_.at(static_cast<size_t>(field.FieldNo() - 1));
  const bool is_date = field.DataType() == ftDate || field.DataType() == ftTime || field.DataType() == ftDateTime;
  // A null buffer only asks whether the field has a value. Apart from dates and times, table
  // fields always answer yes, even for blank text or a zero number.
  if (buffer == nullptr) {
    // An empty date is null also to IsNull, as it is when fetched.
    double value = 0;
    if (is_date) std::memcpy(&value, at, 8);
    return !is_date || value != 0;
  }
  // Clearing first gives shorter text its terminating zero.
  std::memset(buffer, 0, static_cast<size_t>(field.DataSize()));
  bool result = true;
  switch (field.DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
      double value = 0;
      std::memcpy(&value, at, 8);
      TTimeStamp stamp;
      // The record area has no null flag for table fields, so the double 0 stands for an empty
      // date.
      if (value == 0) {
        result = false;
      } else {
        stamp = DateTimeToTimeStamp(value);
      }
      // The slot is always an 8-byte double, but each field type expects its own form: a day
      // number, milliseconds since midnight, or a double of total milliseconds.
      if (field.DataType() == ftDate) std::memcpy(buffer, &stamp.Date, 4);
      if (field.DataType() == ftTime) std::memcpy(buffer, &stamp.Time, 4);
      if (field.DataType() == ftDateTime) {
        const double msecs = TimeStampToMSecs(stamp);
        std::memcpy(buffer, &msecs, 8);
      }
      break;
    }
    case ftString: {
      // The length byte is limited to the field's size, so the text fits the caller's buffer
      // together with its end.
      std::string text(reinterpret_cast<const char*>(at + 1), std::min<int32_t>(at[0], field.Size()));
      text = Trim(text);
      std::memcpy(buffer, text.data(), text.size());
      break;
    }
    default:
      std::memcpy(buffer, at, static_cast<size_t>(field.DataSize()));
      break;
  }
  return result;
}

void TKxDataSet::SetFieldData(TField& field, const void* buffer) {
  if (field.FieldNo() < 0 || field.Calculated()) {
    uint8_t* at = CalcBuffer() + calc_ofs_ + field.Offset();
    at[0] = buffer == nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(at + 1, buffer, static_cast<size_t>(field.DataSize()));
  } else {
    // Stored fields may not change during calculation; only the calculated area is open to writing
    // then.
    if (State() == dsCalcFields) DatabaseError(SNotEditing);
    const TFieldType type = field.DataType();
    const bool is_date = type == ftDate || type == ftTime || type == ftDateTime;
    // Dates take 8 bytes in the slot whatever DataSize says, so clearing by DataSize could leave
    // half of an old double behind.
    const size_t width = is_date ? 8 : static_cast<size_t>(field.DataSize());
    uint8_t* at = ActiveBuffer() + field_offsets_.at(static_cast<size_t>(field.FieldNo() - 1));
    if (buffer == nullptr) {
      std::memset(at, 0, width);
    } else {
      // Validation comes before the slot is touched: if it throws, both the buffer and the native
      // record keep the old value.
      field.Validate(buffer);
      if (is_date) {
        TTimeStamp stamp;
        if (type == ftDate) std::memcpy(&stamp.Date, buffer, 4);
        if (type == ftTime) {
          std::memcpy(&stamp.Time, buffer, 4);
          // This is the day whose date part is 0, so only the fraction remains: 6:00 is stored as
          // 0.25.
          stamp.Date = kDateDelta;
        }
        if (type == ftDateTime) {
          double msecs = 0;
          std::memcpy(&msecs, buffer, 8);
          try {
            stamp = MSecsToTimeStamp(std::round(msecs));
          } catch (const EDatabaseError&) {
            // Milliseconds that cannot be converted become an empty stamp, which is then stored as
            // 0 and reads back as null.
            stamp = TTimeStamp{};
          }
        }
        const double value = stamp.Date == 0 && stamp.Time == 0 ? 0 : TimeStampToDateTime(stamp);
        std::memcpy(at, &value, 8);
      } else if (type == ftString) {
        // The length byte counts only the characters the field holds.
        const size_t count = std::min<size_t>(std::strlen(static_cast<const char*>(buffer)),
                                              static_cast<size_t>(std::min<int32_t>(field.Size(), 255)));
        // Bytes after the new text may still hold older characters; readers go by this count and
        // ignore them.
        at[0] = static_cast<uint8_t>(count);
        std::memcpy(at + 1, buffer, count);
      } else {
        std::memcpy(at, buffer, width);
      }
    }
    // The change goes to the native record at once, so engine expressions see it before the record
    // is posted.
    ToRecordBuffer(ActiveBuffer(), field.FieldNo());
  }
  if (State() != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
}

// ---- Opening and closing ----------------------------------------------------------

void TKxDataSet::InternalOpen() {
  if (dbf_file_name_.empty()) {
    cursor_open_ = false;
    ReportError(1103, "DBF file name has not been specified for " + Name());
  } else {
    cursor_open_ = OpenDbfPrim(dbf_file_name_);
  }
  // An engine error is raised with the engine's own message, ahead of the general refusal below.
  if (DBFError != 0) KestrixXError(KxLastErrorMessage());
  // A refusal without an engine error must not open an empty cursor.
  if (!cursor_open_) DatabaseError("Cannot open " + dbf_file_name_ + " for " + Name());
  // The order matters: the definitions set record_size_ and the slot offsets, default fields are
  // created from the definitions, and MaskFields needs the fields to exist.
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  MaskFields();
  SetBookmarkSize(4);
  // Each area starts where the one before ends. With a record size of 24 and 10 bytes of
  // calculated fields, the offsets are 24, 34 and 42 and the whole buffer takes 46 bytes.
  calc_ofs_ = record_size_;
  extra_ofs_ = static_cast<uint16_t>(calc_ofs_ + CalcFieldsSize());
  bookmark_ofs_ = static_cast<uint16_t>(extra_ofs_ + 8);
  rec_buf_size_ = static_cast<uint16_t>(bookmark_ofs_ + 4);
}

bool TKxDataSet::OpenDbfPrim(const std::string& file_name) {
  // The old map may point into the native record of an area that is about to be reused, so it goes
  // first.
  FreeFieldProps();
  const uint8_t remembered = CurrentArea();
  // In xBase, selecting area 0 asks for an unused one, which is why the area number is read back
  // after the open.
  Select(work_area_);
  if (DBFError != 0) {
    // Going back to the caller's area can reset the error state, so the first error is saved and
    // put back. If the way back fails too, that newer error stands.
    const uint16_t first = DBFError;
    const std::string message = ErrorMessage;
    Select(remembered);
    if (DBFError == 0) {
      DBFError = first;
      ErrorMessage = message;
    }
    return false;
  }
  UseAnsiTables = table_language_ == tlAnsi;
  if (IsTableAlive()) {
    const bool ok = OpenDbfRunTime(file_name);
    if (ok) {
      UpdateStoredFieldList();
      // This must be set before the map is built, since TDbfFieldProps finds its area through
      // WorkArea().
      work_area_ = CurrentArea();
      field_props_ = std::make_unique<TDbfFieldProps>(*this);
      SetVFileModes();
    }
    return ok;
  }
  Use(file_name);
  // A failed open leaves nothing to describe.
  if (DBFError != 0) return false;
  UpdateStoredFieldList();
  work_area_ = CurrentArea();
  field_props_ = std::make_unique<TDbfFieldProps>(*this);
  // The table is open only long enough to be described. The map lives on its private copy, and
  // work_area_ stays set for DirectOpenClose and the final close.
  Use("");
  return true;
}

void TKxDataSet::InternalClose() {
  // Default fields were created by InternalOpen and go before the table they describe; persistent
  // fields stay.
  if (DefaultFields()) DestroyFields();
  CloseDbfPrim();
  cursor_open_ = false;
}

void TKxDataSet::CloseDbfPrim() {
  if (work_area_ != 0) {
    Select(work_area_);
    // The run-time cleanup needs the table still open and its area selected, so it comes before
    // Use closes the file.
    if (IsTableAlive()) CloseDbfRunTime();
    Use("");
  }
  work_area_ = 0;
  // Its buffer was the closed area's native record.
  FreeFieldProps();
}

void TKxDataSet::DirectOpenClose(bool open) {
  if (!Active()) {
    ReportError(1103, "DataSet must be active. " + Name());
    return;
  }
  // A live table is already open under the cursor. Only one that OpenDbfPrim described and closed
  // again is opened or closed here.
  if (IsTableAlive()) return;
  if (!SelectThisArea("DirectOpenClose")) return;
  Use(open ? dbf_file_name_ : "");
}

std::string TKxDataSet::DBF() {
  // The area is tested first so that a closed dataset quietly gives an empty name instead of
  // setting off the error in SelectThisArea.
  if (work_area_ == 0 || !SelectThisArea("DBF")) return "";
  return kx::DBF();
}

// ---- Field descriptions --------------------------------------------------------------

int TKxDataSet::MapIndexOf(const TField& field) const {
  // The match is by name, not by FieldNo, so a calculated field normally gets 0, as every field
  // does while there is no map. The D3 methods below then return the caller's fallback.
  return field_props_ ? field_props_->FindDTField(field.FieldName()) : 0;
}

char TKxDataSet::D3FieldType(const TField& field, char fallback) {
  const int n = MapIndexOf(field);
  return n > 0 ? field_props_->FieldType(n) : fallback;
}

int TKxDataSet::D3FieldDec(const TField& field, int fallback) {
  const int n = MapIndexOf(field);
  return n > 0 ? field_props_->FieldDec(n) : fallback;
}

int TKxDataSet::D3FieldLen(const TField& field, int fallback) {
  const int n = MapIndexOf(field);
  return n > 0 ? field_props_->FieldLen(n) : fallback;
}

int TKxDataSet::D3EditLen(const TField& field, int fallback) {
  const int n = MapIndexOf(field);
  if (n == 0) return fallback;
  switch (field_props_->FieldType(n)) {
    case 'L':
      // The edit must fit whichever word is shown, so the longest counts: words of 4, 5, 3 and 2
      // characters give 5.
      return static_cast<int>(std::max({trueWord.size(), falseWord.size(), yesWord.size(), noWord.size()}));
    case 'M':
      return 5;
    default:
      return field_props_->FieldLen(n);
  }
}

}  // namespace kx
