// The pictures "module" of the Windows program, which has it linked in: the
// canvas texts of GDI (display/canvas_gdi.cpp) and the libpng writer.
#include "display/pictures_module.h"
#include "display/text.h"

namespace {

const PicturesModule kLinkedPictures = {&DrawTextAt, &DrawFittedTextAt, &TextWidth, &FittedTextWidth,
                                        &TextLineHeight, &LibpngWriteRgbPng};

}  // namespace

const PicturesModule* LoadPicturesModule(std::string&) { return &kLinkedPictures; }
