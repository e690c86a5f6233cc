// The tape: its invariants and their check, the doubt of the bits that the
// session hands over with each block, and what counts as the ROM's timings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/rom_timing.h"
#include "core/session.h"
#include "core/tape.h"
#include "tests/support/signal_gen.h"
#include "tests/support/sound_tape.h"

namespace {

DataBlock BlockAt(int32_t from, int32_t to) {
  DataBlock block;
  block.Info.StartPos = from;
  block.Info.EndPos = to;
  return block;
}

RawSignal RawAt(int32_t from, int32_t to) { return {from, to, std::vector<uint8_t>(static_cast<size_t>(to - from + 7) / 8)}; }

TEST(TapeViolation, SoundTapesPass) {
  const std::vector<Tape> sound = {
      {},
      {Pause{0, 100}},
      // A pause before the first block, between blocks and before the end;
      // each item may start where the one before ends.
      {Pause{0, 100}, BlockAt(100, 500), Pause{500, 900}, BlockAt(900, 1200), Pause{1200, 2000}},
      {BlockAt(0, 400), RawAt(400, 600), Pause{600, 700}, RawAt(700, 800), BlockAt(800, 900)},
  };
  for (const Tape& tape : sound) EXPECT_TRUE(IsSoundTape(tape));
}

TEST(TapeViolation, CatchesEachViolation) {
  const struct {
    Tape tape;
    std::string says;
  } cases[] = {
      {{BlockAt(500, 400)}, "item 0 (block 500-400) ends before it starts"},
      {{Pause{300, 200}}, "ends before it starts"},
      {{BlockAt(1000, 1400), BlockAt(0, 400)}, "item 1 (block 0-400) starts before item 0 (block 1000-1400)"},
      {{BlockAt(0, 400), Pause{500, 600}, RawAt(200, 300)}, "starts before"},
      {{BlockAt(0, 400), BlockAt(399, 800)}, "item 1 (block 399-800) overlaps item 0 (block 0-400)"},
      {{BlockAt(0, 400), Pause{300, 500}}, "overlaps"},
      {{RawAt(0, 400), BlockAt(0, 400)}, "overlaps"},
      {{BlockAt(0, 400), Pause{400, 500}, Pause{500, 600}, BlockAt(600, 900)},
       "item 2 (pause 500-600) follows item 1 (pause 400-500)"},
  };
  for (const auto& c : cases) {
    const std::string violation = TapeViolation(c.tape);
    EXPECT_NE(violation.find(c.says), std::string::npos) << "said: \"" << violation << "\", expected: " << c.says;
  }
}

TEST(TapeViolation, SortByStartMakesOrderAndKeepsTies) {
  Tape tape = {BlockAt(900, 1000), Pause{400, 900}, BlockAt(0, 400), Pause{1000, 1000}, RawAt(1000, 1100)};
  SortByStart(tape);
  EXPECT_TRUE(IsSoundTape(tape));
  ASSERT_EQ(tape.size(), 5u);
  EXPECT_TRUE(tape[3].IsPause());  // of the two that start at 1000, the first stays first
  EXPECT_TRUE(tape[4].IsRaw());
}

// Decodes `samples` into a tape, watched by `view` if given.
Tape Decoded(const std::vector<int16_t>& samples, Observer* view = nullptr) {
  MemorySampleSource source(samples.data(), samples.size());
  TapeRecorder recorder;
  DecoderSettings settings;
  Session session(settings, source, recorder, view);
  session.Run();
  return recorder.Recorded();
}

std::vector<size_t> DoubtfulBitsOf(const DataBlock& block) {
  std::vector<size_t> bits;
  for (size_t bit = 0; bit < block.Doubtful.size(); ++bit)
    if (block.Doubtful[bit]) bits.push_back(bit);
  return bits;
}

// The session marks a bit doubtful where its pulses were in between a zero's
// and a one's (a worn 1 of byte 10), the same whether or not the decoding is watched; a clean
// block has no doubtful bit.
TEST(TapeRecorder, BlocksCarryTheDoubtOfTheirBits) {
  std::vector<uint8_t> data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::vector<uint8_t> clean = TapeBlock(0xFF, data);
  constexpr size_t kWorn = 8 * 10 + 3;
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(clean).Silence(24000);
  signal.StandardBlockWithWornBit(clean, kWorn, 17.5).Silence(24000);

  const Tape tape = Decoded(signal.samples);
  EXPECT_TRUE(IsSoundTape(tape));
  const std::vector<DataBlock> blocks = BlocksOf(tape);
  ASSERT_EQ(blocks.size(), 2u);
  // Doubt is kept only where some bit is in doubt.
  EXPECT_TRUE(blocks[0].Doubtful.empty());
  EXPECT_EQ(blocks[1].Doubtful.size(), blocks[1].Bytes.size() * 8);
  // The worn one, and the zero before it: the interval the worn one closes
  // held no clear count of zeros.
  EXPECT_EQ(DoubtfulBitsOf(blocks[1]), (std::vector<size_t>{kWorn - 1, kWorn}));

  Observer watching;
  const std::vector<DataBlock> watched = BlocksOf(Decoded(signal.samples, &watching));
  ASSERT_EQ(watched.size(), 2u);
  EXPECT_EQ(watched[1].Doubtful, blocks[1].Doubtful);
}

// The ROM's timings scaled to a speed: the ROM's only within a deck's
// wander of its speed, whatever the proportions (a loader at 1.5, 2 or 3
// times the ROM's speed keeps them).
TEST(RomTiming, OnlyTheRomsSpeedWithinADecksWander) {
  struct Case {
    double speed;  // of the ROM's
    bool rom;
  };
  const Case cases[] = {{1.0, true},   {1.04, true}, {0.96, true}, {1.1, false}, {0.9, false},
                        {1.25, false}, {0.75, false}, {1.5, false}, {2.0, false}, {3.0, false}};
  for (const Case& c : cases) {
    const std::string label = "speed " + std::to_string(c.speed);
    const BlockTiming timing = RomTimingAtSpeed(100 * c.speed, TapeBlock(0xFF, {1, 2, 3}));
    EXPECT_EQ(IsRomTiming(timing), c.rom) << label;
    EXPECT_EQ(Rom::AtSpeed(static_cast<int>(std::lround(100 * c.speed))), c.rom) << label;
    FinishedBlock info;
    info.SpeedFromPercent = static_cast<int>(std::lround(100 * c.speed));
    info.SpeedToPercent = 100;
    EXPECT_EQ(AtRomSpeed(info), c.rom) << label;
  }
}

// At the ROM's speed, every length and the shape of the block count: a
// pilot or a bit of its own, a sync of other than two pulses, a part byte.
TEST(RomTiming, EveryLengthAndTheBlocksShapeCount) {
  const BlockTiming rom = RomTimingAtSpeed(100, HeaderBlock(3, "rom", 10, 32768));
  EXPECT_EQ(rom.PilotPulses, Rom::HeaderPilotPulses);
  ASSERT_TRUE(IsRomTiming(rom));
  BlockTiming t = rom;
  t.PilotPulse = 1800;  // a pilot of a loader of its own
  EXPECT_FALSE(IsRomTiming(t));
  t = rom;
  t.OnePulse = 1500;
  EXPECT_FALSE(IsRomTiming(t));
  t = rom;
  t.Sync = {600, 800};  // a sync pulse is measured to a sample and bent at the pilot's end
  EXPECT_TRUE(IsRomTiming(t));
  t.Sync = {667, 735, 900};
  EXPECT_FALSE(IsRomTiming(t));
  t.Sync = {};
  EXPECT_FALSE(IsRomTiming(t));
  t = rom;
  t.UsedBits = 3;
  EXPECT_FALSE(IsRomTiming(t));
}

}  // namespace
