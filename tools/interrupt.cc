#include "tools/interrupt.h"

#include <signal.h>

#include <atomic>
#include <initializer_list>

namespace rectifier {
namespace tools {
namespace {

// Lock-free, so that the handler may store into it.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnSignal(int signal_number) {
  int none = 0;
  received.compare_exchange_strong(none, signal_number, std::memory_order_relaxed);
}

bool Requested(void* /*context*/) { return received.load(std::memory_order_relaxed) != 0; }

const Cancellation kInterrupt{Requested, nullptr};

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM}) {
    // One the caller ignores (a background job of a shell without job
    // control, nohup) stays ignored.
    struct sigaction old = {};
    if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

int InterruptSignal() { return received.load(std::memory_order_relaxed); }

const Cancellation* InterruptCancellation() { return &kInterrupt; }

int InterruptedExitCode() { return 128 + InterruptSignal(); }

}  // namespace tools
}  // namespace rectifier
