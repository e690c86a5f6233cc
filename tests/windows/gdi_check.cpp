// Checks of the Windows canvas run under Wine: the DIB section's layout, the
// one-pen-one-brush rule, GDI texts copied into the raster, the code-page
// conversion of the fatal message. Prints "N passed, N failed".
#include <cstdio>
#include <cstring>
#include <string>

#include "app/shell_win32.h"
#include "display/canvas.h"
#include "display/canvas_gdi.h"
#include "display/text.h"

namespace {

// Every check below reports through Check, which adds one to one of these two counters. A failure
// prints its line and the run goes on, so one run lists all the failures, and main turns g_failed
// into the exit status.
int g_passed = 0, g_failed = 0;

void Check(bool ok, const char* what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAIL: %s\n", what);
  }
}

void CheckBitmapLayout(Canvas& canvas) {
  DIBSECTION section;
  // GetObjectA returns the number of bytes it stored, and only a DIB section fills a whole
  // DIBSECTION. The later checks test `got` first, because `section` is uninitialised when the
  // call falls short.
  const bool got = GetObjectA(CanvasBitmap(canvas), sizeof section, &section) == sizeof section;
  Check(got, "the canvas bitmap is a DIB section");
  Check(got && section.dsBmih.biWidth == CanvasWidth && section.dsBmih.biHeight == CanvasHeight,
        "800 x 680 with a positive height (bottom-up rows)");
  Check(got && section.dsBmih.biBitCount == 32 && section.dsBmih.biCompression == BI_RGB, "32 bits, uncompressed");
  Check(GetCurrentObject(CanvasDc(canvas), OBJ_BITMAP) == CanvasBitmap(canvas), "the bitmap is selected into the memory DC");
}

// The raster's bottom row must land on the bitmap's first line.
void CheckSyncedPixels(Canvas& canvas) {
  canvas.Reset(true);
  canvas.FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
  canvas.UsePen(0xFF0000);
  canvas.PlotPixel(3, 0);
  canvas.PlotPixel(5, CanvasHeight - 1);
  // The bitmap's bits are read only after this call, which brings the raster's pixels over to
  // them.
  SyncCanvasBitmap(canvas);
  const uint32_t* bits = CanvasBitmapBits(canvas);
  Check(bits[3] == 0xFF0000, "height 0 is the bitmap's first line");
  // Heights count up from the bottom, as the bitmap's lines do: height 679 starts at index 679 *
  // 800 = 543200, and x = 5 makes it 543205.
  Check(bits[(CanvasHeight - 1) * CanvasWidth + 5] == 0xFF0000, "height 679 is the bitmap's last line");
  Check(bits[4] == BackgroundColour, "the fill reaches the bitmap");
  // GetPixel counts y down from the top, so height 0 is y = 679. A COLORREF keeps red in its low
  // byte, hence RGB() instead of the raster's 0xFF0000.
  Check(GetPixel(CanvasDc(canvas), 3, CanvasHeight - 1) == RGB(0xFF, 0, 0), "GDI sees the pixel where the raster has it");
}

void CheckOnePenAndBrush(Canvas& canvas) {
  canvas.UsePen(0x00FF00);
  HPEN first = CachedPen(canvas);
  canvas.UsePen(0x0000FF);
  HPEN second = CachedPen(canvas);
  // GetObjectType returns 0 for a handle that no longer names a GDI object, so the old handle is
  // kept just to ask about it.
  Check(first != nullptr && GetObjectType(first) == 0, "the replaced pen is deleted");
  Check(GetObjectType(second) == OBJ_PEN && GetCurrentObject(CanvasDc(canvas), OBJ_PEN) == second,
        "the new pen exists and is selected");
  LOGPEN pen;
  Check(GetObjectA(second, sizeof pen, &pen) == sizeof pen && pen.lopnColor == RGB(0, 0, 0xFF) &&
            pen.lopnStyle == PS_SOLID && pen.lopnWidth.x == 1,
        "a solid 1-pixel pen of the last colour (red in the low byte)");
  canvas.UsePen(0x0000FF);
  Check(GetObjectType(second) == 0 && CachedPen(canvas) != second, "the same colour again makes a new pen");

  canvas.FillBox(10, 0, 0, 10, 0x123456);
  HBRUSH firstBrush = CachedBrush(canvas);
  // The three bytes of this colour differ, so a swap of red and blue would show in lbColor.
  canvas.FillBox(10, 0, 0, 10, 0x654321);
  Check(GetObjectType(firstBrush) == 0, "the replaced brush is deleted");
  LOGBRUSH brush;
  Check(GetObjectA(CachedBrush(canvas), sizeof brush, &brush) == sizeof brush && brush.lbColor == RGB(0x65, 0x43, 0x21) &&
            GetCurrentObject(CanvasDc(canvas), OBJ_BRUSH) == CachedBrush(canvas),
        "the new brush is selected, of the box's colour");
}

