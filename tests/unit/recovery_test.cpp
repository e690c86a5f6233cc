// Recovery beyond the plain decoding: the readers (checksum-guided
// correction, the bit-synchronous reader), the repair of a tape by reading its
// stretches again, and combining copies (the bits of a block's copies, then
// whole takes and channels).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>

#include "core/block_judge.h"
#include "recovery/bit_sync_reader.h"
#include "recovery/merge.h"
#include "recovery/readers.h"
#include "recovery/repair.h"
#include "recovery/trust.h"
#include "tests/support/signal_gen.h"
#include "tests/support/sound_tape.h"

namespace {

// A block as a reader kept it, every bit read without doubt.
DataBlock Kept(const std::vector<uint8_t>& bytes, int32_t start = 0) {
  DataBlock block;
  block.Bytes = bytes;
  block.Info.StartPos = start;
  block.Info.EndPos = start + 48000;
  block.Rejudge();
  block.Doubtful.assign(bytes.size() * 8, false);
  return block;
}

// A worn block: bit `bit` read wrong, marked doubtful or not.
void Flip(DataBlock& block, size_t bit, bool doubtful) {
  block.Bytes[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
  if (doubtful) block.Doubtful[bit] = true;
  block.Rejudge();
}

// How a tape's signal wears: a burst of noise in place of it, a dip to a
// twelfth of its level, or Gaussian hiss 6 dB below the square wave's RMS.
enum class Wear { Burst, Dip, Hiss };

// Wears samples [from, from + length) of the signal, the same on every machine.
void Damage(SignalBuilder& signal, Wear wear, size_t from, size_t length) {
  std::vector<int16_t>& samples = signal.samples;
  uint64_t state = 7;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  const double rms = signal.amplitude / 2.0;
  for (size_t i = from; i < from + length; ++i) {
    switch (wear) {
      case Wear::Burst: samples[i] = static_cast<int16_t>((i * 7919 % 2001) * 20 - 20000); break;
      case Wear::Dip: samples[i] = static_cast<int16_t>(samples[i] / 12); break;
      case Wear::Hiss: {
        const double gauss = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
        samples[i] = static_cast<int16_t>(std::clamp(samples[i] + gauss * rms, -32767.0, 32767.0));
        break;
      }
    }
  }
}

std::vector<uint8_t> SomeData(size_t length, uint8_t step = 37, uint8_t first = 11) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * step + first);
  return data;
}

const std::vector<uint8_t> kData = TapeBlock(0xFF, SomeData(40));

// `files` header and data pairs, a file every 10 s from `start`.
std::vector<DataBlock> TapeOfFiles(int files, int32_t start, uint8_t seed) {
  std::vector<DataBlock> blocks;
  for (int f = 0; f < files; ++f) {
    std::vector<uint8_t> data(40 + f);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + f * 31 + i * 7);
    blocks.push_back(Kept(HeaderBlock(3, "file" + std::to_string(f), static_cast<uint16_t>(data.size()), 32768),
                          start + f * 480000));
    blocks.push_back(Kept(TapeBlock(0xFF, data), start + f * 480000 + 96000));
  }
  return blocks;
}

// The blocks as a copy of a tape: take `take`, no pauses.
CopyOfTape Copy(std::vector<DataBlock> blocks, const std::string& label, int take) {
  CopyOfTape copy;
  for (DataBlock& block : blocks) {
    block.Source.Take = take;
    copy.Items.push_back(block);
  }
  copy.Label = label;
  copy.Of.Take = take;
  return copy;
}

// The blocks of a tape a recovery pass returned, which must be sound.
std::vector<DataBlock> SoundBlocks(const Tape& tape) {
  EXPECT_TRUE(IsSoundTape(tape));
  return BlocksOf(tape);
}

std::vector<DataBlock> Blocks(const CombineResult& result) { return SoundBlocks(result.Items); }

std::vector<std::vector<uint8_t>> BytesOf(const std::vector<DataBlock>& blocks) {
  std::vector<std::vector<uint8_t>> out;
  for (const DataBlock& block : blocks) out.push_back(block.Bytes);
  return out;
}

// What `work` returns; a run still going after `seconds` (far longer than a
// sound one takes) ends the test program as failed, since a loop that never
// ends fills the memory as it goes.
template <typename Work>
auto EndsWithin(int seconds, Work work) {
  auto result = std::async(std::launch::async, work);
  if (result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "still running after %d s: the repair never ends\n", seconds);
    std::_Exit(1);
  }
  return result.get();
}

}  // namespace

// ---- Readers -----------------------------------------------------------------

TEST(CorrectByChecksum, FlipsOnlyWhatTheChecksumSinglesOut) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, bool>> flips;  // bit, marked doubtful
    std::vector<size_t> alsoDoubtful;            // right bits marked doubtful
    bool corrected;
    int32_t overLength = 0;                      // bytes read past the announced length
  };
  const Case cases[] = {
      {"one doubtful wrong bit", {{13, true}}, {}, true},
      {"three wrong bits in three columns", {{9, true}, {26, true}, {47, true}}, {}, true},
      {"a doubtful right bit in another column", {{13, true}}, {20}, true},
      {"two doubtful bits in one column", {{13, true}}, {21}, false},
      {"the wrong bit not marked", {{13, false}}, {}, false},
      {"two wrong bits in one column", {{13, true}, {21, true}}, {}, false},
      // Bits slipped in: a syndrome the doubtful bits cover mends nothing.
      {"bytes read past the announced length", {{13, true}}, {}, false, 1},
  };
  for (const Case& c : cases) {
    DataBlock block = Kept(kData);
    block.Info.OverLength = c.overLength;
    for (const auto& [bit, doubtful] : c.flips) Flip(block, bit, doubtful);
    for (size_t bit : c.alsoDoubtful) block.Doubtful[bit] = true;
    const std::vector<uint8_t> damaged = block.Bytes;
    int flipped = 0;
    EXPECT_EQ(CorrectByChecksum(block, flipped), c.corrected) << c.what;
    if (c.corrected) {
      EXPECT_EQ(block.Bytes, kData) << c.what;
      EXPECT_EQ(flipped, static_cast<int>(c.flips.size())) << c.what;
    } else {
      EXPECT_EQ(block.Bytes, damaged) << c.what << ": the block must stay as it was read";
    }
  }
}

