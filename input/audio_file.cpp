// Audio files: libsndfile decodes, the chosen channel (or the mean of all)
// is resampled (input/resampler.h, or libsoxr at its 16-bit quality for rates
// with too many phases), and every sample is scaled to
// signed 16-bit with rounding and clipping: a 48 kHz 16-bit channel comes out
// exactly as it was.
#include "input/audio_file.h"

#include "input/flac_decoder.h"
#include "input/resampler.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>

namespace {

constexpr int kTargetRate = 48000;
constexpr int kMinRate = 4000;  // below: no tape signal, an absurd header
constexpr int kMaxRate = 768000;

// Standard input as libsndfile's virtual file. Seeking works within what
// has been read while the header is parsed, and forward by reading. While
// the file is opened the stream seems to end after its header
// (ByteStream::HeaderBytes): a seek beyond is a position only, from which
// the next read after the opening goes on.
class StreamInput {
 public:
  explicit StreamInput(ByteStream& stream)
      : stream_(stream), headerEnd_(stream.HeaderBytes() > 0 ? stream.HeaderBytes() : SF_COUNT_MAX) {}

  sf_count_t Read(void* out, sf_count_t count) {
    uint8_t* bytes = static_cast<uint8_t*>(out);
    sf_count_t done = 0;
    if (position_ < Kept()) {
      done = std::min(count, Kept() - position_);
      std::memcpy(bytes, kept_.data() + position_, static_cast<size_t>(done));
      position_ += done;
    }
    if (done < count && Reach(position_)) done += Take(bytes + done, count - done);
    return done;
  }

  sf_count_t Seek(sf_count_t offset, int whence) {
    const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? position_ + offset : -1;
    if (target < 0) return -1;  // the end of a stream is not known
    if (target < taken_ && target >= Kept()) return -1;  // read, and no longer kept
    if (target > taken_ && !(opening_ && target >= headerEnd_) && !Reach(target)) return -1;
    position_ = target;
    return position_;
  }

  sf_count_t Tell() const { return position_; }
  // Once the header is read, bytes are no longer kept.
  void Opened() {
    opening_ = false;
    if (position_ >= Kept()) std::vector<uint8_t>().swap(kept_);
  }

  // The end of a stream is not known.
  sf_count_t Length() const { return SF_COUNT_MAX; }

  bool RunsToEnd() const { return stream_.RunsToEnd(); }

 private:
  sf_count_t Kept() const { return static_cast<sf_count_t>(kept_.size()); }

  // Up to `count` bytes from the stream at position_ == taken_ (none beyond
  // the header while opening), kept while opening.
  sf_count_t Take(uint8_t* out, sf_count_t count) {
    if (opening_) count = std::max<sf_count_t>(0, std::min(count, headerEnd_ - taken_));
    if (count <= 0) return 0;
    const sf_count_t got = static_cast<sf_count_t>(stream_.Read(out, static_cast<size_t>(count)));
    if (opening_) kept_.insert(kept_.end(), out, out + got);
    taken_ += got;
    position_ = taken_;
    return got;
  }

  // Takes (and drops) the stream up to `target`; false when it ends before.
  bool Reach(sf_count_t target) {
    if (opening_ && target >= headerEnd_ && target > taken_) return false;
    std::vector<uint8_t> skipped;
    while (taken_ < target) {
      skipped.resize(static_cast<size_t>(std::min<sf_count_t>(target - taken_, 1 << 16)));
      const sf_count_t n = static_cast<sf_count_t>(skipped.size());
      if (Take(skipped.data(), n) < n) return false;
    }
    position_ = target;
    return true;
  }

  ByteStream& stream_;
  sf_count_t headerEnd_;
  std::vector<uint8_t> kept_;  // bytes from the first, while the file is opened
  sf_count_t position_ = 0;
  sf_count_t taken_ = 0;  // bytes taken from the stream
  bool opening_ = true;
};

// A file as libsndfile's virtual file, with some fields of its header read
// as other values (HeaderPatch); it seeks as the file does.
class PatchedFile {
 public:
  PatchedFile(FILE* file, int64_t length, std::vector<HeaderPatch> patches)
      : file_(file), length_(length), patches_(std::move(patches)) {}
  ~PatchedFile() { std::fclose(file_); }
  PatchedFile(const PatchedFile&) = delete;
  PatchedFile& operator=(const PatchedFile&) = delete;

