// Entry point of the program. The desktop window (GTK 3) is a module loaded
// only when a window is to be opened: a run without one never loads GTK.
#include "app/command_line.h"

#ifdef MORVANE_HAVE_GTK
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Whether the call opens a window: not with --no-window, --help or --version
// (among the options, before any "--").
bool OpensWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--no-window" || arg == "--help" || arg == "-h" || arg == "--version") return false;
  }
  return true;
}

// The folder of the running program.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? "" : std::string(path, static_cast<size_t>(slash - path));
}

// The window module: beside the program (a build), or in the library folder
// of the installation the program is in.
const WindowShellBackend* LoadGtkShell() {
  std::string errors;
  const std::string programFolder = ProgramFolder();
  for (const std::string& folder : {programFolder, programFolder + "/" + MORVANE_MODULE_SUBDIR}) {
    const std::string path = folder + "/morvane-gtk.so";
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      errors += std::string("\n  ") + dlerror();
      continue;
    }
    if (auto* shell = static_cast<const WindowShellBackend*>(dlsym(module, "MorvaneGtkShell"))) return shell;
    errors += "\n  " + path + " has no window shell";
  }
  std::fprintf(stderr, "morvane: can't load the window module (morvane-gtk.so)%s\n", errors.c_str());
  return nullptr;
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
