// Canvas: raster, clipping, boxes, segments and pixels.
#include "display/canvas.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>

#include "display/canvas_objects.h"
#include "display/text.h"

namespace {
// Draws boxes, lines and pixels into one raster, clips them to it, and hands texts on to the text
// renderer. Two sets of per-column row ranges follow each write: the dirty rows since the last
// full-width fill, which let FillBox repeat that fill cheaply, and the changed rows since the last
// TakeChangedRows, which let a window shell paint only those. Code that writes pixels must
// therefore also mark them, or a later fill or paint leaves them out.
uint32_t g_ownPixels[CanvasPixelCount];
}  // namespace

CanvasState Canvas{g_ownPixels};

namespace {

// The band above the chart is cleared to one colour 60 times per second of
// recording while only a few columns are drawn on in between. So the canvas
// remembers its last full-width fill and, per column, the rows written since;
// the same fill again only repaints those rows.
struct CleanFill {
  // Takes the value of g_fastClears at each full-width fill, so switching that off keeps the
  // shortcut in FillBox from being used.
  bool valid = false;
  Colour colour = 0;
  int32_t rowTop = 0, rowBottom = -1;
};
CleanFill g_clean;
bool g_fastClears = true;
// One range per column, from the topmost to the lowest written row: writes at rows 10 and 50 make
// 10 to 50 dirty, including the untouched rows between. A top below its bottom row means that the
// column is clean.
int32_t g_dirtyTop[CanvasWidth];
int32_t g_dirtyBottom[CanvasWidth];

void ForgetDirtyRows() {
  // With 680 and -1 as the empty range, the first marked row replaces both ends.
  std::fill(std::begin(g_dirtyTop), std::end(g_dirtyTop), CanvasHeight);
  std::fill(std::begin(g_dirtyBottom), std::end(g_dirtyBottom), -1);
}

// Rows changed since the window was last painted, per column, so that a
// window shell can paint only those.
int32_t g_paintTop[CanvasWidth];
// Kept apart from the dirty rows because the two are emptied at different moments: these by
// TakeChangedRows, those by a full-width fill.
int32_t g_paintBottom[CanvasWidth];

void MarkPainted() {
  std::fill(std::begin(g_paintTop), std::end(g_paintTop), CanvasHeight);
  std::fill(std::begin(g_paintBottom), std::end(g_paintBottom), -1);
}

// Does no clipping: x must be a valid column, as it indexes the arrays directly.
void MarkChanged(int32_t x, int32_t rowTop, int32_t rowBottom) {
  if (rowTop < g_paintTop[x]) g_paintTop[x] = rowTop;
  if (rowBottom > g_paintBottom[x]) g_paintBottom[x] = rowBottom;
}

void MarkDirty(int32_t x, int32_t rowTop, int32_t rowBottom) {
  if (rowTop < g_dirtyTop[x]) g_dirtyTop[x] = rowTop;
  if (rowBottom > g_dirtyBottom[x]) g_dirtyBottom[x] = rowBottom;
  MarkChanged(x, rowTop, rowBottom);
}

void SetRasterPixel(int32_t x, int32_t row, Colour colour) {
  if (x < 0 || x >= CanvasWidth || row < 0 || row >= CanvasHeight) return;
  Canvas.Pixels[row * CanvasWidth + x] = colour;
  MarkDirty(x, row, row);
}

// Neither clips nor marks; the caller does both.
void FillColumn(int32_t x, int32_t rowTop, int32_t rowBottom, Colour colour) {
  uint32_t* pixel = Canvas.Pixels + rowTop * CanvasWidth + x;
  for (int32_t row = rowTop; row <= rowBottom; ++row, pixel += CanvasWidth) *pixel = colour;
}

// A line on raster rows from (x1, r1) to (x2, r2), the end point left out,
// as a window system's line rule draws it.
void DrawLineWithoutEnd(int32_t x1, int32_t r1, int32_t x2, int32_t r2, Colour colour) {
  if (x1 == x2) {
    // Vertical lines are the common case: clip the span once.
    if (x1 < 0 || x1 >= CanvasWidth || r1 == r2) return;
    // The end row is left out in either direction: from row 5 to 10 this fills 5 to 9, from 10 to
    // 5 it fills 10 down to 6.
    int32_t top = r1 < r2 ? r1 : r2 + 1;
    int32_t bottom = r1 < r2 ? r2 - 1 : r1;
    top = std::max(top, 0);
    bottom = std::min(bottom, CanvasHeight - 1);
    if (top > bottom) return;
    FillColumn(x1, top, bottom, colour);
    MarkDirty(x1, top, bottom);
    return;
  }
  // Bresenham's line with dy held negative, so that one error term serves all directions.
  int32_t dx = std::abs(x2 - x1), dy = -std::abs(r2 - r1);
  int32_t sx = x1 < x2 ? 1 : -1, sy = r1 < r2 ? 1 : -1;
  int32_t error = dx + dy;
  int32_t x = x1, r = r1;
  while (x != x2 || r != r2) {
    SetRasterPixel(x, r, colour);
    // Taken once for both tests, since the first one may change the error; when both hold, the
    // step is diagonal.
    int32_t twice = 2 * error;
    if (twice >= dy) { error += dy; x += sx; }
    if (twice <= dx) { error += dx; r += sy; }
  }
}

int32_t RowOfHeight(int32_t h) { return CanvasHeight - h - 1; }

}  // namespace

