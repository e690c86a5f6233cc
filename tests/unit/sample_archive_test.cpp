// Stretches read again: from a file by position, raw or converted (the
// resampler started afresh where input and output times meet), and from a
// spill of what a stream delivered; each must give what the first reading
// gave at those positions.
#include "input/sample_archive.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/core_fixture.h"

namespace {

void Le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 16-bit PCM WAV of `channels` channels at `rate`: a tone on each channel,
// another on each.
std::string WriteWav(const std::string& path, uint32_t rate, uint16_t channels, uint32_t frames) {
  std::vector<uint8_t> w;
  const uint32_t dataBytes = frames * channels * 2;
  for (const char* tag : {"RIFF"}) w.insert(w.end(), tag, tag + 4);
  Le(w, 36 + dataBytes, 4);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Le(w, 16, 4);
  Le(w, 1, 2);
  Le(w, channels, 2);
  Le(w, rate, 4);
  Le(w, rate * channels * 2, 4);
  Le(w, channels * 2, 2);
  Le(w, 16, 2);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  Le(w, dataBytes, 4);
  for (uint32_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < channels; ++c)
      Le(w, static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(f * (0.05 + 0.03 * c)) + 3000 * std::sin(f * 0.31))), 2);
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(w.data(), 1, w.size(), file);
  std::fclose(file);
  return path;
}

// The 16-bit samples of the WAV at `wav` as a FLAC at `path`.
std::string WriteFlac(const std::string& path, const std::string& wav) {
  SF_INFO in{};
  SNDFILE* source = sf_open(wav.c_str(), SFM_READ, &in);
  SF_INFO out = in;
  out.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* target = sf_open(path.c_str(), SFM_WRITE, &out);
  std::vector<short> frames(4096 * static_cast<size_t>(in.channels));
  while (const sf_count_t got = sf_readf_short(source, frames.data(), 4096)) sf_writef_short(target, frames.data(), got);
  sf_close(source);
  sf_close(target);
  return path;
}

// Up to `most` samples of `recording` from where it stands.
std::vector<int16_t> ReadUpTo(Recording& recording, size_t most = SIZE_MAX) {
  std::vector<int16_t> all, chunk(4096);
  while (all.size() < most) {
    const size_t got = recording.Samples().Read(chunk.data(), std::min(chunk.size(), most - all.size()));
    if (got == 0) break;
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
  }
  return all;
}

// Every sample of the recording, read once from its start.
std::vector<int16_t> ReadAll(const std::string& path, const ChannelChoice& channel) {
  OpenFailure failure;
  std::string error;
  std::unique_ptr<Recording> recording = OpenRecording(path, channel, failure, error);
  EXPECT_NE(recording, nullptr) << error;
  std::vector<int16_t> all, chunk(4096);
  if (recording == nullptr) return all;
  while (const size_t got = recording->Samples().Read(chunk.data(), chunk.size())) all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
  return all;
}

}  // namespace

