// Recording: which path a file takes (raw or converted), and the raw path.
#include "io/recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/raw_source.h"
#include "io/wav_header.h"
#ifdef MORVANE_HAVE_SNDFILE
#include "io/audio_file.h"
#include "io/module_loader.h"
#endif

namespace {

constexpr size_t kHeadBytes = 16384;  // enough for any header before the samples

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int64_t FileSize(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  std::rewind(file);
  return size;
}

// The audio formats a file can announce by its first bytes.
const char* AudioFormatName(const std::vector<uint8_t>& head) {
  auto starts = [&](const char* magic) {
    const size_t n = std::strlen(magic);
    return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
  };
  if (starts("RIFF") && head.size() >= 12 && std::memcmp(head.data() + 8, "WAVE", 4) == 0) return "WAV";
  if (starts("RIFX") || starts("RF64") || starts("BW64")) return "WAV";
  if (starts("riff")) return "W64";
  if (starts("FORM")) return "AIFF";
  if (starts("fLaC")) return "FLAC";
  if (starts("OggS")) return "Ogg";
  if (starts("caff")) return "CAF";
  if (starts(".snd")) return "AU";
  return nullptr;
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
// A converted recording, with the shortfall of a WAV header that announces
// more than the file holds (libsndfile reads what there is).
class CheckedAudioFile : public Recording {
 public:
  // `stream`: the pipe the inner recording reads, closed after it; none for a file.
  CheckedAudioFile(std::unique_ptr<Recording> inner, const std::string& name, int64_t announcedEnd, int64_t size,
                   FILE* stream, const std::string& headerNote)
      : closer_{stream, true}, inner_(std::move(inner)), name_(name), announcedEnd_(announcedEnd), size_(size),
        headerNote_(headerNote) {}
  SampleSource& Samples() override { return limited_; }
  std::string Conversion() const override {
    return headerNote_.empty() ? inner_->Conversion() : inner_->Conversion() + "; " + headerNote_;
  }
  int ChannelCount() const override { return inner_->ChannelCount(); }
  bool CanSeek() const override { return inner_->CanSeek(); }
  bool SeekTo(int64_t position) override {
    if (!inner_->SeekTo(position)) return false;
    limited_.GoOnFrom(position);
    return true;
  }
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
    return "";
  }

 private:
  FileCloser closer_;  // declared first: closed after the inner recording is gone
  std::unique_ptr<Recording> inner_;
  LimitedSource limited_{inner_->Samples()};
  std::string name_;
  int64_t announcedEnd_, size_;
  std::string headerNote_;  // what was mended in its header, if anything
};

// A WAV whose header announces fewer bytes of samples than follow it to the
// end of the file, with no chunk after them (a recorder that stopped before
// it wrote its sizes leaves 0): the data and RIFF sizes the file's length
// gives, so that every sample is read, and a note of it. None otherwise.
std::vector<HeaderPatch> ShortWavLengths(FILE* file, int64_t size, const WavHeader& wav, std::string& note) {
  if (!wav.LengthKnown() || wav.DataOffset < 12 || size < 0) return {};
  const int64_t announcedEnd = wav.DataOffset + wav.DataBytes;
  if (announcedEnd >= size) return {};
  // A chunk after the samples (LIST, id3 and the like): the header is right.
  unsigned char next[8];
  const int64_t chunk = announcedEnd + (wav.DataBytes & 1);
  if (chunk + 8 <= size && fseeko(file, chunk, SEEK_SET) == 0 && std::fread(next, 1, 8, file) == 8) {
    bool tag = true;
    for (int i = 0; i < 4; ++i) tag = tag && next[i] >= 0x20 && next[i] < 0x7F;
    const int64_t length = next[4] | next[5] << 8 | next[6] << 16 | static_cast<int64_t>(next[7]) << 24;
    if (tag && chunk + 8 + length <= size) return {};
  }
  std::rewind(file);
  const int64_t frame = std::max<int64_t>(1, int64_t{wav.Channels} * ((wav.BitsPerSample + 7) / 8));
  const int64_t data = std::min<int64_t>((size - wav.DataOffset) / frame * frame, 0xFFFFFFFF - wav.DataOffset);
  note = "its header announces " + std::to_string(wav.DataBytes) + " bytes of samples, the file holds " +
         std::to_string(data) + ": all are read";
  return {{wav.DataOffset - 4, static_cast<uint32_t>(data)}, {4, static_cast<uint32_t>(wav.DataOffset - 8 + data)}};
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

std::unique_ptr<Recording> OpenRecording(const std::string& path, const ChannelChoice& channel, OpenFailure& failure,
                                         std::string& error) {
  failure = OpenFailure::Refused;
  const bool fromStandardInput = path == "-";
  const std::string name = fromStandardInput ? "standard input" : path;
  FILE* file = fromStandardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr || (!fromStandardInput && IsDirectory(path))) {
    error = std::strerror(file == nullptr ? errno : EISDIR);
    if (file != nullptr) std::fclose(file);
    failure = OpenFailure::NotFound;
    return nullptr;
  }
  FileCloser closer{file, !fromStandardInput};
  const int64_t size = fromStandardInput ? -1 : FileSize(file);
  // A pipe or a terminal cannot be read again from its start: what was read
  // for the header stays in hand.
  const bool stream = fromStandardInput || size < 0;

  std::vector<uint8_t> head(kHeadBytes);
  head.resize(std::fread(head.data(), 1, head.size(), file));
  WavHeader wav;
  const bool isWav = ParseWavHeader(head.data(), head.size(), wav);
  const char* format = AudioFormatName(head);

  const bool raw = format == nullptr || (isWav && IsPlain48kMono16(wav));
  if (raw) {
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
  std::string headerNote;
  const std::vector<HeaderPatch> patches =
      isWav && !stream ? ShortWavLengths(file, size, wav, headerNote) : std::vector<HeaderPatch>{};
  const auto* module = LoadModuleTable<AudioModule>(kAudioModuleFile, kAudioModuleEntry, error);
  std::unique_ptr<Recording> audio =
      module ? module->Open(path, stream ? file : nullptr, head, channel, patches, error) : nullptr;
  if (audio == nullptr) {
    error = name + " is a " + format + " file, but " + error;
    return nullptr;
  }
  failure = OpenFailure::None;
  const int64_t announcedEnd = isWav && wav.LengthKnown() ? wav.DataOffset + wav.DataBytes : 0;
  FILE* ownedStream = stream && closer.owned ? file : nullptr;
  if (ownedStream != nullptr) closer.file = nullptr;
  return std::make_unique<CheckedAudioFile>(std::move(audio), name, patches.empty() ? announcedEnd : 0,
                                            size < 0 ? announcedEnd : size, ownedStream, headerNote);
#else
  error = name + " is a " + format + " file" + (isWav ? " of " + DescribeWav(wav) : std::string()) +
          ". This program reads 48000 Hz mono 16-bit WAV files and raw recordings: convert it first, for "
          "example with: sox \"" + name + "\" -r 48000 -c 1 -b 16 -e signed-integer converted.wav";
  return nullptr;
#endif
}
