// A file written whole (TZX, CSW, Blocks.json): on failure a message on
// standard error, and nothing half-written left behind.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class RunFiles;

// A file written beside its place ("<path>.part", CreateBeside), piece by piece, then put
// in its place by renaming, so that it is there whole or not at all; with
// `files`, `path` lies in its folder and an earlier run's file there is set
// aside first.
class FileBeside {
 public:
  explicit FileBeside(std::string path, RunFiles* files = nullptr);
  ~FileBeside() { Discard(); }
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  // The file to write, from its start; nothing when it could not be made.
  FILE* File() const { return file_; }
  // Closes it and puts it in place; `error`: the cause when a write to it
  // failed (0: none did). False (the message given) when it is not in place.
  bool Finish(int error = 0);
  // Closes and removes it, saying nothing.
  void Discard();

 private:
  std::string path_, beside_;
  RunFiles* files_;
  FILE* file_;
  int openError_;
  bool done_ = false;
};

// Writes `size` bytes as the file at `path`, whole or not at all
// (FileBeside). False (the message given) if it cannot be written whole.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, RunFiles* files = nullptr);
