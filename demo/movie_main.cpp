// movie-browser: the demonstration program. Its form browses and edits
// movie.DBF in the current folder, making the table, its memo file and its
// index on the first start.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>

#include "components/kxstartup.h"
#include "demo/exception_display.h"
#include "demo/movie_form.h"
#include "demo/program_support.h"
#include "demo/qt_ui_service.h"

namespace {

const char* const kUsage =
    "usage: movie-browser [--screenshot PNG]\n"
    "Opens movie.DBF of the current folder, made when missing; with --screenshot, saves a picture of the window\n"
    "and ends.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--screenshot" && i + 1 < argc && screenshot.empty()) {
      screenshot = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!kx::demo::DisplayAvailable()) return kx::demo::NoDisplay("movie-browser");
  // The run time's and the window library's units first, then the engine's
  // and the components' in their fixed order; the form's unit starts nothing.
  QApplication app(argc, argv);
  kx::demo::EndOnTerminationRequest(app);
  kx::demo::QtUiService ui;
  kx::os::SetUiService(&ui);
  kx::KxComponentsStartup();
  int status = 0;
  try {
    auto form = std::make_unique<kx::demo::TForm1>();
    kx::demo::Form1 = form.get();
    form->show();
    if (!screenshot.empty()) kx::demo::ScreenshotOnStart(*form, screenshot, status);
    const int loop_status = app.exec();
    if (status == 0) status = loop_status;
    kx::demo::Form1 = nullptr;
  } catch (const std::exception& error) {
    // Shown as the application shows what escapes it; a start that failed
    // does not end as a success.
    kx::demo::ShowException(error);
    status = 1;
  }
  kx::os::SetUiService(nullptr);
  return status;
}
