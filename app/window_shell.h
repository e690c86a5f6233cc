// Window shell: the one place that knows about a window system. The desktop
// program and the jobs call these plain functions; a backend (headless, GTK,
// Win32) answers them.
#pragma once

#include <string>

class Canvas;

struct WindowShellBackend {
  const char* name;
  // Creates and shows the main window, which shows `canvas` from then on (the
  // canvas outlives the window); false if it cannot.
  bool (*CreateMainWindow)(Canvas& canvas);
  void (*SetTitle)(const char* title);
  // Paints the canvas into the window at once.
  void (*RefreshWindow)();
  // Handles at most one pending window message; false once the user has
  // asked to quit (the window is gone then).
  bool (*PumpOneMessage)();
  // Shows a fatal start-up message titled "System Error!" and returns once it is seen.
  void (*ShowFatalError)(const char* text);
  // Asks the user for the recording; an empty string when cancelled.
  std::string (*AskRecording)();
};

// No window at all: refreshes and the pump do nothing, fatal errors go to
// standard error.
extern const WindowShellBackend HeadlessShell;