TEST(SampleArchive, StretchesReadAgainByPositionAreWhatTheFirstReadingHad) {
  const std::string folder = MakeTempFolder();
  struct Case {
    const char* what;
    uint32_t rate;
    uint16_t channels;
    int channel;
    bool flac;
    bool byPosition = true;
  } cases[] = {
      {"48 kHz mono, read raw", 48000, 1, 1, false},
      {"44.1 kHz stereo, channel 2, resampled", 44100, 2, 2, false},
      {"22.05 kHz mono, resampled", 22050, 1, 1, false},
      {"48 kHz stereo, channel 1, not resampled", 48000, 2, 1, false},
      {"44.1 kHz stereo FLAC, channel 2, resampled", 44100, 2, 2, true},
      {"48 kHz mono FLAC", 48000, 1, 1, true},
      // libsoxr's fixed-point clock started afresh is not where it had drifted to.
      {"44056 Hz mono, resampled by libsoxr", 44056, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    const std::string wav = WriteWav(folder + "rec.wav", c.rate, c.channels, c.rate * 3);
    const std::string path = c.flac ? WriteFlac(folder + "rec.flac", wav) : wav;
    ChannelChoice channel;
    channel.Channel = c.channel;
    channel.All = false;
    const std::vector<int16_t> all = ReadAll(path, channel);
    ASSERT_GT(all.size(), 100000u) << c.what;
    if (!c.byPosition) {
      // A reading that could not be repeated by position is kept instead.
      OpenFailure failure;
      std::string error;
      EXPECT_FALSE(OpenRecording(path, channel, failure, error)->CanSeek()) << c.what;
      continue;
    }
    RecordingArchive archive(path, channel);
    archive.SetSize(static_cast<int64_t>(all.size()));
    // Backwards and forwards, from the start, across the end.
    for (const auto& [from, to] : std::vector<std::pair<int32_t, int32_t>>{
             {90000, 100000}, {0, 5000}, {12345, 60001}, {140000, 200000}, {50000, 50000}}) {
      const std::vector<int16_t> slice = archive.Slice(from, to);
      const size_t end = std::min<size_t>(static_cast<size_t>(to), all.size());
      ASSERT_EQ(slice.size(), end - std::min<size_t>(static_cast<size_t>(from), end)) << c.what << " " << from;
      int worst = 0;
      for (size_t i = 0; i < slice.size(); ++i) worst = std::max(worst, std::abs(slice[i] - all[static_cast<size_t>(from) + i]));
      // The resampler started afresh where the rates meet gives the same samples.
      EXPECT_EQ(worst, 0) << c.what << " at " << from;
    }
  }
  EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

// A FLAC damaged in its middle is read past the damage, the frames lost as
// silence; read again by position, a stretch before it, across it or after
// it is what the first reading had there.
TEST(SampleArchive, ADamagedFlacReadAgainByPositionIsWhatTheFirstReadingHad) {
  const std::string folder = MakeTempFolder();
  const std::string path = WriteFlac(folder + "rec.flac", WriteWav(folder + "rec.wav", 44100, 2, 44100 * 4));
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 0, SEEK_END);
  std::fseek(file, std::ftell(file) / 2, SEEK_SET);
  std::vector<uint8_t> noise(2000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 % 251);
  std::fwrite(noise.data(), 1, noise.size(), file);
  std::fclose(file);
  ChannelChoice channel;
  channel.Channel = 2;
  channel.All = false;
  OpenFailure failure;
  std::string error;
  std::unique_ptr<Recording> first = OpenRecording(path, channel, failure, error);
  ASSERT_NE(first, nullptr) << error;
  const std::vector<int16_t> all = ReadUpTo(*first);
  EXPECT_NE(first->Problem().find("frames lost, read as silence"), std::string::npos) << first->Problem();
  ASSERT_EQ(all.size(), size_t{48000 * 4}) << "every frame is read, a lost one as silence";
  RecordingArchive archive(path, channel);
  archive.SetSize(static_cast<int64_t>(all.size()));
  for (const auto& [from, to] : std::vector<std::pair<int32_t, int32_t>>{{10000, 20000}, {80000, 110000}, {150000, 170000}}) {
    const std::vector<int16_t> slice = archive.Slice(from, to);
    ASSERT_EQ(slice.size(), static_cast<size_t>(to - from)) << from;
    EXPECT_TRUE(std::equal(slice.begin(), slice.end(), all.begin() + from)) << from;
  }
  EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

// The channels of a file read in one pass, each on a thread of its own (a
// thread reading ahead or not), give what each channel read alone gives;
// a channel that stops early holds the other back no longer.
TEST(SharedReading, ChannelsReadInOnePassGiveWhatEachGivesAlone) {
  const std::string folder = MakeTempFolder();
  const std::string wav = WriteWav(folder + "rec.wav", 44100, 2, 44100 * 20);
  // A FLAC is decoded by a thread reading ahead.
  for (const std::string& path : {wav, WriteFlac(folder + "rec.flac", wav)})
  for (const size_t secondReads : {SIZE_MAX, size_t{100000}, size_t{0}}) {
    ChannelChoice first;
    first.All = true;
    ChannelChoice second = first;
    second.Channel = 2;
    second.All = false;
    const std::vector<int16_t> alone1 = ReadAll(path, first), alone2 = ReadAll(path, second);
    ASSERT_GT(alone1.size(), 900000u);
    OpenFailure failure;
    std::string error;
    std::unique_ptr<Recording> one = OpenRecording(path, first, failure, error);
    ASSERT_NE(one, nullptr) << error;
    std::unique_ptr<Recording> two = one->OtherChannel(2);
    ASSERT_NE(two, nullptr);
    one->ReadAhead();
    std::vector<int16_t> shared2;
    std::thread other([&] {
      shared2 = ReadUpTo(*two, secondReads);
      two->DoneReading();
    });
    const std::vector<int16_t> shared1 = ReadUpTo(*one);
    other.join();
    EXPECT_EQ(shared1, alone1) << path << " " << secondReads;
    EXPECT_EQ(shared2, std::vector<int16_t>(alone2.begin(), alone2.begin() + static_cast<long>(std::min(secondReads, alone2.size()))))
        << path << " " << secondReads;
    EXPECT_EQ(one->OtherChannel(2), nullptr) << "a channel joins before the reading starts";
  }
  EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

// Files of 16 bits or fewer are read as 16-bit samples, float files as
// floats: a channel comes out as stored, and the mean of the channels is
// the same whichever way the file holds the same values.
TEST(SharedReading, SamplesComeOutAsStoredAndChannelMeansAlikeFromEveryKind) {
  const std::string folder = MakeTempFolder();
  const int channels = 3, frames = 48000;
  std::vector<short> stored(static_cast<size_t>(channels * frames));
  for (size_t i = 0; i < stored.size(); ++i)  // multiples of 256, so that 8 bits hold them
    stored[i] = static_cast<short>(256 * static_cast<int>(127 * std::sin(0.001 * static_cast<double>(i * i % 100003))));
  const auto write = [&](const std::string& name, int format) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open((folder + name).c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << name;
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {  // libsndfile scales floats to integers by 32767
      std::vector<float> floats(stored.begin(), stored.end());
      for (float& sample : floats) sample /= 32768.0f;
      sf_writef_float(file, floats.data(), frames);
    } else {
      sf_writef_short(file, stored.data(), frames);
    }
    sf_close(file);
    return folder + name;
  };
  ChannelChoice second, mean;
  second.Channel = 2;
  second.All = false;
  mean.Mix = true;
  std::vector<int16_t> expected(static_cast<size_t>(frames));
  for (int f = 0; f < frames; ++f) expected[static_cast<size_t>(f)] = stored[static_cast<size_t>(f * channels + 1)];
  const std::vector<int16_t> floatMean = ReadAll(write("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT), mean);
  ASSERT_EQ(floatMean.size(), expected.size());
  for (const auto& [name, format] : std::vector<std::pair<std::string, int>>{
           {"16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
           {"8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
           {"16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
           {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT}}) {
    const std::string path = write(name, format);
    EXPECT_EQ(ReadAll(path, second), expected) << name;
    EXPECT_EQ(ReadAll(path, mean), floatMean) << name;
  }
  EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

TEST(SampleArchive, ASpillGivesBackWhatWasAppended) {
  SpillArchive spill;
  ASSERT_TRUE(spill.Ok());
  std::vector<int16_t> all;
  for (int chunk = 0; chunk < 50; ++chunk) {
    std::vector<int16_t> samples(7001);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(chunk * 7001 + static_cast<int>(i));
    ASSERT_TRUE(spill.Append(samples.data(), samples.size()));
    all.insert(all.end(), samples.begin(), samples.end());
  }
  EXPECT_EQ(spill.Size(), static_cast<int32_t>(all.size()));
  const std::vector<int16_t> middle = spill.Slice(100000, 100100);
  EXPECT_EQ(middle, std::vector<int16_t>(all.begin() + 100000, all.begin() + 100100));
  EXPECT_EQ(spill.Slice(-5, 3), std::vector<int16_t>(all.begin(), all.begin() + 3));
  EXPECT_EQ(spill.Slice(static_cast<int32_t>(all.size()) - 2, static_cast<int32_t>(all.size()) + 100).size(), 2u);
  // Appending after a slice goes on at the end.
  const int16_t more[] = {1, 2, 3};
  ASSERT_TRUE(spill.Append(more, 3));
  EXPECT_EQ(spill.Slice(static_cast<int32_t>(all.size()), static_cast<int32_t>(all.size()) + 3), std::vector<int16_t>({1, 2, 3}));
}

// Sample positions are 32-bit: a converted recording stops at the limit, and
// says whether it went on beyond it (a short recording stands for a six-hour
// one, with a small limit).
TEST(LimitedSource, StopsAtItsLimitAndSaysWhetherTheRecordingGoesOn) {
  std::vector<int16_t> samples(1000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
  struct Case {
    int64_t limit;
    size_t read;
    SourceStatus status;
  } cases[] = {{600, 600, SourceStatus::StoppedAtLimit}, {1000, 1000, SourceStatus::Ok}, {5000, 1000, SourceStatus::Ok}};
  for (const Case& c : cases) {
    MemorySampleSource inner(samples.data(), samples.size());
    LimitedSource limited(inner, c.limit);
    // Read as a session reads: a read that comes back short ends the recording.
    std::vector<int16_t> out, chunk(256);
    for (size_t got = chunk.size(); got == chunk.size();) {
      got = limited.Read(chunk.data(), chunk.size());
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    }
    EXPECT_EQ(out.size(), c.read) << c.limit;
    EXPECT_EQ(out, std::vector<int16_t>(samples.begin(), samples.begin() + static_cast<long>(c.read)));
    EXPECT_EQ(limited.Status(), c.status) << c.limit;
  }
  // Read again from a position, as a stretch is: the limit still counts from the start.
  MemorySampleSource inner(samples.data() + 500, 500);
  LimitedSource limited(inner, 600);
  limited.GoOnFrom(500);
  std::vector<int16_t> chunk(1000);
  EXPECT_EQ(limited.Read(chunk.data(), chunk.size()), 100u);
}