void CreateCanvas(bool drawingEnabled) {
  Canvas.DrawingEnabled = drawingEnabled;
  std::fill(Canvas.Pixels, Canvas.Pixels + CanvasPixelCount, Black);
  // The black fill above did not go through FillBox, so the remembered fill no longer describes
  // the raster.
  g_clean = CleanFill{};
  ForgetDirtyRows();
  for (int32_t x = 0; x < CanvasWidth; ++x) MarkChanged(x, 0, CanvasHeight - 1);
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
  // The brush follows the colour even when drawing is off or the box turns out empty.
  Canvas.BrushColour = colour;
  FollowBrush(colour);
  if (!Canvas.DrawingEnabled) return;
  // The greater height becomes the smaller row: heights 218 down to 0 are rows 461 to 679.
  const int32_t top = std::max(RowOfHeight(hTop), 0);
  const int32_t bottom = std::min(RowOfHeight(hBottom), CanvasHeight - 1);
  const int32_t left = std::max(xLeft, 0);
  const int32_t right = std::min(xRight, CanvasWidth - 1);
  if (left > right || top > bottom) return;

  const bool fullWidth = left == 0 && right == CanvasWidth - 1;
  // Holds only for the very same band and colour. Any other full-width fill replaces the
  // remembered one, so alternating between two bands paints each in full.
  if (fullWidth && g_clean.valid && g_clean.colour == colour && g_clean.rowTop == top && g_clean.rowBottom == bottom) {
    for (int32_t x = 0; x < CanvasWidth; ++x) {
      const int32_t from = std::max(g_dirtyTop[x], top), to = std::min(g_dirtyBottom[x], bottom);
      if (from <= to) {
        FillColumn(x, from, to, colour);
        // Marked as changed but not as dirty, because the column is back at the fill colour.
        MarkChanged(x, from, to);
      }
    }
    // Dirty rows outside the band may be forgotten too, as nothing is remembered about them.
    ForgetDirtyRows();
    return;
  }
  for (int32_t row = top; row <= bottom; ++row) {
    uint32_t* line = Canvas.Pixels + row * CanvasWidth;
    std::fill(line + left, line + right + 1, colour);
  }
  if (fullWidth) {
    g_clean = CleanFill{g_fastClears, colour, top, bottom};
    ForgetDirtyRows();
    for (int32_t x = left; x <= right; ++x) MarkChanged(x, top, bottom);
  } else {
    for (int32_t x = left; x <= right; ++x) MarkDirty(x, top, bottom);
  }
}

void DrawSegment(int32_t x1, int32_t h1, int32_t x2, int32_t h2) {
  if (!Canvas.DrawingEnabled) return;
  DrawLineWithoutEnd(x1, RowOfHeight(h1), x2, RowOfHeight(h2), Canvas.PenColour);
  // Adds the end point that the line leaves out, so a segment of zero length still sets one pixel.
  SetRasterPixel(x2, RowOfHeight(h2), Canvas.PenColour);
}

void UsePen(Colour colour) {
  Canvas.PenColour = colour;
  FollowPen(colour);
}

int32_t TakeChangedRows(int32_t* tops, int32_t* bottoms) {
  int32_t changed = 0;
  for (int32_t x = 0; x < CanvasWidth; ++x) {
    // Both arrays need room for CanvasWidth entries. The ranges are emptied afterwards, so each
    // change is reported once.
    tops[x] = g_paintTop[x];
    bottoms[x] = g_paintBottom[x];
    changed += g_paintTop[x] <= g_paintBottom[x];
  }
  MarkPainted();
  return changed;
}

void UseFastClears(bool enabled) {
  g_fastClears = enabled;
  g_clean = CleanFill{};
}

// The picture is copied before the switch, so the remembered fill and both row ranges stay true.
// The canvas keeps the pointer without owning the memory, which must outlive all later drawing.
void UseCanvasMemory(uint32_t* pixels) {
  std::copy(Canvas.Pixels, Canvas.Pixels + CanvasPixelCount, pixels);
  Canvas.Pixels = pixels;
}

// Takes raster rows, not heights, and does not look at DrawingEnabled. The whole box is marked,
// which also covers glyph pixels written into it afterwards.
void FillRasterRect(int32_t left, int32_t top, int32_t right, int32_t bottom, Colour colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, CanvasWidth - 1);
  bottom = std::min(bottom, CanvasHeight - 1);
  if (left > right || top > bottom) return;
  for (int32_t row = top; row <= bottom; ++row)
    std::fill(Canvas.Pixels + row * CanvasWidth + left, Canvas.Pixels + row * CanvasWidth + right + 1, colour);
  for (int32_t x = left; x <= right; ++x) MarkDirty(x, top, bottom);
}

void PlotPixel(int32_t x, int32_t h) {
  if (Canvas.DrawingEnabled) SetRasterPixel(x, RowOfHeight(h), Canvas.PenColour);
}

void SetTextColour(Colour colour) { Canvas.TextColour = colour; }

void DrawText(int32_t x, int32_t h, const char* text) {
  if (Canvas.DrawingEnabled) DrawTextAt(x, RowOfHeight(h), text);
}

void DrawFittedText(int32_t x, int32_t h, const char* text, int32_t right) {
  if (Canvas.DrawingEnabled) DrawFittedTextAt(x, RowOfHeight(h), text, right);
}
