#include "demo/program_support.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "platform/os/termination.h"

namespace kx::demo {

namespace {
constexpr int kTerminationWatchMs = 100;

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}
}  // namespace

bool DisplayAvailable() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

int NoDisplay(const char* program) {
  std::fprintf(stderr,
               "%s: no display to open a window on (DISPLAY is not set). "
               "Run it in a desktop session, or under xvfb-run.\n",
               program);
  return 1;
}

void EndOnTerminationRequest(QObject& owner) {
  os::CatchTerminationRequests();
  // The signal only sets a flag; the loop looks at it now and then.
  auto* watch = new QTimer(&owner);
  QObject::connect(watch, &QTimer::timeout, [] {
    if (os::TerminationRequested()) QCoreApplication::quit();
  });
  watch->start(kTerminationWatchMs);
}

void ScreenshotOnStart(QWidget& window, const std::string& png, int& status) {
  QTimer::singleShot(0, &window, [&window, png, &status] {
    // The first resizes fetch the grid's rows; let their layout finish.
    QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromStdString(png), "PNG")) status = 1;
    QCoreApplication::quit();
  });
}

}  // namespace kx::demo
