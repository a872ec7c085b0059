// kx-browse and movie-browser as programs: without a display they say so,
// and under Xvfb kx-browse shows a real window of the table (the movie
// browser's picture is taken with its form's tests).
#include <signal.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "../components/kx_test_dataset.h"
#include "demo_support.h"

namespace kx::test {
namespace {

// Starts the two browsers as child processes and judges them from outside, by exit status, error
// output, files left behind and a screenshot. The environment is changed through ScopedEnv before
// each start that depends on the display, because a child inherits it at that moment. Status 1
// stands for a missing display and 2 for a wrong command line.
TEST(KxBrowse, WithoutADisplayItSaysSoAndFails) {
  TempDir dir;
  MakeTable(dir.File("t.dbf"), {{"NAME", 'C', 10, 0}});
  // QT_QPA_PLATFORM has to go as well: the shared application may have set it to offscreen in this
  // process, and a child inheriting that would need no display.
  ScopedEnv no_display({{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}});
  const RunResult result = test::Run({KX_BROWSE_PATH, dir.File("t.dbf")});
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.err.find("no display")) << result.err;
}

TEST(MovieBrowser, WithoutADisplayItSaysSoAndMakesNoTable) {
  TempDir dir;
  ScopedEnv no_display({{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}});
  const RunResult result = test::Run({KX_MOVIE_BROWSER_PATH}, dir.path().string());
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.err.find("movie-browser: no display")) << result.err;
  // The display is checked before any table is made, so a failed start leaves the folder as it
  // was.
  EXPECT_FALSE(std::filesystem::exists(dir.File("movie.DBF")));
  EXPECT_EQ(2, test::Run({KX_MOVIE_BROWSER_PATH, "--nonsense"}).status);
}

TEST(MovieBrowser, ASignalToEndClosesTheTableAndLogsOutOfTheIndexSemaphore) {
  TempDir dir;
  ScopedEnv offscreen({{"QT_QPA_PLATFORM", "offscreen"}});
  ChildProcess browser({KX_MOVIE_BROWSER_PATH}, dir.path().string());
  // The index is made once the signals are caught.
  for (int wait = 0; wait < 600 && !std::filesystem::exists(dir.File("movie.MDX")); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait above ends after 600 turns of 50 ms, about 30 seconds, so the file may still be
  // absent here.
  ASSERT_TRUE(std::filesystem::exists(dir.File("movie.MDX")));
  ASSERT_EQ(0, ::kill(browser.pid(), SIGTERM));
  // Status 0 means the program caught the signal and ended by itself; an uncaught SIGTERM would
  // have killed it.
  EXPECT_EQ(0, browser.Wait());
  EXPECT_FALSE(std::filesystem::exists(dir.File("movie.@S@"))) << "the last user's logout erases it";
  KxShell shell(dir.path().string());
  // Exclusive use shows that the ended browser no longer holds the table.
  EXPECT_EQ("OK", shell.Ask("use movie exclusive"));
  EXPECT_EQ(0, shell.Quit());
}

TEST(KxBrowse, WithoutATableItShowsItsUsage) {
  const RunResult result = test::Run({KX_BROWSE_PATH});
  EXPECT_EQ(2, result.status);
  EXPECT_NE(std::string::npos, result.err.find("usage: kx-browse")) << result.err;
}

TEST(KxBrowse, UnderXvfbTheWindowIsDrawn) {
  if (system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir dir;
  MakeTable(dir.File("films.dbf"), {{"TITLE", 'C', 20, 0}, {"YEAR", 'N', 4, 0}},
            {{"Metropolis", "1927"}, {"Vertigo", "1958"}, {"Alien", "1979"}});
  // A path in KX_SCREENSHOT keeps the picture after the test's folder is gone.
  const std::string picture =
      std::getenv("KX_SCREENSHOT") != nullptr ? std::getenv("KX_SCREENSHOT") : dir.File("window.png");
  ScopedEnv real_display({{"QT_QPA_PLATFORM", nullptr}});
  // The arguments after the script become $0, $1 and $2, so the paths need no quoting of their
  // own. With exec the status is that of xvfb-run, not of a shell around it.
  const RunResult result = test::Run({"/bin/sh", "-c", "exec xvfb-run -a \"$0\" --screenshot \"$1\" \"$2\"",
                                      KX_BROWSE_PATH, picture, dir.File("films.dbf")});
  ASSERT_EQ(0, result.status) << result.err;
  QImage image(QString::fromStdString(picture));
  ASSERT_FALSE(image.isNull());
  // The window's own size, or wider where the navigator needs it.
  EXPECT_GE(image.width(), 760);
  EXPECT_EQ(480, image.height());
  // Every third pixel in both directions is enough to tell a drawn window from a blank one, which
  // has few colours.
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 8u) << "the window looks blank";
}

}  // namespace
}  // namespace kx::test
