// Canvas: raster, clipping, boxes, segments and pixels.
#include "display/canvas.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>

#include "display/canvas_objects.h"
#include "display/text.h"

namespace {

int32_t RowOfHeight(int32_t h) { return CanvasHeight - h - 1; }

}  // namespace

Canvas::Canvas(bool drawingEnabled)
    : ownPixels_(new uint32_t[CanvasPixelCount]), pixels_(ownPixels_.get()), objects_(MakeCanvasObjects()) {
  MarkPainted();
  Reset(drawingEnabled);
}

void Canvas::ForgetDirtyRows() {
  std::fill(std::begin(dirtyTop_), std::end(dirtyTop_), CanvasHeight);
  std::fill(std::begin(dirtyBottom_), std::end(dirtyBottom_), -1);
}

void Canvas::MarkPainted() {
  std::fill(std::begin(paintTop_), std::end(paintTop_), CanvasHeight);
  std::fill(std::begin(paintBottom_), std::end(paintBottom_), -1);
}

void Canvas::MarkChanged(int32_t x, int32_t rowTop, int32_t rowBottom) {
  if (rowTop < paintTop_[x]) paintTop_[x] = rowTop;
  if (rowBottom > paintBottom_[x]) paintBottom_[x] = rowBottom;
}

void Canvas::MarkDirty(int32_t x, int32_t rowTop, int32_t rowBottom) {
  if (rowTop < dirtyTop_[x]) dirtyTop_[x] = rowTop;
  if (rowBottom > dirtyBottom_[x]) dirtyBottom_[x] = rowBottom;
  MarkChanged(x, rowTop, rowBottom);
}

void Canvas::SetRasterPixel(int32_t x, int32_t row, Colour colour) {
  if (x < 0 || x >= CanvasWidth || row < 0 || row >= CanvasHeight) return;
  pixels_[row * CanvasWidth + x] = colour;
  MarkDirty(x, row, row);
}

void Canvas::FillColumn(int32_t x, int32_t rowTop, int32_t rowBottom, Colour colour) {
  uint32_t* pixel = pixels_ + rowTop * CanvasWidth + x;
  for (int32_t row = rowTop; row <= rowBottom; ++row, pixel += CanvasWidth) *pixel = colour;
}

