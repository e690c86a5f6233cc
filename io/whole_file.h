// A file written whole in one go (TZX, Blocks.json): on failure a message on
// standard error, and nothing half-written left behind.
#pragma once

#include <cstddef>
#include <string>

// Writes `size` bytes to `path`; false (the message given, the file
// removed) if it cannot be written whole.
bool WriteWholeFile(const std::string& path, const void* data, size_t size);
