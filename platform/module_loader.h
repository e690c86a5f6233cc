// Modules: the parts of the program that need large libraries (the window,
// audio formats, TZX, pictures) are shared objects loaded on first use, so
// that a run which needs none of them maps none of those libraries.
#pragma once

#include <string>

// The table `entry` of the module `file` (e.g. "morvane-tzx.so"), loaded once
// per process from beside the program or from the installation's library
// folder; a program that has the module linked in finds the table in itself.
// Nothing, with the reason in `error`, when it cannot be loaded; the outcome
// is kept, so later calls give the same answer at once. Thread-safe.
const void* LoadModule(const char* file, const char* entry, std::string& error);

template <typename Table>
const Table* LoadModuleTable(const char* file, const char* entry, std::string& error) {
  return static_cast<const Table*>(LoadModule(file, entry, error));
}
