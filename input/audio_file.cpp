// Audio files: the opening, and the recording of one channel (or the mean
// of all). libsndfile decodes (libFLAC for FLAC files of 16 bits or fewer)
// into frames shared by the channels read in one pass
// (input/shared_frames.h); the chosen channel is resampled
// (input/resampler.h, or libsoxr at its 16-bit quality for rates with too
// many phases), and every sample is scaled to signed 16-bit with rounding
// and clipping: a 48 kHz 16-bit channel comes out exactly as it was.
#include "input/audio_file.h"

#include "input/flac_decoder.h"
#include "input/picked_samples.h"
#include "input/resampler.h"
#include "input/shared_frames.h"
#include "input/sndfile_input.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

constexpr int kTargetRate = 48000;
constexpr int kMinRate = 4000;  // below: no tape signal, an absurd header
constexpr int kMaxRate = 768000;
// More frames than a header of a real recording announces (years of it):
// a writer to a pipe (a W64 from sox) puts about the largest size there,
// which says nothing of the length.
constexpr sf_count_t kMostFramesAnnounced = sf_count_t{1} << 40;

std::string SampleKind(const SF_INFO& info) {
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  std::string bits;
  switch (sub) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: bits = "8-bit"; break;
    case SF_FORMAT_PCM_16: bits = "16-bit"; break;
    case SF_FORMAT_PCM_24: bits = "24-bit"; break;
    case SF_FORMAT_PCM_32: bits = "32-bit"; break;
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_VORBIS: return "Ogg Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    case SF_FORMAT_MPEG_LAYER_I: return "MPEG Layer I";
    case SF_FORMAT_MPEG_LAYER_II: return "MPEG Layer II";
    case SF_FORMAT_MPEG_LAYER_III: return "MP3";
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "A-law";
    default: return "compressed";
  }
  return bits + (major == SF_FORMAT_FLAC ? " FLAC" : " PCM");
}

// One channel (or the mean of all) of an audio file, resampled to 48 kHz
// and rounded, from the file's shared frames.
class AudioFileRecording : public Recording, public SampleSource {
 public:
  AudioFileRecording(std::shared_ptr<SharedFrames> frames, const ChannelChoice& channel)
      : frames_(std::move(frames)), info_(frames_->Info()), channel_(channel), reader_(frames_->Join()) {}
  ~AudioFileRecording() override {
    if (resampler_ != nullptr) soxr_delete(resampler_);
    DoneReading();
  }
  AudioFileRecording(const AudioFileRecording&) = delete;
  AudioFileRecording& operator=(const AudioFileRecording&) = delete;

  bool Start(std::string& error) {
    if (info_.samplerate == kTargetRate) return true;
    polyphase_ = PolyphaseResampler::For(info_.samplerate, kTargetRate);
    if (polyphase_ != nullptr) return true;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
    soxr_error_t failure = nullptr;
    resampler_ = soxr_create(info_.samplerate, kTargetRate, 1, &failure, &io, &quality, nullptr);
    if (failure != nullptr) {
      error = std::string("can't resample it: ") + failure;
      return false;
    }
    return true;
  }

  SampleSource& Samples() override { return *this; }

  std::string Conversion() const override {
    std::string text = std::to_string(info_.samplerate) + " Hz, " + std::to_string(info_.channels) +
                       (info_.channels == 1 ? " channel, " : " channels, ") + SampleKind(info_);
    if (info_.channels > 1)
      text += channel_.Mix ? ", channels mixed" : channel_.All ? ", every channel" : ", channel " + std::to_string(channel_.Channel);
    if (info_.samplerate != kTargetRate) text += ", resampled to 48000 Hz";
    return text;
  }

  int ChannelCount() const override { return info_.channels; }

  std::unique_ptr<Recording> OtherChannel(int channel) override {
    if (channel < 1 || channel > info_.channels || channel_.Mix || !frames_->Unread()) return nullptr;
    ChannelChoice choice = channel_;
    choice.Channel = channel;
    choice.All = false;
    auto other = std::make_unique<AudioFileRecording>(frames_, choice);
    std::string error;
    if (!other->Start(error)) return nullptr;
    return other;
  }

  void ReadAhead() override { frames_->ReadAhead(); }

  void DoneReading() override {
    if (!left_) frames_->Leave(reader_);
    left_ = true;
  }

