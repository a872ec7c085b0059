// Data sources and data links: how controls follow a dataset. A data
// source connects one dataset to any number of links and passes on the
// dataset's events while it is enabled; a link sees the dataset through a
// window of BufferCount rows of the dataset's buffers and hears each event
// as one of its notifications.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/db_types.h"

namespace kx::dataset {

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  // A disabled source is inactive to its links.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Whether a link's Edit may put the dataset into dsEdit.
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool on) { auto_edit_ = on; }
  // The dataset's state as the links see it.
  TDataSetState State() const { return state_; }
  const std::vector<TDataLink*>& Links() const { return links_; }
  void Edit();

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void SetState(TDataSetState state);
  void UpdateState();
  void DataSetGone();

  TDataSet* dataset_ = nullptr;
  std::vector<TDataLink*> links_;
  TDataSetState state_ = dsInactive;
  bool enabled_ = true, auto_edit_ = true;
};

// Override the notifications to follow the dataset. Rows of the link's
// window are 0..RecordCount−1; setting ActiveRecord makes that row the
// dataset's ActiveBuffer (to read it) and does not move the cursor.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on);
  int ActiveRecord() const;
  void SetActiveRecord(int row);
  int BufferCount() const { return buffer_count_; }
  // Asks the dataset for a window of this many rows (taken on the return
  // to dsBrowse when the dataset is editing).
  void SetBufferCount(int count);
  int RecordCount() const;
  // Puts the dataset into dsEdit when the source allows; true when editing.
  bool Edit();
  // Commits the control's editor (UpdateData), without echoing RecordChanged.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // distance: rows the link's window moved, positive toward the end.
  virtual void DataSetScrolled(int distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void UpdateRange();
  void SetEditing(bool on);

  TDataSource* data_source_ = nullptr;
  int first_record_ = 0, buffer_count_ = 1;
  bool active_ = false, editing_ = false, read_only_ = false, updating_ = false;
};

}  // namespace kx::dataset
