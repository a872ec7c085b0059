// The Qt application the window tests share, on the offscreen platform,
// with the Qt UI service installed and its boxes answered by the tests.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/kxstartup.h"
#include "demo/data_grid.h"
#include "demo/qt_ui_service.h"
#include "engine/common/kxcommon.h"
#include "support/test_support.h"

namespace kx::test {

inline QApplication*& AppSlot() {
  static QApplication* app = nullptr;
  return app;
}

// Qt's objects cannot be torn down among the exit handlers: the application
// ends after the last test, or when a child entry point calls this.
inline void CloseApp() {
  delete AppSlot();
  AppSlot() = nullptr;
}

class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { CloseApp(); }
};

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_demo";
  static char* argv[] = {name, nullptr};
  if (AppSlot() == nullptr) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    AppSlot() = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);
  }
  return *AppSlot();
}

// The Qt UI service, counting the message windows it makes (an index
// build shows one).
class CountingQtUi : public demo::QtUiService {
 public:
  std::unique_ptr<os::MessageWindow> CreateMessageWindow() override {
    ++windows;
    return QtUiService::CreateMessageWindow();
  }
  int windows = 0;
};

inline CountingQtUi& QtUi() {
  static CountingQtUi service;
  return service;
}

// A grid cell's text without its padding, and the column of a field name.
inline std::string Cell(demo::GridModel& model, int row, int column) {
  return model.data(model.index(row, column), Qt::DisplayRole).toString().trimmed().toStdString();
}
inline int Column(demo::GridModel& model, const std::string& name) {
  for (int c = 0; c < model.columnCount(); ++c)
    if (model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString() == name) return c;
  return -1;
}

// Changes the environment the children inherit, for a while: each
// variable to its value, or out of it for none.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> changes) {
    for (const auto& [name, value] : changes) {
      const char* was = std::getenv(name);
      saved_.emplace_back(name, was != nullptr ? std::optional<std::string>(was) : std::nullopt);
      if (value != nullptr)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Works in another folder for a while, as a program started there would.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir) : was_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDir() { std::filesystem::current_path(was_); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path was_;
};

// What the last box said, and the button the test clicks on the next one.
struct BoxAnswers {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int boxes = 0;
  QMessageBox::StandardButton click = QMessageBox::Ok;
};

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ResetEngine();
    QtUi().windows = 0;
    KxComponentsStartup();
    AutoHalt = false;
    os::SetUiService(&QtUi());
    QtUi().SetAnswerHook([this](QMessageBox& box) {
      ++answers_.boxes;
      answers_.caption = box.windowTitle();
      answers_.text = box.text();
      answers_.icon = box.icon();
      if (QAbstractButton* button = box.button(answers_.click))
        button->click();
      else
        box.reject();
    });
  }
  void TearDown() override {
    QtUi().SetAnswerHook(nullptr);
    os::SetUiService(nullptr);
    ResetEngine();
  }
  // A copy of a fixture folder's file in the test's folder.
  std::string CopyFixture(const std::string& folder, const std::string& file) {
    const std::string target = dir_.File(file);
    std::filesystem::copy_file(FixturesDir() + "/" + folder + "/" + file, target);
    return target;
  }
  TempDir dir_;
  BoxAnswers answers_;
};

}  // namespace kx::test
