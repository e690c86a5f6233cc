// A canvas as Windows GDI sees it: a 32-bit bottom-up DIB section selected
// into a memory device context of its own. The canvas's raster stays the one
// truth for the primitives (so the pixels equal every other platform's); GDI
// draws the texts into the DIB section, and their boxes are copied back.
#pragma once

#include <windows.h>
// Our canvas has a DrawText of its own; GDI's is called as DrawTextA.
#undef DrawText

#include <cstdint>

class Canvas;

// The memory device context holding the canvas bitmap, made on first use.
HDC CanvasDc(const Canvas& canvas);

// Copies what changed in the raster since the last call into the DIB section,
// so that a BitBlt from CanvasDc() shows the canvas as drawn.
void SyncCanvasBitmap(Canvas& canvas);

// The DIB section and its pixels (bottom-up rows), for checks.
HBITMAP CanvasBitmap(const Canvas& canvas);
const uint32_t* CanvasBitmapBits(const Canvas& canvas);

// The cached pen and brush (null before the first UsePen / FillBox).
HPEN CachedPen(const Canvas& canvas);
HBRUSH CachedBrush(const Canvas& canvas);
