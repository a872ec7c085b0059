// kx-browse FILE: browse and edit any table in a window, its indexes kept.
#include <QApplication>
#include <cstdio>
#include <string>

#include "components/kxstartup.h"
#include "demo/browse_window.h"
#include "demo/program_support.h"
#include "demo/qt_ui_service.h"
#include "engine/common/kxcommon.h"

namespace {

const char* const kUsage =
    "usage: kx-browse [--screenshot PNG] FILE\n"
    "Opens the table in a window; with --screenshot, saves a picture of the window and ends.\n";

struct Arguments {
  std::string table, screenshot;
};

bool Parse(int argc, char** argv, Arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--screenshot" && i + 1 < argc)
      args.screenshot = argv[++i];
    else if (args.table.empty() && !word.starts_with("--"))
      args.table = word;
    else
      return false;
  }
  return !args.table.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, args)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!kx::demo::DisplayAvailable()) return kx::demo::NoDisplay("kx-browse");
  QApplication app(argc, argv);
  kx::demo::EndOnTerminationRequest(app);
  kx::demo::QtUiService ui;
  kx::os::SetUiService(&ui);
  kx::KxComponentsStartup();
  // Errors are shown in the window and leave it open.
  kx::AutoHalt = false;
  int status = 0;
  {
    kx::demo::BrowseWindow window(args.table);
    window.show();
    // A table that did not open was shown in a box already; the engine may
    // also have asked to end while it opened, before any loop ran.
    const bool opened = window.DataSet().Active() && !ui.Terminated();
    if (!opened) {
      status = 1;
    } else if (!args.screenshot.empty()) {
      kx::demo::ScreenshotOnStart(window, args.screenshot, status);
    }
    if (opened) {
      const int loop_status = app.exec();
      if (status == 0) status = loop_status;
    }
  }
  kx::os::SetUiService(nullptr);
  return status;
}
