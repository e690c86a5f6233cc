// Text rendering with FreeType: a proportional sans font found through
// fontconfig (or at Debian's path), antialiased glyphs over an opaque white box.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/canvas.h"
#include "display/pictures_module.h"

namespace {

// DejaVu Sans at 13 pixels advances as far as the Windows system font does
// (digits 8 pixels, the status texts and block lines within a few pixels), so
// the texts fit the layout made for it: a 17-pixel line.
constexpr int kPixelSize = 13;
constexpr const char* kFontName = "DejaVu Sans:style=Book";
constexpr const char* kDebianFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Where a text would not fit its room at the standard size, it is drawn at
// the largest smaller size that fits, down to this one.
constexpr int kSmallestPixelSize = 7;

struct Glyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::basic_string<unsigned char> coverage;  // rows x width grey levels
};

struct GlyphSet {
  int ascender = 0;  // pixels above the baseline
  Glyph glyphs[128];
};

// Loaded once, on first use, then only read: canvases on several threads share it.
struct Font {
  bool ready = false;
  int lineHeight = 0;  // of the standard size; every size draws in boxes this high
  GlyphSet sizes[kPixelSize + 1];  // by pixel size, kSmallestPixelSize .. kPixelSize
};

std::string FindFontFile() {
  if (const char* chosen = std::getenv("MORVANE_FONT")) return chosen;
  std::string file;
  if (FcInit()) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFontName));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  return file.empty() ? kDebianFont : file;
}

void LoadGlyphs(FT_Face face, int pixelSize, GlyphSet& set) {
  FT_Set_Pixel_Sizes(face, 0, pixelSize);
  set.ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  for (int c = 32; c < 127; ++c) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    Glyph& glyph = set.glyphs[c];
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.rows = static_cast<int>(slot->bitmap.rows);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.advance = static_cast<int>(slot->advance.x >> 6);
    for (int y = 0; y < glyph.rows; ++y)
      glyph.coverage.append(slot->bitmap.buffer + y * slot->bitmap.pitch, glyph.width);
  }
}

bool LoadFont(Font& font) {
  const std::string file = FindFontFile();
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0) return false;
  if (FT_New_Face(library, file.c_str(), 0, &face) != 0) {
    std::fprintf(stderr, "morvane: no font for the canvas texts (tried %s); install fonts-dejavu-core. "
                         "Texts are left out of the picture.\n", file.c_str());
    FT_Done_FreeType(library);
    return false;
  }
  for (int size = kSmallestPixelSize; size <= kPixelSize; ++size) LoadGlyphs(face, size, font.sizes[size]);
  FT_Set_Pixel_Sizes(face, 0, kPixelSize);
  const int descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  font.lineHeight = std::min(font.sizes[kPixelSize].ascender + descender, 17);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return true;
}

// The font, loaded by the first caller while any others wait.
const Font& TheFont() {
  static const Font* const font = [] {
    static Font loaded;
    loaded.ready = LoadFont(loaded);
    return &loaded;
  }();
  return *font;
}

bool FontReady() { return TheFont().ready; }

const Glyph& GlyphOf(const GlyphSet& set, char c) {
  const unsigned char code = static_cast<unsigned char>(c);
  return set.glyphs[code >= 32 && code < 127 ? code : '?'];
}

int WidthAt(const GlyphSet& set, const char* text) {
  int width = 0;
  for (const char* c = text; *c != '\0'; ++c) width += GlyphOf(set, *c).advance;
  return width;
}

// The standard size, or the largest smaller one whose text fits `room` pixels.
int PixelSizeFor(const char* text, int room) {
  int size = kPixelSize;
  while (size > kSmallestPixelSize && WidthAt(TheFont().sizes[size], text) > room) --size;
  return size;
}

uint32_t Blend(Colour ink, unsigned coverage) {
  uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned channel = (ink >> shift) & 0xFF;
    result |= ((channel * coverage + 255 * (255 - coverage) + 127) / 255) << shift;
  }
  return result;
}

// Ink over white for every coverage level.
struct InkShades {
  explicit InkShades(Colour ink) {
    for (unsigned coverage = 0; coverage < 256; ++coverage) shades[coverage] = Blend(ink, coverage);
  }
  uint32_t shades[256];
};

}  // namespace

int FreetypeTextWidth(const char* text) { return FontReady() ? WidthAt(TheFont().sizes[kPixelSize], text) : 0; }

int FreetypeFittedTextWidth(const char* text, int32_t room) {
  return FontReady() ? WidthAt(TheFont().sizes[PixelSizeFor(text, room)], text) : 0;
}

int FreetypeTextLineHeight() { return FontReady() ? TheFont().lineHeight : 0; }

void FreetypeDrawFittedTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text, int32_t right) {
  if (!FontReady()) return;
  const Font& font = TheFont();
  const GlyphSet& set = font.sizes[PixelSizeFor(text, right - x)];
  const int width = WidthAt(set, text);
  canvas.FillRasterRect(x, row, x + width - 1, row + font.lineHeight - 1, White);
  const InkShades ink(canvas.TextColour());
  const uint32_t* shades = ink.shades;
  // Every size on the standard size's baseline.
  const int baseline = font.sizes[kPixelSize].ascender;
  int penX = x;
  for (const char* c = text; *c != '\0'; ++c) {
    const Glyph& glyph = GlyphOf(set, *c);
    const int top = row + baseline - glyph.top;
    for (int y = 0; y < glyph.rows; ++y) {
      const int pixelRow = top + y;
      // Glyphs stay inside their box, and the box inside the canvas.
      if (pixelRow < row || pixelRow >= row + font.lineHeight || pixelRow < 0 || pixelRow >= CanvasHeight) continue;
      uint32_t* line = canvas.Pixels() + pixelRow * CanvasWidth;
      const unsigned char* coverage = glyph.coverage.data() + y * glyph.width;
      for (int dx = 0; dx < glyph.width; ++dx) {
        const int column = penX + glyph.left + dx;
        if (coverage[dx] != 0 && column >= x && column < x + width && column >= 0 && column < CanvasWidth)
          line[column] = shades[coverage[dx]];
      }
    }
    penX += glyph.advance;
  }
}

void FreetypeDrawTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text) {
  if (FontReady()) FreetypeDrawFittedTextAt(canvas, x, row, text, x + FreetypeTextWidth(text));
}
