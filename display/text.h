// Text rendering onto the canvas raster.
#pragma once

#include <cstdint>

// Draws text in Canvas.TextColour on an opaque white box whose top-left corner
// is at column x, raster row `row`.
void DrawTextAt(int32_t x, int32_t row, const char* text);
// The same, but where the text would reach column `right` or beyond it is
// drawn at a smaller size that ends left of it, as far as sizes go down.
void DrawFittedTextAt(int32_t x, int32_t row, const char* text, int32_t right);

// Draws one line of text left-aligned and vertically centred on the canvas.
void DrawTextCentredLine(const char* text);

// Width in pixels of a text, and the height of a text line (0 without a font).
int TextWidth(const char* text);
// Width of a text as DrawFittedTextAt draws it in `room` pixels.
int FittedTextWidth(const char* text, int32_t room);
int TextLineHeight();
