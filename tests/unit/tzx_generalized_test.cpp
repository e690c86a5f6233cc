// A generalized block in the image: its pilot, sync and symbols played back
// as libspectrum plays the file, among blocks libspectrum made; and its
// lines in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/tape.h"
#include "output/log_lines.h"
#include "support/signal_gen.h"

#ifdef MORVANE_HAVE_TZX
#include "output/csw_file.h"
#include "output/tzx_file.h"
#endif

namespace {

DataSymbols FourSymbols() { return {2, {{300, 500}, {500, 700}, {700, 900}, {900, 1100}}, {}}; }

BlockTiming Lead() {
  BlockTiming t;
  t.PilotPulse = 1500;
  t.PilotPulses = 2000;
  t.Sync = {500, 600};
  t.UsedBits = 8;
  return t;
}

#ifdef MORVANE_HAVE_TZX

struct Played {
  uint64_t Length;
  int Block;
};

std::vector<Played> PlayAll(const std::vector<uint8_t>& image) {
  std::string error;
  ImagePlayer* player = OpenPlayer(image, error);
  EXPECT_NE(player, nullptr) << error;
  std::vector<Played> pulses;
  if (player == nullptr) return pulses;
  uint64_t length = 0;
  int block = 0;
  while (NextPulse(player, length, block)) pulses.push_back({length, block});
  ClosePlayer(player);
  return pulses;
}

// Between a standard block and a turbo block, both of libspectrum's making,
// and before raw signal: each plays from the block the file's index says,
// the generalized one its pilot, its sync, a symbol's pulses for every two
// bits and its pause. The CSW of the same tape plays as long.
TEST(TzxGeneralized, PlaysItsPilotSyncAndSymbolsAmongOtherBlocks) {
  const std::vector<uint8_t> bytes = TapeBlock(0xFF, {0x1B, 0xE4, 0x00, 0xFF});
  TzxBlock standard{TapeBlock(0xFF, {1, 2, 3}), 0, 48000};
  TzxBlock generalized{bytes, 96000, 200000};
  generalized.timed = true;
  generalized.timing = Lead();
  generalized.symbols = FourSymbols();
  TzxBlock turbo{TapeBlock(0xFF, {4, 5}), 250000, 260000};
  turbo.timed = true;
  turbo.timing = {1000, 500, {300, 350}, 400, 800, 8};
  TzxBlock raw{{0xF0, 0x0F}, 300000, 300016};
  raw.raw = true;

  std::vector<uint8_t> image;
  std::vector<int> first;
  std::string error;
  ASSERT_TRUE(MakeImage("test.wav", {standard, generalized, turbo, raw}, ImageFormat::Tzx, image, &first, error)) << error;
  EXPECT_EQ(first, (std::vector<int>{1, 2, 3, 4}));  // after the archive info

  std::vector<uint64_t> expected(2000, 1500);
  expected.push_back(500);
  expected.push_back(600);
  const DataSymbols symbols = FourSymbols();
  for (uint8_t byte : bytes)
    for (int shift = 6; shift >= 0; shift -= 2)
      for (int32_t pulse : symbols.Pulses[byte >> shift & 3]) expected.push_back(static_cast<uint64_t>(pulse));
  expected.push_back(3500ull * PauseMilliseconds(turbo.startPos - generalized.endPos));  // the pause after it
  std::vector<uint64_t> played;
  bool turboPlayed = false, rawPlayed = false;
  for (const Played& p : PlayAll(image)) {
    if (p.Block == first[1]) played.push_back(p.Length);
    turboPlayed = turboPlayed || p.Block == first[2];
    rawPlayed = rawPlayed || p.Block == first[3];
  }
  EXPECT_EQ(played, expected);
  EXPECT_TRUE(turboPlayed);
  EXPECT_TRUE(rawPlayed);

  std::vector<uint8_t> csw;
  ASSERT_TRUE(MakeImage("test.wav", {standard, generalized, turbo, raw}, ImageFormat::Csw, csw, nullptr, error)) << error;
  uint64_t tzxLength = 0, cswLength = 0;
  for (const Played& p : PlayAll(image)) tzxLength += p.Length;
  for (const Played& p : PlayAll(csw)) cswLength += p.Length;
  // As long as the TZX to a sample, with the closing run after its last pulse.
  const double sample = 3500000.0 / kCswRate;
  EXPECT_NEAR(static_cast<double>(cswLength), static_cast<double>(tzxLength) + kCswClosingSamples * sample, sample);
}

// A leader of two pulse lengths plays its cycle over and over, an odd
// count of pulses ending on the cycle's first; no pilot and no sync play
// the symbols alone (the file has no table of them).
TEST(TzxGeneralized, PlaysALeaderOfTwoLengthsAndDataWithNoLeadAtAll) {
  const std::vector<uint8_t> bytes = TapeBlock(0xFF, {0x5A});
  const DataSymbols bits{1, {{400, 700}, {400, 1400}}, {1100, 700}};
  struct Case {
    int32_t pilotPulses;
    std::vector<int32_t> sync;
    std::vector<uint64_t> lead;
  } cases[] = {
      {5, {3000}, {1100, 700, 1100, 700, 1100, 3000}},
      {4, {}, {1100, 700, 1100, 700}},
      {0, {}, {}},
  };
  for (const Case& c : cases) {
    TzxBlock block{bytes, 96000, 200000};
    block.timed = true;
    block.timing = {900, c.pilotPulses, c.sync, 0, 0, 8};
    block.symbols = bits;
    std::vector<uint8_t> image;
    std::vector<int> first;
    std::string error;
    ASSERT_TRUE(MakeImage("test.wav", {block}, ImageFormat::Tzx, image, &first, error)) << error;
    std::vector<uint64_t> expected = c.lead;
    for (uint8_t byte : bytes)
      for (int bit = 7; bit >= 0; --bit)
        for (int32_t pulse : bits.Pulses[byte >> bit & 1]) expected.push_back(static_cast<uint64_t>(pulse));
    std::vector<uint64_t> played;
    for (const Played& p : PlayAll(image))
      if (p.Block == first[0]) played.push_back(p.Length);
    played.resize(std::min(played.size(), expected.size()));  // its pause after it
    EXPECT_EQ(played, expected) << c.pilotPulses << " pilot pulses, " << c.sync.size() << " sync pulses";
  }
}

#endif

// The block's line gives its pilot and sync and how many symbols; the line
// after it each symbol's value and pulses.
TEST(GeneralizedLog, TheSymbolsHaveALineOfTheirOwn) {
  DataBlock block;
  block.Bytes = TapeBlock(0xFF, {1, 2, 3});
  block.Rejudge();
  block.Info.StartPos = 48000;
  block.Info.EndPos = 96000;
  block.Info.SpeedFromPercent = block.Info.SpeedToPercent = 183;
  block.Timed = true;
  block.Timing = Lead();
  block.Symbols = FourSymbols();
  const std::string line = BlockLine(block);
  EXPECT_NE(line.find(", Timing: pilot 1500 x 2000, sync 500/600, 4 symbols"), std::string::npos) << line;
  EXPECT_EQ(line.find("bits"), std::string::npos) << line;
  EXPECT_EQ(SymbolsLine(block),
            "            Symbols of 2 bits: 00 = 300+500 T, 01 = 500+700 T, 10 = 700+900 T, 11 = 900+1100 T");
  block.Symbols = {1, {{300, 700}, {600, 1400}}, {}};
  EXPECT_EQ(SymbolsLine(block), "            Symbols of 1 bit: 0 = 300+700 T, 1 = 600+1400 T");
  // A leader of two lengths: its cycle.
  block.Symbols.Pilot = {1100, 700};
  block.Timing.Sync = {3000};
  EXPECT_NE(BlockLine(block).find(", Timing: pilot 1100+700 x 2000, sync 3000, 2 symbols"), std::string::npos)
      << BlockLine(block);
  block.Symbols = {};
  EXPECT_EQ(SymbolsLine(block), "");
}

}  // namespace