  sf_count_t Read(void* out, sf_count_t count) {
    const int64_t at = ftello(file_);
    const size_t got = std::fread(out, 1, static_cast<size_t>(count), file_);
    ApplyPatches(patches_, at, static_cast<uint8_t*>(out), got);
    return static_cast<sf_count_t>(got);
  }
  sf_count_t Seek(sf_count_t offset, int whence) { return fseeko(file_, offset, whence) == 0 ? ftello(file_) : -1; }
  sf_count_t Tell() { return ftello(file_); }

  sf_count_t Length() const { return length_; }

 private:
  FILE* file_;
  int64_t length_;
  std::vector<HeaderPatch> patches_;
};

// libsndfile's virtual file over `Input` (StreamInput or PatchedFile), read only.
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
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "A-law";
    default: return "compressed";
  }
  return bits + (major == SF_FORMAT_FLAC ? " FLAC" : " PCM");
}

// A sample as signed 16-bit, rounded to the nearest (ties to even, as
// lrint rounds) and clipped; NaN in a float file is silence. Adding and
// taking away 1.5 * 2^23 rounds a float of magnitude below 2^22 to a whole
// number in the default rounding mode, in a loop the compiler can vectorise.
int16_t Rounded16(float sample) {
  constexpr float kRoundingOffset = 12582912.0f;
  float v = sample * 32768.0f;
  v = v == v ? v : 0.0f;
  v = v < -32768.0f ? -32768.0f : v;
  v = v > 32767.0f ? 32767.0f : v;
  return static_cast<int16_t>(static_cast<int32_t>((v + kRoundingOffset) - kRoundingOffset));
}

// Appends `samples` to `out`, rounded to 16 bits.
void AppendRounded(const float* samples, size_t count, std::vector<int16_t>& out) {
  const size_t at = out.size();
  out.resize(at + count);
  int16_t* rounded = out.data() + at;
  for (size_t i = 0; i < count; ++i) rounded[i] = Rounded16(samples[i]);
}

// Whether the file's samples have 16 bits or fewer, so that reading them
// as 16-bit samples loses nothing.
bool AtMost16Bits(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16: return true;
    default: return false;
  }
}

// One block of one channel (or the mean of all), as the file holds it:
// 16-bit samples for files of 16 bits or fewer, else floats.
class Picked {
 public:
  std::vector<float>& Floats() { return floats_; }
  std::vector<int16_t>& Shorts() { return shorts_; }
  void Hold(bool shorts) { shortsHeld_ = shorts; }
  size_t Count() const { return shortsHeld_ ? shorts_.size() : floats_.size(); }

  // The samples rounded to 16 bits.
  std::vector<int16_t>& Rounded() {
    if (!shortsHeld_) {
      shorts_.clear();
      AppendRounded(floats_.data(), floats_.size(), shorts_);
    }
    return shorts_;
  }
  // The samples as floats of full scale 1.
  std::vector<float>& AsFloats() {
    if (shortsHeld_) {
      floats_.resize(shorts_.size());
      for (size_t i = 0; i < shorts_.size(); ++i) floats_[i] = static_cast<float>(shorts_[i]) * kShortScale;
    }
    return floats_;
  }

  static constexpr float kShortScale = 1.0f / 32768.0f;

 private:
  std::vector<float> floats_;
  std::vector<int16_t> shorts_;
  bool shortsHeld_ = false;
};

