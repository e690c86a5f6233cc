// Window shell backend for the Linux desktop (GTK 3).
#pragma once

#include "app/window_shell.h"

extern const WindowShellBackend GtkShell;
