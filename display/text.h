// Text rendering onto the canvas raster.
#pragma once

#include <cstdint>

// Draws text in Canvas.TextColour on an opaque white box whose top-left corner
// is at column x, raster row `row`.
void DrawTextAt(int32_t x, int32_t row, const char* text);

// Draws one line of text left-aligned and vertically centred on the canvas.
void DrawTextCentredLine(const char* text);
