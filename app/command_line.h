// Command line: options, --help, --version, and one run per recording.
#pragma once

// Returns the process exit status: 0 success, 1 a recording failed, 2 usage error.
int RunCommandLine(int argc, char** argv);
