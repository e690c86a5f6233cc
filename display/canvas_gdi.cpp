// Canvas on Windows GDI: per canvas the memory device context with the DIB
// section, the cached pen and brush (exactly one of each alive), and texts
// drawn with TextOutA / DrawTextA in the system font. Implements display/text.h and
// display/canvas_objects.h for the Windows build.
#include "display/canvas_gdi.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "display/canvas.h"
#include "display/canvas_objects.h"
#include "display/text.h"

namespace {

constexpr UINT kCentredLineFormat = DT_SINGLELINE | DT_VCENTER;  // 0x24

template <typename Handle>
struct CachedObject {
  Handle object = nullptr;
  HGDIOBJ displaced = nullptr;  // what the object pushed out of the DC
};

}  // namespace

struct CanvasObjects {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HFONT font = nullptr;
  HGDIOBJ firstBitmap = nullptr, firstFont = nullptr;  // what the DC held before
  uint32_t* bits = nullptr;  // bottom-up: raster row r is bitmap line CanvasHeight - 1 - r
  CachedObject<HPEN> pen;
  CachedObject<HBRUSH> brush;
};

namespace {

COLORREF ToColorRef(Colour colour) { return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }

uint32_t* BitmapLine(CanvasObjects& gdi, int32_t row) {
  return gdi.bits + static_cast<size_t>(CanvasHeight - 1 - row) * CanvasWidth;
}

// The system font as it is, but never smoothed: Windows' own is a bitmap
// font anyway, and where a vector font stands in for it (Wine), texts stay
// in two colours.
HFONT SystemFontWithoutSmoothing() {
  LOGFONTA font;
  if (GetObjectA(GetStockObject(SYSTEM_FONT), sizeof font, &font) != sizeof font)
    return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  font.lfQuality = NONANTIALIASED_QUALITY;
  return CreateFontIndirectA(&font);
}

void MakeCanvasDc(CanvasObjects& gdi) {
  HDC screen = GetDC(nullptr);
  gdi.dc = CreateCompatibleDC(screen);
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40 bytes
  info.bmiHeader.biWidth = CanvasWidth;
  info.bmiHeader.biHeight = CanvasHeight;  // positive: rows stored bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  gdi.bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  gdi.bits = static_cast<uint32_t*>(bits);
  ReleaseDC(nullptr, screen);
  gdi.firstBitmap = SelectObject(gdi.dc, gdi.bitmap);
  gdi.font = SystemFontWithoutSmoothing();
  gdi.firstFont = SelectObject(gdi.dc, gdi.font);
}

CanvasObjects& GdiOf(const Canvas& canvas) { return *canvas.Objects(); }

HDC DcOf(CanvasObjects& gdi) {
  if (gdi.dc == nullptr) MakeCanvasDc(gdi);
  return gdi.dc;
}

// Texts are measured in a device context of their own, with the canvases'
// font: made once, used by one thread at a time.
struct Measurer {
  std::mutex mutex;
  CanvasObjects gdi;
};
Measurer& TheMeasurer() {
  static Measurer measurer;
  return measurer;
}

// Replaces the cached object: the displaced one goes back into the DC before
// the old one is deleted, so nothing selected is ever deleted.
template <typename Handle>
void ReplaceCached(CanvasObjects& gdi, CachedObject<Handle>& cache, Handle fresh) {
  HDC dc = DcOf(gdi);
  if (cache.displaced != nullptr) SelectObject(dc, cache.displaced);
  if (cache.object != nullptr) DeleteObject(cache.object);
  cache.object = fresh;
  cache.displaced = SelectObject(dc, fresh);
}

// Copies a box of the DIB section (where GDI drew a text) into the raster.
void CopyBitmapBoxToRaster(Canvas& canvas, int32_t left, int32_t top, int32_t width, int32_t height) {
  GdiFlush();
  const int32_t right = std::min(left + width - 1, CanvasWidth - 1);
  const int32_t bottom = std::min(top + height - 1, CanvasHeight - 1);
  left = std::max(left, 0);
  top = std::max(top, 0);
  if (left > right || top > bottom) return;
  canvas.FillRasterRect(left, top, right, bottom, White);  // marks the box as changed
  for (int32_t row = top; row <= bottom; ++row) {
    const uint32_t* from = BitmapLine(GdiOf(canvas), row);
    uint32_t* to = canvas.Pixels() + row * CanvasWidth;
    for (int32_t x = left; x <= right; ++x) to[x] = from[x] & 0xFFFFFF;
  }
}

void PrepareText(const Canvas& canvas) {
  HDC dc = CanvasDc(canvas);
  SetTextColor(dc, ToColorRef(canvas.TextColour()));
  SetBkColor(dc, ToColorRef(White));
  SetBkMode(dc, OPAQUE);
}

}  // namespace

