// Repeats a system call that a signal interrupted (EINTR), for the platform
// layer's own sources.
#pragma once

#include <cerrno>

namespace kx::os {

// `call` returns -1 with errno set on failure, like the system calls it wraps.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace kx::os
