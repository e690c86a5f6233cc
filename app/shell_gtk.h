// Window shell backend for the Linux desktop (GTK 3), built as the module
// morvane-gtk.so; the program finds it by the name MorvaneGtkShell.
#pragma once

#include "app/window_shell.h"

extern "C" const WindowShellBackend MorvaneGtkShell;
constexpr const char* kGtkModuleFile = "morvane-gtk.so";
constexpr const char* kGtkModuleEntry = "MorvaneGtkShell";
