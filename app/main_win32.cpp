// Entry point of the Windows program: with no arguments the desktop program
// that asks for the recording; the command line of the other builds otherwise.
#include <windows.h>

#include <cstdlib>

#include "app/command_line.h"
#include "app/shell_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  SetWin32Startup(instance, showCommand);
  return RunCommandLine(__argc, __argv, &Win32Shell);
}
