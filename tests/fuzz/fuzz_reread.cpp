// Fuzz target: an input's samples as an audio file (its first byte chooses
// the rate, one or two channels, WAV or FLAC), read once from its start and
// then again by position, as the passes that read stretches again do: where
// the recording can seek, every stretch read again must be what the first
// reading gave there, sample for sample.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/recording.h"
#include "input/sample_archive.h"

namespace {

// Rates read raw, through the polyphase resampler and through libsoxr.
constexpr int kRates[] = {48000, 44100, 22050, 44056, 32000, 11025, 96000, 8000};

const std::string& FilePath() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_reread_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

bool WriteAudio(const std::string& path, int rate, int channels, bool flac, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  return sf_close(file) == 0;
}

std::vector<int16_t> ReadAll(Recording& recording) {
  std::vector<int16_t> all, chunk(4096);
  while (const size_t got = recording.Samples().Read(chunk.data(), chunk.size()))
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const int rate = kRates[data[0] & 7];
  const int channels = (data[0] & 8) != 0 ? 2 : 1;
  const bool flac = (data[0] & 16) != 0;
  // Bytes 1 to 8: where the two stretches read again start.
  const uint32_t starts[2] = {static_cast<uint32_t>(data[1] | data[2] << 8 | data[3] << 16),
                              static_cast<uint32_t>(data[5] | data[6] << 8 | data[7] << 16)};
  const uint32_t lengths[2] = {data[4] * 97u, data[8] * 389u};
  std::vector<short> samples;
  for (size_t i = 9; i + 1 < size; i += 2) samples.push_back(static_cast<short>(data[i] | data[i + 1] << 8));
  samples.resize(samples.size() / static_cast<size_t>(channels) * static_cast<size_t>(channels));
  if (samples.empty() || !WriteAudio(FilePath(), rate, channels, flac, samples)) return 0;

  ChannelChoice channel;
  channel.Channel = channels;
  channel.All = false;
  OpenFailure failure;
  std::string error;
  std::unique_ptr<Recording> recording = OpenRecording(FilePath(), channel, failure, error);
  if (recording == nullptr) return 0;
  const std::vector<int16_t> first = ReadAll(*recording);
  if (!recording->CanSeek() || first.empty()) return 0;
  RecordingArchive archive(FilePath(), channel);
  archive.SetSize(static_cast<int64_t>(first.size()));
  for (int k = 0; k < 2; ++k) {
    const int32_t from = static_cast<int32_t>(starts[k] % first.size());
    const int32_t to = static_cast<int32_t>(std::min<uint64_t>(first.size(), static_cast<uint64_t>(from) + lengths[k]));
    const std::vector<int16_t> again = archive.Slice(from, to);
    if (!std::equal(again.begin(), again.end(), first.begin() + from, first.begin() + to) ||
        again.size() != static_cast<size_t>(to - from))
      __builtin_trap();
  }
  return 0;
}
