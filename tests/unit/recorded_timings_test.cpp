// The recorded timings of blocks the session reads at another speed than the
// ROM's: measured by their pulses where the recording can be read again,
// else from the session's speed; a block at the ROM's speed stays standard.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/rom_timing.h"
#include "recovery/pipeline.h"
#include "recovery/readers.h"
#include "recovery/recorded_timings.h"
#include "tests/support/signal_gen.h"

namespace {

const std::vector<uint8_t> kData = TapeBlock(0xFF, std::vector<uint8_t>(300, 0x6C));

bool Near(int32_t measured, double truth, double share) { return std::fabs(measured - truth) <= share * truth; }

TEST(RecordedTimings, ABlockOffTheRomsSpeedGetsItsTimings) {
  struct Case {
    double speed;  // of the ROM's
    bool timed;
  };
  const Case cases[] = {{1.0, false}, {0.97, false}, {0.88, true}, {1.15, true}, {1.5, true}};
  for (const Case& c : cases) {
    SignalBuilder signal;
    signal.Silence(24000).StandardBlock(kData, c.speed).Silence(24000);
    MemoryArchive archive(signal.samples);
    const Tape plain = DecodeStretch(signal.samples, 0, DecoderSettings{});
    ASSERT_EQ(BlockCount(plain), 1u) << c.speed;
    ASSERT_EQ(BlocksOf(plain)[0].Bytes, kData) << c.speed;
    // By its pulses, exact; by the session's speed, within what its meter reads.
    for (SampleArchive* samples : {static_cast<SampleArchive*>(&archive), static_cast<SampleArchive*>(nullptr)}) {
      const std::string label = "speed " + std::to_string(c.speed) + (samples != nullptr ? ", by its pulses" : ", by its speed");
      const Tape tape = WithRecordedTimings(plain, samples, Origin{});
      const DataBlock block = BlocksOf(tape)[0];
      EXPECT_EQ(block.Bytes, kData) << label;
      EXPECT_EQ(block.Timed, c.timed) << label;
      if (!block.Timed) continue;
      const BlockTiming& t = block.Timing;
      const double share = samples != nullptr ? 0.02 : 0.06;
      EXPECT_TRUE(Near(t.ZeroPulse, Rom::ZeroPulse / c.speed, share)) << label << ": zero " << t.ZeroPulse;
      EXPECT_TRUE(Near(t.OnePulse, Rom::OnePulse / c.speed, share)) << label << ": one " << t.OnePulse;
      EXPECT_TRUE(Near(t.PilotPulse, Rom::PilotPulse / c.speed, share)) << label << ": pilot " << t.PilotPulse;
      ASSERT_EQ(t.Sync.size(), 2u) << label;
      EXPECT_TRUE(Near(t.Sync[0], Rom::Sync1Pulse / c.speed, 0.15)) << label << ": sync " << t.Sync[0];
      EXPECT_TRUE(Near(t.PilotPulses, Rom::DataPilotPulses, 0.05)) << label << ": pilot pulses " << t.PilotPulses;
    }
  }
}

// Only the first copy's take is in the time base of the samples read
// again: a block of another take gets its timings from its speed, not from
// the pulses of take 1 at its place (the same block at another speed).
TEST(RecordedTimings, ABlockOfAnotherTakeIsTimedByItsSpeed) {
  SignalBuilder signal, first;
  signal.Silence(24000).StandardBlock(kData, 1.2).Silence(24000);
  first.Silence(24000).StandardBlock(kData, 1.5).Silence(24000);
  MemoryArchive elsewhere(first.samples);
  const Tape plain = DecodeStretch(signal.samples, 0, DecoderSettings{}, Origin{2, 0, Reader::Plain});
  ASSERT_EQ(BlockCount(plain), 1u);
  const DataBlock block = BlocksOf(WithRecordedTimings(plain, &elsewhere, Origin{1, 0, Reader::Plain}))[0];
  ASSERT_TRUE(block.Timed);
  const double speed = (block.Info.SpeedFromPercent + block.Info.SpeedToPercent) / 200.0;
  EXPECT_EQ(block.Timing.ZeroPulse, std::lround(Rom::ZeroPulse / speed));
  EXPECT_EQ(block.Timing.PilotPulses, Rom::DataPilotPulses);
}

// In the pipeline: a block of the ROM's proportions at 1.5 times its speed
// keeps the plain decoding's good reading (the reader by pulses reads such a
// block no better) and gets the timings of its pulses; without the pass, as
// under the plain reading, it stays at the ROM's.
TEST(RecordedTimings, ThePipelineKeepsThePlainReadingAtItsTimings) {
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(kData, 1.5).Silence(24000);
  MemoryArchive archive(signal.samples);
  for (bool recorded : {true, false}) {
    std::vector<CopyOfTape> copies(1);
    copies[0].Items = DecodeStretch(signal.samples, 0, DecoderSettings{});
    copies[0].Samples = &archive;
    RecoveryPlan plan;
    plan.OtherTimings = true;
    plan.RecordedTimings = recorded;
    const std::vector<DataBlock> blocks = BlocksOf(Recover(std::move(copies), plan).Items);
    ASSERT_EQ(blocks.size(), 1u) << recorded;
    EXPECT_EQ(blocks[0].Bytes, kData) << recorded;
    EXPECT_EQ(blocks[0].Source.Reading, Reader::Plain) << recorded;
    EXPECT_EQ(blocks[0].Recovery, "") << recorded;
    EXPECT_EQ(blocks[0].Timed, recorded);
    if (recorded) EXPECT_TRUE(Near(blocks[0].Timing.ZeroPulse, Rom::ZeroPulse / 1.5, 0.02)) << blocks[0].Timing.ZeroPulse;
  }
}

}  // namespace