  // Not through libsoxr: its clock for rates of many phases is fixed-point,
  // so started afresh it stands a little apart from where the first reading's
  // had drifted, and samples come out 1 apart. What was read is kept instead.
  bool CanSeek() const override {
    return frames_->Stream() == nullptr && info_.seekable != 0 && resampler_ == nullptr;
  }

  // Seeks the file to a frame where input and output times meet exactly (a
  // whole number of the rates' common periods), some way before `position`
  // so that the resampler has settled, and drops the output up to it.
  bool SeekTo(int64_t position) override {
    if (!CanSeek() || position < 0) return false;
    const int64_t common = std::gcd<int64_t>(info_.samplerate, kTargetRate);
    const int64_t inPeriod = info_.samplerate / common, outPeriod = kTargetRate / common;
    const int64_t settle = Resamples() ? kTargetRate / 10 : 0;
    const int64_t periods = std::max<int64_t>(0, position - settle) / outPeriod;
    if (left_ || !frames_->SeekTo(periods * inPeriod)) return false;
    if (polyphase_ != nullptr) polyphase_->Clear();
    if (resampler_ != nullptr && soxr_clear(resampler_) != nullptr) return false;
    ready_.clear();
    next_ = 0;
    block_ = 0;
    ended_ = false;
    framesRead_ = periods * inPeriod;
    for (int64_t skip = position - periods * outPeriod; skip > 0;) {
      if (next_ == ready_.size() && !Refill()) return false;
      const int64_t n = std::min<int64_t>(skip, static_cast<int64_t>(ready_.size() - next_));
      next_ += static_cast<size_t>(n);
      skip -= n;
    }
    return true;
  }

  double ReadFraction() const override {
    if (!FramesKnown()) return -1.0;
    return static_cast<double>(framesRead_) / static_cast<double>(info_.frames);
  }

  std::string Problem() const override {
    const std::string error = frames_->Error();
    if (!error.empty() && !frames_->WentOnPastDamage())
      return "it is damaged after " + std::to_string(framesRead_) + " frames: " + error;
    const std::string damage = error.empty() ? "" : "it is damaged: " + error;
    if (!FramesKnown() || framesRead_ >= info_.frames) return damage;
    return (damage.empty() ? "it" : damage + "; it") + " ends after " + std::to_string(framesRead_) + " of the " +
           std::to_string(info_.frames) + " frames its header announces";
  }

  size_t Read(int16_t* out, size_t count) override {
    size_t done = 0;
    while (done < count) {
      if (next_ == ready_.size() && !Refill()) break;
      const size_t n = std::min(count - done, ready_.size() - next_);
      std::copy_n(ready_.data() + next_, n, out + done);
      next_ += n;
      done += n;
    }
    return done;
  }

  SourceStatus Status() const override { return frames_->Error().empty() ? SourceStatus::Ok : SourceStatus::ReadFailed; }

 private:
  bool Resamples() const { return polyphase_ != nullptr || resampler_ != nullptr; }

  // Whether the header's frame count says how long the recording is.
  bool FramesKnown() const {
    const StreamInput* stream = frames_->Stream();
    return info_.frames > 0 && info_.frames < kMostFramesAnnounced && (stream == nullptr || !stream->RunsToEnd());
  }

  // Picks, resamples and rounds one block; false once nothing more comes.
  bool Refill() {
    if (ended_ || left_) return false;
    ready_.clear();
    next_ = 0;
    if (!frames_->Take(reader_, block_, channel_, picked_)) {
      ended_ = true;
      Flush();
      return !ready_.empty();
    }
    ++block_;
    framesRead_ += static_cast<sf_count_t>(picked_.Count());
    if (polyphase_ != nullptr) {
      const std::vector<int16_t>& rounded = picked_.Rounded();
      ready_.resize(polyphase_->MostOutputs(rounded.size()));
      ready_.resize(polyphase_->Process(rounded.data(), rounded.size(), ready_.data()));
    } else if (resampler_ != nullptr) {
      const std::vector<float>& mono = picked_.AsFloats();
      const size_t room = mono.size() * kTargetRate / static_cast<size_t>(info_.samplerate) + 64;
      resampled_.resize(room);
      size_t used = 0, produced = 0;
      soxr_process(resampler_, mono.data(), mono.size(), &used, resampled_.data(), room, &produced);
      AppendRounded(resampled_.data(), produced, ready_);
    } else {
      ready_.swap(picked_.Rounded());
    }
    return true;
  }

