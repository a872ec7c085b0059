// The dataset's editing (edit, insert, post, cancel, delete), its state and
// the notifications it sends, and its fields with the calculated ones.
#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/datasource.h"

namespace kx::dataset {

namespace {
// Moves a dataset between browsing, editing and inserting, and tells its data sources about each
// step. Edit, Insert and Append first settle pending work through CheckBrowseMode, then change
// state; Post, Cancel and Delete come back through ReturnToBrowse, which refills the window. They
// share state_, modified_ (whether the pending row is worth posting) and disable_count_, which
// silences DataEvent while above zero. Field writes come back in as deFieldChange, which sets
// modified_ and recalculates the calculated fields under a temporary dsCalcFields state.
// BindFields must have laid out the calculated fields before GetCalcFields does anything.
bool EditState(TDataSetState state) { return state == dsEdit || state == dsInsert; }
}  // namespace

// ---- State and notifications ------------------------------------------

void TDataSet::SetState(TDataSetState state) {
  // Setting the present state again keeps modified_ and sends no event; a real change clears
  // modified_ before the sources hear of it.
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// The window is refilled around the active row first; a size asked for
// while editing is taken only then.
void TDataSet::ReturnToBrowse() {
  SetState(dsBrowse);
  Resync(0);
  if (buffer_count_pending_) UpdateBufferCount();
}

// Changes state_ without an event and without touching modified_, and counts disable_count_ up so
// that field writes made meanwhile do not reach the sources. Every call needs a RestoreState with
// the returned value.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState saved = state_;
  state_ = state;
  ++disable_count_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  --disable_count_;
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deFieldChange) {
    TField& field = *reinterpret_cast<TField*>(info);
    // Writes to calculated fields do not set modified_, so a recalculation alone never makes a row
    // look edited.
    if (field.FieldKind() == fkData) {
      modified_ = true;
      if (state_ != dsSetKey && calc_fields_size_ != 0 && auto_calc_fields_) GetCalcFields(ActiveBuffer());
    }
    if (state_ != dsSetKey) field.Change();
  }
  if (disable_count_ == 0) {
    // Walks a copy, because a source told of the event can cause AddDataSource or RemoveDataSource
    // to change data_sources_ during the loop.
    for (TDataSource* source : std::vector<TDataSource*>(data_sources_)) source->DataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enable_event_ = deLayoutChange;
  }
}

void TDataSet::DisableControls() {
  // Calls nest, and the outermost one records the state to compare with later.
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ > 0) return;
  // A dataset closed and reopened while disabled is back in dsBrowse, so no state event goes out
  // here, but the deLayoutChange noted at the close does. If it was inactive at either end, the
  // state event alone is enough.
  if (disable_state_ != state_) DataEvent(deUpdateState, 0);
  if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  std::erase(data_sources_, source);
  UpdateBufferCount();
}

// ---- Editing -----------------------------------------------------------

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  if (EditState(state_)) {
    // Lets the links commit their editors before modified_ is read; text still sitting in a
    // control would otherwise be cancelled as an unchanged row.
    UpdateRecord();
    if (modified_)
      Post();
    else
      Cancel();
  } else if (state_ == dsSetKey) {
    Post();
  }
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly);
}

void TDataSet::UpdateRecord() {
  if (!EditState(state_) && state_ != dsSetKey) DatabaseError(SNotEditing);
  DataEvent(deUpdateRecord, 0);
}

