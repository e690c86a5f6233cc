// The pictures module (morvane-pictures.so): the canvas texts with FreeType
// and a font found through fontconfig, and PNG files with libpng. The program
// reaches it through PicturesModule, loaded when a text is drawn or a picture
// written (display/text.h, display/png_snapshot.h).
#pragma once

#include <cstdint>
#include <string>

class Canvas;

// What the module holds (display/text_freetype.cpp, display/png_file.cpp);
// the program calls them only through the table.
void FreetypeDrawTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text);
void FreetypeDrawFittedTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text, int32_t right);
int FreetypeTextWidth(const char* text);
int FreetypeFittedTextWidth(const char* text, int32_t room);
int FreetypeTextLineHeight();
bool LibpngWriteRgbPng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                       std::string& error);

struct PicturesModule {
  decltype(&FreetypeDrawTextAt) DrawTextAt;
  decltype(&FreetypeDrawFittedTextAt) DrawFittedTextAt;
  decltype(&FreetypeTextWidth) TextWidth;
  decltype(&FreetypeFittedTextWidth) FittedTextWidth;
  decltype(&FreetypeTextLineHeight) TextLineHeight;
  decltype(&LibpngWriteRgbPng) WriteRgbPng;
};

constexpr const char* kPicturesModuleFile = "morvane-pictures.so";
constexpr const char* kPicturesModuleEntry = "MorvanePictures";

// The module, loaded on first use; nothing, with the reason in `error`, when
// it cannot be loaded.
const PicturesModule* LoadPicturesModule(std::string& error);
