// Canvas snapshots as PNG pictures.
#pragma once

#include <string>

// Writes the canvas as an 800 x 680 RGB PNG; false with a message on failure.
bool WriteCanvasPng(const std::string& path, std::string& error);
