/*
 * Buffers results on standard output until Guarded flushes them, so a failed write can still
 * change the exit status.
 */
#include "tools/kx/tool_output.h"

#include <cstdio>

#include "engine/common/kxcommon.h"

namespace kx::tool {

// Writes by size, so embedded NUL bytes pass through; no newline is added.
void Out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int Help(const char* text) {
  std::fputs(text, stdout);
  return 0;
}

int Misuse(const std::string& error, const char* help) {
  std::fputs((error + "\n").c_str(), stderr);
  std::fputs(help, stderr);
  return 1;
}

int Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const Error& e) {
    // Earlier results go out before the message, keeping their order when both streams share a
    // terminal.
    std::fflush(stdout);
    std::fputs((e.text() + "\n").c_str(), stderr);
    return 1;
  }
  // Output that cannot be flushed gives 1 even though the command itself succeeded.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

Error Refused(const std::string& detail, const std::string& file) {
  return Error(220, ErrorText(220) + " " + detail, file);
}

}  // namespace kx::tool
