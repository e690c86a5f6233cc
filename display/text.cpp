// Text rendering for builds without a font renderer: texts take no pixels.
#include "display/text.h"

void DrawTextAt(int32_t, int32_t, const char*) {}
void DrawTextCentredLine(const char*) {}
int TextWidth(const char*) { return 0; }
int TextLineHeight() { return 0; }
