// FLAC files of 16 bits or fewer decoded by libFLAC itself, straight into
// interleaved 16-bit frames: the same samples libsndfile gives as 16-bit
// (each shifted up to 16 bits), without its conversions in between (a
// tenth of the time of decoding a 44.1 kHz stereo file).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class FlacDecoder {
 public:
  // Nothing when `path` is not a FLAC file that libFLAC opens, or its
  // samples have more than 16 bits.
  static std::unique_ptr<FlacDecoder> Open(const std::string& path);
  ~FlacDecoder();
  FlacDecoder(const FlacDecoder&) = delete;
  FlacDecoder& operator=(const FlacDecoder&) = delete;

  int Channels() const { return channels_; }
  // Up to `frames` frames into `out` (room for frames * Channels() samples);
  // how many. Fewer only at the end of the stream or at damage, after which
  // nothing more comes: the frames before the damage are given, none after.
  int64_t ReadFrames(int16_t* out, int64_t frames);
  // The next frame read is `frame`; false when the stream can't go there.
  bool Seek(int64_t frame);
  // What ended the decoding early; empty when it reached the end.
  const std::string& Error() const { return error_; }

 private:
  struct Callbacks;
  FlacDecoder() = default;

  void* decoder_ = nullptr;  // the FLAC__StreamDecoder
  FILE* file_ = nullptr;     // what it reads, through Callbacks
  int64_t length_ = 0;       // of the file, in bytes
  int channels_ = 0, bits_ = 0;
  std::vector<int16_t> pending_;  // decoded, not yet read, from pendingStart_
  size_t pendingStart_ = 0;
  bool ended_ = false, damaged_ = false;
  std::string error_;
};
