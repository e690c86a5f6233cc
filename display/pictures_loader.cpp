// The program's side of the pictures module: the canvas texts, passed on to
// the module once it is loaded.
#include "display/canvas.h"
#include "display/pictures_module.h"
#include "display/text.h"
#include "platform/module_loader.h"

#include <cstdio>

namespace {

// Without the module the canvas is drawn without its texts, as without a font.
const PicturesModule* TextModule() {
  static const PicturesModule* const module = [] {
    std::string error;
    const PicturesModule* loaded = LoadPicturesModule(error);
    if (loaded == nullptr) std::fprintf(stderr, "morvane: %s; texts are left out of the picture.\n", error.c_str());
    return loaded;
  }();
  return module;
}

}  // namespace

const PicturesModule* LoadPicturesModule(std::string& error) {
  return LoadModuleTable<PicturesModule>(kPicturesModuleFile, kPicturesModuleEntry, error);
}

void DrawTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text) {
  if (const PicturesModule* module = TextModule()) module->DrawTextAt(canvas, x, row, text);
}

void DrawFittedTextAt(Canvas& canvas, int32_t x, int32_t row, const char* text, int32_t right) {
  if (const PicturesModule* module = TextModule()) module->DrawFittedTextAt(canvas, x, row, text, right);
}

void DrawTextCentredLine(Canvas& canvas, const char* text) {
  DrawTextAt(canvas, 0, (CanvasHeight - TextLineHeight()) / 2, text);
}

int TextWidth(const char* text) {
  const PicturesModule* module = TextModule();
  return module ? module->TextWidth(text) : 0;
}

int FittedTextWidth(const char* text, int32_t room) {
  const PicturesModule* module = TextModule();
  return module ? module->FittedTextWidth(text, room) : 0;
}

int TextLineHeight() {
  const PicturesModule* module = TextModule();
  return module ? module->TextLineHeight() : 0;
}
