// Audio files through libsndfile and libsoxr: one channel picked (or all
// mixed), resampled to 48 kHz when it is not, and rounded to 16 bits, read
// in blocks so that memory stays flat however long the recording is. This is
// the audio module (morvane-audio.so): the program reaches it through
// AudioModule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/recording.h"
#include "input/sample_chunk.h"

// Standard input or a pipe as the audio module reads it, from its first byte.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `count` bytes; fewer only where the stream ends (or fails).
  virtual size_t Read(uint8_t* out, size_t count) = 0;
  // The bytes from its start that hold the header, beyond which libsndfile
  // reads nothing while it opens the file (else it would take the whole
  // stream to look for chunks after the samples); 0 for no limit.
  virtual int64_t HeaderBytes() const = 0;
  // Whether its samples run to its end, whatever the header announces: a
  // stream that ends sooner is then not short.
  virtual bool RunsToEnd() const = 0;
};

// Opens `path` with libsndfile, or `stream` for standard input or a pipe.
// `patches` (a file's only) are applied to what libsndfile reads. Nothing,
// with a message, when libsndfile cannot open it or it cannot be converted;
// `opened` then says whether libsndfile opened it (false: not a file it reads).
std::unique_ptr<Recording> OpenAudioFile(const std::string& path, ByteStream* stream, const ChannelChoice& channel,
                                         const std::vector<HeaderPatch>& patches, bool& opened, std::string& error);

// Whether libsndfile opens a stream from its first `size` bytes alone
// (`whole`: they are all of it): a stream has no name to say it is raw.
bool OpensAsAudio(const uint8_t* head, size_t size, bool whole);

// The table of the audio module.
struct AudioModule {
  decltype(&OpenAudioFile) Open;
  decltype(&OpensAsAudio) Opens;
};
constexpr const char* kAudioModuleFile = "morvane-audio.so";
constexpr const char* kAudioModuleEntry = "MorvaneAudio";
