// Drawing objects of a window system's canvas that follow the canvas's pen and
// brush colours. The primitives in canvas.cpp set the pixels themselves; a
// platform whose canvas is a GDI device context (Windows) still keeps the one
// pen and the one brush of the current colours selected there. Elsewhere these
// do nothing.
#pragma once

#include "display/canvas.h"

// Called by UsePen for every pen change, even to the same colour.
void FollowPen(Colour colour);
// Called by FillBox for every box, before it is filled.
void FollowBrush(Colour colour);
