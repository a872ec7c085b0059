#include "demo/exception_display.h"

#include "platform/dataset/db_types.h"
#include "platform/os/ui.h"

namespace kx::demo {

namespace {
constexpr uint16_t kIconStop = 0x10;
}

void ShowException(const std::exception& error) { os::Ui().MessageBox(error.what(), "Error", os::kBoxOk | kIconStop); }

void Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const dataset::EAbort&) {
    // The silent abort: whoever raised it has told the user already.
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown error"));
  }
}

}  // namespace kx::demo
