// Raw sample source: a recording read from its first byte as 48 kHz mono
// signed 16-bit little-endian samples (a WAV header simply becomes a few
// samples of noise). A lone last byte forms no sample.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/ports.h"

class RawSampleSource : public SampleSource {
 public:
  // Sample positions are 32-bit: reading stops after this many bytes.
  static constexpr int64_t DefaultByteLimit = 2147483646;

  // Reads `file`, which the caller keeps open until the source is done.
  explicit RawSampleSource(FILE* file, int64_t byteLimit = DefaultByteLimit);

  // Bytes already taken from the file's start (a stream that cannot seek
  // back), read before the rest; before the first Read, at most 64 KiB.
  void Prepend(const uint8_t* bytes, size_t count);

  // Goes on from byte `offset` of the file (which must be able to seek):
  // false, and nothing changed, when it cannot.
  bool RestartAt(int64_t offset);

  size_t Read(int16_t* out, size_t count) override;
  SourceStatus Status() const override;
  int64_t BytesRead() const { return bytesRead_; }

 private:
  // Moves what is left of the chunk to its front and reads more; false when
  // nothing more came.
  bool Fill();

  static constexpr size_t kChunkBytes = 65536;
  FILE* file_;
  int64_t byteLimit_;
  int64_t bytesRead_ = 0;  // bytes fetched from the file
  unsigned char chunk_[kChunkBytes];
  size_t pos_ = 0, fill_ = 0;
  bool readFailed_ = false;
  bool stoppedAtLimit_ = false;
};
