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

class BrowseWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Opens the table; a table that cannot be opened shows its error and an
  // empty window.
  explicit BrowseWindow(const std::string& table, QWidget* parent = nullptr);
  ~BrowseWindow() override;

  TKxDbf& DataSet() { return *dataset_; }
  GridModel& Model() { return *model_; }
  GridView& Grid() { return *grid_; }
  Navigator& Nav() { return *navigator_; }
  const std::vector<QPushButton*>& OrderButtons() const { return order_buttons_; }

 private:
  void AddOrderButtons(QWidget& bar);
  // The tags of the table's production index, in their order; none without one.
  std::vector<std::string> TagNames();
  void OrderBy(const std::string& tag);
  std::unique_ptr<TKxDbf> dataset_;
  dataset::TDataSource source_;
  GridModel* model_ = nullptr;
  GridView* grid_ = nullptr;
  Navigator* navigator_ = nullptr;
  std::vector<QPushButton*> order_buttons_;
};

}  // namespace kx::demo