TEST(BitSyncReader, ReadsThroughNoiseThatDefeatsThePlainDecoding) {
  const std::vector<uint8_t> data = SomeData(300, 73, 5);
  const std::vector<uint8_t> header = HeaderBlock(3, "noisy", static_cast<uint16_t>(data.size()), 32768);
  const std::vector<uint8_t> block = TapeBlock(0xFF, data);
  SignalBuilder signal;
  signal.amplitude = 6000;
  signal.Silence(24000).StandardBlock(header).Silence(48000).StandardBlock(block).Silence(24000);
  Damage(signal, Wear::Hiss, 0, signal.samples.size());

  DecoderSettings settings;
  const std::vector<DataBlock> plain = BlocksOf(DecodeStretch(signal.samples, 0, settings));
  bool plainReadBoth = plain.size() == 2;
  for (const DataBlock& kept : plain) plainReadBoth = plainReadBoth && kept.ChecksumOk();
  ASSERT_FALSE(plainReadBoth) << "the fixture must defeat the plain decoding";

  const std::vector<BitSyncBlock> found = ReadBitSynchronous(signal.samples, 0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Block.Bytes, header);
  EXPECT_EQ(found[1].Block.Bytes, block);
  EXPECT_EQ(found[1].Confidence.size(), block.size() * 8);
}

TEST(BitSyncReader, ARunOfOneBitsIsNoPilot) {
  // A stretch that starts inside 300 bytes of 0xFF (4800 one-bit half waves,
  // each 0.79 of a pilot half) followed by other bytes: no pilot, no block.
  std::vector<uint8_t> data(300, 0xFF);
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<uint8_t>(i * 37));
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(TapeBlock(0xFF, data)).Silence(24000);
  const size_t insideTheOnes = 24000 + 80000 + 20000;  // pilot (~75,000 samples) and 1,000 one bits in
  const std::vector<int16_t> stretch(signal.samples.begin() + static_cast<long>(insideTheOnes), signal.samples.end());
  for (int speed : {0, 100}) EXPECT_TRUE(ReadBitSynchronous(stretch, 0, 0, speed).empty()) << "speed " << speed;
}

