// Canvas drawing objects for platforms whose canvas is the raster alone.
#include "display/canvas_objects.h"

void FollowPen(Colour) {}
void FollowBrush(Colour) {}
