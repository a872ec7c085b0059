// Data sources and data links.
#include "platform/dataset/datasource.h"

#include <algorithm>

#include "platform/dataset/dataset.h"

namespace kx::dataset {

namespace {
// Passes a dataset's events through a source to its links and keeps each link's row window around
// the active row. A source holds its own view of the state, dsInactive while disabled or without a
// dataset, and recomputes it on deUpdateState instead of forwarding that event blindly. From it
// each link derives active_ and editing_, and other events reach a link's notifications while it
// is active. Calls going the other way, such as TDataLink::Edit, end in the dataset and return as
// events.
bool Editable(TDataSetState state) { return state == dsEdit || state == dsInsert || state == dsSetKey; }
}  // namespace

// ---- TDataSource -----------------------------------------------------------

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // Done while the links are still attached, so they hear the source go inactive before being
  // detached. The loop below needs a copy because SetDataSource erases from links_.
  SetDataSet(nullptr);
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset_ == dataset) return;
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->AddDataSource(this);
  UpdateState();
}

// Unlike SetDataSet(nullptr), makes no call back into the dataset.
void TDataSource::DataSetGone() {
  dataset_ = nullptr;
  UpdateState();
}

void TDataSource::SetEnabled(bool on) {
  enabled_ = on;
  UpdateState();
}

void TDataSource::UpdateState() { SetState(enabled_ && dataset_ != nullptr ? dataset_->State() : dsInactive); }

void TDataSource::SetState(TDataSetState state) {
  // A disabled source stays at dsInactive whatever the dataset does, so its links hear nothing of
  // a change from dsBrowse to dsEdit.
  if (state_ == state) return;
  state_ = state;
  NotifyDataLinks(deUpdateState, 0);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState)
    UpdateState();
  else if (state_ != dsInactive)
    NotifyDataLinks(event, info);
}

// A link may leave its source while it is told.
void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  // The copy keeps the loop valid and the search skips a link that has already left; one added
  // meanwhile waits for the next event.
  for (TDataLink* link : std::vector<TDataLink*>(links_))
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

void TDataSource::Edit() {
  // Does nothing unless the source sees dsBrowse; the caller learns the outcome from the state
  // events.
  if (auto_edit_ && state_ == dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

// ---- TDataLink -------------------------------------------------------------

TDataLink::~TDataLink() {
  // Leaves the list directly, since SetDataSource would send notifications whose overrides in
  // derived classes no longer exist in this destructor.
  if (data_source_ != nullptr) std::erase(data_source_->links_, this);
}

TDataSet* TDataLink::DataSet() const { return data_source_ ? data_source_->DataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* source) {
  if (data_source_ == source) return;
  if (data_source_ != nullptr) {
    // Taken off the list before the old dataset works out its buffer count, so that this link's
    // rows no longer count.
    std::erase(data_source_->links_, this);
    if (TDataSet* old = data_source_->DataSet()) old->UpdateBufferCount();
  }
  data_source_ = source;
  if (data_source_ != nullptr) {
    data_source_->links_.push_back(this);
    if (TDataSet* dataset = data_source_->DataSet()) dataset->UpdateBufferCount();
  }
  UpdateState();
}

void TDataLink::UpdateState() {
  const bool active = data_source_ != nullptr && data_source_->State() != dsInactive;
  if (active != active_) {
    active_ = active;
    if (active_) {
      // The window is placed before ActiveChanged, so an override can already read its rows.
      first_record_ = 0;
      UpdateRange();
    }
    ActiveChanged();
  }
  SetEditing(active_ && Editable(data_source_->State()) && !read_only_);
}

void TDataLink::SetEditing(bool on) {
  if (editing_ == on) return;
  editing_ = on;
  EditingChanged();
}

void TDataLink::SetReadOnly(bool on) {
  read_only_ = on;
  // Making a link read-only ends its own editing_ at once; the dataset stays in dsEdit.
  UpdateState();
}

// Keeps the dataset's active row inside the link's window.
void TDataLink::UpdateRange() {
  const TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  const int active = dataset->active_record_;
  // With 3 rows and active row 5 the first row may be 3 to 5, so 0 becomes 3 and 4 stays.
  // SetBufferCount's minimum of 1 keeps the lower bound from passing the upper.
  first_record_ = std::clamp(first_record_, std::max(0, active - buffer_count_ + 1), active);
}

int TDataLink::ActiveRecord() const {
  const TDataSet* dataset = DataSet();
  if (!active_ || dataset == nullptr || data_source_->State() == dsSetKey) return 0;
  return dataset->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int row) {
  TDataSet* dataset = DataSet();
  if (!active_ || dataset == nullptr || data_source_->State() == dsSetKey) return;
  // Row 2 of a window starting at 3 is dataset row 5, cut to 4 when there are 5 records. The inner
  // max keeps the bounds in order for an empty dataset.
  dataset->active_record_ = std::clamp(row + first_record_, 0, std::max(0, dataset->record_count_ - 1));
}

int TDataLink::RecordCount() const {
  const TDataSet* dataset = DataSet();
  if (!active_ || dataset == nullptr) return 0;
  // With 7 records, a window of 3 starting at 5 has 2 rows.
  return std::clamp(dataset->record_count_ - first_record_, 0, buffer_count_);
}

void TDataLink::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (buffer_count_ == count) return;
  buffer_count_ = count;
  if (!active_) return;
  DataSet()->UpdateBufferCount();
  // Follows the dataset's own update, which may have changed its active row.
  UpdateRange();
}

bool TDataLink::Edit() {
  if (!read_only_ && !editing_ && data_source_ != nullptr) data_source_->Edit();
  // A successful edit has set editing_ through the state event by now; while the controls are
  // disabled it stays false.
  return editing_;
}

void TDataLink::UpdateRecord() {
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    // Left set, the flag would make the link ignore all later field and record changes.
    updating_ = false;
    throw;
  }
  updating_ = false;
}

// info of a scroll is how far the dataset shifted its rows; what remains
// after following that shift is the distance the link's window moved.
void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  // Handled before the active_ test, because this is the event that makes a link active.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int moved = 0;
      if (data_source_->State() != dsSetKey) {
        const int active = DataSet()->active_record_;
        // Take 3 rows from first_record_ 0 and active row 2. A scroll of -1 with the active row
        // still 2 gives first -1 and last 1, so moved is 1, first_record_ returns to 0 and the
        // link hears a scroll of 1.
        const int first = first_record_ + static_cast<int>(event == deDataSetScroll ? info : 0);
        const int last = first + buffer_count_ - 1;
        if (active > last)
          moved = active - last;
        else if (active < first)
          moved = active - first;
        first_record_ = std::max(0, first + moved);
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(moved);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

}  // namespace kx::dataset
