// Pictures of ZX Spectrum screens recovered from tape, so that a screen
// block can be looked at without an emulator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int ScreenBytes = 6912;  // 6144 bitmap bytes, then 768 attribute bytes
constexpr int ScreenWidth = 256, ScreenHeight = 192;

// The picture of a screen as 0xRRGGBB pixels, row by row from the top:
// the bitmap's interleaved rows, each 8x8 cell in its attribute's ink and
// paper, bright as bright, a flashing cell in its first phase (as stored).
std::vector<uint32_t> ScreenPixels(const uint8_t* screen);

// Where pictures are written as PNG files: the program's pictures module,
// which the display layer has.
class PngWriter {
 public:
  virtual ~PngWriter() = default;
  // Whether pictures can be written; false with the reason in `error`.
  virtual bool Available(std::string& error) const = 0;
  // Writes `width` x `height` 0xRRGGBB pixels, row by row from the top, as an
  // 8-bit RGB PNG; false with a message on failure.
  virtual bool WriteRgb(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                        std::string& error) const = 0;
};

// Writes the picture as a 256 x 192 RGB PNG; false with a message on failure.
bool WriteScreenPng(const std::string& path, const uint8_t* screen, const PngWriter& png, std::string& error);
