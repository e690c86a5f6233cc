// Screen pictures: the bitmap is stored in the order the video hardware
// fetched it, not row by row, and colour comes per 8x8 cell, so both are
// undone here before the PNG writer sees plain rows.
#include "output/screen_picture.h"

namespace {

constexpr int BitmapBytes = 6144;
constexpr int CellSize = 8;
constexpr int CellsPerRow = ScreenWidth / CellSize;

constexpr uint8_t InkBits = 0x07;
constexpr int PaperShift = 3;
constexpr uint8_t BrightBit = 0x40;

// Colour index bits are blue, red, green; black has no level to brighten.
uint32_t PaletteColour(int index, bool bright) {
  const uint32_t level = bright ? 0xFF : 0xD7;
  return ((index & 2) ? level << 16 : 0) | ((index & 4) ? level << 8 : 0) | ((index & 1) ? level : 0);
}

// Rows are interleaved by thirds of the screen, then by pixel row within a
// character row, then by character row.
int BitmapAddress(int x, int y) {
  return ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2) | (x >> 3);
}

}  // namespace

std::vector<uint32_t> ScreenPixels(const uint8_t* screen) {
  std::vector<uint32_t> pixels(ScreenWidth * ScreenHeight);
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      const uint8_t attribute = screen[BitmapBytes + (y / CellSize) * CellsPerRow + x / CellSize];
      const bool bright = (attribute & BrightBit) != 0;
      const bool inkBit = (screen[BitmapAddress(x, y)] >> (7 - x % 8)) & 1;
      const int colour = inkBit ? attribute & InkBits : (attribute >> PaperShift) & InkBits;
      pixels[y * ScreenWidth + x] = PaletteColour(colour, bright);
    }
  }
  return pixels;
}

bool WriteScreenPng(const std::string& path, const uint8_t* screen, const PngWriter& png, std::string& error) {
  const std::vector<uint32_t> pixels = ScreenPixels(screen);
  return png.WriteRgb(path, pixels.data(), ScreenWidth, ScreenHeight, error);
}