// A line on raster rows from (x1, r1) to (x2, r2), the end point left out,
// as a window system's line rule draws it.
void Canvas::DrawLineWithoutEnd(int32_t x1, int32_t r1, int32_t x2, int32_t r2, Colour colour) {
  if (x1 == x2) {
    // Vertical lines are the common case: clip the span once.
    if (x1 < 0 || x1 >= CanvasWidth || r1 == r2) return;
    int32_t top = r1 < r2 ? r1 : r2 + 1;
    int32_t bottom = r1 < r2 ? r2 - 1 : r1;
    top = std::max(top, 0);
    bottom = std::min(bottom, CanvasHeight - 1);
    if (top > bottom) return;
    FillColumn(x1, top, bottom, colour);
    MarkDirty(x1, top, bottom);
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

void Canvas::Reset(bool drawingEnabled) {
  drawingEnabled_ = drawingEnabled;
  std::fill(pixels_, pixels_ + CanvasPixelCount, Black);
  clean_ = CleanFill{};
  ForgetDirtyRows();
  for (int32_t x = 0; x < CanvasWidth; ++x) MarkChanged(x, 0, CanvasHeight - 1);
  penColour_ = Black;
  brushColour_ = Black;
  textColour_ = Black;
  DrawSegment(0, 0, 1, 1);
  PlotPixel(0, CanvasHeight - 1);
  PlotPixel(CanvasWidth - 1, 0);
  PlotPixel(CanvasWidth - 1, CanvasHeight - 1);
  DrawTextCentredLine(*this, "Hello World!");
}

void Canvas::FillBox(int32_t hTop, int32_t xLeft, int32_t hBottom, int32_t xRight, Colour colour) {
  brushColour_ = colour;
  FollowBrush(objects_.get(), colour);
  if (!drawingEnabled_) return;
  const int32_t top = std::max(RowOfHeight(hTop), 0);
  const int32_t bottom = std::min(RowOfHeight(hBottom), CanvasHeight - 1);
  const int32_t left = std::max(xLeft, 0);
  const int32_t right = std::min(xRight, CanvasWidth - 1);
  if (left > right || top > bottom) return;

  const bool fullWidth = left == 0 && right == CanvasWidth - 1;
  if (fullWidth && clean_.valid && clean_.colour == colour && clean_.rowTop == top && clean_.rowBottom == bottom) {
    for (int32_t x = 0; x < CanvasWidth; ++x) {
      const int32_t from = std::max(dirtyTop_[x], top), to = std::min(dirtyBottom_[x], bottom);
      if (from <= to) {
        FillColumn(x, from, to, colour);
        MarkChanged(x, from, to);
      }
    }
    ForgetDirtyRows();
    return;
  }
  for (int32_t row = top; row <= bottom; ++row) {
    uint32_t* line = pixels_ + row * CanvasWidth;
    std::fill(line + left, line + right + 1, colour);
  }
  if (fullWidth) {
    clean_ = CleanFill{fastClears_, colour, top, bottom};
    ForgetDirtyRows();
    for (int32_t x = left; x <= right; ++x) MarkChanged(x, top, bottom);
  } else {
    for (int32_t x = left; x <= right; ++x) MarkDirty(x, top, bottom);
  }
}

void Canvas::DrawSegment(int32_t x1, int32_t h1, int32_t x2, int32_t h2) {
  if (!drawingEnabled_) return;
  DrawLineWithoutEnd(x1, RowOfHeight(h1), x2, RowOfHeight(h2), penColour_);
  SetRasterPixel(x2, RowOfHeight(h2), penColour_);
}

void Canvas::UsePen(Colour colour) {
  penColour_ = colour;
  FollowPen(objects_.get(), colour);
}

int32_t Canvas::TakeChangedRows(int32_t* tops, int32_t* bottoms) {
  int32_t changed = 0;
  for (int32_t x = 0; x < CanvasWidth; ++x) {
    tops[x] = paintTop_[x];
    bottoms[x] = paintBottom_[x];
    changed += paintTop_[x] <= paintBottom_[x];
  }
  MarkPainted();
  return changed;
}

void Canvas::UseFastClears(bool enabled) {
  fastClears_ = enabled;
  clean_ = CleanFill{};
}

void Canvas::UseMemory(uint32_t* pixels) {
  std::copy(pixels_, pixels_ + CanvasPixelCount, pixels);
  pixels_ = pixels;
}

void Canvas::FillRasterRect(int32_t left, int32_t top, int32_t right, int32_t bottom, Colour colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, CanvasWidth - 1);
  bottom = std::min(bottom, CanvasHeight - 1);
  if (left > right || top > bottom) return;
  for (int32_t row = top; row <= bottom; ++row)
    std::fill(pixels_ + row * CanvasWidth + left, pixels_ + row * CanvasWidth + right + 1, colour);
  for (int32_t x = left; x <= right; ++x) MarkDirty(x, top, bottom);
}

void Canvas::PlotPixel(int32_t x, int32_t h) {
  if (drawingEnabled_) SetRasterPixel(x, RowOfHeight(h), penColour_);
}

void Canvas::DrawText(int32_t x, int32_t h, const char* text) {
  if (drawingEnabled_) DrawTextAt(*this, x, RowOfHeight(h), text);
}

void Canvas::DrawFittedText(int32_t x, int32_t h, const char* text, int32_t right) {
  if (drawingEnabled_) DrawFittedTextAt(*this, x, RowOfHeight(h), text, right);
}
