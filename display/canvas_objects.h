// Drawing objects of a window system's canvas that follow a canvas's pen and
// brush colours. The primitives in canvas.cpp set the pixels themselves; a
// platform whose canvas is a GDI device context (Windows) still keeps the one
// pen and the one brush of the current colours selected there. Elsewhere a
// canvas has no such objects and these do nothing.
#pragma once

#include "display/canvas.h"

// A canvas's objects, made with it (none where the platform has none).
CanvasObjects* MakeCanvasObjects();
// Called by UsePen for every pen change, even to the same colour.
void FollowPen(CanvasObjects* objects, Colour colour);
// Called by FillBox for every box, before it is filled.
void FollowBrush(CanvasObjects* objects, Colour colour);
