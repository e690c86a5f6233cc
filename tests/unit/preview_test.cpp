// The screen preview of a decoded Screen$ block, in the final snapshot, shows
// that screen's bitmap, every pixel of it: no status text runs into it.
#include <gtest/gtest.h>

#include <vector>

#include <png.h>

#include "display/canvas.h"
#include "display/png_snapshot.h"
#include "support/core_fixture.h"
#include "support/signal_gen.h"

namespace {

class PreviewTest : public CoreFixture {};

TEST_F(PreviewTest, ScreenBlockAppearsInThePreview) {
  std::vector<uint8_t> screen(6912);
  // The shifted term makes bytes 256 apart differ: 37 * 256 is a multiple of 256, so the product
  // alone would repeat there, and swapped pixel lines of a character row would go unseen.
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
  SignalBuilder signal;
  signal.Silence(2000).StandardBlock(HeaderBlock(3, "screen", 6912, 16384)).Silence(30000);
  signal.StandardBlock(TapeBlock(0xFF, screen)).Silence(30000);
  Load(signal.samples);
  DecodeAll();
  // The picture as the snapshot file holds it.
  std::string error;
  ASSERT_TRUE(WriteCanvasPng(canvas_, folder_ + "snapshot.png", error)) << error;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder_ + "snapshot.png").c_str()));
  // Set before PNG_IMAGE_SIZE, which takes the bytes per pixel from it: three here, as the lookup
  // below counts on.
  image.format = PNG_FORMAT_RGB;
  ASSERT_EQ(image.width, static_cast<png_uint_32>(CanvasWidth));
  ASSERT_EQ(image.height, static_cast<png_uint_32>(CanvasHeight));
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  const auto snapshotPixel = [&](int32_t column, int32_t height) {
    // Heights count up from the bottom, PNG rows down from the top: height 0 is row CanvasHeight -
    // 1.
    const unsigned char* p = &rgb[3 * ((CanvasHeight - height - 1) * CanvasWidth + column)];
    return static_cast<Colour>((p[0] << 16) | (p[1] << 8) | p[2]);
  };

  // The last 768 of the 6912 bytes are attributes, not pixels, so the walk stops before them.
  for (int32_t address = 0; address < 6144; ++address) {
    for (int32_t bit = 0; bit < 8; ++bit) {
      const int32_t sx = (address % 32) * 8 + bit;
      const int32_t sy = ((address >> 5) & 0xC0) | ((address >> 8) & 0x07) | ((address >> 2) & 0x38);
      const int32_t column = 130 + sx, height = 192 - sy;
      // Bit 7 of a byte is its leftmost pixel.
      const Colour expected = (screen[address] >> (7 - bit)) & 1 ? 0x0064FF : 0x80FFFF;
      ASSERT_EQ(snapshotPixel(column, height), expected) << "address " << address << " bit " << bit;
    }
  }
}

}  // namespace

namespace {

// Band clears that repaint only what was drawn must leave the picture that
// full clears leave.
TEST_F(PreviewTest, FastClearsGiveTheSamePicture) {
  SignalBuilder signal;
  signal.Silence(2000).StandardBlock(HeaderBlock(0, "clears", 300, 10)).Silence(30000);
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  signal.StandardBlock(TapeBlock(0xFF, data)).Silence(10000);
  std::vector<uint32_t> pictures[2];
  for (bool fast : {true, false}) {
    canvas_.UseFastClears(fast);
    canvas_.Reset(true);
    Load(signal.samples);
    DecodeAll();
    // Copied out because the next pass draws on the same canvas; false fills pictures[0], true
    // pictures[1].
    pictures[fast].assign(canvas_.Pixels(), canvas_.Pixels() + CanvasPixelCount);
  }
  canvas_.UseFastClears(true);
  EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace
