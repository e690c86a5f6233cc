// Entry point of the Windows program: with no arguments the desktop program
// that asks for the recording; the command line of the other builds otherwise.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "app/run.h"
#include "app/shell_win32.h"

namespace {

// Whether a standard handle leads somewhere: a file, a pipe or a console
// that the caller passed on (a redirection of the command prompt).
bool Passed(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A GUI program gets no console: started from Explorer none flashes up. Started
// from a command prompt it takes that prompt's console for the standard
// streams that were not redirected, so that --no-window's output, messages
// and summaries appear there. Redirected streams stay as they are; without a
// console at all, what would go to a missing stream goes nowhere, as the
// output of any program started from Explorer does.
void UseParentConsole() {
  const bool input = Passed(STD_INPUT_HANDLE), output = Passed(STD_OUTPUT_HANDLE), error = Passed(STD_ERROR_HANDLE);
  if (input && output && error) return;
  const bool console = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  // The texts are UTF-8 ("Файл не найден!"); the prompt gets its own code page back.
  static UINT promptCodePage = 0;
  if (console && (promptCodePage = GetConsoleOutputCP()) != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit([] { SetConsoleOutputCP(promptCodePage); });
  if (!input) std::freopen(console ? "CONIN$" : "NUL", "r", stdin);
  if (!output) std::freopen(console ? "CONOUT$" : "NUL", "w", stdout);
  if (!error && std::freopen(console ? "CONOUT$" : "NUL", "w", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  UseParentConsole();
  // A recording on standard input is read byte for byte, as on Linux.
  _setmode(_fileno(stdin), _O_BINARY);
  SetWin32Startup(instance, showCommand);
  return RunCommandLine(__argc, __argv, &Win32Shell);
}
