// Text rendering onto the canvas raster. Glyphs are not rendered yet: texts
// take no pixels. Nothing in decoding depends on them.
#include "display/text.h"

void DrawTextAt(int32_t, int32_t, const char*) {}

void DrawTextCentredLine(const char*) {}
