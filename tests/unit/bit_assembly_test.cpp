// Bit and byte assembly: packing, the buffer's capacity, and gap filling in
// zero runs.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "decode/bit_assembly.h"
#include "decode/lock_on.h"
#include "detect/correlator.h"
#include "detect/pulse_detector.h"
#include "display/canvas.h"
#include "display/sweep.h"
#include "support/core_fixture.h"

namespace {

class BitAssemblyTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    LoadBytes({});
    Decoder.BitPeriod = 24.0f;
    Correlator.WindowLength = 24;
  }
  // Makes the current event a zero event at `position`.
  void CurrentZeroAt(int32_t position) {
    ++Detector.EventIndex;
    CurrentEvent().Kind = 0;
    CurrentEvent().Position = position;
    CurrentEvent().RunLength = 12;
  }
  int MarkerLinesInBand() const {
    int lines = 0;
    for (int32_t x = 0; x < CanvasWidth; ++x) lines += CanvasPixel(x, 500) == 0xFF8040;
    return lines;
  }
};

TEST_F(BitAssemblyTest, BitsArePackedMostSignificantFirst) {
  block_[0] = 0xFF;  // left from an earlier block
  for (int bit : {1, 0, 1, 1, 0, 0, 0, 0}) AppendBit(bit);
  EXPECT_EQ(block_[0], 0xB0);
  EXPECT_EQ(BitAssembly.BitCount, 8);
  AppendBit(1);
  EXPECT_EQ(BitAssembly.BitCount, 9);
  EXPECT_EQ(block_[1] & 1, 1);
}

TEST_F(BitAssemblyTest, BitsBeyondTheBufferAreDropped) {
  BitAssembly.BitCount = MaxBlockBits - 1;
  block_[BlockBufferLength - 1] = 0;
  AppendBit(1);
  EXPECT_EQ(BitAssembly.BitCount, MaxBlockBits);
  EXPECT_EQ(block_[BlockBufferLength - 1], 1);
  const Colour pen = Canvas.PenColour;
  AppendBit(0);
  AppendBit(1);
  EXPECT_EQ(BitAssembly.BitCount, MaxBlockBits);
  EXPECT_EQ(block_[BlockBufferLength - 1], 1);
  EXPECT_EQ(Canvas.PenColour, pen);  // a dropped bit reaches no preview pen
}

TEST_F(BitAssemblyTest, FillZeroGapCountsZerosBySpacing) {
  struct Case {
    double cycles;
    int32_t zeros;
    int32_t rest;
    int markerLines;
  } cases[] = {{1.0, 1, 0, 0}, {2.6, 3, 2, 2}, {0.45, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
    Sweep.ViewOrigin = 0;
    BitAssembly.BitCount = 0;
    BitAssembly.RestZeroCount = 0;
    Decoder.BitPeriod = 24.0f;
    CurrentZeroAt(100);
    StartZeroRun(100);
    const uint8_t indexAfterStart = BitAssembly.RunTimeIndex;
    CurrentZeroAt(100 + static_cast<int32_t>(c.cycles * 24));
    FillZeroGap();
    EXPECT_EQ(BitAssembly.BitCount, 1 + c.zeros);
    EXPECT_EQ(BitAssembly.RunBitCount, 1 + c.zeros);
    EXPECT_EQ(BitAssembly.RestZeroCount, c.rest);
    EXPECT_EQ(static_cast<uint8_t>(BitAssembly.RunTimeIndex - indexAfterStart), c.zeros);
    EXPECT_EQ(MarkerLinesInBand(), c.markerLines);
  }
}

TEST_F(BitAssemblyTest, BitPeriodFollowsTheRunOverPeriodAverageSpanZeros) {
  CurrentZeroAt(1000);
  StartZeroRun(1000);
  CurrentZeroAt(1024);
  FillZeroGap();
  EXPECT_EQ(Decoder.BitPeriod, 24.0f);  // a first gap of one seeded cycle changes nothing
  int32_t position = 1024;
  for (int i = 0; i < 15; ++i) {
    position += 26;
    CurrentZeroAt(position);
    FillZeroGap();
  }
  EXPECT_FLOAT_EQ(Decoder.BitPeriod, 26.0f);
}

}  // namespace
