// Canvas: raster, clipping, boxes, segments and pixels.
#include "display/canvas.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>

#include "display/text.h"

CanvasState Canvas;

namespace {

void SetRasterPixel(int32_t x, int32_t row, Colour colour) {
  if (x < 0 || x >= CanvasWidth || row < 0 || row >= CanvasHeight) return;
  Canvas.Pixels[row * CanvasWidth + x] = colour;
}

// A line on raster rows from (x1, r1) to (x2, r2), the end point left out,
// as a window system's line rule draws it.
void DrawLineWithoutEnd(int32_t x1, int32_t r1, int32_t x2, int32_t r2, Colour colour) {
  if (x1 == x2) {
    // Vertical lines are the common case: clip the span once.
    int32_t step = r2 > r1 ? 1 : -1;
    if (x1 < 0 || x1 >= CanvasWidth) return;
    for (int32_t r = r1; r != r2; r += step) SetRasterPixel(x1, r, colour);
    return;
  }
  int32_t dx = std::abs(x2 - x1), dy = -std::abs(r2 - r1);
  int32_t sx = x1 < x2 ? 1 : -1, sy = r1 < r2 ? 1 : -1;
  int32_t error = dx + dy;
  int32_t x = x1, r = r1;
  while (x != x2 || r != r2) {
    SetRasterPixel(x, r, colour);
    int32_t twice = 2 * error;
    if (twice >= dy) { error += dy; x += sx; }
    if (twice <= dx) { error += dx; r += sy; }
  }
}

int32_t RowOfHeight(int32_t h) { return CanvasHeight - h - 1; }

}  // namespace

void CreateCanvas() {
  std::fill(std::begin(Canvas.Pixels), std::end(Canvas.Pixels), Black);
  Canvas.PenColour = Black;
  Canvas.BrushColour = Black;
  Canvas.TextColour = Black;
  DrawSegment(0, 0, 1, 1);
  PlotPixel(0, CanvasHeight - 1);
  PlotPixel(CanvasWidth - 1, 0);
  PlotPixel(CanvasWidth - 1, CanvasHeight - 1);
  DrawTextCentredLine("Hello World!");
}

void FillBox(int32_t hTop, int32_t xLeft, int32_t hBottom, int32_t xRight, Colour colour) {
  Canvas.BrushColour = colour;
  int32_t top = std::max(RowOfHeight(hTop), 0);
  int32_t bottom = std::min(RowOfHeight(hBottom), CanvasHeight - 1);
  int32_t left = std::max(xLeft, 0);
  int32_t right = std::min(xRight, CanvasWidth - 1);
  if (left > right) return;
  for (int32_t row = top; row <= bottom; ++row) {
    uint32_t* line = Canvas.Pixels + row * CanvasWidth;
    std::fill(line + left, line + right + 1, colour);
  }
}

void DrawSegment(int32_t x1, int32_t h1, int32_t x2, int32_t h2) {
  DrawLineWithoutEnd(x1, RowOfHeight(h1), x2, RowOfHeight(h2), Canvas.PenColour);
  SetRasterPixel(x2, RowOfHeight(h2), Canvas.PenColour);
}

void UsePen(Colour colour) { Canvas.PenColour = colour; }

void PlotPixel(int32_t x, int32_t h) { SetRasterPixel(x, RowOfHeight(h), Canvas.PenColour); }

void SetTextColour(Colour colour) { Canvas.TextColour = colour; }

void DrawText(int32_t x, int32_t h, const char* text) { DrawTextAt(x, RowOfHeight(h), text); }
