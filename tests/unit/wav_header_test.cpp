// WAV headers: the format chunk (plain and extensible), chunks padded to even
// sizes before the data, streamed lengths, and what is not a WAV at all.
#include "input/wav_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low `bytes` bytes of the value, least significant first: 0xFFFE in two bytes goes
// out as FE FF.
void Le(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Copies exactly four characters without a terminator, so a tag must have at least four: "fmt "
// needs its trailing space.
void Text(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Builds the header alone: no samples follow it, and dataBytes is only the length the data chunk
// claims. The RIFF size stays 0.
Bytes Wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes, bool oddChunk = false) {
  Bytes w;
  Text(w, "RIFF");
  Le(w, 0, 4);
  Text(w, "WAVE");
  Text(w, "fmt ");
  const bool extensible = tag == 0xFFFE;
  // The extensible form adds 24 bytes to the plain 16: three fields of 2, 2 and 4 bytes, then a
  // sub-format of 16.
  Le(w, extensible ? 40 : 16, 4);
  Le(w, tag, 2);
  Le(w, channels, 2);
  Le(w, rate, 4);
  Le(w, rate * channels * bits / 8, 4);
  Le(w, channels * bits / 8, 2);
  Le(w, bits, 2);
  if (extensible) {
    Le(w, 22, 2);
    Le(w, bits, 2);
    Le(w, 0, 4);
    Le(w, 1, 2);  // the sub-format: PCM
    w.insert(w.end(), 14, 0);
  }
  if (oddChunk) {
    Text(w, "LIST");
    // The length leaves out the pad byte, so a reader must round it up to find the next chunk.
    Le(w, 3, 4);
    w.insert(w.end(), {'a', 'b', 'c', 0});  // three bytes and the pad byte
  }
  Text(w, "data");
  Le(w, dataBytes, 4);
  return w;
}

TEST(WavHeaderTest, FormatsAndTheirDescriptions) {
  struct Case {
    Bytes bytes;
    bool plain;
    // Plain: 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data chunk header make 44.
    // The extensible format adds 24 (68), the odd chunk 8 + 3 + 1 (56).
    int64_t dataOffset;
    const char* description;
  } cases[] = {
      {Wav(1, 1, 48000, 16, 1000), true, 44, "48000 Hz, 1 channel, 16-bit PCM"},
      {Wav(0xFFFE, 1, 48000, 16, 1000), true, 68, "48000 Hz, 1 channel, 16-bit PCM"},
      {Wav(1, 1, 48000, 16, 1000, true), true, 56, "48000 Hz, 1 channel, 16-bit PCM"},
      {Wav(1, 2, 44100, 16, 1000), false, 44, "44100 Hz, 2 channels, 16-bit PCM"},
      {Wav(1, 1, 48000, 24, 1000), false, 44, "48000 Hz, 1 channel, 24-bit PCM"},
      {Wav(3, 1, 48000, 32, 1000), false, 44, "48000 Hz, 1 channel, 32-bit float"},
      {Wav(2, 1, 22050, 4, 1000), false, 44, "22050 Hz, 1 channel, format 2"},
  };
  for (const Case& c : cases) {
    WavHeader header;
    ASSERT_TRUE(ParseWavHeader(c.bytes.data(), c.bytes.size(), header)) << c.description;
    EXPECT_EQ(IsPlain48kMono16(header), c.plain) << c.description;
    EXPECT_EQ(header.DataOffset, c.dataOffset) << c.description;
    EXPECT_TRUE(header.LengthKnown()) << c.description;
    EXPECT_EQ(DescribeWav(header), c.description);
  }
}

TEST(WavHeaderTest, StreamedLengthsAndOtherFiles) {
  WavHeader header;
  const Bytes streamed = Wav(1, 1, 48000, 16, 0x7FFFF000);
  ASSERT_TRUE(ParseWavHeader(streamed.data(), streamed.size(), header));
  EXPECT_FALSE(header.LengthKnown());

  const Bytes full = Wav(1, 1, 48000, 16, 0);
  // Without the last eight bytes, the data chunk's tag and length, the header ends after its
  // format chunk; it must still parse.
  const Bytes noData(full.begin(), full.end() - 8);
  ASSERT_TRUE(ParseWavHeader(noData.data(), noData.size(), header));
  EXPECT_FALSE(header.LengthKnown());

  // The explicit 16 keeps the zero bytes, which would otherwise end the string after "RIFF".
  for (const std::string& text : {std::string("RIFF\0\0\0\0AVI LIST", 16), std::string("fLaC"), std::string()}) {
    EXPECT_FALSE(ParseWavHeader(reinterpret_cast<const uint8_t*>(text.data()), text.size(), header)) << text;
  }
  const Bytes cut(streamed.begin(), streamed.begin() + 30);  // the format chunk cut off
  EXPECT_FALSE(ParseWavHeader(cut.data(), cut.size(), header));
}

}  // namespace
