// Recording: which path a file takes (raw or converted), and the raw path.
#include "input/recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_names.h"
#include "platform/windows_files.h"
#include "input/raw_source.h"
#include "input/sample_chunk.h"
#include "input/wav_header.h"
#ifdef MORVANE_HAVE_SNDFILE
#include "input/audio_file.h"
#include "platform/module_loader.h"
#endif

namespace {

// Enough for any header before the samples, and for libsndfile to open a
// stream from them (an Ogg Opus stream needs more than 16 KiB); no more than
// a raw stream can take back (RawSampleSource::Prepend). A stream's ID3 tags
// are read past besides (ReadPastId3v2Tags): such a stream is never raw.
constexpr size_t kHeadBytes = 65536;

int64_t FileSize(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  std::rewind(file);
  return size;
}

// The audio formats a file can announce by its first bytes, each with the
// article its spoken name takes ("a WAV", "an Ogg"): they name a file that
// fails to open, but do not decide how it is read.
const char* AnnouncedFormat(const std::vector<uint8_t>& head) {
  auto starts = [&](const char* magic) {
    const size_t n = std::strlen(magic);
    return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
  };
  if (starts("RIFF") && head.size() >= 12 && std::memcmp(head.data() + 8, "WAVE", 4) == 0) return "a WAV";
  if (starts("RIFX") || starts("RF64") || starts("BW64")) return "a WAV";
  if (starts("riff")) return "a W64";
  if (starts("FORM")) return "an AIFF";
  if (starts("fLaC")) return "a FLAC";
  if (starts("OggS")) return "an Ogg";
  if (starts("caff")) return "a CAF";
  if (starts(".snd")) return "an AU";
  return nullptr;
}

#ifdef MORVANE_HAVE_SNDFILE
// The most of a stream's ID3v2 tags read ahead to find the audio after them:
// a cover picture or two, with room to spare.
constexpr int64_t kMostTagBytes = int64_t{32} << 20;

// The length of the ID3v2 tag that `bytes` begin with (an MP3's, say) by its
// header: "ID3", the version, flags, the size of what follows the header in
// 7 bits a byte, and a 10-byte footer where a flag says; 0 for none.
int64_t Id3v2TagLength(const uint8_t* bytes, size_t size) {
  if (size < 10 || std::memcmp(bytes, "ID3", 3) != 0 || bytes[3] == 0xFF || bytes[4] == 0xFF) return 0;
  int64_t length = 0;
  for (size_t i = 6; i < 10; ++i) {
    if (bytes[i] >= 0x80) return 0;
    length = length << 7 | bytes[i];
  }
  constexpr uint8_t kFooterFlag = 0x10;
  return 10 + length + ((bytes[5] & kFooterFlag) != 0 ? 10 : 0);
}

// A stream's first bytes read on past the ID3v2 tags they begin with, to
// kHeadBytes after them, so that libsndfile judges the stream by the audio
// that follows the tags, as it does a file. Returns the tags' length (0: no
// tag); beyond kMostTagBytes, the head is not read on.
int64_t ReadPastId3v2Tags(FILE* file, std::vector<uint8_t>& head) {
  const auto reach = [&](int64_t size) {  // the head holds `size` bytes, or all the stream has
    const size_t have = head.size();
    if (static_cast<int64_t>(have) >= size) return;
    head.resize(static_cast<size_t>(size));
    head.resize(have + std::fread(head.data() + have, 1, head.size() - have, file));
  };
  int64_t tags = 0;
  for (;;) {
    if (tags > kMostTagBytes) return tags;
    reach(tags + 10);
    const size_t at = static_cast<size_t>(std::min<int64_t>(tags, static_cast<int64_t>(head.size())));
    const int64_t tag = Id3v2TagLength(head.data() + at, head.size() - at);
    if (tag == 0) break;
    tags += tag;
  }
  if (tags > 0) reach(tags + static_cast<int64_t>(kHeadBytes));
  return tags;
}
#endif

// Whether the file's name says it is a raw recording: .raw or .pcm, in any case.
bool NamesRawRecording(const std::string& path) {
  std::string name = FileNamePart(path);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto endsWith = [&name](const char* tail) {
    const size_t n = std::strlen(tail);
    return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
  };
  return endsWith(".raw") || endsWith(".pcm");
}

struct FileCloser {
  FILE* file;
  bool owned;
  ~FileCloser() {
    if (file != nullptr && owned) std::fclose(file);
  }
};

// Read raw from the first byte: a 48 kHz mono 16-bit WAV, or no audio file at all.
class RawRecording : public Recording {
 public:
  RawRecording(const std::string& name, FILE* file, bool owned, int64_t size, const std::vector<uint8_t>& head,
               const WavHeader* wav)
      : name_(name), closer_{file, owned}, size_(size), source_(file) {
    source_.Prepend(head.data(), head.size());
    if (wav != nullptr && wav->LengthKnown()) announcedEnd_ = wav->DataOffset + wav->DataBytes;
    if (wav != nullptr && wav->DataOffset > 0) headerSamples_ = wav->DataOffset / 2;
  }