// The frames of one opened file, decoded in blocks, shared by the channels
// read from it in one pass: each reader takes its channel out of every
// block, and a block is dropped once every reader has passed it. A reader
// more than kMostBlocksAhead ahead of the slowest waits for it, so memory
// stays bounded; readers sharing a file must therefore run at the same
// time, each on a thread of its own (a reader that has stopped reading
// leaves, and holds no one back).
class SharedFrames {
 public:
  SharedFrames(SNDFILE* file, const SF_INFO& info, std::unique_ptr<StreamInput> stream,
               std::unique_ptr<PatchedFile> patched, std::unique_ptr<FlacDecoder> flac)
      : file_(file), info_(info), stream_(std::move(stream)), patched_(std::move(patched)), flac_(std::move(flac)),
        blockFrames_(std::max<sf_count_t>(kLeastBlockFrames, kBlockSamples / info.channels)),
        shorts_(flac_ != nullptr || AtMost16Bits(info)) {}
  ~SharedFrames() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    moved_.notify_all();
    if (ahead_.joinable()) ahead_.join();
    sf_close(file_);
  }
  SharedFrames(const SharedFrames&) = delete;
  SharedFrames& operator=(const SharedFrames&) = delete;

  const SF_INFO& Info() const { return info_; }
  const StreamInput* Stream() const { return stream_.get(); }

  // A new reader, from the first block; its number.
  int Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    next_.push_back(firstIndex_);
    return static_cast<int>(next_.size()) - 1;
  }

  // The reader reads no more.
  void Leave(int reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_[static_cast<size_t>(reader)] = kGone;
    DropPassed();
    moved_.notify_all();
  }

  // Whether no block has been decoded yet (a reader may still join).
  bool Unread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstIndex_ == 0 && blocks_.empty() && !ended_ && !decoding_;
  }

  // From now on a thread of its own decodes the blocks, ahead of the
  // readers (as far ahead of the slowest as a reader may run), so that the
  // decoding of a compressed file is not done on a reader's time.
  void ReadAhead() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (readingAhead_ || ended_ || !Compressed()) return;
    readingAhead_ = true;
    ahead_ = std::thread([this] { ReadAheadLoop(); });
  }

  // Block `index` for `reader`: the chosen channel (or the mean of all) of
  // its frames into `mono`. False once the file has ended before it.
  bool Take(int reader, int64_t index, const ChannelChoice& channel, Picked& mono) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (index >= firstIndex_ + static_cast<int64_t>(blocks_.size())) {
      if (ended_) return false;
      if (readingAhead_ || !MayDecode()) {
        moved_.wait(lock);
        continue;
      }
      DecodeNext(lock);
    }
    PickChannel(blocks_[static_cast<size_t>(index - firstIndex_)], channel, mono);
    next_[static_cast<size_t>(reader)] = index + 1;
    DropPassed();
    if (next_.size() > 1 || readingAhead_) moved_.notify_all();
    return true;
  }

  // With one reader only, and no thread reading ahead: the next block starts at `frame`.
  bool SeekTo(sf_count_t frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_.size() != 1 || readingAhead_) return false;
    if (flac_ != nullptr ? !flac_->Seek(frame) : sf_seek(file_, frame, SEEK_SET) < 0) return false;
    for (Block& block : blocks_) spare_.push_back(std::move(block));
    blocks_.clear();
    firstIndex_ = 0;
    next_[0] = 0;
    ended_ = false;
    return true;
  }

  // What made decoding stop early; empty when it reached the end.
  std::string Error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  static constexpr sf_count_t kBlockSamples = 1 << 15;  // samples of every channel in a block
  static constexpr sf_count_t kLeastBlockFrames = 64;
  static constexpr int64_t kMostBlocksAhead = 16;
  static constexpr int64_t kGone = INT64_MAX;

  struct Block {
    std::vector<float> Frames;  // interleaved, unless shorts_
    std::vector<int16_t> Shorts;  // interleaved, when shorts_
    sf_count_t Count = 0;
  };

  // The next block, decoded with the lock let go so that other readers can
  // take blocks meanwhile; at the end, ended_.
  void DecodeNext(std::unique_lock<std::mutex>& lock) {
    decoding_ = true;
    Block block;
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
    const size_t samples = static_cast<size_t>(blockFrames_ * info_.channels);
    lock.unlock();
    std::string failure;
    if (flac_ != nullptr) {
      block.Shorts.resize(samples);
      block.Count = flac_->ReadFrames(block.Shorts.data(), blockFrames_);
      failure = flac_->Error();
    } else if (shorts_) {
      block.Shorts.resize(samples);
      block.Count = sf_readf_short(file_, block.Shorts.data(), blockFrames_);
    } else {
      block.Frames.resize(samples);
      block.Count = sf_readf_float(file_, block.Frames.data(), blockFrames_);
    }
    // libsndfile reports damage on the short read that meets it.
    if (flac_ == nullptr && block.Count < blockFrames_ && sf_error(file_) != SF_ERR_NO_ERROR)
      failure = sf_strerror(file_);
    lock.lock();
    decoding_ = false;
    if (block.Count > 0)
      blocks_.push_back(std::move(block));
    else
      ended_ = true;
    if (!failure.empty() && error_.empty()) error_ = failure;
    moved_.notify_all();
  }

  // Whether decoding it is work enough for a thread of its own: samples
  // stored as they are come at the cost of a copy, which a thread's
  // hand-over would exceed.
  bool Compressed() const {
    switch (info_.format & SF_FORMAT_SUBMASK) {
      case SF_FORMAT_PCM_S8:
      case SF_FORMAT_PCM_U8:
      case SF_FORMAT_PCM_16:
      case SF_FORMAT_PCM_24:
      case SF_FORMAT_PCM_32:
      case SF_FORMAT_FLOAT:
      case SF_FORMAT_DOUBLE: return (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
      default: return true;
    }
  }

  // Until the file ends, every reader has left, or the frames are let go.
  void ReadAheadLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && !ended_ && Slowest() != kGone) {
      if (!MayDecode()) {
        moved_.wait(lock);
        continue;
      }
      DecodeNext(lock);
    }
    readingAhead_ = false;
    moved_.notify_all();
  }

  // Whether the next block may be decoded now: no other decoding runs, and
  // it lies less than kMostBlocksAhead ahead of the slowest reader.
  bool MayDecode() const {
    return !decoding_ && firstIndex_ + static_cast<int64_t>(blocks_.size()) - Slowest() < kMostBlocksAhead;
  }

  int64_t Slowest() const {
    int64_t slowest = kGone;
    for (int64_t next : next_) slowest = std::min(slowest, next);
    return slowest;
  }

  void DropPassed() {
    const int64_t slowest = Slowest();
    while (!blocks_.empty() && firstIndex_ < slowest) {
      spare_.push_back(std::move(blocks_.front()));
      blocks_.pop_front();
      ++firstIndex_;
    }
  }

  void PickChannel(const Block& block, const ChannelChoice& channel, Picked& mono) const {
    const size_t count = static_cast<size_t>(block.Count);
    const bool mean = channel.Mix && info_.channels > 1;
    // The mean of the channels is taken in floats, as of a float file.
    mono.Hold(shorts_ && !mean);
    if (shorts_ && mean)
      Mean(block.Shorts.data(), count, mono.Floats(), Picked::kShortScale);
    else if (shorts_)
      Pick(block.Shorts.data(), count, channel, mono.Shorts());
    else if (mean)
      Mean(block.Frames.data(), count, mono.Floats(), 1.0f);
    else
      Pick(block.Frames.data(), count, channel, mono.Floats());
  }

  template <class Sample>
  void Pick(const Sample* frames, size_t count, const ChannelChoice& channel, std::vector<Sample>& mono) const {
    const size_t channels = static_cast<size_t>(info_.channels);
    mono.resize(count);
    if (channels == 1) {
      std::copy_n(frames, count, mono.data());
      return;
    }
    const Sample* sample = frames + (channel.Channel - 1);
    for (size_t f = 0; f < count; ++f) mono[f] = sample[f * channels];
  }

  template <class Sample>
  void Mean(const Sample* frames, size_t count, std::vector<float>& mono, float scale) const {
    const int channels = info_.channels;
    mono.resize(count);
    for (size_t f = 0; f < count; ++f) {
      const Sample* frame = frames + f * static_cast<size_t>(channels);
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c) sum += static_cast<float>(frame[c]) * scale;
      mono[f] = sum / static_cast<float>(channels);
    }
  }

  SNDFILE* file_;
  SF_INFO info_;
  std::unique_ptr<StreamInput> stream_;  // standard input, when it is the file
  std::unique_ptr<PatchedFile> patched_;  // the file with its header's lengths mended, when they were short
  std::unique_ptr<FlacDecoder> flac_;  // decodes a FLAC file of 16 bits or fewer in libsndfile's place
  const sf_count_t blockFrames_;
  // Samples of 16 bits or fewer are read as they are: as floats they would
  // be the same values, at the cost of two conversions.
  const bool shorts_;

  mutable std::mutex mutex_;
  std::condition_variable moved_;
  std::deque<Block> blocks_;  // decoded, not yet passed by every reader
  std::vector<Block> spare_;  // dropped blocks, whose buffers serve the next
  int64_t firstIndex_ = 0;  // the block at blocks_.front()
  std::vector<int64_t> next_;  // per reader, the block it takes next (kGone once it left)
  bool decoding_ = false, ended_ = false;
  bool readingAhead_ = false, stopping_ = false;
  std::thread ahead_;  // the thread that reads ahead, once asked for
  std::string error_;
};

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

  bool CanSeek() const override { return frames_->Stream() == nullptr && info_.seekable != 0; }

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
    if (const std::string error = frames_->Error(); !error.empty())
      return "it is damaged after " + std::to_string(framesRead_) + " frames: " + error;
    if (FramesKnown() && framesRead_ < info_.frames)
      return "it ends after " + std::to_string(framesRead_) + " of the " + std::to_string(info_.frames) +
             " frames its header announces";
    return "";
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
    return info_.frames > 0 && info_.frames < SF_COUNT_MAX / 2 && (stream == nullptr || !stream->RunsToEnd());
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
                                         const std::vector<HeaderPatch>& patches, std::string& error) {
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

extern "C" __attribute__((visibility("default"))) const AudioModule MorvaneAudio = {&OpenAudioFile};
