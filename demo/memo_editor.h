// The memo editor: a memo's text in a small dialog whose OK writes it into
// the record the grid stands on and posts the record, under its lock.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <string>

#include "components/kxdbf.h"

namespace kx::demo {

// Writes text (engine text, lines split at LF) into the memo field of the
// dataset's current record. A record in the file is locked first, then
// edited and posted; a new one keeps its insert, posted with the record.
// False, after the warning, when another program holds the record's lock.
bool SaveMemo(TKxFileDataSet& dataset, const std::string& field_name, const std::string& text);

class MemoEditor : public QDialog {
  Q_OBJECT

 public:
  // Shows the field's text in the current record; deletes itself when closed.
  MemoEditor(TKxFileDataSet& dataset, TField& field, QWidget* parent);
  QPlainTextEdit& Text() { return *text_; }
  // Saves, and closes only when the text is saved.
  void accept() override;

 private:
  TKxFileDataSet& dataset_;
  std::string field_name_;
  QPlainTextEdit* text_;
};

}  // namespace kx::demo
