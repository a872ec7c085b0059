/*
 * Shows a dataset's buffered records as a Qt table that edits them and moves through them. Dataset
 * events reach the model through its link and become a model reset or, for a field change, a
 * refresh of one row; after a reset ActiveRowChanged puts the view back on the active record.
 * Keys, wheel and clicks take the other path: they move the dataset, and the grid follows from its
 * events. An edited cell passes through commitData to setData, whose outcome decides whether the
 * editor may close. The view also sizes the link's buffer to the visible height.
 */
#include "demo/data_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <string>

#include "demo/engine_text.h"
#include "demo/exception_display.h"
#include "demo/memo_editor.h"

namespace kx::demo {

namespace {
constexpr int32_t kMemoStartBytes = 512;
constexpr int kRowPadding = 6;

// The code page of a field's table; a dataset of no table holds ANSI text.
os::TextPage TextPageOf(const TField& field) {
  const auto* table = dynamic_cast<const TKxDataSet*>(field.DataSet());
  return table != nullptr ? table->TablePage() : os::TextPage::kAnsi;
}
}  // namespace

void GridLink::ActiveChanged() { model_.Reset(); }
void GridLink::DataSetChanged() { model_.Reset(); }
void GridLink::DataSetScrolled(int) { model_.Reset(); }
// A field's new value leaves the set of rows as it was, so one row is refreshed instead of
// resetting the model.
void GridLink::RecordChanged(TField*) { model_.RowChanged(); }
void GridLink::LayoutChanged() { model_.Reset(); }

GridModel::GridModel(dataset::TDataSource* source, QObject* parent) : QAbstractTableModel(parent), link_(*this) {
  link_.SetDataSource(source);
}

TField* GridModel::FieldAt(int column) const {
  dataset::TDataSet* dataset = link_.DataSet();
  if (!link_.Active() || dataset == nullptr || column < 0 || column >= dataset->FieldCount()) return nullptr;
  return &dataset->Fields(column);
}

// Rows are the records the link has buffered, not those of the whole table; cells have no
// children, hence 0 for a valid parent.
int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : link_.RecordCount(); }

int GridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || !link_.Active() || link_.DataSet() == nullptr) return 0;
  return link_.DataSet()->FieldCount();
}

QString GridModel::CellText(TField& field) {
  if (field.DataType() != dataset::ftMemo) return FromTableText(field.DisplayText(), TextPageOf(field));
  // The row's own memo, through the dataset's memo access; a grid row is
  // one line high, so the start of the text is enough.
  std::unique_ptr<dataset::TStream> stream = field.DataSet()->CreateBlobStream(field, dataset::bmRead);
  if (!stream) return {};
  char start[kMemoStartBytes];
  // A negative result counts as nothing read, since the cast to size_t would turn it into a huge
  // length.
  const int32_t got = std::max<int32_t>(0, stream->Read(start, sizeof start));
  const std::string text(start, static_cast<size_t>(got));
  return FromTableText(text.substr(0, text.find_first_of("\r\n")), TextPageOf(field));
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  TField* field = FieldAt(index.column());
  if (field == nullptr || index.row() >= link_.RecordCount()) return {};
  // Reading another row only switches the buffer the fields read from.
  auto& link = const_cast<GridLink&>(link_);
  // The active record is remembered and put back after the read, outside the guarded block, so
  // that painting a cell does not move the row being worked on.
  const int active = link.ActiveRecord();
  link.SetActiveRecord(index.row());
  QString text;
  Guarded([&] {
    text = role == Qt::EditRole && field->DataType() != dataset::ftMemo
               ? FromTableText(field->Text(), TextPageOf(*field))
               : CellText(*field);
  });
  link.SetActiveRecord(active);
  return role == Qt::EditRole ? QVariant(text.trimmed()) : QVariant(text);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical)
    return section == ActiveRow() ? QVariant(QStringLiteral("\u25B6")) : QVariant(QString());
  TField* field = FieldAt(section);
  return field != nullptr ? QVariant(FromStoredName(field->FieldName(), TextPageOf(*field))) : QVariant();
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  TField* field = FieldAt(index.column());
  // Memo text is edited in its own editor, never in a cell.
  if (field != nullptr && !field->ReadOnly() && !link_.ReadOnly() && field->DataType() != dataset::ftMemo)
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  // False until SetText has gone through, so an exception or an early return counts as refused;
  // commitData reads this outcome afterwards.
  last_edit_taken_ = false;
  Guarded([&] {
    TField* field = FieldAt(index.column());
    if (field == nullptr) return;
    // Text the table cannot hold is refused before the record is touched.
    const std::string text = ToTableText(value.toString(), TextPageOf(*field));
    MoveToRow(index.row());
    // Looked up again because the move can change what the dataset offers; without a field or an
    // edit state nothing is written.
    if ((field = FieldAt(index.column())) == nullptr || !link_.Edit()) return;
    field->SetText(text);
    last_edit_taken_ = true;
  });
  return last_edit_taken_;
}

