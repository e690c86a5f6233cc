// PNG pictures through libpng: canvas snapshots and other RGB rasters.
#include "display/pictures_module.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/output_file.h"

// Packs 0xRRGGBB pixels into three-byte rows and streams them through libpng, top row first. A
// failure at any stage returns false with a message, and a partly written file stays at `path` for
// the caller to deal with.
bool LibpngWriteRgbPng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                       std::string& error) {
  FILE* file = OpenOutputFile(path);
  if (file == nullptr) {
    error = "Can't create " + path + ": " + OutputErrorText(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(width * 3);
  // libpng reports errors by jumping back to this setjmp, which then returns nonzero and takes the
  // cleanup branch. The null tests come first because png_jmpbuf needs a valid png, and `row` is
  // built before the jump point so that it outlives a jump.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = "Can't write " + path;
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* line = pixels + y * width;
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = (line[x] >> 16) & 0xFF;
      row[3 * x + 1] = (line[x] >> 8) & 0xFF;
      row[3 * x + 2] = line[x] & 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at this close, so a full disk can first show up here.
  if (std::fclose(file) != 0) {
    error = "Can't write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
