// A data-aware grid: a table model over a data link's window of the
// dataset's buffers, and the view that shows it. The rows are the window's,
// never "row i of the table": moving goes through the dataset (MoveBy,
// First, Last), so the engine's current record is always the active row's.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include "components/kxdatalink.h"

namespace kx::demo {

class GridModel;
class MemoEditor;

class GridLink : public TKxDataLink {
 public:
  explicit GridLink(GridModel& model) : model_(model) {}

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void RecordChanged(TField* field) override;
  void LayoutChanged() override;

 private:
  GridModel& model_;
};

class GridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit GridModel(dataset::TDataSource* source = nullptr, QObject* parent = nullptr);
  void SetDataSource(dataset::TDataSource* source) { link_.SetDataSource(source); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Edits the active record through the dataset; the row is made active first.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // Whether the last setData put its text into the record.
  bool LastEditTaken() const { return last_edit_taken_; }

  GridLink& Link() { return link_; }
  // The window's row of the dataset's current record.
  int ActiveRow() const { return link_.Active() ? link_.ActiveRecord() : -1; }
  // Makes a row of the window the current record, by moving the dataset.
  void MoveToRow(int row);
  // The text a cell shows: a memo's first line, other fields their display text.
  static QString CellText(TField& field);
  // The field of a column; null outside the open dataset's fields.
  TField* FieldAt(int column) const;

  // Whole-window changes and the active row's own change, from the link.
  void Reset();
  void RowChanged();

 signals:
  void ActiveRowChanged(int row);

 private:
  GridLink link_;
  bool resetting_ = false;
  bool last_edit_taken_ = false;
};

class GridView : public QTableView {
  Q_OBJECT

 public:
  explicit GridView(GridModel& model, QWidget* parent = nullptr);
  GridModel& Model() { return model_; }
  // Opens the memo editor on a memo cell's record (made the current one);
  // null for a cell of another field, or a dataset without memo access.
  MemoEditor* EditMemo(const QModelIndex& index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // On a memo cell: the memo editor, since the cell itself is not edited.
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  void FollowActiveRow(int row);
  void FitBufferCount();
  void FitRowHeight();
  // Whether the editor still holds the text last refused.
  bool HoldsRefusedText(const QWidget* editor) const;
  GridModel& model_;
  bool committing_ = false;
  QPointer<QWidget> refused_editor_;
  QVariant refused_value_;
};

}  // namespace kx::demo
