#include "platform/os/termination.h"

#include <csignal>
#include <initializer_list>

namespace kx::os {

namespace {

volatile std::sig_atomic_t requested = 0;

void Remember(int) { requested = 1; }

}  // namespace

void CatchTerminationRequests() {
  struct sigaction action {};
  action.sa_handler = &Remember;
  sigemptyset(&action.sa_mask);
  // Calls the signal interrupts go on, as they would without a handler.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool TerminationRequested() { return requested != 0; }

}  // namespace kx::os