// A text is drawn by GDI in the text colour on white, top-left corner placed,
// and the same pixels end up in the raster.
void CheckText(Canvas& canvas) {
  canvas.Reset(true);
  // Reset(true) leaves a centred text on the canvas. Covering it with one colour lets any other
  // pixel outside the box count as stray.
  canvas.FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
  const int height = TextLineHeight();
  const int width = TextWidth("Byte: 123");
  Check(height >= 12 && height <= 17, "the system font's line fits the 17-pixel status lines");
  Check(width > 0, "the text has a width");
  canvas.SetTextColour(0xFF0000);
  canvas.DrawText(20, 100, "Byte: 123");  // top row at height 100, raster row 579
  canvas.SetTextColour(Black);
  // Raster rows count down from the top: 680 - 100 - 1 = 579.
  const int32_t top = CanvasHeight - 100 - 1;
  int ink = 0, white = 0, other = 0, outside = 0, mismatched = 0;
  SyncCanvasBitmap(canvas);
  // The scan goes two pixels beyond the box on each side, to catch drawing that spills over.
  for (int32_t row = top - 2; row < top + height + 2; ++row)
    for (int32_t x = 18; x < 20 + width + 2; ++x) {
      const uint32_t pixel = canvas.Pixels()[row * CanvasWidth + x];
      const bool inside = row >= top && row < top + height && x >= 20 && x < 20 + width;
      if (!inside) {
        outside += pixel != BackgroundColour;
        continue;
      }
      ink += pixel == 0xFF0000;
      white += pixel == White;
      other += pixel != 0xFF0000 && pixel != White;
      mismatched += CanvasBitmapBits(canvas)[(CanvasHeight - 1 - row) * CanvasWidth + x] != pixel;
    }
  Check(ink > 20 && white > ink, "red ink on an opaque white box");
  // Smoothed text would fail here, since its blended edge pixels are neither pure red nor white.
  Check(other == 0, "only ink and white inside the box");
  Check(outside == 0, "nothing drawn around the box");
  Check(mismatched == 0, "raster and bitmap agree on the text");

  canvas.Reset(true);
  const int32_t centreTop = (CanvasHeight - height) / 2;
  int centred = 0;
  for (int32_t x = 0; x < TextWidth("Hello World!"); ++x)
    for (int32_t row = centreTop; row < centreTop + height; ++row) centred += canvas.Pixels()[row * CanvasWidth + x] == Black;
  Check(centred > 20, "\"Hello World!\" is drawn in black at the left edge");
  Check(canvas.Pixels()[(centreTop - 1) * CanvasWidth + 2] == Black && canvas.Pixels()[centreTop * CanvasWidth + 2] != Black,
        "the centred line's white box starts at (680 - height) / 2");
}

// Each canvas has drawing objects of its own.
void CheckTwoCanvases(Canvas& canvas) {
  Canvas other;
  other.UsePen(0x00FF00);
  // Both canvases hold a live pen when the handles are compared; a cache shared between them would
  // give the same handle twice.
  canvas.UsePen(0x0000FF);
  Check(CanvasDc(other) != CanvasDc(canvas) && CanvasBitmapBits(other) != CanvasBitmapBits(canvas),
        "two canvases have device contexts and bitmaps of their own");
  Check(GetCurrentObject(CanvasDc(other), OBJ_PEN) == CachedPen(other) && CachedPen(other) != CachedPen(canvas),
        "and pens of their own");
}

void CheckCodePage() {
  const std::string converted = Utf8ToCodePage1251("Файл не найден!");
  // Each Cyrillic letter shrinks from two UTF-8 bytes to one: the first goes from D0 A4 to D4. The
  // literal above must therefore reach the program as UTF-8.
  Check(converted == "\xD4\xE0\xE9\xEB \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED!", "the Cyrillic text in code page 1251");
  Check(Utf8ToCodePage1251("Can't create Log File!") == "Can't create Log File!", "ASCII is unchanged");
}

}  // namespace

int main() {
  // The checks share this canvas and inherit its pen, brush and pixels, so those that compare
  // whole areas repaint it first.
  Canvas canvas;
  CheckBitmapLayout(canvas);
  CheckSyncedPixels(canvas);
  CheckOnePenAndBrush(canvas);
  CheckText(canvas);
  CheckTwoCanvases(canvas);
  CheckCodePage();
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
