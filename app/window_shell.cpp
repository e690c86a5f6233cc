// Window shell: backend selection and the headless backend, which has no
// window: refreshes and the pump do nothing, fatal errors go to standard error.
#include "app/window_shell.h"

#include <cstdio>

namespace {

bool HeadlessCreateMainWindow() { return true; }
void HeadlessSetTitle(const char*) {}
void HeadlessRefreshWindow() {}
void HeadlessPumpOneMessage() {}
void HeadlessShowFatalError(const char* text) { std::fprintf(stderr, "System Error!: %s\n", text); }
std::string HeadlessAskRecording() { return std::string(); }

}  // namespace

const WindowShellBackend HeadlessShell = {
    "headless",           HeadlessCreateMainWindow, HeadlessSetTitle,     HeadlessRefreshWindow,
    HeadlessPumpOneMessage, HeadlessShowFatalError,   HeadlessAskRecording,
};

const WindowShellBackend* WindowShell = &HeadlessShell;

void UseWindowShell(const WindowShellBackend* backend) { WindowShell = backend; }
