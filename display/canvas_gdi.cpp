// Canvas on Windows GDI: the memory device context with the DIB section, the
// cached pen and brush (exactly one of each alive), and texts drawn with
// TextOutA / DrawTextA in the system font. Implements display/text.h and
// display/canvas_objects.h for the Windows build.
#include "display/canvas_gdi.h"

#include <algorithm>
#include <cstring>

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

struct GdiCanvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  uint32_t* bits = nullptr;  // bottom-up: raster row r is bitmap line CanvasHeight - 1 - r
  CachedObject<HPEN> pen;
  CachedObject<HBRUSH> brush;
};
GdiCanvas g_gdi;

COLORREF ToColorRef(Colour colour) { return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF); }

uint32_t* BitmapLine(int32_t row) { return g_gdi.bits + static_cast<size_t>(CanvasHeight - 1 - row) * CanvasWidth; }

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

void MakeCanvasDc() {
  HDC screen = GetDC(nullptr);
  g_gdi.dc = CreateCompatibleDC(screen);
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40 bytes
  info.bmiHeader.biWidth = CanvasWidth;
  info.bmiHeader.biHeight = CanvasHeight;  // positive: rows stored bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  g_gdi.bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  g_gdi.bits = static_cast<uint32_t*>(bits);
  ReleaseDC(nullptr, screen);
  SelectObject(g_gdi.dc, g_gdi.bitmap);
  SelectObject(g_gdi.dc, SystemFontWithoutSmoothing());
}

// Replaces the cached object: the displaced one goes back into the DC before
// the old one is deleted, so nothing selected is ever deleted.
template <typename Handle>
void ReplaceCached(CachedObject<Handle>& cache, Handle fresh) {
  HDC dc = CanvasDc();
  if (cache.displaced != nullptr) SelectObject(dc, cache.displaced);
  if (cache.object != nullptr) DeleteObject(cache.object);
  cache.object = fresh;
  cache.displaced = SelectObject(dc, fresh);
}

// Copies a box of the DIB section (where GDI drew a text) into the raster.
void CopyBitmapBoxToRaster(int32_t left, int32_t top, int32_t width, int32_t height) {
  GdiFlush();
  const int32_t right = std::min(left + width - 1, CanvasWidth - 1);
  const int32_t bottom = std::min(top + height - 1, CanvasHeight - 1);
  left = std::max(left, 0);
  top = std::max(top, 0);
  if (left > right || top > bottom) return;
  FillRasterRect(left, top, right, bottom, White);  // marks the box as changed
  for (int32_t row = top; row <= bottom; ++row) {
    const uint32_t* from = BitmapLine(row);
    uint32_t* to = Canvas.Pixels + row * CanvasWidth;
    for (int32_t x = left; x <= right; ++x) to[x] = from[x] & 0xFFFFFF;
  }
}

void PrepareText() {
  HDC dc = CanvasDc();
  SetTextColor(dc, ToColorRef(Canvas.TextColour));
  SetBkColor(dc, ToColorRef(White));
  SetBkMode(dc, OPAQUE);
}

}  // namespace

HDC CanvasDc() {
  if (g_gdi.dc == nullptr) MakeCanvasDc();
  return g_gdi.dc;
}

HBITMAP CanvasBitmap() {
  CanvasDc();
  return g_gdi.bitmap;
}

const uint32_t* CanvasBitmapBits() {
  CanvasDc();
  return g_gdi.bits;
}

HPEN CachedPen() { return g_gdi.pen.object; }
HBRUSH CachedBrush() { return g_gdi.brush.object; }

void SyncCanvasBitmap() {
  static int32_t tops[CanvasWidth], bottoms[CanvasWidth];
  CanvasDc();
  if (g_gdi.bits == nullptr || TakeChangedRows(tops, bottoms) == 0) return;
  GdiFlush();
  for (int32_t x = 0; x < CanvasWidth; ++x)
    for (int32_t row = tops[x]; row <= bottoms[x]; ++row) BitmapLine(row)[x] = Canvas.Pixels[row * CanvasWidth + x];
}

void FollowPen(Colour colour) { ReplaceCached(g_gdi.pen, CreatePen(PS_SOLID, 1, ToColorRef(colour))); }

void FollowBrush(Colour colour) { ReplaceCached(g_gdi.brush, CreateSolidBrush(ToColorRef(colour))); }

int TextWidth(const char* text) {
  SIZE size{0, 0};
  GetTextExtentPoint32A(CanvasDc(), text, static_cast<int>(std::strlen(text)), &size);
  return size.cx;
}

int TextLineHeight() {
  TEXTMETRICA metrics;
  if (!GetTextMetricsA(CanvasDc(), &metrics)) return 0;
  return metrics.tmHeight;
}

void DrawTextAt(int32_t x, int32_t row, const char* text) {
  if (g_gdi.bits == nullptr && CanvasBitmapBits() == nullptr) return;
  PrepareText();
  const int length = static_cast<int>(std::strlen(text));
  TextOutA(CanvasDc(), x, row, text, length);
  CopyBitmapBoxToRaster(x, row, TextWidth(text), TextLineHeight());
}

// The system font comes in one size: a text too wide for its room is clipped.
void DrawFittedTextAt(int32_t x, int32_t row, const char* text, int32_t /*right*/) { DrawTextAt(x, row, text); }

int FittedTextWidth(const char* text, int32_t /*room*/) { return TextWidth(text); }

void DrawTextCentredLine(const char* text) {
  if (CanvasBitmapBits() == nullptr) return;
  PrepareText();
  RECT whole{0, 0, CanvasWidth, CanvasHeight};
  DrawTextA(CanvasDc(), text, -1, &whole, kCentredLineFormat);
  const int height = TextLineHeight();
  CopyBitmapBoxToRaster(0, (CanvasHeight - height) / 2, TextWidth(text), height);
}
