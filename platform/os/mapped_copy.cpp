// A SIGBUS handler and a per-thread marker of the copy in progress. The
// marker costs no system call per copy: sigsetjmp keeps no signal mask (the
// handler unblocks SIGBUS itself), and SIGBUS from a memory access is
// delivered to the thread that faulted.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/os/mapped_copy_internal.h"

namespace kx::os {
namespace {

struct CopyInProgress {
  sigjmp_buf jump;
  uintptr_t begin;
  uintptr_t end;
  volatile sig_atomic_t active;
};

// Trivial, so the handler touches no lazily constructed object.
thread_local CopyInProgress t_copy;

struct sigaction g_previous {};

void PassOn(int number, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(number, info, context);
    return;
  }
  const bool sent = info == nullptr || info->si_code <= 0;
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(number);
    return;
  }
  if (g_previous.sa_handler == SIG_IGN && sent) return;
  // The default disposition (which a fault from memory gets even where
  // SIGBUS is ignored): a fault repeats on return and then ends the program
  // as it would have; a signal sent is sent again.
  signal(number, SIG_DFL);
  if (sent) raise(number);
}

void OnBusError(int number, siginfo_t* info, void* context) {
  CopyInProgress& copy = t_copy;
  const auto at = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
  if (copy.active && info != nullptr && info->si_code > 0 && at >= copy.begin && at < copy.end) {
    copy.active = 0;
    // The jump keeps no mask, so SIGBUS would stay blocked, and the next
    // fault would end the program.
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    siglongjmp(copy.jump, 1);
  }
  PassOn(number, info, context);
}

bool InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &g_previous) == 0;
}

// One handler for every kind of copy: installing it a second time would
// keep this handler as the one faults outside a copy are passed on to.
bool HandlerInstalled() {
  static const bool installed = InstallHandler();
  return installed;
}

void PlainCopy(void* into, const void* from, size_t length, size_t) { std::memcpy(into, from, length); }

void SlotsCopy(void* into, const void* from, size_t length, size_t slot) {
  std::memcpy(into, from, length);
  // The mapping is writable or not, but an acquire load never writes.
  auto* lead = static_cast<unsigned char*>(const_cast<void*>(from));
  auto* out = static_cast<unsigned char*>(into);
  for (size_t at = 0; at < length; at += slot)
    out[at] = std::atomic_ref<unsigned char>(lead[at]).load(std::memory_order_acquire);
}

void LeadLastCopy(void* into, const void* from, size_t length, size_t) {
  auto* to = static_cast<unsigned char*>(into);
  const auto* bytes = static_cast<const unsigned char*>(from);
  std::memcpy(to + 1, bytes + 1, length - 1);
  std::atomic_ref<unsigned char>(to[0]).store(bytes[0], std::memory_order_release);
}

// Runs `kCopy` with a fault inside the mapping turned into a false return.
// The arguments pass through in registers, so each public copy below is a
// jump here.
template <void (*kCopy)(void*, const void*, size_t, size_t)>
bool Guarded(void* into, const void* from, size_t length, size_t slot, const void* map_begin, size_t map_length) {
  if (!HandlerInstalled()) {
    kCopy(into, from, length, slot);
    return true;
  }
  CopyInProgress& copy = t_copy;
  copy.begin = reinterpret_cast<uintptr_t>(map_begin);
  copy.end = copy.begin + map_length;
  if (sigsetjmp(copy.jump, 0) != 0) return false;
  copy.active = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  kCopy(into, from, length, slot);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copy.active = 0;
  return true;
}

}  // namespace

bool CopyFromMapping(void* into, const void* from, size_t length, const void* map_begin, size_t map_length) {
  return Guarded<PlainCopy>(into, from, length, 0, map_begin, map_length);
}

bool CopySlotsFromMapping(void* into, const void* from, size_t length, size_t slot, const void* map_begin,
                          size_t map_length) {
  return Guarded<SlotsCopy>(into, from, length, slot, map_begin, map_length);
}

bool CopyIntoMappingLeadLast(void* into, const void* from, size_t length, const void* map_begin, size_t map_length) {
  if (length == 0) return true;
  return Guarded<LeadLastCopy>(into, from, length, 0, map_begin, map_length);
}

}  // namespace kx::os
