// Text rendering onto a canvas's raster.
#pragma once

#include <cstdint>

class Canvas;

// Draws text in the canvas's text colour on an opaque white box whose
// top-left corner is at column x, raster row `row`.
void DrawTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text);
// The same, but where the text would reach column `right` or beyond it is
// drawn at a smaller size that ends left of it, as far as sizes go down.
void DrawFittedTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text, int32_t right);

// Draws one line of text left-aligned and vertically centred on the canvas.
void DrawTextCentredLine(Canvas& canvas, const char* text);

// Width in pixels of a text, and the height of a text line (0 without a font).
int TextWidth(const char* text);
// Width of a text as DrawFittedTextAt draws it in `room` pixels.
int FittedTextWidth(const char* text, int32_t room);
int TextLineHeight();
