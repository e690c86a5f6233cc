// Canvas drawing objects for platforms whose canvas is the raster alone.
#include "display/canvas_objects.h"

CanvasObjects* MakeCanvasObjects() { return nullptr; }
void CanvasObjectsDeleter::operator()(CanvasObjects*) const {}
void FollowPen(CanvasObjects*, Colour) {}
void FollowBrush(CanvasObjects*, Colour) {}
