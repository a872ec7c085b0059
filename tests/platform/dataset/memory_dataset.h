// A small dataset over rows held in memory, and a data link that logs what
// it hears: the fixtures the data-class tests drive the protocol with.
//
// Rows have NAME (string, 8), QTY (integer), PRICE (float), OK (boolean),
// DAY (date) and NOTE (memo). The record area holds each field's data form
// behind a null byte; a buffer ends with the row id (the bookmark) and the
// bookmark flag.
#pragma once

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/datasource.h"

namespace kx::dataset::testing {

// The id belongs to the row and not to its position. It serves as the bookmark and so still finds
// the row after others are inserted or removed around it.
struct Row {
  int id = 0;
  std::vector<uint8_t> area;
};

// GetRecord copies a row into a buffer, the fields read and write that buffer through Slot, and
// InternalPost copies it back. Edits therefore stay out of rows until they are posted. The rows
// are public so that tests can also change them behind the dataset's back.
class MemoryDataSet : public TDataSet {
 public:
  explicit MemoryDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}
  ~MemoryDataSet() override {
    // Closing has to happen here: once this destructor has finished, virtual calls no longer reach
    // InternalClose and the other overrides, and rows is gone.
    Destroying();
    Close();
  }

  // The table, outside the dataset's view of it.
  std::vector<Row> rows;
  // Keyed by row id. Memo text is not part of the record area, so MemoStream writes it here
  // directly.
  std::map<int, std::string> memos;
  // Starts at 1 and grows with each row, so a deleted row's bookmark does not come to match a
  // later one, and the id 0 of a blank buffer matches none.
  int next_id = 1;
  std::vector<std::string> log;  // events and protocol calls of note
  bool fail_open = false, fail_post = false, read_only = false;
  int internal_closes = 0;

  void AddRow(const std::string& name, int32_t qty) {
    // The area starts as zeros, and a null byte of 0 means a value is present. The fields not set
    // here thus read as zero values, not as null.
    Row row{next_id++, std::vector<uint8_t>(kAreaSize, 0)};
    PutString(row.area, name);
    Put(row.area, kQty, &qty, 4);
    rows.push_back(row);
  }
  std::string RowName(size_t index) const {
    return reinterpret_cast<const char*>(rows.at(index).area.data() + kName + 1);
  }
  int32_t RowQty(size_t index) const {
    int32_t qty = 0;
    // Copied and not read through a pointer, because the value starts at byte 11, which is not
    // aligned for an integer.
    std::memcpy(&qty, rows.at(index).area.data() + kQty + 1, 4);
    return qty;
  }
  // Where the cursor stands: a row index, −1 before the first, size() after the last.
  int cursor = -1;

  using TDataSet::ActiveBuffer;
  using TDataSet::BufferCount;
  std::string ActiveName() { return FieldByName("NAME").AsString(); }

  // Log every event under its name.
  void LogEvents() {
    // Each handler captures the table and the literal's pointer by value. Setting them replaces
    // earlier handlers, so a test that needs its own assigns it afterwards.
    const auto logger = [this](const char* name) { return [this, name](TDataSet&) { log.emplace_back(name); }; };
    BeforeOpen = logger("BeforeOpen");
    AfterOpen = logger("AfterOpen");
    BeforeClose = logger("BeforeClose");
    AfterClose = logger("AfterClose");
    BeforeInsert = logger("BeforeInsert");
    AfterInsert = logger("AfterInsert");
    BeforeEdit = logger("BeforeEdit");
    AfterEdit = logger("AfterEdit");
    BeforePost = logger("BeforePost");
    AfterPost = logger("AfterPost");
    BeforeCancel = logger("BeforeCancel");
    AfterCancel = logger("AfterCancel");
    BeforeDelete = logger("BeforeDelete");
    AfterDelete = logger("AfterDelete");
    BeforeScroll = logger("BeforeScroll");
    AfterScroll = logger("AfterScroll");
    OnNewRecord = logger("OnNewRecord");
  }

  // Each slot is a null byte plus the field's data: NAME takes 1 + 9 bytes, so QTY starts at 10,
  // PRICE at 10 + 5 = 15, OK at 24, DAY at 27 and NOTE at 31. The memo has the null byte alone,
  // which makes 32 in all.
  static constexpr int kName = 0, kQty = 10, kPrice = 15, kOk = 24, kDay = 27, kNote = 31;
  static constexpr int kAreaSize = 32;

