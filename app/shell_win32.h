// Window shell backend for 32-bit Windows: the main window of class MORVANE
// with its menu and About box, the canvas painted at x = 1, y = 0, the
// open-file dialog, the fatal message box and the one-message pump.
#pragma once

#include <windows.h>
// Our canvas has a DrawText of its own; GDI's is called as DrawTextA.
#undef DrawText

#include <string>

#include "app/window_shell.h"

extern const WindowShellBackend Win32Shell;

// Given by WinMain before the window is made: the instance that holds the
// resources, and the show command for the main window.
void SetWin32Startup(HINSTANCE instance, int showCommand);

// A UTF-8 text in code page 1251, the bytes that MessageBoxA shows as Cyrillic.
std::string Utf8ToCodePage1251(const char* text);
