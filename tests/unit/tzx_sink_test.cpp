// The pause a TZX block gets from the samples between two blocks, and the
// blocks a block at its own timings is written as.
#include <gtest/gtest.h>

#ifdef MORVANE_HAVE_TZX
#include "output/tzx_file.h"
#include "output/tzx_writer.h"

TEST(TzxPause, MillisecondsRoundedAndCapped) {
  struct Case {
    int32_t samples;
    uint32_t milliseconds;
  };
  const Case cases[] = {
      {-480, 0},          // blocks that touch (or a start before the end)
      {0, 0},             //
      {23, 0},            // under half a millisecond
      {24, 1},            // half a millisecond rounds up
      {48000, 1000},      //
      {3145656, 65535},   // 65534.5 ms
      {3145680, 65535},   // exactly the most a block holds
      {48000 * 600, 65535},  // ten minutes of silence
  };
  for (const Case& c : cases) EXPECT_EQ(PauseMilliseconds(c.samples), c.milliseconds) << c.samples << " samples";
}

// A TZX text holds at most 255 bytes: a long recording name is cut there, at
// a character's start, not wrapped to its length modulo 256.
TEST(TzxArchiveInfo, LongNamesAreCutAt255Bytes) {
  std::string accented(121, 'a');
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";  // two-byte characters across the cut
  for (const std::string& recording : {std::string(300, 'n'), accented}) {
    std::vector<uint8_t> tzx;
    std::string error;
    ASSERT_TRUE(MakeTzx(recording, {}, tzx, error)) << error;
    ASSERT_GT(tzx.size(), 16u);
    ASSERT_EQ(tzx[10], 0x32);  // the archive info, after the 10-byte signature
    const size_t length = tzx[15];
    const std::string full = "Recovered from " + recording + " by Morvane 2.0";
    const std::string text(tzx.begin() + 16, tzx.begin() + 16 + static_cast<long>(length));
    EXPECT_GE(length, 254u);
    EXPECT_EQ(text, full.substr(0, length));
    EXPECT_NE(static_cast<unsigned char>(full[length]) & 0xC0, 0x80) << "cut inside a character";
  }
}
// The pulses an image plays, in T-states, and how many TZX blocks the
// first item of `blocks` became (a raw item after it marks its end).
struct Played {
  std::vector<uint64_t> Pulses;
  int FirstItemBlocks = 0;
};

Played Play(std::vector<TzxBlock> blocks) {
  TzxBlock end;
  end.raw = true;
  end.startPos = blocks.back().endPos + 48000;
  end.endPos = end.startPos + 8;
  end.bytes = {0x00};
  blocks.push_back(end);
  std::vector<uint8_t> tzx;
  std::vector<int> first;
  std::string error;
  Played played;
  if (!MakeImage("timed.wav", blocks, ImageFormat::Tzx, tzx, &first, error)) {
    ADD_FAILURE() << error;
    return played;
  }
  played.FirstItemBlocks = first[1] - first[0];
  ImagePlayer* player = OpenPlayer(tzx, error);
  if (player == nullptr) {
    ADD_FAILURE() << error;
    return played;
  }
  uint64_t tstates = 0;
  int block = 0;
  while (NextPulse(player, tstates, block)) played.Pulses.push_back(tstates);
  ClosePlayer(player);
  return played;
}

// A block at its own timings plays its pilot, every pulse of its sync and
// its bits: with two sync pulses as one turbo block (ID 0x11), with any
// other sync as a tone, a pulse sequence and pure data (IDs 0x12-0x14).
TEST(TzxTimedBlock, PlaysItsPilotSyncAndBits) {
  struct Case {
    std::vector<int32_t> sync;
    int blocks;
  };
  const Case cases[] = {{{480, 520}, 1}, {{450, 650, 900}, 3}, {{}, 2}};
  for (const Case& c : cases) {
    TzxBlock timed;
    timed.bytes = {0xFF, 0x80};
    timed.endPos = 48000;
    timed.timed = true;
    timed.timing = {1700, 20, c.sync, 500, 1000, 8};
    const Played played = Play({timed});
    EXPECT_EQ(played.FirstItemBlocks, c.blocks) << c.sync.size() << " sync pulses";
    std::vector<uint64_t> expected(20, 1700);
    expected.insert(expected.end(), c.sync.begin(), c.sync.end());
    expected.insert(expected.end(), 8 * 2, 1000);                   // 0xFF
    for (int bit = 0; bit < 8; ++bit) expected.insert(expected.end(), 2, bit == 0 ? 1000 : 500);  // 0x80
    ASSERT_GE(played.Pulses.size(), expected.size()) << c.sync.size() << " sync pulses";
    EXPECT_EQ(std::vector<uint64_t>(played.Pulses.begin(), played.Pulses.begin() + expected.size()), expected)
        << c.sync.size() << " sync pulses";
  }
}
#else
TEST(TzxPause, NotInThisBuild) { GTEST_SKIP() << "built without libspectrum"; }
#endif
