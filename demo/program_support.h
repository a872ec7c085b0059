// What the window programs share at their start: whether there is a display
// at all (Qt aborts when it finds none, so they look first and say why), an
// orderly end on a signal, and the picture of the window that --screenshot
// takes.
#pragma once

#include <QWidget>
#include <string>

namespace kx::demo {

bool DisplayAvailable();
// Writes that there is no display, for the program named; the exit status.
int NoDisplay(const char* program);
// A request to end from outside (SIGTERM, SIGINT, SIGHUP) ends the event
// loop, so that the program closes its tables before it ends.
void EndOnTerminationRequest(QObject& owner);
// Once the event loop runs: saves a picture of the window as a PNG file and
// ends the loop; `status` becomes 1 when the file could not be written.
void ScreenshotOnStart(QWidget& window, const std::string& png, int& status);

}  // namespace kx::demo