void GridModel::MoveToRow(int row) {
  dataset::TDataSet* dataset = link_.DataSet();
  if (dataset == nullptr || !link_.Active() || row == ActiveRow()) return;
  // Grid rows are consecutive records, so the row difference is the distance to move: from active
  // row 2 to row 5 is MoveBy(3).
  dataset->MoveBy(row - ActiveRow());
}

void GridModel::Reset() {
  // A view may react to the reset by causing another dataset event; the flag keeps that from
  // starting a reset inside a reset.
  if (resetting_) return;
  resetting_ = true;
  beginResetModel();
  endResetModel();
  resetting_ = false;
  // Sent after the reset is complete, since a reset drops the view's current index and the
  // listener selects the row anew.
  emit ActiveRowChanged(ActiveRow());
}

void GridModel::RowChanged() {
  const int row = ActiveRow();
  if (row < 0 || row >= rowCount()) return Reset();
  emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
  // The marker of the active row sits in the vertical header and may have left another row, so all
  // row headers are redrawn.
  emit headerDataChanged(Qt::Vertical, 0, std::max(0, rowCount() - 1));
}

GridView::GridView(GridModel& model, QWidget* parent) : QTableView(parent), model_(model) {
  setModel(&model);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // The window is the dataset's buffers: the grid never scrolls on its own.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  FitRowHeight();
  setWordWrap(false);
  horizontalHeader()->setStretchLastSection(true);
  connect(&model, &GridModel::ActiveRowChanged, this, [this](int row) { FollowActiveRow(row); });
}

MemoEditor* GridView::EditMemo(const QModelIndex& index) {
  MemoEditor* editor = nullptr;
  Guarded([&] {
    TField* field = model_.FieldAt(index.column());
    auto* dataset = field != nullptr ? dynamic_cast<TKxFileDataSet*>(field->DataSet()) : nullptr;
    if (dataset == nullptr || field->DataType() != dataset::ftMemo || index.row() >= model_.rowCount()) return;
    model_.MoveToRow(index.row());
    editor = new MemoEditor(*dataset, *field, window());
    editor->open();
  });
  return editor;
}

namespace {
// What an editor holds, as its delegate hands it to the model.
QVariant EditorValue(const QWidget* editor) { return editor->metaObject()->userProperty().read(editor); }
}  // namespace

bool GridView::HoldsRefusedText(const QWidget* editor) const {
  // Editor and text must both match: once the user changes the text it counts as new and may be
  // committed again.
  return editor == refused_editor_ && EditorValue(editor) == refused_value_;
}

void GridView::commitData(QWidget* editor) {
  // The refusal's box takes the focus, and losing it commits again: the
  // user has heard of that text already.
  if (committing_ || (HoldsRefusedText(editor) && !editor->hasFocus())) return;
  committing_ = true;
  QTableView::commitData(editor);
  committing_ = false;
  // Remembered with its text, so that HoldsRefusedText can tell a repeated commit from a corrected
  // one.
  refused_editor_ = model_.LastEditTaken() ? nullptr : editor;
  refused_value_ = EditorValue(editor);
}

