// Desktop program: start-up in the window's order, then one job per recording,
// each shown on the one canvas of the window.
#include "app/desktop.h"

#include <cstdio>

#include "app/output_folder.h"
#include "display/canvas.h"
#include "display/canvas_observer.h"

namespace {

constexpr const char* kRunningTitle = "ZX Morvane Tool v2.0";

}  // namespace

int RunDesktop(const WindowShellBackend* shell, const std::vector<std::string>& recordings, const JobOptions& common,
               const CanvasLayout& layout) {
  Canvas canvas;
  if (!shell->CreateMainWindow(canvas)) {
    std::fprintf(stderr, "morvane: can't open the window (is there a display?); use --no-window RECORDING...\n");
    return 1;
  }
  canvas.FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
  shell->RefreshWindow();
  shell->SetTitle(kRunningTitle);

  // At every wrap of the sweep the window shows the canvas and serves one message.
  CanvasObserver view(canvas, layout, [shell] {
    shell->RefreshWindow();
    return shell->PumpOneMessage();
  });
  std::vector<std::string> chosen = recordings;
  if (chosen.empty()) chosen.push_back(shell->AskRecording());
  FolderClaims claims;
  for (const std::string& recording : chosen) {
    JobOptions options = common;
    options.Recording = recording;
    options.Claims = &claims;
    options.View = &view;
    options.PrepareCanvas = false;  // the window shows one canvas for all of them
    options.Shell = shell;
    // A fatal start-up problem has shown its message box, and Exit ends the
    // program: either way no further recording is decoded.
    if (DecodeRecording(options).Status != JobStatus::Succeeded) break;
  }
  return 0;
}
