// Copies combined by time: channels whose dropouts lie apart read as one,
// and another take's moments mapped onto the reference's.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "recovery/by_time.h"
#include "recovery/merge.h"
#include "recovery/readers.h"
#include "recovery/trust.h"
#include "tests/support/signal_gen.h"
#include "tests/support/sound_tape.h"

namespace {

std::vector<uint8_t> SomeData(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 73 + 5);
  return data;
}

// A dropout: samples [from, from + length) at a fortieth of their level.
void Dropout(std::vector<int16_t>& samples, size_t from, size_t length) {
  for (size_t i = from; i < from + length && i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(samples[i] / 40);
}

}  // namespace

// Both channels lose stretches of the data block, each at other places and
// under hiss: neither reads it whole, and the copies' own readings combined
// cannot be trusted; read together by time, the block comes back whole.
TEST(CombineByTime, ChannelsWithDropoutsApartGiveTheBlockWhole) {
  const std::vector<uint8_t> data = SomeData(600);
  const std::vector<uint8_t> header = HeaderBlock(3, "apart", static_cast<uint16_t>(data.size()), 32768);
  const std::vector<uint8_t> block = TapeBlock(0xFF, data);
  SignalBuilder clean;
  clean.amplitude = 8000;
  clean.Silence(24000).StandardBlock(header).Silence(48000);
  const size_t dataStart = clean.samples.size() + 100000;  // past the data block's pilot
  clean.StandardBlock(block).Silence(24000);
  std::vector<CopyOfTape> channels;
  std::vector<std::unique_ptr<MemoryArchive>> archives;
  for (int channel = 1; channel <= 2; ++channel) {
    std::vector<int16_t> samples = clean.samples;
    // Every 3000 samples a 16 ms dropout, channel 2's half way between channel 1's.
    for (size_t at = dataStart + (channel - 1) * 1500; at < samples.size() - 24000; at += 3000) Dropout(samples, at, 800);
    AddNoise(samples, 3000, static_cast<uint32_t>(channel));
    const Origin origin{1, channel, Reader::Plain};
    CopyOfTape copy;
    copy.Items = DecodeStretch(samples, 0, DecoderSettings{}, origin);
    for (const DataBlock& read : BlocksOf(copy.Items))
      ASSERT_FALSE(read.Bytes == block) << "the fixture must defeat channel " << channel << "'s plain reading";
    archives.push_back(std::make_unique<MemoryArchive>(std::move(samples)));
    copy.Samples = archives.back().get();
    copy.Label = "channel " + std::to_string(channel);
    copy.Of = origin;
    channels.push_back(std::move(copy));
  }
  const CombineResult combined = CombineCopies(channels, true, "channels");
  EXPECT_TRUE(IsSoundTape(combined.Items));
  const std::vector<DataBlock> blocks = BlocksOf(combined.Items);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Bytes, header);
  EXPECT_EQ(blocks[1].Bytes, block);
  EXPECT_NE(blocks[1].Recovery.find("channels combined by time"), std::string::npos) << blocks[1].Recovery;
}

