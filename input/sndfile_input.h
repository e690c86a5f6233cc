// What libsndfile reads an audio file through when it does not open the
// file by its path: standard input (StreamInput) or a file whose header's
// lengths are mended (PatchedFile), each as libsndfile's virtual file
// (VirtualFileOf); or a stream's first bytes alone (HeadBytes). StreamInput seeks only within the header it keeps while
// the file is opened, and forward by reading; PatchedFile seeks as the file
// does and changes no byte outside its patches.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include <sndfile.h>

#include "input/sample_chunk.h"

class ByteStream;

// Standard input as libsndfile's virtual file. Seeking works within what
// has been read while the header is parsed, and forward by reading. While
// the file is opened the stream seems to end after its header
// (ByteStream::HeaderBytes): a seek beyond is a position only, from which
// the next read after the opening goes on.
class StreamInput {
 public:
  explicit StreamInput(ByteStream& stream);

  sf_count_t Read(void* out, sf_count_t count);
  sf_count_t Seek(sf_count_t offset, int whence);
  sf_count_t Tell() const { return position_; }
  // Once the header is read, bytes are no longer kept.
  void Opened();

  // The end of a stream is not known.
  sf_count_t Length() const { return SF_COUNT_MAX; }

  bool RunsToEnd() const;

 private:
  sf_count_t Kept() const { return static_cast<sf_count_t>(kept_.size()); }

  // Up to `count` bytes from the stream at position_ == taken_ (none beyond
  // the header while opening), kept while opening.
  sf_count_t Take(uint8_t* out, sf_count_t count);

  // Takes (and drops) the stream up to `target`; false when it ends before.
  bool Reach(sf_count_t target);

  ByteStream& stream_;
  sf_count_t headerEnd_;
  std::vector<uint8_t> kept_;  // bytes from the first, while the file is opened
  sf_count_t position_ = 0;
  sf_count_t taken_ = 0;  // bytes taken from the stream
  bool opening_ = true;
};

// The first bytes of a stream as libsndfile's virtual file, to see whether
// it opens them: nothing is read beyond them, and unless they are the whole
// stream its length is not known.
class HeadBytes {
 public:
  HeadBytes(const uint8_t* bytes, sf_count_t size, bool whole) : bytes_(bytes), size_(size), whole_(whole) {}

  sf_count_t Read(void* out, sf_count_t count);
  sf_count_t Seek(sf_count_t offset, int whence);
  sf_count_t Tell() const { return position_; }
  sf_count_t Length() const { return whole_ ? size_ : SF_COUNT_MAX; }

 private:
  const uint8_t* bytes_;
  sf_count_t size_;
  bool whole_;
  sf_count_t position_ = 0;
};

// A file as libsndfile's virtual file, with some fields of its header read
// as other values (HeaderPatch); it seeks as the file does.
class PatchedFile {
 public:
  // Takes `file` over, and closes it.
  PatchedFile(FILE* file, int64_t length, std::vector<HeaderPatch> patches)
      : file_(file), length_(length), patches_(std::move(patches)) {}
  ~PatchedFile() { std::fclose(file_); }
  PatchedFile(const PatchedFile&) = delete;
  PatchedFile& operator=(const PatchedFile&) = delete;

  sf_count_t Read(void* out, sf_count_t count);
  sf_count_t Seek(sf_count_t offset, int whence);
  sf_count_t Tell();

  sf_count_t Length() const { return length_; }

 private:
  FILE* file_;
  int64_t length_;
  std::vector<HeaderPatch> patches_;
};

// libsndfile's virtual file over `Input` (StreamInput, HeadBytes or PatchedFile), read only.
template <class Input>
SF_VIRTUAL_IO VirtualFileOf() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* self) { return static_cast<Input*>(self)->Length(); };
  io.seek = [](sf_count_t offset, int whence, void* self) { return static_cast<Input*>(self)->Seek(offset, whence); };
  io.read = [](void* out, sf_count_t count, void* self) { return static_cast<Input*>(self)->Read(out, count); };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* self) { return static_cast<Input*>(self)->Tell(); };
  return io;
}

// Whether the file's samples have 16 bits or fewer, so that reading them
// as 16-bit samples loses nothing.
bool AtMost16Bits(const SF_INFO& info);
