// Command line: options, --help, --version, and one run per recording.
#pragma once

#include "app/window_shell.h"

// Returns the process exit status: 0 success, 1 a recording failed, 2 usage
// error. `desktop` is the window backend of this build, or null without one.
int RunCommandLine(int argc, char** argv, const WindowShellBackend* desktop);
