// Bit and byte assembly: packing, the buffer's capacity, and gap filling in
// zero runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/session.h"
#include "display/canvas.h"
#include "support/core_fixture.h"
#include "support/signal_gen.h"

namespace {

// Calls AppendBit, StartZeroRun and FillZeroGap directly on a session loaded with no samples, then
// checks the bytes, counters, bit period and marker pixels they leave. The gap tests depend on
// order: a zero event is placed, the run is started there, the next zero event is placed, and only
// then is the gap filled. The limit test at the end needs no fixture and runs a whole session over
// a generated signal.
class BitAssemblyTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    LoadBytes({});
    // A bit cycle of 24 samples lets the expected counts be worked by hand.
    S().Decoder.BitPeriod = 24.0f;
    S().Correlator.WindowLength = 24;
  }
  // Makes the current event a zero event at `position`.
  void CurrentZeroAt(int32_t position) {
    DetectorState& d = S().Detector;
    ++d.EventIndex;
    CurrentEvent(d).Kind = 0;
    CurrentEvent(d).Position = position;
    CurrentEvent(d).RunLength = 12;
  }
  uint8_t* Block() { return S().BitAssembly.BlockBuffer.data(); }
  int MarkerLinesInBand() const {
    int lines = 0;
    // Each matching pixel of row 500 adds one, so the result equals the number of lines only while
    // a line is one pixel wide.
    for (int32_t x = 0; x < CanvasWidth; ++x) lines += canvas_.Pixel(x, 500) == 0xFF8040;
    return lines;
  }
};

TEST_F(BitAssemblyTest, BitsArePackedMostSignificantFirst) {
  Block()[0] = 0xFF;  // left from an earlier block
  for (int bit : {1, 0, 1, 1, 0, 0, 0, 0}) AppendBit(S(), bit);
  EXPECT_EQ(Block()[0], 0xB0);
  EXPECT_EQ(S().BitAssembly.BitCount, 8);
  AppendBit(S(), 1);
  EXPECT_EQ(S().BitAssembly.BitCount, 9);
  // An unfinished byte holds its newest bit lowest; a bit reaches the top only after seven more
  // have followed.
  EXPECT_EQ(Block()[1] & 1, 1);
}

TEST_F(BitAssemblyTest, BitsBeyondTheBufferGrowIt) {
  const int32_t full = 8 * BlockBufferLength;
  // One bit short of full: the first 1 completes the old last byte, the next eight bits make 0xA0
  // in the grown part, and the last 1 starts another byte.
  S().BitAssembly.BitCount = full - 1;
  for (int bit : {1, 1, 0, 1, 0, 0, 0, 0, 0, 1}) AppendBit(S(), bit);
  EXPECT_EQ(S().BitAssembly.BitCount, full + 9);
  ASSERT_EQ(S().BitAssembly.BlockBuffer.size(), 2u * BlockBufferLength);
  EXPECT_EQ(Block()[BlockBufferLength - 1] & 1, 1);
  EXPECT_EQ(Block()[BlockBufferLength], 0xA0);
  EXPECT_EQ(Block()[BlockBufferLength + 1], 0x01);
}

TEST_F(BitAssemblyTest, FillZeroGapCountsZerosBySpacing) {
  struct Case {
    double cycles;
    int32_t zeros;
    int32_t rest;
    // For 2.6 cycles the gap is 62 samples, about 2.58 periods, so three zeros are added; two of
    // them count as rest zeros and get a marker line.
    int markerLines;
  } cases[] = {{1.0, 1, 0, 0}, {2.6, 3, 2, 2}, {0.45, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    canvas_.FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
    View().ViewOrigin = 0;
    S().BitAssembly.BitCount = 0;
    S().BitAssembly.RestZeroCount = 0;
    S().Decoder.BitPeriod = 24.0f;
    CurrentZeroAt(100);
    StartZeroRun(S(), 100);
    const uint8_t indexAfterStart = S().BitAssembly.RunTimeIndex;
    CurrentZeroAt(100 + static_cast<int32_t>(c.cycles * 24));
    FillZeroGap(S());
    EXPECT_EQ(S().BitAssembly.BitCount, 1 + c.zeros);
    EXPECT_EQ(S().BitAssembly.RunBitCount, 1 + c.zeros);
    EXPECT_EQ(S().BitAssembly.RestZeroCount, c.rest);
    // The cast keeps the difference right when the 8-bit index wraps past 255.
    EXPECT_EQ(static_cast<uint8_t>(S().BitAssembly.RunTimeIndex - indexAfterStart), c.zeros);
    EXPECT_EQ(MarkerLinesInBand(), c.markerLines);
  }
}

TEST_F(BitAssemblyTest, BitPeriodFollowsTheRunOverPeriodAverageSpanZeros) {
  CurrentZeroAt(1000);
  StartZeroRun(S(), 1000);
  CurrentZeroAt(1024);
  FillZeroGap(S());
  EXPECT_EQ(S().Decoder.BitPeriod, 24.0f);  // a first gap of one seeded cycle changes nothing
  int32_t position = 1024;
  for (int i = 0; i < 15; ++i) {
    position += 26;
    CurrentZeroAt(position);
    FillZeroGap(S());
  }
  // The mean of all sixteen gaps would be 25.875, so exactly 26 shows that the first gap of 24 has
  // left the average.
  EXPECT_FLOAT_EQ(S().Decoder.BitPeriod, 26.0f);
}

}  // namespace

// HalfCycleFactor at the top of its range infers thousands of zeros per gap:
// a block keeps at most MostBlockBits, and the run ends.
TEST(BitAssemblyLimit, NoSettingMakesABlockGrowWithoutBound) {
  SignalBuilder signal;
  std::vector<uint8_t> data(4000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 7 == 0 ? 0xFF : 0x00);
  signal.Silence(24000).StandardBlock(TapeBlock(0xFF, data)).Silence(24000);
  DecoderSettings settings;
  settings.HalfCycleFactor = 100.0f;
  MemorySampleSource source(signal.samples.data(), signal.samples.size());
  struct Lengths : BlockSink {
    void OnPause(int32_t, int32_t) override {}
    // Length leaves out trimmed bytes, so OverLength is added to get the size as decoded.
    void OnBlock(const FinishedBlock& block) override { longest = std::max(longest, block.Length + block.OverLength); }
    int32_t longest = 0;
  } sink;
  Session session(settings, source, sink);
  EXPECT_EQ(session.Run(), SessionEnd::Finished);
  EXPECT_GT(sink.longest, 65535) << "the fixture must make a block longer than any a Spectrum loads";
  EXPECT_LE(sink.longest, MostBlockBits / 8);
}