// A block read to the length it must have ends where its signal does: one
// that a slipped bit left a bit short is not filled up from the silence.
TEST(BitSyncReader, ABlockTooShortIsNotReadOnIntoTheSilence) {
  const std::vector<uint8_t> block = TapeBlock(0xFF, SomeData(200, 73, 5));
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(block).Silence(24000);
  const std::vector<BitSyncBlock> found = ReadBitSynchronous(signal.samples, 0, static_cast<int32_t>(block.size() + 1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Block.Bytes, block);
}

// A block read to a length it falls short of (bits slipped in a dropout)
// reads on through silence, but not into the next block: that one is read
// whole, from its own pilot.
TEST(BitSyncReader, ABlockTooShortIsNotReadOnIntoTheNextBlock) {
  const std::vector<uint8_t> first = TapeBlock(0xFF, SomeData(200, 73, 5));
  const std::vector<uint8_t> second = TapeBlock(0xFF, SomeData(120, 29, 3));
  SignalBuilder signal;
  signal.amplitude = 6000;
  signal.Silence(24000).StandardBlock(first).Silence(48000).StandardBlock(second).Silence(24000);
  Damage(signal, Wear::Hiss, 0, signal.samples.size());  // no digital silence, where the timing would stall
  const std::vector<BitSyncBlock> found =
      ReadBitSynchronous(signal.samples, 0, static_cast<int32_t>(first.size() + 2000));
  ASSERT_EQ(found.size(), 2u);
  const std::vector<uint8_t>& read = found[0].Block.Bytes;
  EXPECT_TRUE(read.size() >= first.size() && std::equal(first.begin(), first.end(), read.begin()));
  EXPECT_EQ(found[1].Block.Bytes, second);
}

// Where the first sync pulse begins: the first run of one sign shorter than
// half a pilot pulse, after `from`.
size_t FirstShortPulse(const std::vector<int16_t>& x, size_t from) {
  size_t start = from;
  for (size_t i = from + 1; i < x.size(); ++i) {
    if ((x[i] >= 0) == (x[i - 1] >= 0)) continue;
    if (i - start < 14 && start > from) return start;
    start = i;
  }
  return x.size();
}

// Noise can keep a sync pulse from crossing back, so that it merges with the
// half wave before or after it: the sync is found by its shape in the
// signal, and the block is read.
TEST(BitSyncReader, ReadsABlockWhoseSyncPulseMergedWithItsNeighbour) {
  const std::vector<uint8_t> block = TapeBlock(0xFF, SomeData(100, 73, 5));
  for (int weak : {0, 1}) {
    SignalBuilder signal;
    signal.Silence(24000).StandardBlock(block).Silence(24000);
    std::vector<int16_t>& x = signal.samples;
    const size_t first = FirstShortPulse(x, 24000);
    // The sync's pulses are about 9 and 10 samples long.
    const size_t from = first + (weak == 0 ? 0 : 9), to = from + (weak == 0 ? 9 : 10);
    for (size_t i = from; i < to; ++i) x[i] = static_cast<int16_t>(x[i] / 8);
    const std::vector<BitSyncBlock> found = ReadBitSynchronous(x, 0);
    ASSERT_EQ(found.size(), 1u) << "sync pulse " << weak + 1 << " weak";
    EXPECT_EQ(found[0].Block.Bytes, block) << "sync pulse " << weak + 1 << " weak";
  }
}

// A whole block's bytes XOR to zero: any block that goes on from them with
// zero bytes holds its checksum wherever it is cut in those.
const std::vector<uint8_t> kXorsToZero = TapeBlock(0xFF, SomeData(30));

// A block whose signal ends on two zero bytes is vouched for by its end only
// where the signal ends there: a dip in a run of zero bytes that data goes
// on after cuts a piece whose checksum holds.
TEST(BitSyncReader, TwoZeroBytesIntoMoreDataAreNoEnd) {
  std::vector<uint8_t> start = kXorsToZero;
  start.push_back(0x00);
  const std::vector<uint8_t> endsOnZeros = TapeBlock(0xFF, {start.begin() + 1, start.end()});
  ASSERT_EQ(endsOnZeros.back(), 0x00);
  std::vector<uint8_t> data(start.begin() + 1, start.end());
  data.resize(data.size() + 60, 0x00);
  for (uint8_t byte : SomeData(100, 53, 7)) data.push_back(byte);
  const std::vector<uint8_t> zerosInside = TapeBlock(0xFF, data);
  // Where the run of zero bytes is, a third of the way in.
  SignalBuilder upToTheZeros;
  upToTheZeros.Silence(24000).StandardBlock({zerosInside.begin(), zerosInside.begin() + static_cast<long>(start.size()) + 20});
  const size_t inTheZeros = upToTheZeros.samples.size();

  struct Case {
    const char* name;
    const std::vector<uint8_t>& block;
    int pause;      // samples of silence before the next block's pilot
    bool dip;       // a 5 ms dip to a twelfth, in the run of zero bytes
    bool endsOnByte;  // of the first block read
  };
  const Case cases[] = {
      {"two zero bytes, then a pause and a pilot", endsOnZeros, 48000, false, true},
      {"two zero bytes, then a short pause and a pilot", endsOnZeros, 2400, false, true},
      {"a dip in a run of zero bytes", zerosInside, 48000, true, false},
  };
  for (const Case& c : cases) {
    SignalBuilder signal;
    signal.Silence(24000).StandardBlock(c.block).Silence(c.pause).StandardBlock(kData).Silence(24000);
    if (c.dip) Damage(signal, Wear::Dip, inTheZeros, 240);
    const std::vector<BitSyncBlock> found = ReadBitSynchronous(signal.samples, 0);
    ASSERT_FALSE(found.empty()) << c.name;
    const DataBlock& first = found.front().Block;
    EXPECT_TRUE(first.ChecksumOk()) << c.name;
    EXPECT_TRUE(std::equal(first.Bytes.begin(), first.Bytes.end(), c.block.begin())) << c.name;
    EXPECT_EQ(first.Bytes.size() == c.block.size(), !c.dip) << c.name;
    EXPECT_EQ(first.EndsOnByte, c.endsOnByte) << c.name;
  }
}

// ---- Repair ------------------------------------------------------------------

TEST(RepairTape, ABlockWithNoSecondReadingStaysBad) {
  // A tape whose data block is damaged beyond every pass: noise in its middle.
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(HeaderBlock(3, "code", 60, 32768)).Silence(24000);
  std::vector<uint8_t> data(60, 0x5A);
  signal.StandardBlock(TapeBlock(0xFF, data)).Silence(48000);
  Damage(signal, Wear::Burst, signal.samples.size() - 48000 - 5000, 1500);
  MemoryArchive store(signal.samples);
  DecoderSettings settings;
  const Tape plain = DecodeStretch(signal.samples, 0, settings);
  const std::vector<DataBlock> plainBlocks = BlocksOf(plain);
  ASSERT_GE(plainBlocks.size(), 2u);
  ASSERT_FALSE(plainBlocks[1].ChecksumOk()) << "the fixture must defeat the plain decoding";
  const std::vector<DataBlock> repaired = SoundBlocks(RepairTape(plain, store, settings));
  for (const DataBlock& block : repaired) {
    if (block.ChecksumOk()) {
      EXPECT_TRUE(block.Info.IsHeader || block.Bytes == TapeBlock(0xFF, data));
    }
  }
}

// A header whose data block stays bad, then a headerless block that only the
// bit-by-bit reading gets whole: that block is judged after the broken data
// block before it, not as the header's data, and comes back.
TEST(RepairTape, AHeaderlessBlockAfterALostDataBlockComesBack) {
  SignalBuilder signal;
  signal.amplitude = 6000;
  signal.Silence(24000).StandardBlock(HeaderBlock(3, "code", 300, 32768)).Silence(24000);
  const size_t dataStart = signal.samples.size();
  signal.StandardBlock(TapeBlock(0xFF, SomeData(300, 41, 7))).Silence(48000);
  Damage(signal, Wear::Burst, (dataStart + signal.samples.size()) / 2, 3000);
  const size_t headerlessStart = signal.samples.size();
  const std::vector<uint8_t> headerless = TapeBlock(0x80, SomeData(200, 73, 5));
  signal.StandardBlock(headerless).Silence(48000);
  Damage(signal, Wear::Hiss, headerlessStart, signal.samples.size() - headerlessStart);
  MemoryArchive store(signal.samples);
  DecoderSettings settings;
  const Tape plain = DecodeStretch(signal.samples, 0, settings);
  for (const DataBlock& block : BlocksOf(plain))
    ASSERT_FALSE(block.ChecksumOk() && block.Bytes == headerless) << "the fixture must defeat the plain decoding";
  const std::vector<DataBlock> repaired = SoundBlocks(RepairTape(plain, store, settings));
  ASSERT_FALSE(repaired.empty());
  EXPECT_TRUE(repaired.front().Info.IsHeader);
  EXPECT_TRUE(std::any_of(repaired.begin(), repaired.end(),
                          [&](const DataBlock& block) { return block.Bytes == headerless; }));
}

// A block that the session reads up to the very end of the recording starts
// where it ends (the session moves its start there): the stretch read again
// takes it once and ends.
TEST(RepairTape, AHeaderReadUpToTheEndOfTheRecordingIsTakenOnce) {
  const std::vector<uint8_t> header = HeaderBlock(3, "end", 40, 32768);
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(header);  // nothing after its last bit
  const int32_t size = static_cast<int32_t>(signal.samples.size());
  MemoryArchive store(signal.samples);
  DecoderSettings settings;
  const std::vector<DataBlock> plain = BlocksOf(DecodeStretch(signal.samples, 0, settings));
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(plain[0].Info.StartPos, plain[0].Info.EndPos) << "the fixture must end where the block does";
  const std::vector<DataBlock> found =
      EndsWithin(5, [&] { return ReadStretchAgain(store, 0, size, nullptr, settings); });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Bytes, header);
}

