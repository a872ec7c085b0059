#include "demo/browse_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "demo/engine_text.h"
#include "demo/exception_display.h"

namespace kx::demo {

namespace {
constexpr int kFileNotFound = 2;
}

AnyTable::AnyTable() {
  SetName("Browse");
  SetCreateIfNotFound(false);
  // A table whose language byte names no page is read as kx and the C++
  // API read it, so both tools show one file's letters alike.
  SetTableLanguage(tlAnsi);
}

bool AnyTable::OpenDbfRunTime(const std::string& file_name) {
  if (!TKxDbf::OpenDbfRunTime(file_name)) return false;
  if (DBFError == kFileNotFound) ForgetError();
  return DBFError == 0;
}

BrowseWindow::BrowseWindow(const std::string& table, QWidget* parent)
    : QMainWindow(parent), dataset_(std::make_unique<AnyTable>()) {
  setWindowTitle(QFileInfo(QString::fromStdString(table)).fileName());
  dataset_->SetDbfFileName(table);
  source_.SetDataSet(dataset_.get());
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  auto* order_bar = new QWidget(central);
  model_ = new GridModel(&source_, this);
  grid_ = new GridView(*model_, central);
  navigator_ = new Navigator(&source_, central);
  column->addWidget(order_bar);
  column->addWidget(grid_, 1);
  column->addWidget(navigator_);
  setCentralWidget(central);
  resize(760, 480);
  Guarded([&] {
    dataset_->Open();
    AddOrderButtons(*order_bar);
  });
  if (order_buttons_.empty()) order_bar->hide();
}

BrowseWindow::~BrowseWindow() {
  // The links go before the dataset they hear.
  delete navigator_;
  delete grid_;
  delete model_;
  navigator_ = nullptr;
  grid_ = nullptr;
  model_ = nullptr;
}

void BrowseWindow::AddOrderButtons(QWidget& bar) {
  auto* row = new QHBoxLayout(&bar);
  row->setContentsMargins(0, 0, 0, 0);
  for (const std::string& tag : TagNames()) {
    auto* button = new QPushButton("Order by " + FromStoredName(tag, dataset_->TablePage()), &bar);
    button->setObjectName(QString::fromStdString("Order" + tag));
    connect(button, &QPushButton::clicked, this, [this, tag] { Guarded([&] { OrderBy(tag); }); });
    row->addWidget(button);
    order_buttons_.push_back(button);
  }
  row->addStretch(1);
}

std::vector<std::string> BrowseWindow::TagNames() {
  std::vector<std::string> names;
  if (!dataset_->Active()) return names;
  // Read from the index header: choosing each order would move the engine.
  std::vector<std::string> lines;
  dataset_->IndexInfo(lines);
  for (size_t i = 0; i < lines.size(); i += 2) names.push_back(lines[i].substr(0, lines[i].find(',')));
  return names;
}

void BrowseWindow::OrderBy(const std::string& tag) {
  dataset_->SetOrderToTag(tag);
  // Any table may be longer than the grid: its first row starts the order.
  dataset_->First();
}

}  // namespace kx::demo
