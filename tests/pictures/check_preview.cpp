// Compares the screen preview of a canvas picture with the bitmap of the last
// screen block (6912 bytes) of a TAP file: exits 0 when every preview pixel
// shows its bit, 1 when some do not, 2 on bad input.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Loads the picture as packed RGB bytes and walks the TAP records for the bitmap, then turns each
// screen pixel into a canvas position and a bitmap bit and compares the colours. Both readers
// return false on bad input, which ends main before anything is compared. The fixed size
// ReadCanvas insists on keeps the pixel offsets in main inside the buffer.
constexpr int kCanvasWidth = 800, kCanvasHeight = 680;
constexpr int kPreviewLeft = 130, kPreviewTop = 192;  // canvas column and height of screen pixel (0, 0)
constexpr int kScreenWidth = 256, kScreenHeight = 192;
constexpr size_t kScreenBytes = 6912;
constexpr unsigned kOneColour = 0x0064FF, kZeroColour = 0x80FFFF;

bool ReadCanvas(const char* path, std::vector<unsigned char>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  if (image.width != kCanvasWidth || image.height != kCanvasHeight) {
    // The read has begun but png_image_finish_read won't run to release its state, so it is freed
    // here.
    png_image_free(&image);
    return false;
  }
  rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// The bitmap of the last screen block: a data record of flag, 6912 bytes and checksum.
bool ReadScreenBitmap(const char* path, std::vector<uint8_t>& screen) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> tap((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (size_t at = 0; at + 2 <= tap.size();) {
    const size_t length = tap[at] | (tap[at + 1] << 8);
    // A record running past the end fails the whole file, even after a screen block was found.
    if (at + 2 + length > tap.size()) return false;
    // The data starts at + 3, after the two length bytes and the flag; a later match replaces an
    // earlier one.
    if (length == kScreenBytes + 2 && tap[at + 2] == 0xFF) screen.assign(tap.begin() + at + 3, tap.begin() + at + 3 + kScreenBytes);
    at += 2 + length;
  }
  return !screen.empty();
}

bool BitAt(const std::vector<uint8_t>& screen, int x, int y) {
  // Rows are not stored in order: for (10, 74) the address is 2048 + 512 + 32 + 1 = 2593, and x %
  // 8 = 2 picks bit 5.
  const int address = ((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2) | (x >> 3);
  return (screen[address] >> (7 - x % 8)) & 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: check_preview <canvas.png> <file.tap>\n");
    return 2;
  }
  std::vector<unsigned char> rgb;
  std::vector<uint8_t> screen;
  if (!ReadCanvas(argv[1], rgb)) {
    std::fprintf(stderr, "check_preview: %s is not an 800 x 680 PNG picture\n", argv[1]);
    return 2;
  }
  if (!ReadScreenBitmap(argv[2], screen)) {
    std::fprintf(stderr, "check_preview: %s holds no screen block\n", argv[2]);
    return 2;
  }
  long wrong = 0, wrongInLeftColumn = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    // kPreviewTop counts up from the bottom edge, PNG rows down from the top: y = 0 gives row 487,
    // y = 191 row 678.
    const int row = kCanvasHeight - (kPreviewTop - y) - 1;
    for (int x = 0; x < kScreenWidth; ++x) {
      const unsigned char* p = &rgb[3 * (static_cast<size_t>(row) * kCanvasWidth + kPreviewLeft + x)];
      const unsigned pixel = (p[0] << 16) | (p[1] << 8) | p[2];
      const unsigned expected = BitAt(screen, x, y) ? kOneColour : kZeroColour;
      if (pixel == expected) continue;
      if (wrong == 0)
        std::fprintf(stderr, "screen pixel (%d, %d) at canvas column %d, row %d: %06X, expected %06X\n", x, y,
                     kPreviewLeft + x, row, pixel, expected);
      ++wrong;
      wrongInLeftColumn += x == 0;
    }
  }
  if (wrong != 0) {
    std::fprintf(stderr, "%ld preview pixels differ, %ld of them in its leftmost column\n", wrong, wrongInLeftColumn);
    return 1;
  }
  return 0;
}