  int64_t HeaderSamples() const override { return headerSamples_; }
  bool CanSeek() const override { return size_ >= 0 && closer_.owned; }
  bool SeekTo(int64_t position) override { return CanSeek() && source_.RestartAt(position * 2); }

  SampleSource& Samples() override { return source_; }
  std::string Conversion() const override { return ""; }
  double ReadFraction() const override {
    return size_ > 0 ? static_cast<double>(source_.BytesRead()) / static_cast<double>(size_) : -1.0;
  }

  std::string Problem() const override {
    if (source_.Status() == SourceStatus::StoppedAtLimit)
      return name_ + " is longer than 2 GiB: only its first 2 GiB were decoded.";
    if (source_.Status() == SourceStatus::ReadFailed)
      return "Read error in " + name_ + ": the recording was decoded only up to the error.";
    if (size_ >= 0 && source_.BytesRead() < size_)
      return name_ + " was cut short while it was read: only " + std::to_string(source_.BytesRead()) + " of its " +
             std::to_string(size_) + " bytes were decoded.";
    if (announcedEnd_ > source_.BytesRead())
      return name_ + " ends before its samples do: its header announces " + std::to_string(announcedEnd_) +
             " bytes, the file holds " + std::to_string(source_.BytesRead()) + ".";
    return "";
  }

 private:
  std::string name_;
  FileCloser closer_;
  int64_t size_;  // -1 for a stream
  RawSampleSource source_;
  int64_t announcedEnd_ = 0;
  int64_t headerSamples_ = 0;
};

#ifdef MORVANE_HAVE_SNDFILE
// Up to `count` bytes of a file (or of a stream's head) from its byte `at`.
using ReadAt = std::function<size_t(int64_t at, uint8_t* out, size_t count)>;

std::string AnnouncesText(const SampleChunk& chunk) {
  return "its header announces " + std::to_string(chunk.DataBytes) + " bytes of samples";
}

// A WAV or an AIFF of `size` bytes whose header announces fewer bytes of
// samples than follow it, with no chunk after them (a recorder that stopped
// before it wrote its sizes leaves 0): the sizes that make every sample read,
// up to the chunks that end the file if any, and a note of it (`holder`
// names the file or the stream). None otherwise.
std::vector<HeaderPatch> ShortLengths(const SampleChunk& chunk, int64_t size, const ReadAt& readAt, const char* holder,
                                      std::string& note) {
  if (!chunk.LengthKnown || size < 0 || chunk.AnnouncedEnd() >= size) return {};
  // A chunk after the samples (LIST, id3 and the like): the header is right.
  uint8_t next[8];
  int64_t length = 0;
  const int64_t at = chunk.NextChunk();
  if (readAt(at, next, 8) == 8 && StartsChunk(next, chunk.BigEndian, size - at, length)) return {};
  const int64_t from = std::max(chunk.DataOffset, size - kTrailingChunkBytes);
  std::vector<uint8_t> tail(static_cast<size_t>(size - from));
  tail.resize(readAt(from, tail.data(), tail.size()));
  const int64_t end = from + static_cast<int64_t>(TrailingChunks(tail.data(), tail.size(), from, chunk.BigEndian));
  const int64_t data = AnnouncedBytes(chunk, end - chunk.DataOffset);
  if (data <= chunk.DataBytes) return {};
  note = AnnouncesText(chunk) + ", the " + holder + " holds " + std::to_string(data) + ": all are read";
  return LengthPatches(chunk, data, size);
}

// Standard input or a pipe for the audio module: the bytes taken for the
// header first, then the rest as it comes, with `patches` applied.
//   Plain        as it is (not a WAV or an AIFF, or all of it in the head);
//   AsAnnounced  the samples the header announces; once they are read,
//                GoesOn() says whether the stream holds more than a chunk
//                after them, which the header did not announce;
//   ToEnd        the samples run to the stream's end, less the chunks that
//                end it, which are held back (the header's sizes said
//                nothing, or announced fewer samples than follow them).
class HeaderedStream : public ByteStream {
 public:
  enum class Samples { Plain, AsAnnounced, ToEnd };

