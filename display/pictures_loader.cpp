// The program's side of the pictures module: the canvas texts and the PNG
// writers, passed on to the module once it is loaded.
#include "display/canvas.h"
#include "display/pictures_module.h"
#include "display/png_snapshot.h"
#include "display/text.h"
#include "io/module_loader.h"
#include "io/output_file.h"
#include "io/run_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A message about the file written beside `path`, naming `path` instead.
std::string ReplacedText(std::string text, const std::string& beside, const std::string& path) {
  for (size_t at; (at = text.find(beside)) != std::string::npos;) text.replace(at, beside.size(), path);
  return text;
}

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

void DrawTextAt(int32_t x, int32_t row, const char* text) {
  if (const PicturesModule* module = TextModule()) module->DrawTextAt(x, row, text);
}

void DrawFittedTextAt(int32_t x, int32_t row, const char* text, int32_t right) {
  if (const PicturesModule* module = TextModule()) module->DrawFittedTextAt(x, row, text, right);
}

void DrawTextCentredLine(const char* text) { DrawTextAt(0, (CanvasHeight - TextLineHeight()) / 2, text); }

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

bool WriteRgbPng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                 std::string& error) {
  const PicturesModule* module = LoadPicturesModule(error);
  if (module == nullptr) {
    error = "Can't write " + path + ": " + error;
    return false;
  }
  // Written beside and renamed: a full disk or a kill never leaves a torn picture.
  const std::string beside = path + ".part";
  if (!module->WriteRgbPng(beside, pixels, width, height, error)) {
    std::remove(beside.c_str());
    error = ReplacedText(error, beside, path);
    return false;
  }
  int failure = 0;
  if (PutBesideInPlace(beside, path, failure)) return true;
  error = "Can't write " + path + ": " + OutputErrorText(failure);
  return false;
}

bool WriteCanvasPng(const std::string& path, std::string& error) {
  return WriteRgbPng(path, Canvas.Pixels, CanvasWidth, CanvasHeight, error);
}
