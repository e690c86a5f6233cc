// The table of the pictures module.
#include "display/pictures_module.h"

extern "C" __attribute__((visibility("default"))) const PicturesModule MorvanePictures = {
    &FreetypeDrawTextAt, &FreetypeDrawFittedTextAt, &FreetypeTextWidth, &FreetypeFittedTextWidth,
    &FreetypeTextLineHeight, &LibpngWriteRgbPng};
