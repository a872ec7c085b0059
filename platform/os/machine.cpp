// The processor family from /proc/cpuinfo.
#include "platform/os/machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/os/retry.h"

namespace kx::os {

namespace {

constexpr int kDefaultFamily = 6;

// Returns what could be read, which is an empty string when the open fails; the caller then finds
// no key and falls back to its default.
std::string ReadCpuInfo() {
  std::string text;
  const int fd = RetryOnInterrupt([] { return open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return text;
  char buffer[4096];
  // The first processor's block is enough.
  while (text.size() < 65536) {
    // A read from /proc may return less than the buffer holds, so only 0 or an error ends the
    // text.
    const ssize_t got = RetryOnInterrupt([&] { return read(fd, buffer, sizeof buffer); });
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

}  // namespace

int ProcessorFamily() {
  const std::string text = ReadCpuInfo();
  constexpr std::string_view kKey = "cpu family";
  size_t at = 0;
  while ((at = text.find(kKey, at)) != std::string::npos) {
    // The key counts only at the start of a line, not inside some other value.
    if (at == 0 || text[at - 1] == '\n') {
      const size_t colon = text.find(':', at);
      const size_t end = text.find('\n', at);
      // A colon past the line's end belongs to another field.
      if (colon == std::string::npos || (end != std::string::npos && colon > end)) break;
      size_t digits = colon + 1;
      while (digits < text.size() && (text[digits] == ' ' || text[digits] == '\t')) ++digits;
      int family = 0;
      const char* first = text.data() + digits;
      const char* last = text.data() + (end == std::string::npos ? text.size() : end);
      // from_chars skips no blanks itself, hence the loop above; it stops at the first non-digit.
      auto result = std::from_chars(first, last, family);
      if (result.ec == std::errc() && family > 0) return family;
      break;
    }
    at += kKey.size();
  }
  return kDefaultFamily;
}

}  // namespace kx::os
