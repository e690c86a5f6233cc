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
  // how many. Fewer only at the end of the stream, or at damage that ends
  // the decoding. Damage it goes on past (lost sync, a frame that fails its
  // check) leaves a gap of silence as long as the frames lost, so that every
  // frame after it keeps its position.
  int64_t ReadFrames(int16_t* out, int64_t frames);
  // The next frame read is `frame`; false when the stream can't go there
  // (damage there, or damage that ended the decoding).
  bool Seek(int64_t frame);
  // Where the stream was damaged and how many frames each place lost; empty
  // when there was no damage.
  std::string Error() const;
  // Whether damage ended the decoding before the end of the stream.
  bool Stopped() const { return stopped_; }

 private:
  struct Callbacks;
  struct Damage {
    int64_t At = 0;    // the first frame it took out
    int64_t Lost = 0;  // frames lost there, read as silence
    std::string What;
  };
  FlacDecoder() = default;

  void Damaged(const std::string& what);
  // `frames` frames are lost before the next one decoded.
  void Lose(int64_t frames);
  // Decodes the next frame into pending_ (after silence owed); at the end or
  // at damage that ends the decoding, ended_.
  void DecodeFrame();

  void* decoder_ = nullptr;  // the FLAC__StreamDecoder
  FILE* file_ = nullptr;     // what it reads, through Callbacks
  int64_t length_ = 0;       // of the file, in bytes
  int channels_ = 0, bits_ = 0;
  int64_t totalFrames_ = 0;  // as the stream announces them; 0 for unknown
  int64_t decoded_ = 0;      // the frame after the last one decoded or lost
  int64_t owed_ = 0;         // frames of silence before pending_
  std::vector<int16_t> pending_;  // the frames of one step, not yet read, from pendingStart_
  size_t pendingStart_ = 0;
  bool ended_ = false, stopped_ = false;
  bool failedCrc_ = false;  // the frame written next failed its CRC check
  bool inGap_ = false;      // no sound frame has come since the last damage
  std::vector<Damage> damage_;
};