 protected:
  int32_t GetRecordSize() override { return kAreaSize; }
  // The size includes the calculated fields, so buffers must be allocated once the fields are
  // bound. The trailing parentheses zero the memory.
  TRecordBuffer AllocRecordBuffer() override { return new uint8_t[static_cast<size_t>(BufferSize())](); }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  void InternalOpen() override {
    if (fail_open) throw EDatabaseError("cannot open");
    open_ = true;
    // Definitions come first, since the default fields are made from them, and fields must exist
    // before they can be bound to the record.
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetBookmarkSize(4);
    cursor = -1;
  }
  void InternalClose() override {
    ++internal_closes;
    // Only fields that the opening created are destroyed; those a test added stay for the next
    // open.
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() override { return open_; }
  void InternalInitFieldDefs() override {
    // This runs at each opening, so without the clearing a second open would list every field
    // twice.
    FieldDefs().Clear();
    FieldDefs().Add("NAME", ftString, 8);
    FieldDefs().Add("QTY", ftInteger);
    FieldDefs().Add("PRICE", ftFloat);
    FieldDefs().Add("OK", ftBoolean);
    FieldDefs().Add("DAY", ftDate);
    FieldDefs().Add("NOTE", ftMemo);
  }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    const int count = static_cast<int>(rows.size());
    // The cursor moves before it reads and stops one place beyond either end. With ten rows, a
    // next from index 9 gives 10 and grEOF, a repeat stays at 10, and a prior then returns to
    // index 9.
    if (mode == gmNext) cursor = std::min(cursor + 1, count);
    if (mode == gmPrior) cursor = std::max(cursor - 1, -1);
    if (cursor >= count) return mode == gmCurrent ? grError : grEOF;
    if (cursor < 0) return mode == gmCurrent ? grError : grBOF;
    const Row& row = rows[static_cast<size_t>(cursor)];
    std::memcpy(buffer, row.area.data(), kAreaSize);
    std::memcpy(buffer + BookmarkAt(), &row.id, 4);
    buffer[BookmarkAt() + 4] = bfCurrent;
    ++fetches;
    // Must follow the copy, because the handler computes from the values of the row now in the
    // buffer.
    GetCalcFields(buffer);
    return grOK;
  }
  // Before the first row, not on it, so that the next gmNext delivers row 0; InternalLast does the
  // same for gmPrior.
  void InternalFirst() override { cursor = -1; }
  void InternalLast() override { cursor = static_cast<int>(rows.size()); }
  void InternalSetToRecord(TRecordBuffer buffer) override { InternalGotoBookmark(buffer + BookmarkAt()); }
  void InternalGotoBookmark(const void* bookmark) override {
    int id = 0;
    std::memcpy(&id, bookmark, 4);
    cursor = static_cast<int>(rows.size());  // a lost row: no current record
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].id == id) cursor = static_cast<int>(i);
  }
  void GetBookmarkData(TRecordBuffer buffer, void* data) override { std::memcpy(data, buffer + BookmarkAt(), 4); }
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override { std::memcpy(buffer + BookmarkAt(), data, 4); }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(buffer[BookmarkAt() + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { buffer[BookmarkAt() + 4] = flag; }
  // Zeroes the null bytes as well, so the fields of a new record start as present but empty. The
  // calculated area, the id and the flag are cleared with them.
  void InternalInitRecord(TRecordBuffer buffer) override { std::memset(buffer, 0, static_cast<size_t>(BufferSize())); }
  void InternalEdit() override { log.emplace_back("InternalEdit"); }
  void InternalPost() override {
    // Logged before the possible failure, so a refused attempt also shows up in the log.
    log.emplace_back("InternalPost");
    if (fail_post) throw EDatabaseError("post refused");
    const uint8_t* area = ActiveBuffer();
    if (State() == dsEdit) {
      // Relies on the cursor standing on the row being edited; at() throws if it stands beyond
      // either end.
      std::memcpy(rows.at(static_cast<size_t>(cursor)).area.data(), area, kAreaSize);
      return;
    }
    Row row{next_id++, std::vector<uint8_t>(area, area + kAreaSize)};
    // The cursor may stand before the first row, as in an empty table; clamping turns -1 into
    // index 0. A buffer flagged bfEOF ignores this index and goes to the end.
    const int at = std::clamp(cursor, 0, static_cast<int>(rows.size()));
    rows.insert(rows.begin() + (GetBookmarkFlag(ActiveBuffer()) == bfEOF ? static_cast<int>(rows.size()) : at), row);
    cursor = GetBookmarkFlag(ActiveBuffer()) == bfEOF ? static_cast<int>(rows.size()) - 1 : at;
  }
  void InternalAddRecord(TRecordBuffer buffer, bool) override {
    rows.push_back(Row{next_id++, std::vector<uint8_t>(buffer, buffer + kAreaSize)});
  }
  void InternalDelete() override {
    log.emplace_back("InternalDelete");
    // The cursor keeps its index and so stands on the row that followed, or after the last row if
    // the deleted one was the last.
    rows.erase(rows.begin() + cursor);
  }
  void InternalHandleException(std::exception_ptr error) override {
    try {
      // Rethrowing is the way to get at the error's type and text. Anything not derived from
      // std::exception passes on to the caller.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      log.emplace_back(std::string("shown: ") + e.what());
    }
  }
  void ClearCalcFields(TRecordBuffer buffer) override {
    // The value 1 in a null byte means null, so filling the whole area makes each calculated field
    // null; the data bytes behind it do not matter then.
    std::memset(buffer + kAreaSize, 1, static_cast<size_t>(CalcFieldsSize()));
  }
  bool GetCanModify() override { return !read_only; }
  int GetRecordCount() override { return static_cast<int>(rows.size()); }
  bool GetFieldData(const TField& field, void* buffer) override {
    const uint8_t* at = Slot(field);
    if (at[0] != 0) return false;
    // A caller may pass no buffer to ask only whether the field holds a value.
    if (buffer != nullptr) std::memcpy(buffer, at + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }
  void SetFieldData(TField& field, const void* buffer) override {
    // Comes before any change to the slot, so a value that is refused leaves the old one and its
    // null byte intact.
    field.Validate(buffer);
    uint8_t* at = Slot(field);
    at[0] = buffer == nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(at + 1, buffer, static_cast<size_t>(field.DataSize()));
    // Values set while calculating send no event, since they are a result of a fetch or a field
    // change and not an edit of their own.
    if (State() != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&field));
  }
  std::unique_ptr<TStream> CreateBlobStream(TField&, TBlobStreamMode mode) override;

 public:
  int fetches = 0;

 private:
  // Moves with the calculated fields: 32 without any, 37 with one calculated integer. The four id
  // bytes and the flag follow from there.
  int BookmarkAt() const { return kAreaSize + CalcFieldsSize(); }
  int BufferSize() const { return BookmarkAt() + 5; }
  uint8_t* Slot(const TField& field) {
    uint8_t* record = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    // Must be decided before the table lookup: calculated fields have the number -1, which would
    // index outside kSlots. Other fields count from 1.
    if (field.Calculated()) return record + kAreaSize + field.Offset();
    static constexpr int kSlots[] = {kName, kQty, kPrice, kOk, kDay, kNote};
    return record + kSlots[field.FieldNo() - 1];
  }
  static void Put(std::vector<uint8_t>& area, int at, const void* data, size_t size) {
    area[static_cast<size_t>(at)] = 0;
    std::memcpy(area.data() + at + 1, data, size);
  }
  static void PutString(std::vector<uint8_t>& area, const std::string& text) {
    char data[9] = {};
    // At most eight characters are copied, so the ninth byte stays zero and even a name that is
    // cut off remains terminated.
    std::strncpy(data, text.c_str(), 8);
    Put(area, kName, data, 9);
  }
  bool open_ = false;
};

// The memo of the active row, written through to the table as it goes.
class MemoStream : public TMemoryStream {
 public:
  MemoStream(std::string& memo, TBlobStreamMode mode) : memo_(memo) {
    if (mode != bmWrite) {
      // The base class's Write loads the old text without storing it back, and the seek lets a
      // reader start at its first byte.
      TMemoryStream::Write(memo.data(), static_cast<int32_t>(memo.size()));
      Seek(0, soFromBeginning);
    } else {
      memo_.clear();
    }
  }
  int32_t Write(const void* buffer, int32_t count) override {
    const int32_t wrote = TMemoryStream::Write(buffer, count);
    // The whole content is stored after each write, so the table is up to date without waiting for
    // the stream to be destroyed.
    memo_ = Bytes();
    return wrote;
  }

 private:
  // Refers to an entry of the memos map, which stays in place when other entries are added. The
  // entry must outlive the stream.
  std::string& memo_;
};

inline std::unique_ptr<TStream> MemoryDataSet::CreateBlobStream(TField&, TBlobStreamMode mode) {
  int id = 0;
  GetBookmarkData(ActiveBuffer(), &id);
  // Looking up an id without a memo adds an empty entry, so the stream has a string to refer to in
  // every mode.
  return std::make_unique<MemoStream>(memos[id], mode);
}

// Logs every notification, with what the link then sees.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> log;
  std::function<void()> on_update_data;

  // The NAME of each row of the window, read by switching ActiveRecord.
  std::vector<std::string> Rows() {
    std::vector<std::string> names;
    const int saved = ActiveRecord();
    for (int row = 0; row < RecordCount(); ++row) {
      SetActiveRecord(row);
      names.push_back(DataSet()->FieldByName("NAME").AsString());
    }
    // Fields read through the row the link has selected, so leaving the last one selected would
    // change what later checks see as active.
    SetActiveRecord(saved);
    return names;
  }
  void Clear() { log.clear(); }

 protected:
  void ActiveChanged() override { log.push_back(Active() ? "ActiveChanged(on)" : "ActiveChanged(off)"); }
  void CheckBrowseMode() override { log.emplace_back("CheckBrowseMode"); }
  void DataSetChanged() override { log.emplace_back("DataSetChanged"); }
  void DataSetScrolled(int distance) override { log.push_back("DataSetScrolled(" + std::to_string(distance) + ")"); }
  void EditingChanged() override { log.push_back(Editing() ? "EditingChanged(on)" : "EditingChanged(off)"); }
  void LayoutChanged() override { log.emplace_back("LayoutChanged"); }
  void RecordChanged(TField* field) override {
    // A null field means the record as a whole changed and is logged as "-".
    log.push_back("RecordChanged(" + (field ? field->FieldName() : std::string("-")) + ")");
  }
  void UpdateData() override {
    log.emplace_back("UpdateData");
    // Runs after the entry is logged, so whatever the callback causes appears behind "UpdateData"
    // in the log.
    if (on_update_data) on_update_data();
  }
};

}  // namespace kx::dataset::testing