CanvasObjects* MakeCanvasObjects() { return new CanvasObjects; }

void CanvasObjectsDeleter::operator()(CanvasObjects* gdi) const {
  if (gdi->dc != nullptr) {
    for (HGDIOBJ displaced : {gdi->pen.displaced, gdi->brush.displaced, gdi->firstBitmap, gdi->firstFont})
      if (displaced != nullptr) SelectObject(gdi->dc, displaced);
    DeleteDC(gdi->dc);
  }
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(gdi->pen.object), static_cast<HGDIOBJ>(gdi->brush.object),
                         static_cast<HGDIOBJ>(gdi->bitmap), static_cast<HGDIOBJ>(gdi->font)})
    if (object != nullptr) DeleteObject(object);
  delete gdi;
}

HDC CanvasDc(const Canvas& canvas) { return DcOf(GdiOf(canvas)); }

HBITMAP CanvasBitmap(const Canvas& canvas) {
  CanvasDc(canvas);
  return GdiOf(canvas).bitmap;
}

const uint32_t* CanvasBitmapBits(const Canvas& canvas) {
  CanvasDc(canvas);
  return GdiOf(canvas).bits;
}

HPEN CachedPen(const Canvas& canvas) { return GdiOf(canvas).pen.object; }
HBRUSH CachedBrush(const Canvas& canvas) { return GdiOf(canvas).brush.object; }

void SyncCanvasBitmap(Canvas& canvas) {
  int32_t tops[CanvasWidth], bottoms[CanvasWidth];
  CanvasObjects& gdi = GdiOf(canvas);
  DcOf(gdi);
  if (gdi.bits == nullptr || canvas.TakeChangedRows(tops, bottoms) == 0) return;
  GdiFlush();
  const uint32_t* pixels = canvas.Pixels();
  for (int32_t x = 0; x < CanvasWidth; ++x)
    for (int32_t row = tops[x]; row <= bottoms[x]; ++row) BitmapLine(gdi, row)[x] = pixels[row * CanvasWidth + x];
}

void FollowPen(CanvasObjects* gdi, Colour colour) {
  ReplaceCached(*gdi, gdi->pen, CreatePen(PS_SOLID, 1, ToColorRef(colour)));
}

void FollowBrush(CanvasObjects* gdi, Colour colour) {
  ReplaceCached(*gdi, gdi->brush, CreateSolidBrush(ToColorRef(colour)));
}

int TextWidth(const char* text) {
  Measurer& measurer = TheMeasurer();
  std::lock_guard<std::mutex> lock(measurer.mutex);
  SIZE size{0, 0};
  GetTextExtentPoint32A(DcOf(measurer.gdi), text, static_cast<int>(std::strlen(text)), &size);
  return size.cx;
}

int TextLineHeight() {
  Measurer& measurer = TheMeasurer();
  std::lock_guard<std::mutex> lock(measurer.mutex);
  TEXTMETRICA metrics;
  if (!GetTextMetricsA(DcOf(measurer.gdi), &metrics)) return 0;
  return metrics.tmHeight;
}

void DrawTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text) {
  if (CanvasBitmapBits(canvas) == nullptr) return;
  PrepareText(canvas);
  const int length = static_cast<int>(std::strlen(text));
  TextOutA(CanvasDc(canvas), x, row, text, length);
  CopyBitmapBoxToRaster(canvas, x, row, TextWidth(text), TextLineHeight());
}

// The system font comes in one size: a text too wide for its room is clipped.
void DrawFittedTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text, int32_t /*right*/) {
  DrawTextAt(canvas, x, row, text);
}

int FittedTextWidth(const char* text, int32_t /*room*/) { return TextWidth(text); }

void DrawTextCentredLine(Canvas& canvas, const char* text) {
  if (CanvasBitmapBits(canvas) == nullptr) return;
  PrepareText(canvas);
  RECT whole{0, 0, CanvasWidth, CanvasHeight};
  DrawTextA(CanvasDc(canvas), text, -1, &whole, kCentredLineFormat);
  const int height = TextLineHeight();
  CopyBitmapBoxToRaster(canvas, 0, (CanvasHeight - height) / 2, TextWidth(text), height);
}
