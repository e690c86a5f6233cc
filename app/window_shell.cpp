// Window shell: backend selection and the headless backend, which has no
// window: refreshes and the pump do nothing, fatal errors go to standard error.
#include "app/window_shell.h"

#include <cstdio>

#include "app/run_driver.h"
#ifdef MORVANE_HAVE_PNG
#include "display/png_snapshot.h"
#endif

namespace {

struct HeadlessSnapshots {
  std::string path;
  int every = 0;
  long wraps = 0;
};
HeadlessSnapshots g_snapshots;

bool HeadlessCreateMainWindow() { return true; }
void HeadlessSetTitle(const char*) {}

// The window would show the canvas now: take the picture of every n-th wrap.
void HeadlessRefreshWindow() {
  if (g_snapshots.every <= 0) return;
  if (++g_snapshots.wraps % g_snapshots.every != 0) return;
#ifdef MORVANE_HAVE_PNG
  char tag[32];
  std::snprintf(tag, sizeof tag, "-%06ld", g_snapshots.wraps);
  std::string error;
  if (!WriteCanvasPng(PathWithTag(g_snapshots.path, tag), error)) {
    std::fprintf(stderr, "morvane: %s; no further snapshots\n", error.c_str());
    g_snapshots.every = 0;
  }
#endif
}

void HeadlessPumpOneMessage() { ReportProgress(); }
void HeadlessShowFatalError(const char* text) { std::fprintf(stderr, "System Error!: %s\n", text); }
std::string HeadlessAskRecording() { return std::string(); }

}  // namespace

const WindowShellBackend HeadlessShell = {
    "headless",           HeadlessCreateMainWindow, HeadlessSetTitle,     HeadlessRefreshWindow,
    HeadlessPumpOneMessage, HeadlessShowFatalError,   HeadlessAskRecording,
};

const WindowShellBackend* WindowShell = &HeadlessShell;

void UseWindowShell(const WindowShellBackend* backend) { WindowShell = backend; }

void SetHeadlessSnapshots(const std::string& path, int every) {
  g_snapshots.path = path;
  g_snapshots.every = every;
  g_snapshots.wraps = 0;
}

std::string PathWithTag(const std::string& path, const std::string& tag) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + tag;
  return path.substr(0, dot) + tag + path.substr(dot);
}