// The error event may retry the step, turn the error into a silent abort,
// or let it pass (daFail).
void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& on_error) {
  for (;;) {
    try {
      // Repeated on each retry, as the error handler may have moved the cursor.
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (const EDatabaseError& error) {
      // Without a handler the action stays daFail and the error is rethrown; daRetry falls through
      // to another round. Exceptions other than EDatabaseError skip the handler.
      TDataAction action = daFail;
      if (on_error) on_error(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::Edit() {
  if (EditState(state_)) return;
  // An empty dataset has no row to edit, so the call becomes an insert.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  // Set after InternalEdit has succeeded, so a failure there does not leave the dataset in dsEdit.
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Insert and Append may put bfBOF or bfEOF in place of this flag, so they must set theirs after
  // InitRecord.
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  Fire(BeforeScroll);
}

void TDataSet::EndInsertAppend() {
  // OnNewRecord fills in fields, and TField::SetData refuses that before the state is dsInsert.
  SetState(dsInsert);
  try {
    Fire(OnNewRecord);
  } catch (...) {
    UpdateCursorPos();
    ReturnToBrowse();
    throw;
  }
  // Defaults written by OnNewRecord have set modified_. Clearing it makes CheckBrowseMode cancel a
  // new row the user never touched instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  DoAfterScroll();
}

// The new row takes the active row's place; its bookmark names the record
// it was inserted before, so the cursor can be put back there.
void TDataSet::Insert() {
  BeginInsertAppend();
  // Read before the rotation, after which the active buffer is the new row.
  const TBookmark before = GetBookmark();
  RotateSpareTo(active_record_);
  CursorPosChanged();
  const TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0 || before.empty())
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, before.data());
  // With buffer_count_ 5, a count of 3 becomes 4, while a full window stays at 5.
  if (record_count_ < buffer_count_) ++record_count_;
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  const TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  // The new row is the whole window at first; GetPriorRecords then adds the rows before it.
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  EndInsertAppend();
}

void TDataSet::Post() {
  UpdateRecord();
  // In dsSetKey the work ends here: the controls have committed their values, but no record is
  // written.
  if (!EditState(state_)) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  // If this throws, the state is still dsEdit or dsInsert and the user can correct the row.
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  ReturnToBrowse();
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (!EditState(state_)) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Kept now because ReturnToBrowse overwrites state_. Dropping a new row makes another row
  // active, hence the scroll events for an insert alone.
  const bool was_insert = state_ == dsInsert;
  if (was_insert) Fire(BeforeScroll);
  UpdateCursorPos();
  InternalCancel();
  ReturnToBrowse();
  Fire(AfterCancel);
  if (was_insert) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A row still being inserted has no stored record, so cancelling it is the whole deletion.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(SDataSetEmpty);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  Fire(BeforeScroll);
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  ReturnToBrowse();
  DoAfterDelete();
  DoAfterScroll();
}

// ---- Fields --------------------------------------------------------------

TField* TDataSet::FindField(const std::string& name) const {
  for (const auto& field : fields_)
    if (SameText(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError("Field '" + name + "' not found");
  return *field;
}

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  // Offsets and field numbers are assigned by BindFields for the whole list, so the list may not
  // grow while the dataset is open.
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  field->dataset_ = this;
  fields_.push_back(std::move(field));
  return *fields_.back();
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) {
    const TFieldDef& def = field_defs_[i];
    const TFieldClass make = GetFieldClass(def.DataType);
    // Definitions whose type has no field class get no field and are skipped without an error.
    if (make == nullptr) continue;
    std::unique_ptr<TField> field = make();
    field->SetFieldName(def.Name);
    if (def.DataType == ftString) field->SetSize(def.Size);
    field->SetRequired(def.Required);
    field->field_no_ = def.FieldNo;
    field->dataset_ = this;
    fields_.push_back(std::move(field));
  }
}

void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  for (const auto& field : fields_) {
    if (!binding) {
      field->field_no_ = 0;
    } else if (field->Calculated()) {
      field->field_no_ = -1;
      field->offset_ = calc_fields_size_;
      // Each calculated field takes one byte more than its data: sizes 4 and 8 give offsets 0 and
      // 5 and a total of 14.
      calc_fields_size_ += field->DataSize() + 1;
    } else {
      const int def = field_defs_.IndexOf(field->FieldName());
      if (def < 0) DatabaseError("Field '" + field->FieldName() + "' not found");
      field->field_no_ = field_defs_[def].FieldNo;
    }
  }
}

void TDataSet::DestroyFields() { fields_.clear(); }

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calc_fields_size_ == 0) return;
  // The temporary state is what lets SetData accept calculated fields. Both exits must restore it,
  // or the controls would stay silenced.
  const TDataSetState saved = SetTempState(dsCalcFields);
  try {
    CalculateFields(buffer);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// A failing OnCalcFields is shown, not raised: it must not break a fetch
// half way through filling the window.
void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  // Cleared first so that a field the handler leaves alone is not showing an earlier value.
  ClearCalcFields(buffer);
  try {
    Fire(OnCalcFields);
  } catch (const EAbort&) {
  } catch (...) {
    InternalHandleException(std::current_exception());
  }
}

}  // namespace kx::dataset
