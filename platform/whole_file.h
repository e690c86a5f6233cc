// A file written whole in one go (TZX, Blocks.json): on failure a message on
// standard error, and nothing half-written left behind.
#pragma once

#include <cstddef>
#include <string>

class RunFiles;

// Writes `size` bytes beside `path` and puts them in its place by renaming,
// so that the file is there whole or not at all; with `files`, `path` lies
// in its folder and an earlier run's file there is set aside first. False
// (the message given) if it cannot be written whole.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, RunFiles* files = nullptr);
