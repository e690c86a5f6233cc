// Canvas: the 800 x 680 off-screen raster that all drawing goes to, and its
// primitives. Heights count upward from the bottom row: height h is raster row
// CanvasHeight - h - 1. Everything outside the raster is clipped.
#pragma once

#include <cstdint>

constexpr int32_t CanvasWidth = 800;
constexpr int32_t CanvasHeight = 680;

using Colour = uint32_t;  // 0xRRGGBB, red first
constexpr Colour BackgroundColour = 0xFFFFE4;
constexpr Colour Black = 0x000000;
constexpr Colour White = 0xFFFFFF;

constexpr int32_t CanvasPixelCount = CanvasWidth * CanvasHeight;

struct CanvasState {
  // Pixels as 0x00RRGGBB words, raster row 0 (the top row) first: the
  // canvas's own memory, or memory that a window shell shares with its
  // window system (UseCanvasMemory).
  uint32_t* Pixels;
  Colour PenColour = Black;
  Colour BrushColour = Black;
  Colour TextColour = Black;
  // Off when nobody will see the canvas (a headless run without pictures):
  // the primitives then keep their colour state but set no pixels.
  bool DrawingEnabled = true;
};

extern CanvasState Canvas;

// Makes the canvas black and draws the first marks: corner points and "Hello World!".
void CreateCanvas(bool drawingEnabled = true);

void FillBox(int32_t hTop, int32_t xLeft, int32_t hBottom, int32_t xRight, Colour colour);
void DrawSegment(int32_t x1, int32_t h1, int32_t x2, int32_t h2);
void UsePen(Colour colour);
// One pixel in the pen colour: a line from the point to the point one row lower.
void PlotPixel(int32_t x, int32_t h);

// Moves the raster into `pixels` (CanvasPixelCount words, which receive the
// current picture), for a window shell that shares it with the window system.
void UseCanvasMemory(uint32_t* pixels);

// A box by raster rows and columns, both ranges inclusive, clipped. The text
// renderer fills its boxes with it and then writes glyph pixels straight into
// Canvas.Pixels inside them.
void FillRasterRect(int32_t left, int32_t top, int32_t right, int32_t bottom, Colour colour);

// The raster rows changed since the last call, per column (top > bottom: none);
// returns how many columns changed. For window shells that paint only those.
int32_t TakeChangedRows(int32_t* tops, int32_t* bottoms);

// Repeated full-width fills repaint only what was drawn since (the default);
// off, every fill paints every pixel. For tests that compare the two.
void UseFastClears(bool enabled);

void SetTextColour(Colour colour);
// Text in the text colour on an opaque white box, top-left corner at column x, height h.
void DrawText(int32_t x, int32_t h, const char* text);
// The same, drawn smaller where needed to end left of column `right`.
void DrawFittedText(int32_t x, int32_t h, const char* text, int32_t right);

inline uint32_t CanvasPixel(int32_t x, int32_t h) {
  return Canvas.Pixels[(CanvasHeight - h - 1) * CanvasWidth + x];
}
