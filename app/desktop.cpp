// Desktop program: start-up in the window's order, then one run per recording.
#include "app/desktop.h"

#include <cstdio>

#include "display/canvas.h"

namespace {

constexpr const char* kRunningTitle = "ZX Morvane Tool v2.0";

}  // namespace

int RunDesktop(const WindowShellBackend* shell, const std::vector<std::string>& recordings, const RunOptions& common) {
  UseWindowShell(shell);
  CreateCanvas(true);
  if (!shell->CreateMainWindow()) {
    std::fprintf(stderr, "morvane: can't open the window (is there a display?); use --no-window RECORDING...\n");
    return 1;
  }
  FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
  shell->RefreshWindow();
  shell->SetTitle(kRunningTitle);

  std::vector<std::string> chosen = recordings;
  if (chosen.empty()) chosen.push_back(shell->AskRecording());
  for (const std::string& recording : chosen) {
    RunOptions options = common;
    options.Recording = recording;
    options.DrawCanvas = true;
    options.PrepareCanvas = false;  // the window shows the one canvas of the whole program
    // A fatal start-up problem has shown its message box; the program ends there.
    if (DecodeRecording(options) != RunSucceeded) break;
  }
  return 0;
}
