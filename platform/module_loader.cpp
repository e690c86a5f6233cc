// Module loading with dlopen. The modules take what they share with the
// program (the canvas, the sample source types, ...) from the program itself,
// which exports its symbols for them.
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Outcome {
  const void* table = nullptr;
  std::string error;
};

// The folder of the running program.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? "." : std::string(path, static_cast<size_t>(slash - path));
}

std::string Unloadable(const char* file, const std::string& reason) {
  return std::string("the module ") + file + " cannot be loaded: " + reason;
}

Outcome Load(const char* file, const char* entry) {
  // Linked in (the test programs): nothing to load.
  if (const void* table = dlsym(RTLD_DEFAULT, entry)) return {table, ""};
  const std::string programFolder = ProgramFolder();
  // Beside the program (a build), or in the library folder of the installation.
  const std::string folders[] = {programFolder, programFolder + "/" + MORVANE_MODULE_SUBDIR};
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + file;
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return {nullptr, Unloadable(file, dlerror())};
    if (const void* table = dlsym(module, entry)) return {table, ""};
    return {nullptr, Unloadable(file, path + " has no " + entry)};
  }
  return {nullptr, Unloadable(file, "it is neither in " + folders[0] + " nor in " + folders[1])};
}

}  // namespace

const void* LoadModule(const char* file, const char* entry, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, Outcome> outcomes;
  const std::lock_guard<std::mutex> lock(mutex);
  auto [found, first] = outcomes.try_emplace(file);
  if (first) found->second = Load(file, entry);
  error = found->second.error;
  return found->second.table;
}
