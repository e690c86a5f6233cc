// How a recording is read, from its name, whether it is a stream, and its
// first bytes: raw, decoded by libsndfile, or (a stream) whichever opens.
#include "input/recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A WAV header of 16-bit PCM samples, announcing 1000 bytes of them.
Bytes Wav(uint16_t channels, uint32_t rate) {
  Bytes w;
  const auto le = [&w](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) w.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  const auto tag = [&w](const char* text) { w.insert(w.end(), text, text + 4); };
  tag("RIFF"), le(1036, 4), tag("WAVE"), tag("fmt "), le(16, 4), le(1, 2), le(channels, 2), le(rate, 4);
  le(rate * channels * 2, 4), le(channels * 2, 2), le(16, 2), tag("data"), le(1000, 4);
  return w;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(RecordingTest, RawOrDecodedByNameAndFirstBytes) {
  const Bytes plain = Wav(1, 48000), stereo = Wav(2, 44100), text = Text("# Morvane\nreads tapes\n");
  struct Case {
    const char* path;
    bool stream;
    Bytes head;
    HowRead expected;
  } cases[] = {
      {"rec.wav", false, plain, HowRead::Raw},  // read raw whatever it is named
      {"rec.mp3", false, plain, HowRead::Raw},
      {"-", true, plain, HowRead::Raw},
      {"rec.wav", false, stereo, HowRead::Audio},
      {"rec.raw", false, stereo, HowRead::Raw},  // the name says raw
      {"dir.wav/REC.PCM", false, text, HowRead::Raw},
      {"rec.raw.wav", false, text, HowRead::Audio},
      {"README.md", false, text, HowRead::Audio},  // libsndfile refuses it
      {"empty.wav", false, {}, HowRead::Audio},
      {"/dev/fd/63", true, text, HowRead::AudioOrRaw},
      {"-", true, {}, HowRead::AudioOrRaw},
      {"-", true, stereo, HowRead::Audio},  // a header mended as the stream comes
  };
  for (const Case& c : cases)
    EXPECT_EQ(HowReadOf(c.path, c.stream, c.head.data(), c.head.size()), c.expected) << c.path << " " << c.head.size();
}

}  // namespace
