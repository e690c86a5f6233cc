// Text rendering with FreeType: a monospace font found through fontconfig
// (or at Debian's path), antialiased glyphs over an opaque white box.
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

constexpr int kPixelSize = 13;  // DejaVu Sans Mono: a 16-pixel line, 8-pixel advance
constexpr const char* kDebianFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct Glyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::basic_string<unsigned char> coverage;  // rows x width grey levels
};

struct Font {
  bool tried = false;
  bool ready = false;
  int ascender = 0;
  int lineHeight = 0;
  Glyph glyphs[128];
};
Font g_font;

std::string FindFontFile() {
  if (const char* chosen = std::getenv("MORVANE_FONT")) return chosen;
  std::string file;
  if (FcInit()) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:style=Book"));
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

bool LoadFont() {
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
  FT_Set_Pixel_Sizes(face, 0, kPixelSize);
  g_font.ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  g_font.lineHeight = std::min(g_font.ascender + descender, 17);
  for (int c = 32; c < 127; ++c) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    Glyph& glyph = g_font.glyphs[c];
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.rows = static_cast<int>(slot->bitmap.rows);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.advance = static_cast<int>(slot->advance.x >> 6);
    for (int y = 0; y < glyph.rows; ++y)
      glyph.coverage.append(slot->bitmap.buffer + y * slot->bitmap.pitch, glyph.width);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return true;
}

bool FontReady() {
  if (!g_font.tried) {
    g_font.tried = true;
    g_font.ready = LoadFont();
  }
  return g_font.ready;
}

const Glyph& GlyphOf(char c) {
  const unsigned char code = static_cast<unsigned char>(c);
  return g_font.glyphs[code >= 32 && code < 127 ? code : '?'];
}

uint32_t Blend(Colour ink, unsigned coverage) {
  uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned channel = (ink >> shift) & 0xFF;
    result |= ((channel * coverage + 255 * (255 - coverage) + 127) / 255) << shift;
  }
  return result;
}

// Ink over white for every coverage level, for the current text colour.
const uint32_t* InkShades(Colour ink) {
  static Colour cachedInk = 0xFFFFFFFF;
  static uint32_t shades[256];
  if (ink != cachedInk) {
    for (unsigned coverage = 0; coverage < 256; ++coverage) shades[coverage] = Blend(ink, coverage);
    cachedInk = ink;
  }
  return shades;
}

}  // namespace

int FreetypeTextWidth(const char* text) {
  if (!FontReady()) return 0;
  int width = 0;
  for (const char* c = text; *c != '\0'; ++c) width += GlyphOf(*c).advance;
  return width;
}

int FreetypeTextLineHeight() { return FontReady() ? g_font.lineHeight : 0; }

void FreetypeDrawTextAt(int32_t x, int32_t row, const char* text) {
  if (!FontReady()) return;
  const int width = FreetypeTextWidth(text);
  FillRasterRect(x, row, x + width - 1, row + g_font.lineHeight - 1, White);
  const uint32_t* shades = InkShades(Canvas.TextColour);
  int penX = x;
  for (const char* c = text; *c != '\0'; ++c) {
    const Glyph& glyph = GlyphOf(*c);
    const int top = row + g_font.ascender - glyph.top;
    for (int y = 0; y < glyph.rows; ++y) {
      const int pixelRow = top + y;
      // Glyphs stay inside their box, and the box inside the canvas.
      if (pixelRow < row || pixelRow >= row + g_font.lineHeight || pixelRow < 0 || pixelRow >= CanvasHeight) continue;
      uint32_t* line = Canvas.Pixels + pixelRow * CanvasWidth;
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
