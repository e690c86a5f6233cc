// Recording: a file (or standard input) opened for decoding, its samples
// handed to the session as 48 kHz mono signed 16-bit whatever it holds.
//   - A 48 kHz mono 16-bit PCM WAV, and a file named .raw or .pcm, is read
//     raw from its first byte: a header becomes a few samples of noise, as
//     it always has.
//   - Every other file is offered to libsndfile, which decides: what it
//     opens (WAV of other rates, depths and channel counts, AIFF, FLAC, Ogg
//     Vorbis and Opus, MP3, W64, ...) is decoded, one channel picked or all
//     mixed, resampled to 48 kHz with libsoxr and rounded to 16 bits
//     (audio_file); what it does not open is refused (OpenFailure::NotAudio).
//   - Standard input and pipes have no name to say they are raw: a stream
//     is decoded when libsndfile opens its first bytes (read on past the
//     ID3 tags it begins with, as long as their sizes say), else read raw;
//     one that begins with an ID3 tag is no raw recording, and is refused.
//   Builds without libsndfile refuse every file that is not read raw, with
//   a message that names its format where its first bytes announce one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ports.h"
#include "input/raw_source.h"

// Which channel of a recording is decoded.
struct ChannelChoice {
  int Channel = 1;   // 1 = left
  bool Mix = false;  // the mean of every channel instead
  // Every channel, each decoded on its own and the blocks combined; this one
  // reads `Channel`. The default, unless a channel is asked for.
  bool All = true;
};

class Recording {
 public:
  virtual ~Recording() = default;
  virtual SampleSource& Samples() = 0;
  // What a converted recording was, for the top of its log
  // ("44100 Hz, 2 channels, 16-bit PCM, channel 1, resampled to 48000 Hz");
  // empty when it is read raw.
  virtual std::string Conversion() const = 0;
  // How much of it has been read, 0 to 1; negative when that is unknown.
  virtual double ReadFraction() const = 0;
  // Once its samples have run out: empty when the whole recording was read,
  // else what cut it short (a read error, damage, a file shorter than its
  // header says).
  virtual std::string Problem() const = 0;
  // How many channels the file has (a raw recording: 1).
  virtual int ChannelCount() const { return 1; }
  // Samples at the start that are a header read raw, not audio.
  virtual int64_t HeaderSamples() const { return 0; }
  // Whether the recording can be read again from any sample (a file that
  // can seek, not a stream); SeekTo then makes Samples() go on from sample
  // `position` with what the first reading had there. False when it cannot.
  virtual bool CanSeek() const { return false; }
  virtual bool SeekTo(int64_t /*position*/) { return false; }
  // Another channel (1 = left) of the same file, read in one pass with this
  // one: asked for before either is read, and then read at the same time as
  // this one, each on a thread of its own, since neither runs far ahead of
  // the other. Nothing where the file cannot be shared so (then open it again).
  virtual std::unique_ptr<Recording> OtherChannel(int /*channel*/) { return nullptr; }
  // Its reader reads no more: a channel read in one pass with others no
  // longer holds them back.
  virtual void DoneReading() {}
  // The file is decoded on a thread of its own, ahead of its readers (a
  // thread more than the readers'); asked for once every channel read with
  // it has been opened, before reading.
  virtual void ReadAhead() {}
};

// The samples of `inner`, at most `limit` of them: sample positions are
// 32-bit (a byte offset of two bytes a sample must fit), so a converted
// recording stops there, as a raw one stops at 2 GiB, and says so.
class LimitedSource : public SampleSource {
 public:
  // The raw path's byte limit in samples: about 6 h 12 min at 48 kHz.
  static constexpr int64_t DefaultLimit = RawSampleSource::DefaultByteLimit / 2;

  LimitedSource(SampleSource& inner, int64_t limit = DefaultLimit) : inner_(inner), limit_(limit) {}
  size_t Read(int16_t* out, size_t count) override;
  // StoppedAtLimit once the recording went on beyond the limit.
  SourceStatus Status() const override;
  // The next sample read is sample `position` (after the inner source seeked there).
  void GoOnFrom(int64_t position) { read_ = position, stopped_ = false; }
  int64_t Limit() const { return limit_; }

 private:
  SampleSource& inner_;
  int64_t limit_;
  int64_t read_ = 0;
  bool stopped_ = false;
};

enum class OpenFailure {
  None,
  NotFound,  // no such file, or a folder
  Refused,   // a file that cannot be decoded: the message says why
  NotAudio,  // neither an audio file libsndfile opens nor a raw recording
};

// How a recording is read, from its path, whether it is a stream (standard
// input, a pipe) and its first bytes.
enum class HowRead {
  Raw,         // from its first byte
  Audio,       // decoded by libsndfile, or refused
  AudioOrRaw,  // a stream of no WAV or AIFF header: decoded if libsndfile opens its first bytes, else raw
};
HowRead HowReadOf(const std::string& path, bool stream, const uint8_t* head, size_t size);

// Opens `path`, or standard input for "-". On failure returns nothing and
// says why in `failure` and `error`.
std::unique_ptr<Recording> OpenRecording(const std::string& path, const ChannelChoice& channel, OpenFailure& failure,
                                         std::string& error);

// Whether `path` names a pipe, a device or a socket (not a regular file or a
// folder), or lies in /dev/ (/dev/stdin, /dev/fd/N): such a recording needs
// no extension for its folder name.
bool IsPipeOrDevice(const std::string& path);
