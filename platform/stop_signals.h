// Termination signals as a stop request: an interrupt, terminate or hang-up
// stops the running decoding between two steps, its files are closed whole,
// and the process ends with 128 + the signal. A second signal ends the
// process at once. A closed standard output no longer kills the process: its
// writes fail instead, which ends the echo of the log.
#pragma once

#include <atomic>

// Installs the handlers (once; for runs without a window).
void CatchStopSignals();
// Set once a stop signal arrived.
const std::atomic<bool>& StopSignalFlag();
// The signal that arrived, or 0.
int CaughtStopSignal();
