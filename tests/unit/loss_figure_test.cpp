// The figure of a loss: how far below the noise, and for how long, the
// signal of a block left bad lay.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "recovery/loss_figure.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr double kNoise = 1000;  // the noise's deviation: power 1e6
constexpr double kSamplesPerBit = 35.2;

// A fade of the signal alone: from sample From for Length samples, at Gain of its level.
struct Fade {
  int32_t From = 0, Length = 0;
  double Gain = 1;
};

// 1 s of noise, `seconds` of a 1 kHz square wave of `amplitude` under the
// same noise, with `fades`, then 1 s of noise: the block is the middle.
std::vector<int16_t> NoisyBlock(double amplitude, double seconds, const std::vector<Fade>& fades, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, kNoise);
  const int32_t length = static_cast<int32_t>(seconds * kRate);
  std::vector<int16_t> samples(static_cast<size_t>(2 * kRate + length));
  for (size_t i = 0; i < samples.size(); ++i) {
    const int32_t at = static_cast<int32_t>(i) - kRate;
    double signal = 0;
    if (at >= 0 && at < length) {
      signal = (at / 24) % 2 == 0 ? amplitude : -amplitude;
      for (const Fade& fade : fades)
        if (at >= fade.From && at < fade.From + fade.Length) signal *= fade.Gain;
    }
    samples[i] = static_cast<int16_t>(std::lround(signal + noise(random)));
  }
  return samples;
}

SampleSpan Block(double seconds) { return {kRate, kRate + static_cast<int32_t>(seconds * kRate)}; }

std::optional<WeakStretch> Weakest(MemoryArchive& archive, SampleSpan block) {
  const std::optional<double> noise = NoisePower(archive);
  if (!noise) return std::nullopt;
  return WeakestStretch({{&archive, *noise}}, block, block.To, kSamplesPerBit);
}

}  // namespace

// The noise is measured in the quiet around the block, not in it.
TEST(LossFigure, NoiseIsMeasuredInTheQuiet) {
  MemoryArchive archive(NoisyBlock(4000, 3, {}, 1));
  const std::optional<double> noise = NoisePower(archive);
  ASSERT_TRUE(noise.has_value());
  EXPECT_NEAR(10 * std::log10(*noise), 10 * std::log10(kNoise * kNoise), 0.5);
  MemoryArchive silent(std::vector<int16_t>(kRate, 0));
  EXPECT_FALSE(NoisePower(silent).has_value()) << "digital silence is no noise";
}

// A dropout of known depth and length under known noise: the signal 12 dB
// over the noise, the dropout 20 dB down puts it 8 dB under for its length.
// Past what the noise's spread over the stretch lets tell, the depth is a bound.
TEST(LossFigure, DropoutUnderTheNoiseIsMeasured) {
  struct Case {
    double gain, dbBelow;
    int32_t length;  // samples
    bool deeper;
  };
  const Case cases[] = {
      {0.1, 8, 2400, false},   // 50 ms, 20 dB down
      {0.15, 4.4, 4800, false},  // 100 ms, 16.5 dB down
      {0.1, 8, 1920, false},   // 40 ms
      {0.0, 11, 1920, true},   // a silence: deeper than 40 ms of noise can tell, about 11 dB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain << ", " << c.length << " samples");
    MemoryArchive archive(NoisyBlock(4000, 3, {{kRate, c.length, c.gain}}, 2));
    const std::optional<WeakStretch> weak = Weakest(archive, Block(3));
    ASSERT_TRUE(weak.has_value());
    EXPECT_NEAR(weak->DbBelowNoise, c.dbBelow, 2);
    EXPECT_NEAR(weak->To - weak->From, c.length, 2 * 96 + 1);   // within two windows: 4 ms
    EXPECT_NEAR(weak->From, 2 * kRate, 2 * 96 + 1);
    EXPECT_NEAR(weak->Bits, c.length / kSamplesPerBit, 6);
    EXPECT_EQ(weak->Deeper, c.deeper);
  }
}

// The longest of several stretches under the noise is the one told; a
// signal over the noise throughout (a misread of a strong signal, a dip
// that keeps the bits over the noise) has no figure.
TEST(LossFigure, OnlyStretchesUnderTheNoiseCount) {
  MemoryArchive two(NoisyBlock(4000, 3, {{12000, 960, 0.1}, {72000, 2880, 0.1}}, 3));
  const std::optional<WeakStretch> weak = Weakest(two, Block(3));
  ASSERT_TRUE(weak.has_value());
  EXPECT_NEAR(weak->To - weak->From, 2880, 2 * 96 + 1);

  MemoryArchive strong(NoisyBlock(4000, 3, {}, 4));
  EXPECT_FALSE(Weakest(strong, Block(3)).has_value());
  MemoryArchive dip(NoisyBlock(4000, 3, {{kRate, 9600, 0.5}}, 5));
  EXPECT_FALSE(Weakest(dip, Block(3)).has_value()) << "6 dB down keeps the signal 6 dB over the noise";
}

// Channels of one recording: a stretch is weak only where every channel is.
TEST(LossFigure, ChannelsCountWhereEveryOneIsWeak) {
  MemoryArchive left(NoisyBlock(4000, 3, {{kRate, 2400, 0.1}}, 6));
  MemoryArchive apart(NoisyBlock(4000, 3, {{2 * kRate, 2400, 0.1}}, 7));
  MemoryArchive together(NoisyBlock(4000, 3, {{kRate + 1200, 2400, 0.1}}, 8));
  const double noise = kNoise * kNoise;
  EXPECT_FALSE(WeakestStretch({{&left, noise}, {&apart, noise}}, Block(3), Block(3).To, kSamplesPerBit).has_value());
  const std::optional<WeakStretch> overlap =
      WeakestStretch({{&left, noise}, {&together, noise}}, Block(3), Block(3).To, kSamplesPerBit);
  ASSERT_TRUE(overlap.has_value());
  EXPECT_NEAR(overlap->To - overlap->From, 1200, 2 * 96 + 1);
}

// The rest of a reading that broke off counts up to where the signal last
// stood over the noise: the quiet after the block is not its bits.
TEST(LossFigure, TheRestEndsWithTheSignal) {
  MemoryArchive archive(NoisyBlock(4000, 3, {{2 * kRate, 1920, 0.1}}, 9));
  const SampleSpan read{kRate, 2 * kRate};
  const int32_t restEnd = 4 * kRate + kRate / 2;  // half a second into the quiet after it
  const std::optional<WeakStretch> weak = WeakestStretch({{&archive, kNoise * kNoise}}, read, restEnd, kSamplesPerBit);
  ASSERT_TRUE(weak.has_value());
  EXPECT_NEAR(weak->From, 3 * kRate, 2 * 96 + 1);
  EXPECT_NEAR(weak->To - weak->From, 1920, 2 * 96 + 1);
}

TEST(LossFigure, TextSaysTheFigure) {
  EXPECT_EQ(WeakStretchText({0, 1920, 12.4, false, 50}), "12 dB below the noise for 40 ms, about 50 bits");
  EXPECT_EQ(WeakStretchText({0, 96, 11, true, 1}), "over 11 dB below the noise for 2 ms, about 1 bit");
}
