// The browser's window: one order button per tag of the table's production
// index, the grid and the navigator.
#pragma once

#include <QMainWindow>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "components/kxdbf.h"
#include "demo/data_grid.h"
#include "demo/navigator.h"
#include "platform/dataset/datasource.h"

namespace kx::demo {

// Any table as it is: none is made, and its production index, if it has
// one, is opened as it stands and kept current with every change. A
// production index that is gone leaves the table in its natural order.
class AnyTable : public TKxDbf {
 public:
  AnyTable();
  ~AnyTable() override { CloseBeforeDestroy(); }
  bool OpenDbfRunTime(const std::string& file_name) override;
};

class BrowseWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Opens the table; a table that cannot be opened shows its error and an
  // empty window.
  explicit BrowseWindow(const std::string& table, QWidget* parent = nullptr);
  ~BrowseWindow() override;

  AnyTable& DataSet() { return *dataset_; }
  GridModel& Model() { return *model_; }
  GridView& Grid() { return *grid_; }
  Navigator& Nav() { return *navigator_; }
  const std::vector<QPushButton*>& OrderButtons() const { return order_buttons_; }

 private:
  void AddOrderButtons(QWidget& bar);
  // The tags of the table's production index, in their order; none without one.
  std::vector<std::string> TagNames();
  void OrderBy(const std::string& tag);
  std::unique_ptr<AnyTable> dataset_;
  dataset::TDataSource source_;
  GridModel* model_ = nullptr;
  GridView* grid_ = nullptr;
  Navigator* navigator_ = nullptr;
  std::vector<QPushButton*> order_buttons_;
};

}  // namespace kx::demo