  // What the resampler still holds once the input has ended.
  void Flush() {
    if (polyphase_ != nullptr) {
      ready_.resize(polyphase_->MostOutputs(0));
      ready_.resize(polyphase_->Flush(ready_.data()));
    }
    if (resampler_ == nullptr) return;
    resampled_.resize(4096);
    for (;;) {
      size_t produced = 0;
      soxr_process(resampler_, nullptr, 0, nullptr, resampled_.data(), resampled_.size(), &produced);
      if (produced == 0) break;
      AppendRounded(resampled_.data(), produced, ready_);
    }
  }

  std::shared_ptr<SharedFrames> frames_;
  SF_INFO info_;
  ChannelChoice channel_;
  int reader_;
  bool left_ = false;
  std::unique_ptr<PolyphaseResampler> polyphase_;
  soxr_t resampler_ = nullptr;  // for rates the polyphase resampler has too many phases for
  Picked picked_;
  std::vector<float> resampled_;
  std::vector<int16_t> ready_;
  size_t next_ = 0;
  int64_t block_ = 0;  // the next block of the shared frames
  sf_count_t framesRead_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Recording> OpenAudioFile(const std::string& path, ByteStream* stream, const ChannelChoice& channel,
                                         const std::vector<HeaderPatch>& patches, bool& opened, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = nullptr;
  std::unique_ptr<StreamInput> input;
  std::unique_ptr<PatchedFile> patched;
  if (stream != nullptr) {
    input = std::make_unique<StreamInput>(*stream);
    SF_VIRTUAL_IO io = VirtualFileOf<StreamInput>();
    file = sf_open_virtual(&io, SFM_READ, &info, input.get());
    if (file != nullptr) input->Opened();
  } else if (!patches.empty()) {
    FILE* raw = std::fopen(path.c_str(), "rb");
    if (raw == nullptr || fseeko(raw, 0, SEEK_END) != 0) {
      error = std::string("can't read it: ") + std::strerror(errno);
      if (raw != nullptr) std::fclose(raw);
      return nullptr;
    }
    const int64_t length = ftello(raw);
    std::rewind(raw);
    patched = std::make_unique<PatchedFile>(raw, length, patches);
    SF_VIRTUAL_IO io = VirtualFileOf<PatchedFile>();
    file = sf_open_virtual(&io, SFM_READ, &info, patched.get());
  } else {
    file = sf_open(path.c_str(), SFM_READ, &info);
  }
  opened = file != nullptr;
  if (file == nullptr) {
    error = std::string("can't decode it: ") + sf_strerror(nullptr);
    return nullptr;
  }
  auto refuse = [&](const std::string& why) {
    sf_close(file);
    error = why;
    return nullptr;
  };
  if (info.channels < 1) return refuse("its header gives no channel");
  if (info.samplerate < kMinRate || info.samplerate > kMaxRate)
    return refuse("its header gives a sample rate of " + std::to_string(info.samplerate) +
                  " Hz, which no recording of a tape has");
  if (!channel.Mix && channel.Channel > info.channels)
    return refuse("it has " + std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels") +
                  ": there is no channel " + std::to_string(channel.Channel));
  // libsndfile has read the header; a FLAC file of 16 bits or fewer is
  // decoded by libFLAC itself.
  std::unique_ptr<FlacDecoder> flac;
  if (stream == nullptr && patches.empty() && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC &&
      AtMost16Bits(info)) {
    flac = FlacDecoder::Open(path);
    if (flac != nullptr && flac->Channels() != info.channels) flac.reset();
  }
  auto frames = std::make_shared<SharedFrames>(file, info, std::move(input), std::move(patched), std::move(flac));
  auto recording = std::make_unique<AudioFileRecording>(frames, channel);
  if (!recording->Start(error)) return nullptr;
  return recording;
}

bool OpensAsAudio(const uint8_t* head, size_t size, bool whole) {
  HeadBytes bytes{head, static_cast<sf_count_t>(size), whole};
  SF_VIRTUAL_IO io = VirtualFileOf<HeadBytes>();
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &bytes);
  if (file == nullptr) return false;
  sf_close(file);
  return true;
}

extern "C" __attribute__((visibility("default"))) const AudioModule MorvaneAudio = {&OpenAudioFile, &OpensAsAudio};
