// PNG pictures: written by the pictures module's libpng writer beside the
// path, then put in its place.
#include "display/png_snapshot.h"

#include <cstdio>

#include "display/canvas.h"
#include "display/pictures_module.h"
#include "platform/output_file.h"
#include "platform/run_files.h"

namespace {

// A message about the file written beside `path`, naming `path` instead.
std::string ReplacedText(std::string text, const std::string& beside, const std::string& path) {
  for (size_t at; (at = text.find(beside)) != std::string::npos;) text.replace(at, beside.size(), path);
  return text;
}

class ModulePng : public PngWriter {
 public:
  bool Available(std::string& error) const override { return LoadPicturesModule(error) != nullptr; }
  bool WriteRgb(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                std::string& error) const override {
    return WriteRgbPng(path, pixels, width, height, error);
  }
};

}  // namespace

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

bool WriteCanvasPng(const Canvas& canvas, const std::string& path, std::string& error) {
  return WriteRgbPng(path, canvas.Pixels(), CanvasWidth, CanvasHeight, error);
}

const PngWriter& PicturesModulePng() {
  static const ModulePng png;
  return png;
}
