// Stop signals: the handler only sets the flag; the session reads it.
#include "platform/stop_signals.h"

#include <csignal>

namespace {

// Process-wide by nature: a signal reaches the process, not a session.
std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t caughtSignal = 0;

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void OnStopSignal(int signal) {
  caughtSignal = signal;
  stopRequested.store(true);
  std::signal(signal, SIG_DFL);  // a second one ends the process at once
}

// A signal the caller had ignored (nohup, a background job) stays ignored.
void Catch(int signal) {
  if (std::signal(signal, OnStopSignal) == SIG_IGN) std::signal(signal, SIG_IGN);
}

}  // namespace

void CatchStopSignals() {
  Catch(SIGINT);
  Catch(SIGTERM);
#ifdef SIGHUP
  Catch(SIGHUP);
#endif
#ifdef SIGBREAK
  Catch(SIGBREAK);  // Ctrl-Break in a Windows console
#endif
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

const std::atomic<bool>& StopSignalFlag() { return stopRequested; }

int CaughtStopSignal() { return caughtSignal; }
