// Canvas snapshots as PNG pictures, and the PNG writer that the pictures of
// loading screens share with them.
#pragma once

#include <cstdint>
#include <string>

#include "output/screen_picture.h"

class Canvas;

// Writes `canvas` as an 800 x 680 RGB PNG; false with a message on failure.
bool WriteCanvasPng(const Canvas& canvas, const std::string& path, std::string& error);

// Writes `width` x `height` 0xRRGGBB pixels, row by row from the top, as an
// 8-bit RGB PNG; false with a message on failure.
bool WriteRgbPng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                 std::string& error);

// The PNG writer above, for the outputs that write pictures; pictures can be
// written while the pictures module can be loaded.
const PngWriter& PicturesModulePng();