void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // A text not taken stays in its editor, as typed, to be put right.
  const bool keep = committing_ || (HoldsRefusedText(editor) && indexWidget(currentIndex()) == editor);
  // RevertModelCache, the hint Escape gives, closes the editor in spite of a refusal, which leaves
  // the user a way out.
  if (keep && hint != QAbstractItemDelegate::RevertModelCache) return;
  refused_editor_ = nullptr;
  QTableView::closeEditor(editor, hint);
}

void GridView::FollowActiveRow(int row) {
  if (row < 0 || row >= model_.rowCount()) return;
  // After a reset there is no current index and its column is -1, so the first column is taken.
  const int column = std::max(0, currentIndex().column());
  setCurrentIndex(model_.index(row, column));
}

void GridView::keyPressEvent(QKeyEvent* event) {
  dataset::TDataSet* dataset = model_.Link().DataSet();
  if (dataset == nullptr || !model_.Link().Active() || state() == QAbstractItemView::EditingState)
    return QTableView::keyPressEvent(event);
  // One row less than the buffer, so a neighbour row stays in sight: 20 rows page by 19, and a
  // single row still moves by 1.
  const int page = std::max(1, model_.Link().BufferCount() - 1);
  bool handled = true;
  Guarded([&] {
    switch (event->key()) {
      case Qt::Key_Up:
        dataset->MoveBy(-1);
        break;
      case Qt::Key_Down:
        dataset->MoveBy(1);
        break;
      case Qt::Key_PageUp:
        dataset->MoveBy(-page);
        break;
      case Qt::Key_PageDown:
        dataset->MoveBy(page);
        break;
      case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier)
          dataset->First();
        else
          handled = false;
        break;
      case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
          dataset->Last();
        else
          handled = false;
        break;
      case Qt::Key_Escape:
        if (dataset->State() == dataset::dsEdit || dataset->State() == dataset::dsInsert)
          dataset->Cancel();
        else
          handled = false;
        break;
      default:
        handled = false;
    }
  });
  if (!handled) QTableView::keyPressEvent(event);
}

void GridView::wheelEvent(QWheelEvent* event) {
  // A wheel notch is 120 units; 240 gives two steps and MoveBy(-6), towards the start, and less
  // than a notch moves nothing.
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0 && model_.Link().Active()) Guarded([&] { model_.Link().DataSet()->MoveBy(-3 * steps); });
  event->accept();
}

void GridView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex target = indexAt(event->position().toPoint());
  // The dataset moves first; a reset makes the target stale, so the base class finds the cell from
  // the position again.
  if (target.isValid()) Guarded([&] { model_.MoveToRow(target.row()); });
  QTableView::mousePressEvent(event);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex target = indexAt(event->position().toPoint());
  if (target.isValid() && EditMemo(target) != nullptr) return;
  QTableView::mouseDoubleClickEvent(event);
}

void GridView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  // The row height has to be set first, as the buffer count is worked out from it.
  FitRowHeight();
  FitBufferCount();
}

void GridView::FitRowHeight() {
  // A row is one line of text: its height follows the font, not the style.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kRowPadding);
}

void GridView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  FitBufferCount();
}

void GridView::FitBufferCount() {
  const int row_height = std::max(1, verticalHeader()->defaultSectionSize());
  // A viewport 300 high with rows of 22 gives 13 whole rows; one shorter than a row still gets 1.
  const int rows = std::max(1, viewport()->height() / row_height);
  // Ends here when the count is unchanged, so a resize of a few pixels need not reset the model.
  if (rows == model_.Link().BufferCount()) return;
  // The dataset fetches the new window without an event to its links.
  Guarded([&] { model_.Link().SetBufferCount(rows); });
  model_.Reset();
}

}  // namespace kx::demo