// Each channel read a headerless block otherwise, each reading's checksum
// holding by chance (two bytes spoilt alike; channel 2's two bytes longer,
// as zeros filled in would make it), and neither believed: both may
// be wrong. Read again together by time, the block its checksum and end
// vouch for takes their place; where the signal gives no such reading, the
// one kept is said to be unconfirmed. Without questioning, the fewer doubts win.
TEST(CombineByTime, ContradictingChannelsNeitherBelievedAreReadAgainTogether) {
  const std::vector<uint8_t> block = TapeBlock(0xFF, SomeData(300));
  SignalBuilder clean;
  clean.amplitude = 8000;
  clean.Silence(24000).StandardBlock(block).Silence(24000);
  const std::vector<DataBlock> read = BlocksOf(DecodeStretch(clean.samples, 0, DecoderSettings{}, {}));
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].Bytes, block);
  struct Case {
    const char* what;
    bool questioning, signal;
    const char* recovery;  // of the block kept, or nullptr: the true block
  };
  const Case cases[] = {
      {"questioning, the signal there", true, true, nullptr},
      {"questioning, no signal to read again", true, false, "unconfirmed, 1 other reading of it in channel 2 dropped"},
      {"not questioning", false, true, "1 other reading of it in channel 2 dropped"},
  };
  for (const Case& c : cases) {
    std::vector<CopyOfTape> channels;
    std::vector<std::unique_ptr<MemoryArchive>> archives;
    for (int channel = 1; channel <= 2; ++channel) {
      DataBlock wrong = read[0];
      const size_t at = channel == 1 ? 40 : 200;  // spoilt at other places: other bytes
      wrong.Bytes[at] ^= 0x24;
      wrong.Bytes[at + 1] ^= 0x24;
      if (channel == 2) wrong.Bytes.insert(wrong.Bytes.end(), {0x5A, 0x5A});
      wrong.Info.Length = static_cast<int32_t>(wrong.Bytes.size());
      wrong.Rejudge();
      ASSERT_TRUE(wrong.ChecksumOk());
      wrong.Info.RestZeroCount = channel == 1 ? 20 : 30;  // channel 1 the less doubtful
      wrong.Source = {1, channel, Reader::Plain};
      CopyOfTape copy;
      copy.Items.push_back(TapeItem(wrong));
      std::vector<int16_t> samples = c.signal ? clean.samples : std::vector<int16_t>(clean.samples.size(), 0);
      archives.push_back(std::make_unique<MemoryArchive>(std::move(samples)));
      copy.Samples = archives.back().get();
      copy.Label = "channel " + std::to_string(channel);
      copy.Of = wrong.Source;
      channels.push_back(std::move(copy));
    }
    const std::vector<DataBlock> blocks =
        BlocksOf(CombineCopies(channels, true, "channels", nullptr, c.questioning).Items);
    ASSERT_EQ(blocks.size(), 1u) << c.what;
    if (c.recovery == nullptr) {
      EXPECT_EQ(blocks[0].Bytes, block) << c.what;
      EXPECT_NE(blocks[0].Recovery.find("channels combined by time"), std::string::npos) << blocks[0].Recovery;
    } else {
      EXPECT_NE(blocks[0].Bytes, block) << c.what;
      EXPECT_EQ(blocks[0].Recovery, c.recovery) << c.what;
    }
  }
}

// Channels of other signals are not combined: no reading is made of them.
TEST(CombineByTime, StretchesOfOtherSignalsAreLeftOut) {
  SignalBuilder one, other;
  one.Silence(1000).StandardBlock(TapeBlock(0xFF, SomeData(50))).Silence(1000);
  other.Silence(1000).Cycles(static_cast<int>(one.samples.size() / 40), 7, 13);
  other.samples.resize(one.samples.size());
  EXPECT_TRUE(CombinedByTime({one.samples, other.samples}).empty());
  EXPECT_FALSE(CombinedByTime({one.samples, one.samples}).empty());
}

// Another take, later and 1 % faster, with wow: each moment of it is found
// where the reference has it, to a fraction of a sample.
TEST(CombineByTime, AnotherTakesMomentsAreMapped) {
  SignalBuilder reference;
  reference.Silence(2000).StandardBlock(TapeBlock(0xFF, SomeData(3000))).Silence(2000);
  // Where the reference's sample i lies in the other take.
  const auto there = [](double i) { return 7000 + i / 1.01 + 6 * std::sin(i / 40000); };
  std::vector<int16_t> other(static_cast<size_t>(there(static_cast<double>(reference.samples.size()))) + 1000, 0);
  // The other take drawn from the reference at the mapped moments: near
  // enough for a square wave.
  for (size_t i = 0; i < reference.samples.size(); ++i) {
    const auto j = static_cast<size_t>(std::lround(there(static_cast<double>(i))));
    if (j < other.size()) other[j] = reference.samples[i];
  }
  TimeMap map;
  ASSERT_TRUE(FindTimeMap(reference.samples, other, static_cast<int32_t>(reference.samples.size() / 2), map));
  ASSERT_GE(map.Anchors.size(), 10u);
  for (const auto& [at, found] : map.Anchors) {
    if (at < 90000) continue;  // the pilot's waves are all alike: its moments are only near
    EXPECT_NEAR(found, there(at), 1.0) << "at " << at;
  }
  // Read back at the reference's moments, the other take is the reference.
  const std::vector<int16_t> back = Resampled(other, map, reference.samples.size());
  size_t same = 0, counted = 0;
  for (size_t i = 100000; i + 100000 < back.size(); ++i, ++counted) same += (back[i] > 0) == (reference.samples[i] > 0);
  EXPECT_GT(static_cast<double>(same), 0.97 * static_cast<double>(counted));
}
