// Window shell: the one place that knows about a window system. The core calls
// these plain functions; a backend (headless, GTK, Win32) answers them.
#pragma once

#include <string>

struct WindowShellBackend {
  const char* name;
  // Creates and shows the main window with the first canvas; false if it cannot.
  bool (*CreateMainWindow)();
  void (*SetTitle)(const char* title);
  // Paints the canvas into the window at once.
  void (*RefreshWindow)();
  // Handles at most one pending window message; a quit request ends the process.
  void (*PumpOneMessage)();
  // Shows a fatal start-up message titled "System Error!".
  void (*ShowFatalError)(const char* text);
  // Asks the user for the recording; an empty string when cancelled.
  std::string (*AskRecording)();
};

// The backend in use; the headless one until another is chosen.
extern const WindowShellBackend* WindowShell;

extern const WindowShellBackend HeadlessShell;

void UseWindowShell(const WindowShellBackend* backend);

// Pictures of the canvas taken by the headless backend at every `every`-th
// sweep wrap (0: none), written to `path` with "-NNNNNN" (the wrap number)
// inserted before its extension.
void SetHeadlessSnapshots(const std::string& path, int every);

// `path` with `tag` inserted before its extension: shot.png, "-12" -> shot-12.png.
std::string PathWithTag(const std::string& path, const std::string& tag);
