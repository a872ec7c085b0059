// The movie browser's form: a grid, a navigator and four buttons that
// order the grid by the table's four tags, over the table component of
// movie.DBF in the current folder. The table component makes the table and
// its index and writes every change under its locks; the form itself holds
// only its stored definition and the four click handlers.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <memory>

#include "components/kxdbf.h"
#include "demo/data_grid.h"
#include "demo/navigator.h"
#include "platform/dataset/datasource.h"

namespace kx::demo {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Reads the stored definition; the table opens once it is read, and an
  // open that fails leaves by its exception.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, declared before the controls that link to them so
  // that the controls go first.
  TKxDbf KxDbf1;
  dataset::TDataSource DataSource1;

 private:
  // The rows DBGrid1 shows, from DataSource1.
  std::unique_ptr<GridModel> grid_model_;

 public:
  std::unique_ptr<GridView> DBGrid1;
  std::unique_ptr<Navigator> DBNavigator1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;

  void Button1Click(QObject* sender);
  void Button2Click(QObject* sender);
  void Button3Click(QObject* sender);
  void Button4Click(QObject* sender);

 private:
  void ReadStoredDefinition();
};

// The program's one form, once it is made.
extern TForm1* Form1;

}  // namespace kx::demo