// A damaged block at the very end of the recording, read whole again, takes
// the place of the damaged reading: one copy of it stays, the good one.
TEST(RepairTape, ABlockRepairedAtTheEndOfTheRecordingIsKeptOnce) {
  const std::vector<uint8_t> data = TapeBlock(0xFF, std::vector<uint8_t>(40, 0x5A));
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(HeaderBlock(3, "end", 40, 32768)).Silence(24000);
  const size_t start = signal.samples.size();
  signal.StandardBlock(data);  // nothing after its last bit
  Damage(signal, Wear::Dip, start + (signal.samples.size() - start) * 9 / 10, 300);
  MemoryArchive store(signal.samples);
  DecoderSettings settings;
  const Tape plain = DecodeStretch(signal.samples, 0, settings);
  const std::vector<DataBlock> plainBlocks = BlocksOf(plain);
  ASSERT_EQ(plainBlocks.size(), 2u);
  ASSERT_FALSE(plainBlocks[1].ChecksumOk()) << "the fixture must defeat the plain decoding";
  const std::vector<DataBlock> repaired = SoundBlocks(EndsWithin(5, [&] { return RepairTape(plain, store, settings); }));
  ASSERT_EQ(repaired.size(), 2u);
  EXPECT_TRUE(repaired[0].Info.IsHeader);
  EXPECT_EQ(repaired[1].Bytes, data);
}

// A run of fragments that leaves no block of its stretch is said on the
// block after it.
TEST(RepairTape, FragmentsThatLeaveNothingAreSaidOnTheNextBlock) {
  const std::vector<DataBlock> files = TapeOfFiles(2, 0, 1);
  Tape plain;
  plain.push_back(files[0]);
  plain.push_back(files[1]);
  for (int32_t at : {200000, 260000}) plain.push_back(Kept({0xFF, 0x12, 0x34}, at));
  plain.push_back(files[2]);
  plain.push_back(files[3]);
  MemoryArchive silence(std::vector<int16_t>(1200000, 0));
  const std::vector<DataBlock> repaired = SoundBlocks(RepairTape(plain, silence, DecoderSettings{}));
  ASSERT_EQ(repaired.size(), 4u);
  EXPECT_EQ(repaired[2].Recovery, "2 fragments before it dropped");
}

// A headerless block that only its checksum vouches for, which no other
// reading of its stretch agrees with (here silence): questioned, it is
// noted unconfirmed where it looks slipped, and kept as it was read.
TEST(RepairTape, AHeaderlessBlockThatLooksSlippedAndThatNoReadingAgreesWithIsUnconfirmed) {
  struct Case {
    const char* what;
    bool questioning;
    int32_t restZeros, leftoverBits;
    const char* recovery;
  };
  const Case cases[] = {
      {"zeros filled in, bits left over", true, 2, 1, "unconfirmed"},
      {"dropouts filled with zeros", true, 40, 0, "unconfirmed"},
      {"a few zeros, whole bytes", true, 2, 0, ""},
      {"not questioned", false, 40, 1, ""},
  };
  for (const Case& c : cases) {
    DataBlock block = Kept(TapeBlock(0xFF, std::vector<uint8_t>(300, 0x5C)), 100000);
    block.Info.RestZeroCount = c.restZeros;
    block.Info.LeftoverBits = c.leftoverBits;
    Tape plain;
    plain.push_back(block);
    MemoryArchive silence(std::vector<int16_t>(400000, 0));
    const std::vector<DataBlock> repaired =
        SoundBlocks(RepairTape(plain, silence, DecoderSettings{}, {}, c.questioning));
    ASSERT_EQ(repaired.size(), 1u) << c.what;
    EXPECT_EQ(repaired[0].Bytes, block.Bytes) << c.what;
    EXPECT_EQ(repaired[0].Recovery, c.recovery) << c.what;
    EXPECT_EQ(repaired[0].Unconfirmed, *c.recovery != 0) << c.what;
  }
}

// ---- Combining the bits of copies of a block ---------------------------------

TEST(CombineBits, AnUndoubtfulBitWins) {
  DataBlock left = Kept(kData), right = Kept(kData);
  Flip(left, 30, true);
  Flip(right, 70, true);
  DataBlock combined;
  ASSERT_TRUE(CombineBits({&left, &right}, combined));
  EXPECT_EQ(combined.Bytes, kData);
  EXPECT_TRUE(combined.ChecksumOk());
}

TEST(CombineBits, RefusesCopiesThatDisagree) {
  DataBlock left = Kept(kData);
  std::vector<uint8_t> other(kData.size(), 0x55);
  DataBlock right = Kept(other);
  DataBlock combined;
  EXPECT_FALSE(CombineBits({&left, &right}, combined));
  DataBlock shorter = Kept(std::vector<uint8_t>(kData.begin(), kData.end() - 1));
  EXPECT_FALSE(CombineBits({&left, &shorter}, combined));
}

// ---- Combining copies of a tape: takes and channels --------------------------

