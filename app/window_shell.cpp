// The headless window shell backend.
#include "app/window_shell.h"

#include <cstdio>

namespace {

bool HeadlessCreateMainWindow(Canvas&) { return true; }
void HeadlessSetTitle(const char*) {}
void HeadlessRefreshWindow() {}
// Never reports a wish to quit, so this backend cannot end a run early.
bool HeadlessPumpOneMessage() { return true; }
void HeadlessShowFatalError(const char* text) { std::fprintf(stderr, "morvane: System Error!: %s\n", text); }
std::string HeadlessAskRecording() { return std::string(); }

}  // namespace

// Filled by position, in the struct's field order: SetTitle and ShowFatalError share a signature,
// so swapping them would still compile.
const WindowShellBackend HeadlessShell = {
    "headless",           HeadlessCreateMainWindow, HeadlessSetTitle,     HeadlessRefreshWindow,
    HeadlessPumpOneMessage, HeadlessShowFatalError,   HeadlessAskRecording,
};
