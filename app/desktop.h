// Desktop program: the window, its first pictures, the choice of the
// recording, and the decoding shown live, through a window shell backend.
#pragma once

#include <string>
#include <vector>

#include "app/job.h"
#include "app/window_shell.h"
#include "display/canvas_layout.h"

// Runs the desktop program with `shell`: decodes the given recordings, or asks
// for one, shown on a canvas laid out as `layout`. Returns the exit status, 0
// in every case once the window exists.
int RunDesktop(const WindowShellBackend* shell, const std::vector<std::string>& recordings, const JobOptions& common,
               const CanvasLayout& layout);
