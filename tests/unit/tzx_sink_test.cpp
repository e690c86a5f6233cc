// The pause a TZX block gets from the samples between two blocks, and the
// blocks a block at its own timings is written as.
#include <gtest/gtest.h>

#ifdef MORVANE_HAVE_TZX
#include "output/tzx_file.h"
#include "output/tzx_writer.h"
#include "core/rom_timing.h"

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

// `blocks` as a TZX file, and the pulses it plays.
Played PlayImage(const std::vector<TzxBlock>& blocks, std::vector<uint8_t>& tzx) {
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

Played Play(std::vector<TzxBlock> blocks) {
  TzxBlock end;
  end.raw = true;
  end.startPos = blocks.back().endPos + 48000;
  end.endPos = end.startPos + 8;
  end.bytes = {0x00};
  blocks.push_back(end);
  std::vector<uint8_t> tzx;
  return PlayImage(blocks, tzx);
}

// A block at its own timings plays its pilot, every pulse of its sync and
// its bits: with two sync pulses as one turbo block (ID 0x11), with any
// other sync as a tone, a pulse sequence and pure data (IDs 0x12-0x14). A
// pilot longer than a block's 16-bit count holds is tones of the rest
// before it, a sync longer than a sequence's 8-bit count several sequences.
TEST(TzxTimedBlock, PlaysItsPilotSyncAndBits) {
  struct Case {
    std::vector<int32_t> sync;
    int32_t pilotPulses;
    int blocks;
  };
  const Case cases[] = {
      {{480, 520}, 20, 1},
      {{450, 650, 900}, 20, 3},
      {{}, 20, 2},
      {{480, 520}, 131082, 3},        // two tones (65535 and 12 pulses), then a turbo block of 65535
      {{450, 650, 900}, 131082, 5},   // three tones
      {{}, 65535, 2},                 // what one tone holds
      {std::vector<int32_t>(300, 700), 20, 4},  // 255 and 45 sync pulses
  };
  for (const Case& c : cases) {
    TzxBlock timed;
    timed.bytes = {0xFF, 0x80};
    timed.endPos = 48000;
    timed.timed = true;
    timed.timing = {1700, c.pilotPulses, c.sync, 500, 1000, 8};
    const Played played = Play({timed});
    EXPECT_EQ(played.FirstItemBlocks, c.blocks) << c.sync.size() << " sync pulses, pilot of " << c.pilotPulses;
    std::vector<uint64_t> expected(static_cast<size_t>(c.pilotPulses), 1700);
    expected.insert(expected.end(), c.sync.begin(), c.sync.end());
    expected.insert(expected.end(), 8 * 2, 1000);                   // 0xFF
    for (int bit = 0; bit < 8; ++bit) expected.insert(expected.end(), 2, bit == 0 ? 1000 : 500);  // 0x80
    ASSERT_GE(played.Pulses.size(), expected.size()) << c.sync.size() << " sync pulses";
    EXPECT_EQ(std::vector<uint64_t>(played.Pulses.begin(), played.Pulses.begin() + expected.size()), expected)
        << c.sync.size() << " sync pulses";
  }
}

// A tone of undecoded signal longer than a block's count holds: several
// tones, every pulse kept.
TEST(TzxRegularSignal, ALongToneIsSeveralTones) {
  TzxBlock tone;
  tone.endPos = 48000 * 82;
  tone.toneLength = 2168;
  tone.tonePulses = 131082;
  const Played played = Play({tone});
  EXPECT_EQ(played.FirstItemBlocks, 4);  // 65535, 65535 and 12 pulses, then the pause
  ASSERT_GE(played.Pulses.size(), 131082u);
  EXPECT_EQ(std::vector<uint64_t>(played.Pulses.begin(), played.Pulses.begin() + 131082),
            std::vector<uint64_t>(131082, 2168));
}

uint32_t Little(const std::vector<uint8_t>& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
  return value;
}

constexpr size_t kSignatureAndInfo = 10;  // then the archive info: its ID and a word of length

// Where the block after the archive info starts.
size_t AfterArchiveInfo(const std::vector<uint8_t>& tzx) { return kSignatureAndInfo + 3 + Little(tzx, 11, 2); }

// Raw signal of more bytes than a 24-bit length holds is direct recordings
// (ID 0x15) cut on a byte where the level changes, the pause after the
// last: it plays every sample as one block would, rather than a length
// modulo 2^24.
TEST(TzxRawSignal, MoreThan24BitsOfBytesIsSeveralBlocks) {
  constexpr size_t kMost = 0xFFFFFF;
  TzxBlock raw;
  raw.raw = true;
  raw.bytes.assign(kMost + 2, 0x00);
  raw.bytes[kMost - 3] = 0x01;  // the level changes after this byte: the cut
  raw.bytes[kMost - 1] = 0x0F;  // a high stretch of 8 samples across where a block is full
  raw.bytes[kMost] = 0xF0;
  const int32_t samples = static_cast<int32_t>(raw.bytes.size() * 8 - 3);  // 5 bits of the last byte
  raw.endPos = samples;
  TzxBlock after;  // high from 100 ms on, which ends the low stretch
  after.raw = true;
  after.startPos = raw.endPos + 4800;
  after.endPos = after.startPos + 8;
  after.bytes = {0xFF};
  std::vector<uint8_t> tzx;
  const Played played = PlayImage({raw, after}, tzx);
  EXPECT_EQ(played.FirstItemBlocks, 2);

  const size_t first = AfterArchiveInfo(tzx);
  ASSERT_EQ(tzx[first], 0x15);
  EXPECT_EQ(Little(tzx, first + 3, 2), 0u);  // no pause
  EXPECT_EQ(tzx[first + 5], 8);
  EXPECT_EQ(Little(tzx, first + 6, 3), kMost - 2);
  const size_t second = first + 9 + kMost - 2;
  ASSERT_LT(second + 9, tzx.size());
  ASSERT_EQ(tzx[second], 0x15);
  EXPECT_EQ(Little(tzx, second + 3, 2), 100u);
  EXPECT_EQ(tzx[second + 5], 5);
  EXPECT_EQ(Little(tzx, second + 6, 3), 4u);

  // As the same signal played in one block, but for the longer low start.
  TzxBlock shorter = raw;
  shorter.bytes.erase(shorter.bytes.begin(), shorter.bytes.end() - 5);
  shorter.bytes[0] = 0x01;  // ends the first low stretch as the long one does
  shorter.endPos = 5 * 8 - 3;
  after.startPos = shorter.endPos + 4800;
  after.endPos = after.startPos + 8;
  std::vector<uint8_t> shorterTzx;
  Played expected = PlayImage({shorter, after}, shorterTzx);
  ASSERT_FALSE(expected.Pulses.empty());
  // libspectrum gives an edge's length in 32 bits: the long low start comes modulo 2^32.
  expected.Pulses[0] = (expected.Pulses[0] + (kMost - 3) * 8 * Rom::WholeTStatesPerSample) & 0xFFFFFFFF;
  EXPECT_EQ(played.Pulses, expected.Pulses);
}

uint64_t PulseCount(const std::vector<uint8_t>& tzx) {
  std::string error;
  ImagePlayer* player = OpenPlayer(tzx, error);
  if (player == nullptr) {
    ADD_FAILURE() << error;
    return 0;
  }
  uint64_t pulses = 0, tstates = 0;
  int block = 0;
  while (NextPulse(player, tstates, block)) ++pulses;
  ClosePlayer(player);
  return pulses;
}

// Data of more bytes than a 24-bit length holds: a turbo block of what it
// holds (whole bytes, no pause), then pure data (ID 0x14) of the rest with
// the last byte's bits and the pause; the same number of pulses.
TEST(TzxDataBlock, MoreThan24BitsOfBytesContinuesAsPureData) {
  constexpr size_t kMost = 0xFFFFFF;
  TzxBlock data;
  data.bytes.assign(kMost + 1, 0xFF);
  data.bytes[0] = 0x00;  // a header's pilot
  data.endPos = 48000;
  TzxBlock after;
  after.raw = true;
  after.startPos = data.endPos + 4800;
  after.endPos = after.startPos + 8;
  after.bytes = {0xFF};
  std::vector<uint8_t> tzx;
  std::vector<int> first;
  std::string error;
  ASSERT_TRUE(MakeImage("long.wav", {data, after}, ImageFormat::Tzx, tzx, &first, error)) << error;
  EXPECT_EQ(first[1] - first[0], 2);

  const size_t turbo = AfterArchiveInfo(tzx);
  ASSERT_EQ(tzx[turbo], 0x11);
  EXPECT_EQ(Little(tzx, turbo + 11, 2), static_cast<uint32_t>(Rom::PilotPulsesBefore(0x00)));
  EXPECT_EQ(tzx[turbo + 13], 8);
  EXPECT_EQ(Little(tzx, turbo + 14, 2), 0u);
  EXPECT_EQ(Little(tzx, turbo + 16, 3), kMost);
  const size_t rest = turbo + 19 + kMost;
  ASSERT_LT(rest + 11, tzx.size());
  ASSERT_EQ(tzx[rest], 0x14);
  EXPECT_EQ(Little(tzx, rest + 1, 2), static_cast<uint32_t>(Rom::ZeroPulse));
  EXPECT_EQ(Little(tzx, rest + 3, 2), static_cast<uint32_t>(Rom::OnePulse));
  EXPECT_EQ(tzx[rest + 5], 8);
  EXPECT_EQ(Little(tzx, rest + 6, 2), 100u);
  EXPECT_EQ(Little(tzx, rest + 8, 3), 1u);

  // As many pulses as one turbo block of fewer such bytes plays, and two a
  // bit for the bytes beyond those.
  TzxBlock fewer = data;
  fewer.bytes.resize(70000);
  std::vector<uint8_t> fewerTzx;
  ASSERT_TRUE(MakeImage("long.wav", {fewer, after}, ImageFormat::Tzx, fewerTzx, nullptr, error)) << error;
  EXPECT_EQ(PulseCount(tzx), PulseCount(fewerTzx) + (data.bytes.size() - fewer.bytes.size()) * 16);
}
#else
TEST(TzxPause, NotInThisBuild) { GTEST_SKIP() << "built without libspectrum"; }
#endif
