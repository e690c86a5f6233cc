// Looks for a canvas picture inside a screenshot: exits 0 when the screenshot
// holds the canvas pixel for pixel at x = left + 1 and some y in
// [top, top + 80] (below the menu bar), 1 when it does not, 2 on bad input.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  unsigned Pixel(int x, int y) const {
    const unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
};

bool ReadPng(const char* path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// Counts the canvas pixels that differ from the screenshot at (x, y).
long Mismatches(const Picture& screen, const Picture& canvas, int x, int y) {
  if (x + canvas.width > screen.width || y + canvas.height > screen.height) return -1;
  long differing = 0;
  for (int row = 0; row < canvas.height; ++row)
    for (int column = 0; column < canvas.width; ++column)
      differing += screen.Pixel(x + column, y + row) != canvas.Pixel(column, row);
  return differing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: match_canvas SCREEN.png CANVAS.png LEFT TOP\n");
    return 2;
  }
  Picture screen, canvas;
  if (!ReadPng(argv[1], screen) || !ReadPng(argv[2], canvas)) {
    std::fprintf(stderr, "match_canvas: can't read the pictures\n");
    return 2;
  }
  const int x = std::atoi(argv[3]) + 1, top = std::atoi(argv[4]);
  long best = -1;
  int bestY = top;
  for (int y = top; y <= top + 80; ++y) {
    const long differing = Mismatches(screen, canvas, x, y);
    if (differing >= 0 && (best < 0 || differing < best)) {
      best = differing;
      bestY = y;
    }
    if (differing == 0) {
      std::printf("canvas found at x = %d, y = %d (%d below the window's top)\n", x, y, y - top);
      return 0;
    }
  }
  std::fprintf(stderr, "canvas not found; closest at y = %d with %ld of %d pixels differing\n", bestY, best,
               canvas.width * canvas.height);
  return 1;
}
