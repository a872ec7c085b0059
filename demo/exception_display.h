// No exception may cross the Qt event loop: every slot runs its work
// through Guarded, which hands what it throws to the exception display.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace kx::demo {

// Shows the error in a box through the UI service.
void ShowException(const std::exception& error);
// Runs work, showing what it throws; the silent abort is not shown.
void Guarded(const std::function<void()>& work);

}  // namespace kx::demo
