// kx-browse FILE: browse and edit any table in a window, its indexes kept.
#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/kxstartup.h"
#include "demo/browse_window.h"
#include "demo/qt_ui_service.h"
#include "engine/common/kxcommon.h"

namespace {

// Qt aborts when it finds no display; say why instead.
bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0') return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kx-browse FILE\n");
    return 2;
  }
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "kx-browse: no display to open a window on (DISPLAY is not set). "
                 "Run it in a desktop session, or under xvfb-run.\n");
    return 1;
  }
  QApplication app(argc, argv);
  kx::demo::QtUiService ui;
  kx::os::SetUiService(&ui);
  kx::KxComponentsStartup();
  // Errors are shown in the window and leave it open.
  kx::AutoHalt = false;
  int status = 0;
  {
    kx::demo::BrowseWindow window(argv[1]);
    window.show();
    status = app.exec();
  }
  kx::os::SetUiService(nullptr);
  return status;
}
