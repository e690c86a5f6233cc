// Entry point of the program. The desktop window (GTK 3) is a module loaded
// only when a window is to be opened: a run without one never loads GTK.
#include "app/run.h"

#ifdef MORVANE_HAVE_GTK
#include <cstdio>
#include <string>

#include "app/shell_gtk.h"
#include "platform/module_loader.h"

namespace {

// Whether the call opens a window: not with --no-window, --help,
// --help-settings or --version (among the options, before any "--").
bool OpensWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--no-window" || arg == "--help" || arg == "-h" || arg == "--help-settings" || arg == "--version")
      return false;
  }
  return true;
}

const WindowShellBackend* LoadGtkShell() {
  std::string error;
  const auto* shell = LoadModuleTable<WindowShellBackend>(kGtkModuleFile, kGtkModuleEntry, error);
  if (shell == nullptr) std::fprintf(stderr, "morvane: no window: %s\n", error.c_str());
  return shell;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef MORVANE_HAVE_GTK
  return RunCommandLine(argc, argv, OpensWindow(argc, argv) ? LoadGtkShell() : nullptr);
#else
  return RunCommandLine(argc, argv, nullptr);
#endif
}