  HeaderedStream(FILE* file, std::vector<uint8_t> head, const SampleChunk* chunk, Samples samples,
                 std::vector<HeaderPatch> patches = {})
      : file_(file), head_(std::move(head)), chunk_(chunk != nullptr ? *chunk : SampleChunk{}),
        headerBytes_(chunk != nullptr ? static_cast<int64_t>(head_.size()) : 0), samples_(samples),
        patches_(std::move(patches)) {}

  size_t Read(uint8_t* out, size_t count) override {
    if (samples_ != Samples::ToEnd) return Take(out, count);
    constexpr size_t kKept = kTrailingChunkBytes;
    while (end_ < 0 && held_.size() - next_ < count + kKept) {
      if (next_ >= kKept) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(next_));
        heldAt_ += static_cast<int64_t>(next_);
        next_ = 0;
      }
      const size_t have = held_.size(), want = count + kKept - (have - next_);
      held_.resize(have + want);
      held_.resize(have + Take(held_.data() + have, want));
      if (held_.size() < have + want) FindEnd();
    }
    const int64_t at = heldAt_ + static_cast<int64_t>(next_);
    const int64_t last = end_ >= 0 ? end_ : heldAt_ + static_cast<int64_t>(held_.size()) - kTrailingChunkBytes;
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(last - at, 0, static_cast<int64_t>(count)));
    std::memcpy(out, held_.data() + next_, n);
    next_ += n;
    return n;
  }

  int64_t HeaderBytes() const override { return headerBytes_; }
  bool RunsToEnd() const override { return samples_ == Samples::ToEnd; }
  const SampleChunk& Chunk() const { return chunk_; }

  // Whether the stream goes on after the samples its header announces with
  // more than a chunk that it holds whole: once they are read, AsAnnounced.
  bool GoesOn() {
    if (samples_ != Samples::AsAnnounced) return false;
    if (!checked_) {
      checked_ = true;
      const int64_t at = chunk_.NextChunk();
      Reach(at + 8);
      const int64_t got = std::clamp<int64_t>(taken_ - at, 0, 8);
      int64_t length = 0;
      goesOn_ = got > 0 && (got < 8 || !StartsChunk(after_, chunk_.BigEndian, -1, length) || !Reach(at + 8 + length));
    }
    return goesOn_;
  }

 private:
  // Up to `count` bytes from taken_: the head, then the stream.
  size_t Take(uint8_t* out, size_t count) {
    size_t done = 0;
    if (taken_ < static_cast<int64_t>(head_.size())) {
      done = std::min(count, head_.size() - static_cast<size_t>(taken_));
      std::memcpy(out, head_.data() + taken_, done);
    }
    if (done < count) done += std::fread(out + done, 1, count - done, file_);
    ApplyPatches(patches_, taken_, out, done);
    if (samples_ == Samples::AsAnnounced) {
      // libsndfile reads on past the samples: what follows them is kept.
      const int64_t from = std::max(taken_, chunk_.NextChunk());
      const int64_t to = std::min(taken_ + static_cast<int64_t>(done), chunk_.NextChunk() + 8);
      if (from < to)
        std::memcpy(after_ + (from - chunk_.NextChunk()), out + (from - taken_), static_cast<size_t>(to - from));
    }
    taken_ += static_cast<int64_t>(done);
    return done;
  }

  // Takes the stream up to `target`, if it has not been already; false when
  // it ends before.
  bool Reach(int64_t target) {
    uint8_t skipped[4096];
    while (taken_ < target) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(target - taken_, sizeof skipped));
      if (Take(skipped, n) < n) return false;
    }
    return true;
  }

  // At the stream's end: the samples end where the chunks that end it begin.
  void FindEnd() {
    const int64_t streamEnd = heldAt_ + static_cast<int64_t>(held_.size());
    const int64_t handed = heldAt_ + static_cast<int64_t>(next_);
    const int64_t from = std::max({streamEnd - kTrailingChunkBytes, chunk_.DataOffset, handed});
    const size_t size = static_cast<size_t>(streamEnd - from);
    end_ = from + static_cast<int64_t>(TrailingChunks(held_.data() + (from - heldAt_), size, from, chunk_.BigEndian));
  }

  FILE* file_;
  std::vector<uint8_t> head_;  // the stream's first bytes, read to find its header
  SampleChunk chunk_;
  int64_t headerBytes_;
  Samples samples_;
  std::vector<HeaderPatch> patches_;
  int64_t taken_ = 0;  // bytes taken: the head's, then the stream's
  // ToEnd: the bytes taken and not yet handed out (from heldAt_ + next_), and
  // once the stream has ended, where the samples end.
  std::vector<uint8_t> held_;
  int64_t heldAt_ = 0;
  size_t next_ = 0;
  int64_t end_ = -1;
  uint8_t after_[8] = {};  // AsAnnounced: the first bytes after the samples
  bool checked_ = false, goesOn_ = false;
};

