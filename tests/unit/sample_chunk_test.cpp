// Sample chunks: an AIFF's SSND chunk and the frames its COMM chunk gives,
// the chunks that end a file (nested, without their last pad byte, none),
// and the header's sizes set anew.
#include "input/sample_chunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Be(Bytes& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Le(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Text(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// FORM, a COMM chunk (AIFF-C with `compression`) and the SSND chunk's header.
Bytes Aiff(const char* compression, uint16_t channels, uint16_t bits, uint32_t ssndSize) {
  Bytes a;
  Text(a, "FORM");
  Be(a, 0, 4);
  Text(a, compression != nullptr ? "AIFC" : "AIFF");
  Text(a, "COMM");
  Be(a, compression != nullptr ? 24 : 18, 4);
  Be(a, channels, 2);
  Be(a, 1000, 4);
  Be(a, bits, 2);
  a.insert(a.end(), {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});  // 44100 Hz
  if (compression != nullptr) {
    Text(a, compression);
    a.insert(a.end(), {0, 0});  // an empty name, padded
  }
  Text(a, "SSND");
  Be(a, ssndSize, 4);
  Be(a, 0, 4);
  Be(a, 0, 4);
  return a;
}

TEST(SampleChunkTest, AiffSamplesAndFrames) {
  struct Case {
    Bytes bytes;
    int64_t dataBytes, frameBytes;
    bool lengthKnown;
  } cases[] = {
      {Aiff(nullptr, 2, 16, 4008), 4000, 4, true},
      {Aiff(nullptr, 1, 24, 8), 0, 3, true},
      {Aiff(nullptr, 2, 16, 0), 0, 4, true},  // no room even for the offset fields
      {Aiff("fl32", 2, 16, 808), 800, 8, true},  // the sample size a float file gives is taken as 32
      {Aiff("ulaw", 1, 16, 108), 100, 1, true},
      {Aiff("ima4", 1, 16, 108), 100, 0, true},
      {Aiff(nullptr, 2, 16, 0x7F000008), 0x7F000000, 4, false},  // as sox writes into a pipe
  };
  for (const Case& c : cases) {
    SampleChunk chunk;
    ASSERT_TRUE(FindSampleChunk(c.bytes.data(), c.bytes.size(), chunk));
    EXPECT_TRUE(chunk.BigEndian);
    EXPECT_EQ(chunk.DataOffset, static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(chunk.DataBytes, c.dataBytes);
    EXPECT_EQ(chunk.FrameBytes, c.frameBytes);
    EXPECT_EQ(chunk.LengthKnown, c.lengthKnown);
  }
  // The samples before the COMM chunk that says what they are: not found.
  Bytes late;
  Text(late, "FORM");
  Be(late, 0, 4);
  Text(late, "AIFF");
  Text(late, "SSND");
  Be(late, 8, 4);
  Be(late, 0, 4);
  Be(late, 0, 4);
  SampleChunk chunk;
  EXPECT_FALSE(FindSampleChunk(late.data(), late.size(), chunk));
}

TEST(SampleChunkTest, ChunksThatEndAFile) {
  const Bytes samples{0x2B, 0x39, 0x2B, 0x39, 0xD3, 0x41, 0xD3, 0x41, 0, 0};
  Bytes listed = samples;  // a LIST of two sub-chunks, the last one's pad byte missing
  Text(listed, "LIST");
  Le(listed, 4 + 8 + 2 + 8 + 3);
  Text(listed, "INFO");
  Text(listed, "INAM");
  Le(listed, 2);
  listed.insert(listed.end(), {'a', 'b'});
  Text(listed, "ICMT");
  Le(listed, 3);
  listed.insert(listed.end(), {'x', 'y', 'z'});
  Bytes two = samples;  // an empty chunk, then an odd one and its pad byte
  Text(two, "id3 ");
  Le(two, 0);
  Text(two, "cue ");
  Le(two, 1);
  two.insert(two.end(), {'c', 0});
  Bytes cut = listed;  // the end of a chunk is missing: samples then
  cut.pop_back();
  struct Case {
    const char* name;
    Bytes bytes;
    size_t start;
  } cases[] = {
      {"LIST", listed, samples.size()},
      {"two chunks", two, samples.size()},
      {"cut short", cut, cut.size()},
      {"samples only", samples, samples.size()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrailingChunks(c.bytes.data(), c.bytes.size(), 0, false), c.start) << c.name;
    // Chunks start at even offsets of the file: a byte less before them, none.
    EXPECT_EQ(TrailingChunks(c.bytes.data() + 1, c.bytes.size() - 1, 0, false), c.bytes.size() - 1) << c.name;
  }
}

TEST(SampleChunkTest, SizesSetAnew) {
  const Bytes aiff = Aiff(nullptr, 2, 16, 8);
  SampleChunk chunk;
  ASSERT_TRUE(FindSampleChunk(aiff.data(), aiff.size(), chunk));
  // 1003 bytes of samples: whole frames only.
  const int64_t data = AnnouncedBytes(chunk, 1003);
  EXPECT_EQ(data, 1000);
  Bytes file = aiff;
  file.resize(aiff.size() + 1003, 0);
  ApplyPatches(LengthPatches(chunk, data, static_cast<int64_t>(file.size())), 0, file.data(), file.size());
  SampleChunk mended;
  ASSERT_TRUE(FindSampleChunk(file.data(), file.size(), mended));
  EXPECT_EQ(mended.DataBytes, 1000);
  auto be32 = [&](size_t at) {
    return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | file[at + 2] << 8 | file[at + 3];
  };
  EXPECT_EQ(be32(4), file.size() - 8);  // FORM
  EXPECT_EQ(be32(22), 250u);            // COMM's frames
  // A stream's: as long as the fields can say.
  EXPECT_EQ(AnnouncedBytes(chunk, INT64_MAX), (0xFFFFFFFF - chunk.DataOffset) / 4 * 4);
}

}  // namespace