TEST(CombineCopies, TakesThatLostDifferentBlocks) {
  const std::vector<DataBlock> tape = TapeOfFiles(4, 0, 1);
  std::vector<DataBlock> first = tape, second = TapeOfFiles(4, 96000, 1);
  Flip(first[3], 20, false);     // bad in take 1 only
  second.erase(second.begin() + 5);  // lost in take 2
  Flip(second[1], 50, false);    // bad in take 2 only
  const CombineResult result = CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes");
  EXPECT_TRUE(result.Warning.empty()) << result.Warning;
  EXPECT_EQ(BytesOf(Blocks(result)), BytesOf(tape));
  EXPECT_EQ(Blocks(result)[3].Recovery, "from take 2");
  EXPECT_EQ(Blocks(result)[1].Recovery, "");
}

TEST(CombineCopies, BadInEveryTakeIsCombinedOrLeftBad) {
  const std::vector<DataBlock> tape = TapeOfFiles(2, 0, 1);
  std::vector<DataBlock> first = tape, second = tape;
  Flip(first[1], 20, true);
  Flip(second[1], 100, true);
  CombineResult result = CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes");
  EXPECT_EQ(BytesOf(Blocks(result)), BytesOf(tape));
  EXPECT_EQ(Blocks(result)[1].Recovery, "combined from 2 takes");
  // The same bit wrong and doubtful in both: nothing to choose, the block stays bad.
  second = first;
  result = CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes");
  EXPECT_FALSE(Blocks(result)[1].ChecksumOk());
  EXPECT_EQ(Blocks(result)[1].Bytes, first[1].Bytes);
}

// Which take's reading of a block is kept does not hang on the order of the
// takes: a whole reading beats a bad one, and of two whose checksums hold,
// the one without doubts beats one whose bits a dropout slipped.
TEST(CombineCopies, TheOrderOfTheTakesDoesNotChooseTheReading) {
  struct Case {
    const char* what;
    uint16_t length;  // of the data the header announces
    size_t wrongBytes;  // bytes of the worse reading with a bit wrong (two: its checksum holds)
  };
  const Case cases[] = {
      {"a short block slipped, its checksum holding", 16, 2},
      {"a block slipped in two bytes, its checksum holding", 100, 2},
      {"a short block with a wrong bit", 16, 1},
      {"a block with a wrong bit", 100, 1},
  };
  for (const Case& c : cases) {
    const std::vector<DataBlock> tape{Kept(HeaderBlock(3, "code", c.length, 32768), 0),
                                      Kept(TapeBlock(0xFF, SomeData(c.length)), 96000)};
    std::vector<DataBlock> worse = tape;
    for (size_t byte = 3; byte < 3 + c.wrongBytes; ++byte) Flip(worse[1], byte * 8, false);
    worse[1].Info.RestZeroCount = 8;
    ASSERT_EQ(worse[1].ChecksumOk(), c.wrongBytes == 2) << c.what;
    for (const bool worseFirst : {true, false}) {
      const std::vector<DataBlock>& first = worseFirst ? worse : tape;
      const std::vector<DataBlock>& second = worseFirst ? tape : worse;
      const CombineResult result =
          CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes");
      EXPECT_EQ(BytesOf(Blocks(result)), BytesOf(tape)) << c.what << (worseFirst ? ", worse first" : ", worse second");
    }
  }
}

// With three takes, a block the first lost is still said to come from the
// take it was taken from.
TEST(CombineCopies, ThreeTakesSayWhereABlockCameFrom) {
  const std::vector<DataBlock> tape = TapeOfFiles(3, 0, 1);
  std::vector<DataBlock> first = tape, second = tape, third = tape;
  first.erase(first.begin() + 3);  // lost in take 1
  Flip(first[1], 20, false);       // bad in take 1, good in the others
  Flip(second[5], 30, false);      // bad in take 2, good in the others
  const std::vector<DataBlock> result =
      Blocks(CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2), Copy(third, "take 3", 3)}, false, "takes"));
  EXPECT_EQ(BytesOf(result), BytesOf(tape));
  ASSERT_EQ(result.size(), tape.size());
  EXPECT_EQ(result[1].Recovery, "from take 2");
  EXPECT_EQ(result[3].Recovery, "from take 2");
  EXPECT_EQ(result[5].Recovery, "");
}