// How the samples of a stream whose first bytes are `head` end, and a note
// when that is not as its header announces. `chunk`: a WAV's or an AIFF's,
// when found in the head.
std::unique_ptr<HeaderedStream> StreamOf(FILE* file, std::vector<uint8_t> head, const SampleChunk* chunk,
                                         std::string& note) {
  using Samples = HeaderedStream::Samples;
  if (chunk == nullptr) return std::make_unique<HeaderedStream>(file, std::move(head), nullptr, Samples::Plain);
  const int64_t size = static_cast<int64_t>(head.size());
  if (size < static_cast<int64_t>(kHeadBytes)) {
    // The whole stream is in hand: mended as a file is.
    const ReadAt inHead = [&head](int64_t at, uint8_t* out, size_t count) {
      if (at >= static_cast<int64_t>(head.size())) return size_t{0};
      const size_t n = std::min(count, head.size() - static_cast<size_t>(at));
      std::memcpy(out, head.data() + at, n);
      return n;
    };
    std::vector<HeaderPatch> patches = ShortLengths(*chunk, size, inHead, "stream", note);
    return std::make_unique<HeaderedStream>(file, std::move(head), chunk, Samples::Plain, std::move(patches));
  }
  const auto toEnd = [&] {
    std::vector<HeaderPatch> patches = LengthPatches(*chunk, AnnouncedBytes(*chunk, INT64_MAX), -1);
    return std::make_unique<HeaderedStream>(file, std::move(head), chunk, Samples::ToEnd, std::move(patches));
  };
  if (!chunk->LengthKnown) return toEnd();
  // What follows the announced samples, where the head holds it: a chunk (or
  // the start of one) leaves the header as it is, to be checked at the end.
  const int64_t next = chunk->NextChunk();
  int64_t length = 0;
  if (next + 8 > size || StartsChunk(head.data() + next, chunk->BigEndian, -1, length))
    return std::make_unique<HeaderedStream>(file, std::move(head), chunk, Samples::AsAnnounced);
  note = AnnouncesText(*chunk) + ", the stream holds more: all are read";
  return toEnd();
}

// Standard input or a pipe, and what libsndfile reads it through: kept by
// every channel read from it, so that each can outlive the others.
struct StreamHold {
  StreamHold(FILE* owned, std::unique_ptr<HeaderedStream> input) : closer{owned, true}, Input(std::move(input)) {}
  FileCloser closer;  // declared first: closed after what reads it
  std::unique_ptr<HeaderedStream> Input;
};

// A converted recording, with the shortfall of a header that announces more
// than the file holds (libsndfile reads what there is), and of a stream that
// goes on after the samples its header announces.
class CheckedAudioFile : public Recording {
 public:
  // `stream`: the stream the inner recording reads, none for a file; only
  // the channel first opened (`checksStream`) reads on after the samples to
  // see whether it goes on.
  CheckedAudioFile(std::unique_ptr<Recording> inner, const std::string& name, int64_t announcedEnd, int64_t size,
                   std::shared_ptr<StreamHold> stream, const std::string& headerNote, bool checksStream = true)
      : stream_(std::move(stream)), inner_(std::move(inner)), name_(name), announcedEnd_(announcedEnd), size_(size),
        headerNote_(headerNote), checksStream_(checksStream) {}
  SampleSource& Samples() override { return limited_; }
  std::string Conversion() const override {
    std::string text = inner_->Conversion();
    if (stream_ != nullptr) text += name_ == "standard input" ? ", read from standard input" : ", read from a pipe";
    return headerNote_.empty() ? text : text + "; " + headerNote_;
  }
  int ChannelCount() const override { return inner_->ChannelCount(); }
  bool CanSeek() const override { return inner_->CanSeek(); }
  bool SeekTo(int64_t position) override {
    if (!inner_->SeekTo(position)) return false;
    limited_.GoOnFrom(position);
    return true;
  }
  // A stream's other channels share its one reading.
  std::unique_ptr<Recording> OtherChannel(int channel) override {
    std::unique_ptr<Recording> other = inner_->OtherChannel(channel);
    if (other == nullptr) return nullptr;
    return std::make_unique<CheckedAudioFile>(std::move(other), name_, announcedEnd_, size_, stream_, headerNote_,
                                              false);
  }
  void DoneReading() override { inner_->DoneReading(); }
  void ReadAhead() override { inner_->ReadAhead(); }
  double ReadFraction() const override { return inner_->ReadFraction(); }
  std::string Problem() const override {
    if (limited_.Status() == SourceStatus::StoppedAtLimit) {
      const int64_t minutes = limited_.Limit() / 48000 / 60;
      const std::string length = std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
      return name_ + " is longer than sample positions can address (" + length + " at 48 kHz): only its first " +
             length + " were decoded.";
    }
    std::string problem = inner_->Problem();
    while (!problem.empty() && (problem.back() == '.' || problem.back() == ' ')) problem.pop_back();
    if (!problem.empty()) return name_ + ": " + problem + ".";
    if (announcedEnd_ > size_)
      return name_ + " ends before its samples do: its header announces " + std::to_string(announcedEnd_) +
             " bytes, the file holds " + std::to_string(size_) + ".";
    HeaderedStream* input = stream_ != nullptr && checksStream_ ? stream_->Input.get() : nullptr;
    if (input != nullptr && input->GoesOn())
      return name_ + ": " + AnnouncesText(input->Chunk()) +
             ", but the stream goes on after them: save it to a file to have it read whole.";
    return "";
  }

 private:
  std::shared_ptr<StreamHold> stream_;  // declared first: let go after the inner recording is gone
  std::unique_ptr<Recording> inner_;
  LimitedSource limited_{inner_->Samples()};
  std::string name_;
  int64_t announcedEnd_, size_;
  std::string headerNote_;  // what was mended in its header, if anything
  bool checksStream_;
};
#endif

#ifndef MORVANE_HAVE_SNDFILE
// A sox command that converts `path` into a file this build reads, beside it
// as NAME-48k.wav, and the call that decodes that into the folder NAME, as
// the recording itself would be.
std::string SoxConversionHint(const std::string& path) {
  const std::string file = FileNamePart(path);
  // A name that is all extension (".wav") keeps it.
  const std::string stem = WithoutExtension(file).empty() ? file : WithoutExtension(file);
  const std::string converted = path.substr(0, path.size() - file.size()) + stem + "-48k.wav";
  return "sox \"" + path + "\" -r 48000 -c 1 -b 16 -e signed-integer \"" + converted +
         "\", then: morvane --no-window --name \"" + stem + "\" \"" + converted + "\"";
}
#endif

}  // namespace

size_t LimitedSource::Read(int16_t* out, size_t count) {
  const int64_t left = limit_ - read_;
  const size_t got = left <= 0 ? 0 : inner_.Read(out, static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(count))));
  read_ += static_cast<int64_t>(got);
  if (read_ >= limit_ && !stopped_) {
    // At the limit (a short read ends the recording for its reader): does it go on?
    int16_t probe;
    stopped_ = inner_.Read(&probe, 1) == 1;
  }
  return got;
}

SourceStatus LimitedSource::Status() const { return stopped_ ? SourceStatus::StoppedAtLimit : inner_.Status(); }

