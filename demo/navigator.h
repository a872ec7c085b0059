// The navigator: ten buttons that move and edit the dataset, enabled as its
// state allows.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <array>

#include "platform/dataset/datasource.h"

namespace kx::demo {

enum class NavButton { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
inline constexpr int kNavButtonCount = 10;

class Navigator;

class NavigatorLink : public dataset::TDataLink {
 public:
  explicit NavigatorLink(Navigator& navigator) : navigator_(navigator) {}

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void EditingChanged() override;

 private:
  Navigator& navigator_;
};

class Navigator : public QWidget {
  Q_OBJECT

 public:
  explicit Navigator(dataset::TDataSource* source = nullptr, QWidget* parent = nullptr);
  void SetDataSource(dataset::TDataSource* source);
  QPushButton& Button(NavButton which) { return *buttons_[static_cast<size_t>(which)]; }
  // Delete asks first, through the UI service.
  void SetConfirmDelete(bool on) { confirm_delete_ = on; }
  void UpdateButtons();

 private:
  void Click(NavButton which);
  NavigatorLink link_;
  std::array<QPushButton*, kNavButtonCount> buttons_{};
  bool confirm_delete_ = true;
};

}  // namespace kx::demo
