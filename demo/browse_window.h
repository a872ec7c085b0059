// The browser's window: one order button per tag of the table's production
// index, the grid and the navigator.
#pragma once

#include <QMainWindow>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "demo/browse_dataset.h"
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

  BrowseDataSet& DataSet() { return *dataset_; }
  GridModel& Model() { return *model_; }
  GridView& Grid() { return *grid_; }
  Navigator& Nav() { return *navigator_; }
  const std::vector<QPushButton*>& OrderButtons() const { return order_buttons_; }

 private:
  void AddOrderButtons(QWidget& bar);
  std::unique_ptr<BrowseDataSet> dataset_;
  dataset::TDataSource source_;
  GridModel* model_ = nullptr;
  GridView* grid_ = nullptr;
  Navigator* navigator_ = nullptr;
  std::vector<QPushButton*> order_buttons_;
};

}  // namespace kx::demo
