// Run: what the command line asks for, done: --help and the like, the
// desktop window, or the recordings decoded without one (at once in a
// batch, or one after another), and the call's exit status.
#pragma once

#include "app/window_shell.h"

// Returns the process exit status: 0 every block read whole, 3 a recording
// read with a block bad, signal undecoded or nothing found, 1 a recording
// failed (the worst of these over the recordings), 2 usage error, 128 + N
// stopped by signal N. `desktop` is the window backend of this build, or null
// without one.
int RunCommandLine(int argc, char** argv, const WindowShellBackend* desktop);
