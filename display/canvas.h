// Canvas: the 800 x 680 off-screen raster that all drawing goes to, and its
// primitives. Heights count upward from the bottom row: height h is raster row
// CanvasHeight - h - 1. Everything outside the raster is clipped. Each
// recording shown has a canvas of its own, so that several are drawn at once.
#pragma once

#include <cstdint>
#include <memory>

constexpr int32_t CanvasWidth = 800;
constexpr int32_t CanvasHeight = 680;

using Colour = uint32_t;  // 0xRRGGBB, red first
constexpr Colour BackgroundColour = 0xFFFFE4;
constexpr Colour Black = 0x000000;
constexpr Colour White = 0xFFFFFF;

constexpr int32_t CanvasPixelCount = CanvasWidth * CanvasHeight;

// The window system's drawing objects of one canvas (display/canvas_objects.h).
struct CanvasObjects;
struct CanvasObjectsDeleter {
  void operator()(CanvasObjects* objects) const;
};

class Canvas {
 public:
  // A canvas as Reset leaves it.
  explicit Canvas(bool drawingEnabled = true);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Makes the canvas black and draws the first marks: corner points and
  // "Hello World!". Drawing off: nobody will see the canvas (a headless run
  // without pictures); the primitives then keep their colour state but set
  // no pixels.
  void Reset(bool drawingEnabled = true);

  void FillBox(int32_t hTop, int32_t xLeft, int32_t hBottom, int32_t xRight, Colour colour);
  void DrawSegment(int32_t x1, int32_t h1, int32_t x2, int32_t h2);
  void UsePen(Colour colour);
  // One pixel in the pen colour: a line from the point to the point one row lower.
  void PlotPixel(int32_t x, int32_t h);

  // Moves the raster into `pixels` (CanvasPixelCount words, which receive the
  // current picture, and which must outlive the canvas's use of them), for a
  // window shell that shares it with the window system.
  void UseMemory(uint32_t* pixels);

  // A box by raster rows and columns, both ranges inclusive, clipped. The text
  // renderer fills its boxes with it and then writes glyph pixels straight
  // into Pixels() inside them.
  void FillRasterRect(int32_t left, int32_t top, int32_t right, int32_t bottom, Colour colour);

  // The raster rows changed since the last call, per column (top > bottom:
  // none); returns how many columns changed. For window shells that paint
  // only those.
  int32_t TakeChangedRows(int32_t* tops, int32_t* bottoms);

  // Repeated full-width fills repaint only what was drawn since (the default);
  // off, every fill paints every pixel. For tests that compare the two.
  void UseFastClears(bool enabled);

  void SetTextColour(Colour colour) { textColour_ = colour; }
  // Text in the text colour on an opaque white box, top-left corner at column x, height h.
  void DrawText(int32_t x, int32_t h, const char* text);
  // The same, drawn smaller where needed to end left of column `right`.
  void DrawFittedText(int32_t x, int32_t h, const char* text, int32_t right);

  // Pixels as 0x00RRGGBB words, raster row 0 (the top row) first.
  uint32_t* Pixels() { return pixels_; }
  const uint32_t* Pixels() const { return pixels_; }
  uint32_t Pixel(int32_t x, int32_t h) const { return pixels_[(CanvasHeight - h - 1) * CanvasWidth + x]; }
  Colour PenColour() const { return penColour_; }
  Colour BrushColour() const { return brushColour_; }
  Colour TextColour() const { return textColour_; }
  bool DrawingEnabled() const { return drawingEnabled_; }
  CanvasObjects* Objects() const { return objects_.get(); }

 private:
  // The band above the chart is cleared to one colour 60 times per second of
  // recording while only a few columns are drawn on in between. So the canvas
  // remembers its last full-width fill and, per column, the rows written
  // since; the same fill again only repaints those rows.
  struct CleanFill {
    bool valid = false;
    Colour colour = 0;
    int32_t rowTop = 0, rowBottom = -1;
  };

  void ForgetDirtyRows();
  void MarkPainted();
  void MarkChanged(int32_t x, int32_t rowTop, int32_t rowBottom);
  void MarkDirty(int32_t x, int32_t rowTop, int32_t rowBottom);
  void SetRasterPixel(int32_t x, int32_t row, Colour colour);
  void FillColumn(int32_t x, int32_t rowTop, int32_t rowBottom, Colour colour);
  void DrawLineWithoutEnd(int32_t x1, int32_t r1, int32_t x2, int32_t r2, Colour colour);

  std::unique_ptr<uint32_t[]> ownPixels_;
  uint32_t* pixels_;
  Colour penColour_ = Black;
  Colour brushColour_ = Black;
  Colour textColour_ = Black;
  bool drawingEnabled_ = true;
  CleanFill clean_;
  bool fastClears_ = true;
  // Rows written since the last full-width fill, per column.
  int32_t dirtyTop_[CanvasWidth];
  int32_t dirtyBottom_[CanvasWidth];
  // Rows changed since the window was last painted, per column.
  int32_t paintTop_[CanvasWidth];
  int32_t paintBottom_[CanvasWidth];
  std::unique_ptr<CanvasObjects, CanvasObjectsDeleter> objects_;
};