// A block that only take 2 read lies where take 1 holds it: take 2, with a
// shorter lead-in and 1 % fast, is mapped by the blocks both read. Take 1's
// reading of noise there, which matched nothing, is a broken piece of it.
TEST(CombineCopies, ABlockOnlyTheSecondTakeReadLiesInTheFirstTakesTime) {
  const std::vector<DataBlock> tape = TapeOfFiles(3, 96000, 1);
  struct Case {
    const char* what;
    std::function<void(std::vector<DataBlock>&)> first;  // take 1's loss of block 3
    const char* expected;
  };
  const Case cases[] = {
      {"lost in take 1", [](std::vector<DataBlock>& blocks) { blocks.erase(blocks.begin() + 3); }, "from take 2"},
      {"read on into a dropout in take 1",
       [](std::vector<DataBlock>& blocks) {
         DataBlock& noise = blocks[3];
         noise.Bytes.resize(noise.Bytes.size() + 30, 0);
         noise.Info.RestZeroCount = 8 * 30;
         noise.Bytes.back() ^= 1;
         noise.Rejudge();
       },
       "from take 2, 1 broken piece of it in take 1 dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DataBlock> first = tape, second = tape;
    c.first(first);
    for (DataBlock& block : second)
      for (int32_t* at : {&block.Info.StartPos, &block.Info.EndPos}) *at = static_cast<int32_t>(*at * 0.99) - 60000;
    const std::vector<DataBlock> result =
        Blocks(CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes"));
    ASSERT_EQ(BytesOf(result), BytesOf(tape));
    EXPECT_EQ(result[3].Recovery, c.expected);
    EXPECT_NEAR(result[3].Info.StartPos, tape[3].Info.StartPos, 2);
    EXPECT_NEAR(result[3].Info.EndPos, tape[3].Info.EndPos, 2);
  }
}

TEST(CombineCopies, AnExtraBlockInOneTakeIsKept) {
  const std::vector<DataBlock> tape = TapeOfFiles(3, 0, 1);
  std::vector<DataBlock> second = tape;
  const std::vector<DataBlock> extra = TapeOfFiles(1, 200000, 99);  // between files 0 and 1
  second.insert(second.begin() + 2, extra.begin(), extra.end());
  const CombineResult result = CombineCopies({Copy(tape, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes");
  ASSERT_EQ(Blocks(result).size(), tape.size() + 2);
  EXPECT_EQ(Blocks(result)[2].Bytes, extra[0].Bytes);
  EXPECT_EQ(Blocks(result)[2].Recovery, "from take 2");
}

// A headerless block that one take cut short where its checksum held (in a
// run of zero bytes) is a piece of the block another take read whole beside
// it: only the whole one is kept, whichever take has it. A lone block with
// other bytes stays.
TEST(CombineCopies, APieceOfABlockAnotherTakeReadWholeIsDropped) {
  std::vector<uint8_t> bytes = kXorsToZero;
  const size_t pieceLength = bytes.size() + 4;
  bytes.resize(bytes.size() + 20, 0x00);
  for (uint8_t byte : SomeData(50)) bytes.push_back(byte);
  bytes.push_back(0);
  bytes.back() = ChecksumOf(bytes.data(), static_cast<int32_t>(bytes.size()));
  const DataBlock whole = Kept(bytes, 1000000);
  const DataBlock piece = Kept({bytes.begin(), bytes.begin() + static_cast<long>(pieceLength)}, 1000000);
  ASSERT_TRUE(whole.ChecksumOk() && piece.ChecksumOk());
  const DataBlock other = Kept(TapeBlock(0xFF, SomeData(80, 19, 3)), 1100000);

  struct Case {
    const char* name;
    const DataBlock& first;   // take 1's reading of the block
    const DataBlock& second;  // take 2's
    std::vector<std::vector<uint8_t>> kept;
    std::string note;         // on the kept block
  };
  const Case cases[] = {
      {"a piece in take 2", whole, piece, {whole.Bytes}, "1 broken piece of it in take 2 dropped"},
      {"a piece in take 1", piece, whole, {whole.Bytes}, "from take 2, 1 broken piece of it in take 1 dropped"},
      {"another block", whole, other, {whole.Bytes, other.Bytes}, ""},
  };
  for (const Case& c : cases) {
    std::vector<DataBlock> first = TapeOfFiles(2, 0, 1), second = first;
    first.push_back(c.first);
    second.push_back(c.second);
    const std::vector<DataBlock> result =
        Blocks(CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes"));
    ASSERT_EQ(result.size(), 4 + c.kept.size()) << c.name;
    const std::vector<DataBlock> last(result.begin() + 4, result.end());
    EXPECT_EQ(BytesOf(last), c.kept) << c.name;
    EXPECT_EQ(last.front().Recovery, c.note) << c.name;
  }
}

// Takes whose plain readings broke every block, each in other places, are
// still one tape: broken readings of one block begin alike.
TEST(CombineCopies, TakesBrokenThroughoutAreMatchedByHowTheirBlocksBegin) {
  std::vector<DataBlock> first = TapeOfFiles(3, 0, 1), second;
  for (size_t i = 1; i < first.size(); i += 2) {
    DataBlock lostHeader = first[i];  // take 2 lost the header, and read the data a byte short
    lostHeader.Bytes.pop_back();
    lostHeader.Rejudge();
    second.push_back(lostHeader);
    first[i].Bytes.push_back(0x5A);  // take 1 read a byte too many
    first[i].Rejudge();
  }
  const CombineResult result = CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes");
  EXPECT_TRUE(result.Warning.empty()) << result.Warning;
  EXPECT_EQ(BlocksOf(result.Items).size(), first.size());
}

TEST(CombineCopies, TakesOfDifferentTapesAreNotCombined) {
  std::vector<DataBlock> first = TapeOfFiles(3, 0, 1), second = TapeOfFiles(3, 0, 77);
  for (DataBlock& block : second) {  // other names too, checksums kept good
    block.Bytes[2] ^= 0x20;
    block.Bytes.back() ^= 0x20;
    block.Rejudge();
  }
  Flip(first[1], 9, true);
  const CombineResult result = CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes");
  EXPECT_FALSE(result.Warning.empty());
  // Every take's blocks one after the other, each take in its own time: the
  // tape is not one signal, so not a sound tape.
  const std::vector<DataBlock> kept = BlocksOf(result.Items);
  ASSERT_EQ(kept.size(), first.size() + second.size());
  EXPECT_EQ(kept[1].Bytes, first[1].Bytes);  // still bad, nothing invented
  EXPECT_FALSE(kept[1].ChecksumOk());
  EXPECT_EQ(kept.back().Recovery, "from take 2");
  // A take of another tape read badly throughout: blocks of like lengths do
  // not make it the same tape.
  for (DataBlock& block : second) Flip(block, 12, true);
  const CombineResult worn = CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes");
  EXPECT_FALSE(worn.Warning.empty());
  EXPECT_EQ(BlocksOf(worn.Items).size(), first.size() + second.size());
}

// Two versions of a game under one name (a 300-byte and a 500-byte "game"):
// both headers and both data blocks are kept, each data block after its own
// header, with a note of the take it came from.
TEST(CombineCopies, VersionsThatShareANameAreNotMerged) {
  std::vector<DataBlock> first, second;
  first.push_back(Kept(HeaderBlock(3, "game", 300, 32768), 0));
  first.push_back(Kept(TapeBlock(0xFF, SomeData(300)), 96000));
  first.push_back(Kept(HeaderBlock(3, "other", 40, 32768), 480000));
  first.push_back(Kept(TapeBlock(0xFF, SomeData(40)), 576000));
  second = first;
  second[0] = Kept(HeaderBlock(3, "game", 500, 40000), 0);
  second[1] = Kept(TapeBlock(0xFF, SomeData(500)), 96000);
  // Both versions stay, each at the place of its take: such a tape is not sound.
  const std::vector<DataBlock> result =
      BlocksOf(CombineCopies({Copy(first, "take 1", 1), Copy(second, "take 2", 2)}, false, "takes").Items);
  std::vector<std::vector<uint8_t>> bytes = BytesOf(result);
  for (const DataBlock& block : {first[0], first[1], second[0], second[1], first[2], first[3]})
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), block.Bytes), 1) << block.Length() << " bytes";
  for (size_t i = 0; i + 1 < result.size(); ++i) {
    if (result[i].Info.IsHeader && !result[i + 1].Info.IsHeader) {
      EXPECT_EQ(result[i + 1].Length(), AnnouncedLength(result[i])) << "data after the header at " << i;
    }
  }
}

// A headerless block that each take read badly in another place: read again
// bit by bit in both and combined by the readings' confidences.
TEST(CombineCopies, HeaderlessBlockBadInBothTakesIsCombinedByConfidence) {
  const std::vector<uint8_t> block = TapeBlock(0xFF, SomeData(1203, 73, 5));
  std::vector<CopyOfTape> takes;
  std::vector<std::unique_ptr<MemoryArchive>> archives;
  for (int take = 1; take <= 2; ++take) {
    // A one bit worn to a length between a zero's and a one's, in another
    // third of the block in each take.
    size_t worn = take == 1 ? 3000 : 7000;
    while (BitOf(block, worn) == 0) ++worn;
    SignalBuilder signal;
    signal.Silence(24000 * take).StandardBlockWithWornBit(block, worn, 16.0).Silence(24000);
    const Origin origin{take, 0, Reader::Plain};
    CopyOfTape copy;
    copy.Items = DecodeStretch(signal.samples, 0, DecoderSettings{}, origin);
    const std::vector<DataBlock> plain = BlocksOf(copy.Items);
    ASSERT_EQ(plain.size(), 1u) << "take " << take;
    ASSERT_FALSE(plain[0].ChecksumOk()) << "the fixture must defeat the plain decoding of take " << take;
    archives.push_back(std::make_unique<MemoryArchive>(signal.samples));
    copy.Samples = archives.back().get();
    copy.Label = "take " + std::to_string(take);
    copy.Of = origin;
    takes.push_back(std::move(copy));
  }
  const std::vector<DataBlock> result = Blocks(CombineCopies(takes, false, "takes"));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].Bytes, block);
  EXPECT_EQ(result[0].Recovery, "combined from 2 takes, repaired 2 bits");
}

// Blocks at other timings are combined as the others are, but matched only
// with readings at their own timings: bits combined where every copy failed,
// a piece a dropout cut short matched with the whole reading of another
// take. Two blocks at other timings are never one.
TEST(CombineCopies, BlocksAtOtherTimingsAreCombinedAtTheirTimings) {
  const std::vector<uint8_t> fast = TapeBlock(0xFF, SomeData(300, 29, 3));
  const auto timed = [&fast](int32_t zero, int32_t at) {
    DataBlock block = Kept(fast, at);
    block.Timed = true;
    block.Timing = {1800, 2000, {500, 600}, zero, 2 * zero, 8};
    block.Source.Reading = Reader::Pulses;
    return block;
  };
  struct Case {
    const char* what;
    bool takes;
    int32_t otherZero;                            // the second copy's zero pulse
    std::function<void(DataBlock&)> first, second;  // the damage of each copy
    const char* expected;                         // the block's notes; none: two blocks stay
  };
  const auto flip = [](size_t bit) { return [bit](DataBlock& block) { Flip(block, bit, true); }; };
  const auto cutShort = [](DataBlock& block) {
    block.Bytes.resize(120);
    block.Info.EndPos = block.Info.StartPos + 19000;
    block.Rejudge();
  };
  const Case cases[] = {
      {"bad in both channels", false, 428, flip(100), flip(900), "combined from 2 channels"},
      {"bad in both takes", true, 428, flip(100), flip(900), "combined from 2 takes"},
      {"cut short in take 1", true, 428, cutShort, [](DataBlock&) {}, "from take 2"},
      {"at other timings in take 2", true, 600, flip(100), [](DataBlock&) {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<DataBlock> tape = TapeOfFiles(1, 0, 1);
    std::vector<DataBlock> one = tape, two = c.takes ? TapeOfFiles(1, 24000, 1) : tape;
    one.push_back(timed(428, 300000));
    two.push_back(timed(c.otherZero, c.takes ? 324000 : 300000));
    c.first(one.back());
    c.second(two.back());
    const std::string name = c.takes ? "take" : "channel";
    CopyOfTape first = Copy(one, name + " 1", 1), second = Copy(two, name + " 2", c.takes ? 2 : 1);
    if (!c.takes) first.Of.Channel = 1, second.Of.Channel = 2;
    const CombineResult combined = CombineCopies({first, second}, !c.takes, c.takes ? "takes" : "channels");
    if (c.expected == nullptr) {
      // Each kept where its take has it: such a tape is not sound.
      const std::vector<DataBlock> both = BlocksOf(combined.Items);
      ASSERT_EQ(both.size(), 4u);
      EXPECT_EQ(both[3].Timing.ZeroPulse, 600);
      continue;
    }
    const std::vector<DataBlock> result = Blocks(combined);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[2].Bytes, fast);
    EXPECT_EQ(result[2].Recovery, c.expected);
    EXPECT_TRUE(result[2].Timed);
    EXPECT_EQ(result[2].Timing.ZeroPulse, 428);
    EXPECT_EQ(result[2].Info.StartPos, 300000) << "in the first copy's time base";
  }
}

// Channel 1 broke a block into pieces that channel 2 read whole: the pieces
// are dropped, and said once.
TEST(CombineCopies, BrokenPiecesBesideAGoodChannelAreDropped) {
  const std::vector<DataBlock> tape = TapeOfFiles(2, 0, 1);
  const std::vector<uint8_t> screen = TapeBlock(0xFF, std::vector<uint8_t>(6912, 0x3C));
  std::vector<DataBlock> left = tape, right = tape;
  DataBlock whole = Kept(screen, 1000000);
  whole.Info.EndPos = 1000000 + 48000 * 30;
  right.push_back(whole);
  for (const auto& [at, length] : std::vector<std::pair<int32_t, size_t>>{{1010000, 238}, {1400000, 45}, {1900000, 60}}) {
    DataBlock piece = Kept(std::vector<uint8_t>(screen.begin(), screen.begin() + static_cast<long>(length)), at);
    piece.Info.EndPos = at + 10000;
    Flip(piece, length * 8 - 1, false);
    left.push_back(piece);
  }
  left.push_back(Kept(TapeBlock(0xFF, SomeData(30)), 3000000));
  right.push_back(left.back());
  CopyOfTape one = Copy(left, "channel 1", 1), two = Copy(right, "channel 2", 1);
  one.Of.Channel = 1;
  two.Of.Channel = 2;
  const std::vector<DataBlock> result = Blocks(CombineCopies({one, two}, true, "channels"));
  ASSERT_EQ(result.size(), tape.size() + 2);
  EXPECT_EQ(result[tape.size()].Bytes, screen);
  EXPECT_EQ(result[tape.size()].Recovery, "from channel 2, 3 broken pieces of it in channel 1 dropped");
  EXPECT_EQ(result.back().Recovery, "");
}

// Two channels that read one header differently, each with its checksum
// holding: the reading with more doubts is dropped and said on the other;
// two readings as doubtful as each other both stay.
TEST(CombineCopies, AReadingAnotherChannelContradictsIsDropped) {
  for (const bool asDoubtful : {true, false}) {
    const std::vector<DataBlock> tape = TapeOfFiles(2, 0, 1);
    std::vector<DataBlock> left = tape, right = tape;
    // Channel 1's second header: another name, its checksum made to hold.
    DataBlock& garbled = left[2];
    garbled.Bytes[3] ^= 0x41;
    garbled.Bytes[4] ^= 0x41;
    garbled.Rejudge();
    ASSERT_TRUE(garbled.ChecksumOk());
    garbled.Doubtful[3 * 8 + 1] = garbled.Doubtful[4 * 8 + 1] = true;
    if (!asDoubtful) right[2].Doubtful[5 * 8] = right[2].Doubtful[6 * 8] = true;
    CopyOfTape one = Copy(left, "channel 1", 1), two = Copy(right, "channel 2", 1);
    one.Of.Channel = 1;
    two.Of.Channel = 2;
    const CombineResult combined = CombineCopies({one, two}, true, "channels");
    // Two readings that both stay lie at one place: such a tape is not sound.
    const std::vector<DataBlock> result = asDoubtful ? Blocks(combined) : BlocksOf(combined.Items);
    if (asDoubtful) {
      EXPECT_EQ(BytesOf(result), BytesOf(tape));
      EXPECT_EQ(result[2].Recovery, "from channel 2, 1 other reading of it in channel 1 dropped");
    } else {
      EXPECT_EQ(result.size(), tape.size() + 1) << "neither reading is more doubtful: both stay";
    }
  }
}

// A header whose data block holds with the length it announces outweighs a
// contradicting one whose length the data block belies, however few doubts
// that one has.
TEST(CombineCopies, AHeaderItsDataBlockConfirmsOutweighsALessDoubtfulOne) {
  const std::vector<DataBlock> tape = TapeOfFiles(2, 0, 1);
  std::vector<DataBlock> left = tape, right = tape;
  DataBlock& garbled = left[2];  // another length, its checksum made to hold
  garbled.Bytes[12] ^= 0x01;
  garbled.Bytes[14] ^= 0x01;
  garbled.Rejudge();
  ASSERT_TRUE(garbled.ChecksumOk());
  right[2].Doubtful[5 * 8] = right[2].Doubtful[6 * 8] = true;
  CopyOfTape one = Copy(left, "channel 1", 1), two = Copy(right, "channel 2", 1);
  one.Of.Channel = 1;
  two.Of.Channel = 2;
  const std::vector<DataBlock> result = Blocks(CombineCopies({one, two}, true, "channels"));
  EXPECT_EQ(BytesOf(result), BytesOf(tape));
  EXPECT_EQ(result[2].Recovery, "from channel 2, 1 other reading of it in channel 1 dropped");
}

// Channels keep the pauses that every channel measured: a gap a dropout made
// in one channel is no pause of the tape.
TEST(CombineCopies, ChannelsKeepThePausesEveryChannelMeasured) {
  const std::vector<DataBlock> tape = TapeOfFiles(3, 0, 1);
  CopyOfTape one = Copy(tape, "channel 1", 1), two = Copy(tape, "channel 2", 1);
  one.Of.Channel = 1;
  two.Of.Channel = 2;
  // Between files 1 and 2 both channels measured a pause; between files 0
  // and 1 only channel 1, whose pilot a dropout cut.
  one.Items.insert(one.Items.begin() + 4, Pause{tape[3].Info.EndPos, tape[4].Info.StartPos});
  two.Items.insert(two.Items.begin() + 4, Pause{tape[3].Info.EndPos + 10, tape[4].Info.StartPos - 10});
  one.Items.insert(one.Items.begin() + 2, Pause{tape[1].Info.EndPos, tape[2].Info.StartPos});
  const Tape combined = CombineCopies({one, two}, true, "channels").Items;
  std::vector<std::pair<int32_t, int32_t>> pauses;
  for (const TapeItem& item : combined)
    if (item.IsPause()) pauses.push_back({item.From(), item.To()});
  EXPECT_EQ(pauses, (std::vector<std::pair<int32_t, int32_t>>{{tape[3].Info.EndPos, tape[4].Info.StartPos}}));
  ASSERT_EQ(combined.size(), tape.size() + 1);
  EXPECT_TRUE(combined[4].IsPause());
}