bool IsPipeOrDevice(const std::string& path) {
  if (path.rfind("/dev/", 0) == 0) return true;
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

HowRead HowReadOf(const std::string& path, bool stream, const uint8_t* head, size_t size) {
  WavHeader wav;
  if (ParseWavHeader(head, size, wav) && IsPlain48kMono16(wav)) return HowRead::Raw;
  if (NamesRawRecording(path)) return HowRead::Raw;
  SampleChunk chunk;
  if (!stream || FindSampleChunk(head, size, chunk)) return HowRead::Audio;
  return HowRead::AudioOrRaw;
}

std::unique_ptr<Recording> OpenRecording(const std::string& path, const ChannelChoice& channel, OpenFailure& failure,
                                         std::string& error) {
  failure = OpenFailure::Refused;
  const bool fromStandardInput = path == "-";
  const std::string name = fromStandardInput ? "standard input" : path;
#ifdef _WIN32
  // Opened, a device's name would wait on the device or read the console.
  if (!fromStandardInput && IsWindowsDeviceName(path)) {
    error = path + " is " + WindowsDeviceNameText();
    return nullptr;
  }
#endif
  FILE* file = fromStandardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr || (!fromStandardInput && IsDirectory(path))) {
    error = std::strerror(file == nullptr ? errno : EISDIR);
    if (file != nullptr) std::fclose(file);
    failure = OpenFailure::NotFound;
    return nullptr;
  }
  FileCloser closer{file, !fromStandardInput};
#ifdef _WIN32
  if (!fromStandardInput && !IsDiskFile(file)) {
    error = path + " is not a file on a disk, and is read only as one";
    return nullptr;
  }
#endif
  const int64_t size = fromStandardInput ? -1 : FileSize(file);
  // A pipe or a terminal cannot be read again from its start: what was read
  // for the header stays in hand.
  const bool stream = fromStandardInput || size < 0;

  std::vector<uint8_t> head(kHeadBytes);
  head.resize(std::fread(head.data(), 1, head.size(), file));
  WavHeader wav;
  const bool isWav = ParseWavHeader(head.data(), head.size(), wav);
  const char* format = AnnouncedFormat(head);
  HowRead reading = HowReadOf(path, stream, head.data(), head.size());
#ifdef MORVANE_HAVE_SNDFILE
  const int64_t tags = reading == HowRead::AudioOrRaw ? ReadPastId3v2Tags(file, head) : 0;
  if (tags > kMostTagBytes) {
    error = name + " begins with ID3 tags of more than " + std::to_string(kMostTagBytes >> 20) +
            " MiB, beyond which a stream is not read ahead to find its audio: save it to a file to have it read";
    return nullptr;
  }
  // Less than was asked for: the head is the whole stream.
  const bool wholeHead = head.size() < static_cast<size_t>(tags) + kHeadBytes;
  const AudioModule* module = nullptr;
  if (reading != HowRead::Raw) module = LoadModuleTable<AudioModule>(kAudioModuleFile, kAudioModuleEntry, error);
  // A stream libsndfile does not open (or cannot try to) is a raw dump,
  // unless it begins with an ID3 tag, which no raw recording does.
  if (reading == HowRead::AudioOrRaw && (module == nullptr || !module->Opens(head.data(), head.size(), wholeHead))) {
    if (tags > 0) {
      failure = module == nullptr ? OpenFailure::Refused : OpenFailure::NotAudio;
      error = module == nullptr ? name + " begins with an ID3 tag, but " + error
                                : name + ": an ID3 tag, then no audio libsndfile can open";
      return nullptr;
    }
    reading = HowRead::Raw;
  }
#else
  if (reading == HowRead::AudioOrRaw) reading = format == nullptr ? HowRead::Raw : HowRead::Audio;
#endif

  if (reading == HowRead::Raw) {
    if (!channel.Mix && channel.Channel != 1) {
      error = name + " has 1 channel: there is no channel " + std::to_string(channel.Channel);
      return nullptr;
    }
    if (!stream) {
      std::rewind(file);
      head.clear();
    }
    closer.file = nullptr;
    failure = OpenFailure::None;
    return std::make_unique<RawRecording>(name, file, !fromStandardInput, size, head, isWav ? &wav : nullptr);
  }
#ifdef MORVANE_HAVE_SNDFILE
  // What the file announces by its first bytes names it where it fails.
  const std::string named = format != nullptr ? name + " is " + format + " file, but " : name + ": ";
  if (module == nullptr) {
    error = named + error;
    return nullptr;
  }
  SampleChunk chunk;
  const bool chunked = FindSampleChunk(head.data(), head.size(), chunk);
  std::string headerNote;
  std::vector<HeaderPatch> patches;
  std::unique_ptr<HeaderedStream> input;
  if (stream) {
    input = StreamOf(file, std::move(head), chunked ? &chunk : nullptr, headerNote);
  } else if (chunked) {
    const ReadAt inFile = [file](int64_t at, uint8_t* out, size_t count) {
      return fseeko(file, at, SEEK_SET) == 0 ? std::fread(out, 1, count, file) : 0;
    };
    patches = ShortLengths(chunk, size, inFile, "file", headerNote);
  }
  bool opened = false;
  std::unique_ptr<Recording> audio = module->Open(path, input.get(), channel, patches, opened, error);
  if (audio == nullptr && !opened && format == nullptr) {
    failure = OpenFailure::NotAudio;
    error = name + ": not an audio file libsndfile can open, nor a raw recording (.raw, .pcm)";
    return nullptr;
  }
  if (audio == nullptr) {
    error = named + error;
    return nullptr;
  }
  failure = OpenFailure::None;
  const int64_t announcedEnd = chunked && chunk.LengthKnown ? chunk.AnnouncedEnd() : 0;
  std::shared_ptr<StreamHold> held;
  if (stream) {
    held = std::make_shared<StreamHold>(closer.owned ? file : nullptr, std::move(input));
    closer.file = nullptr;
  }
  return std::make_unique<CheckedAudioFile>(std::move(audio), name, patches.empty() ? announcedEnd : 0,
                                            size < 0 ? announcedEnd : size, std::move(held), headerNote);
#else
  if (format == nullptr) {
    failure = OpenFailure::NotAudio;
    error = name + ": not a raw recording (.raw, .pcm), and this program reads no other audio files: convert it "
                   "first, for example with: " + SoxConversionHint(name);
    return nullptr;
  }
  error = name + " is " + format + " file" + (isWav ? " of " + DescribeWav(wav) : std::string()) +
          ". This program reads 48000 Hz mono 16-bit WAV files and raw recordings: convert it first, for "
          "example with: " + SoxConversionHint(name);
  return nullptr;
#endif
}
