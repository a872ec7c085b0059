/*
 * Shows one memo field's text in a window-modal dialog and writes it back to the dataset's current
 * record. The constructor converts the stored text for Qt; OK converts it back to the table's code
 * page and passes it to SaveMemo. The dialog keeps a reference to the dataset, which must outlive
 * it and still stand on the same record at OK.
 */
#include "demo/memo_editor.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "components/kxmsg.h"
#include "demo/engine_text.h"
#include "demo/exception_display.h"

namespace kx::demo {

namespace {

// The text after the last LF is added even when empty: "a", LF, "b", LF gives three lines, the
// third empty, and an empty text gives one empty line.
dataset::TStringList LinesOf(const std::string& text) {
  dataset::TStringList lines;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.Add(text.substr(from, end - from));
  lines.Add(text.substr(from));
  return lines;
}

// Releases the record's lock however the post ends.
class RecordLock {
 public:
  explicit RecordLock(TKxFileDataSet& dataset) : dataset_(dataset), held_(dataset.RLock()) {}
  ~RecordLock() {
    if (held_) dataset_.UnLock();
  }
  // A copy would release the same lock a second time.
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  bool held() const { return held_; }

 private:
  TKxFileDataSet& dataset_;
  bool held_;
};

}  // namespace

bool SaveMemo(TKxFileDataSet& dataset, const std::string& field_name, const std::string& text) {
  if (dataset.State() == dataset::dsInsert) {
    dataset.SetMField(field_name, LinesOf(text));
    return true;
  }
  // The lock comes before the memo file changes: writing a memo gives up
  // its old blocks, which the stored record points at until the post.
  const RecordLock lock(dataset);
  if (!lock.held()) {
    KxWarningFmt(57620, {std::string("Post")});
    return false;
  }
  dataset.Edit();
  dataset.SetMField(field_name, LinesOf(text));
  dataset.Post();
  return true;
}

MemoEditor::MemoEditor(TKxFileDataSet& dataset, TField& field, QWidget* parent)
    : QDialog(parent), dataset_(dataset), field_name_(field.FieldName()), text_(new QPlainTextEdit(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(FromStoredName(field_name_, dataset.TablePage()));
  text_->setPlainText(FromTableText(field.AsString(), dataset.TablePage()));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &MemoEditor::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MemoEditor::reject);
  auto* column = new QVBoxLayout(this);
  column->addWidget(text_);
  column->addWidget(buttons);
  resize(360, 240);
}

// The flag stays false when the conversion throws, which Guarded shows, or when the lock is
// refused, so the dialog stays open with the typed text.
void MemoEditor::accept() {
  bool saved = false;
  Guarded([&] { saved = SaveMemo(dataset_, field_name_, ToTableText(text_->toPlainText(), dataset_.TablePage())); });
  if (saved) QDialog::accept();
}

}  // namespace kx::demo
