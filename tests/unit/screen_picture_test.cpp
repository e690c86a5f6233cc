// Screen pictures: a screen with every ink, paper and brightness, flashing
// cells and an irregular bitmap, read back from its PNG and compared pixel
// by pixel with a picture built here by walking the bitmap in file order.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "display/png_snapshot.h"
#include "output/screen_picture.h"
#include "support/core_fixture.h"

namespace {

constexpr int kBitmapBytes = 6144;
constexpr uint32_t kPalette[2][8] = {
    {0x000000, 0x0000D7, 0xD70000, 0xD700D7, 0x00D700, 0x00D7D7, 0xD7D700, 0xD7D7D7},
    {0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF},
};

// Cell i has ink i % 8, paper i / 8 % 8 and brightness i / 64 % 2, so every
// pair occurs in both; every fifth cell flashes. The bitmap is a fixed
// pseudo-random stream, so no two rows or columns can be confused.
std::vector<uint8_t> TestScreen() {
  std::vector<uint8_t> screen(ScreenBytes);
  uint32_t state = 12345;
  for (int i = 0; i < kBitmapBytes; ++i) {
    state = state * 1103515245u + 12345u;
    screen[i] = static_cast<uint8_t>(state >> 16);
  }
  for (int i = 0; i < 768; ++i) screen[kBitmapBytes + i] = (i & 0x7F) | (i % 5 == 0 ? 0x80 : 0);
  return screen;
}

// The bitmap holds three thirds of the screen, each as eight pixel rows of
// its eight character rows, each of those 32 bytes from the left.
std::vector<uint32_t> ExpectedPicture(const std::vector<uint8_t>& screen) {
  std::vector<uint32_t> picture(ScreenWidth * ScreenHeight);
  int address = 0;
  for (int third = 0; third < 3; ++third)
    for (int pixelRow = 0; pixelRow < 8; ++pixelRow)
      for (int charRow = 0; charRow < 8; ++charRow)
        for (int column = 0; column < 32; ++column, ++address) {
          const int y = third * 64 + charRow * 8 + pixelRow;
          const uint8_t attribute = screen[kBitmapBytes + (third * 8 + charRow) * 32 + column];
          const uint32_t* colours = kPalette[(attribute >> 6) & 1];
          for (int bit = 0; bit < 8; ++bit) {
            const bool ink = (screen[address] & (0x80 >> bit)) != 0;
            picture[y * ScreenWidth + column * 8 + bit] = colours[ink ? attribute & 7 : (attribute >> 3) & 7];
          }
        }
  return picture;
}

struct PngPicture {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, only for 8-bit RGB
};

bool ReadPng(const std::string& path, PngPicture& picture) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &picture.width, &picture.height, &picture.bitDepth, &picture.colourType, nullptr,
               nullptr, nullptr);
  if (picture.bitDepth == 8 && picture.colourType == PNG_COLOR_TYPE_RGB) {
    std::vector<png_byte> row(picture.width * 3);
    for (png_uint_32 y = 0; y < picture.height; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (png_uint_32 x = 0; x < picture.width; ++x)
        picture.pixels.push_back(row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2]);
    }
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

class ScreenPictureTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = MakeTempFolder(); }
  // Only what the tests write, so a fallback to the shared /tmp/ stays harmless.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(folder_ + "screen.png", ignored);
    std::filesystem::remove(folder_, ignored);
  }
  std::string folder_;  // with a trailing separator
};

TEST_F(ScreenPictureTest, PngShowsEveryPixelInItsCellColours) {
  const std::vector<uint8_t> screen = TestScreen();
  const std::vector<uint32_t> expected = ExpectedPicture(screen);
  const std::string path = folder_ + "screen.png";
  std::string error;
  ASSERT_TRUE(WriteScreenPng(path, screen.data(), PicturesModulePng(), error)) << error;

  PngPicture picture;
  ASSERT_TRUE(ReadPng(path, picture));
  EXPECT_EQ(picture.width, 256u);
  EXPECT_EQ(picture.height, 192u);
  EXPECT_EQ(picture.bitDepth, 8);
  ASSERT_EQ(picture.colourType, PNG_COLOR_TYPE_RGB);
  ASSERT_EQ(picture.pixels.size(), expected.size());
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      ASSERT_EQ(picture.pixels[y * ScreenWidth + x], expected[y * ScreenWidth + x]) << "x " << x << " y " << y;
  EXPECT_EQ(ScreenPixels(screen.data()), expected);
}

TEST_F(ScreenPictureTest, MissingFolderFailsWithMessage) {
  const std::vector<uint8_t> screen = TestScreen();
  const std::string path = folder_ + "missing/screen.png";
  std::string error;
  EXPECT_FALSE(WriteScreenPng(path, screen.data(), PicturesModulePng(), error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
