// Correlator: worked scores, flat windows, and the fast path against the
// plain step over long random and tape-like signals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/session.h"
#include "support/memory_ports.h"
#include "support/signal_gen.h"

namespace {

// A session over no samples whose window the tests write directly.
class CorrelatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSampleWindow(s_);
    s_.SampleWindow.DataEnd = SampleBufferLength;
  }
  // Scores the window whose first sample is at `start` with length n. The
  // tests write samples directly, so precomputed scores are marked stale.
  void StepAtWindowStart(int32_t start, int32_t n) {
    ++s_.SampleWindow.Generation;
    s_.Correlator.WindowLength = n;
    s_.SampleWindow.ReadCursor = start + n / 2;
    CorrelatorStep(s_);
  }
  const std::vector<int16_t> none_;
  MemorySource source_{none_};
  MemorySink sink_;
  Session s_{DecoderSettings{}, source_, sink_};
  float* const buffer_ = s_.SampleWindow.SampleBuffer;
};

TEST_F(CorrelatorTest, WorkedScoresOfOneCycle) {
  struct Case {
    bool square;
    int32_t n;
    float score;
    double deviationPerAmplitude;
  } cases[] = {{false, 30, 67.00f, 0.634}, {false, 24, 67.14f, 0.633}, {true, 30, 53.91f, 1.0}, {true, 24, 53.80f, 1.0}};
  const float amplitude = 1000.0f;
  for (const Case& c : cases) {
    for (int32_t k = 0; k < c.n; ++k) {
      buffer_[1000 + k] = c.square ? (k < c.n / 2 ? amplitude : -amplitude)
                                   : std::round(amplitude * std::sin(2 * M_PI * k / c.n));
    }
    StepAtWindowStart(1000, c.n);
    EXPECT_NEAR(s_.Correlator.CorrelationScore, c.score, 0.01) << "n=" << c.n << " square=" << c.square;
    EXPECT_NEAR(s_.Correlator.MeanAbsDeviation / amplitude, c.deviationPerAmplitude, 0.001);
  }
}

TEST_F(CorrelatorTest, FlatWindowScoresZeroWithoutDividingByZero) {
  for (int32_t n : {1, 7, 30, 100}) {
    for (int32_t k = 0; k < 200; ++k) buffer_[2000 + k] = 123.0f;
    StepAtWindowStart(2000, n);
    EXPECT_EQ(s_.Correlator.CorrelationScore, 0.0f);
    EXPECT_EQ(s_.Correlator.MeanAbsDeviation, static_cast<float>(1e-30f * static_cast<float>(1.0 / n)));
    EXPECT_EQ(s_.SampleWindow.ReadCursor, 2000 + n / 2 + 1);
  }
}

TEST_F(CorrelatorTest, OffsetLeavesScoreAndScaleLeavesItToo) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-3000, 3000);
  for (int32_t k = 0; k < 24; ++k) buffer_[3000 + k] = static_cast<float>(value(random));
  StepAtWindowStart(3000, 24);
  const float score = s_.Correlator.CorrelationScore;
  const float deviation = s_.Correlator.MeanAbsDeviation;
  for (int32_t k = 0; k < 24; ++k) buffer_[3000 + k] = 2 * buffer_[3000 + k] + 500;
  StepAtWindowStart(3000, 24);
  EXPECT_NEAR(s_.Correlator.CorrelationScore, score, 1e-4);
  EXPECT_NEAR(s_.Correlator.MeanAbsDeviation, 2 * deviation, 1e-3);
}

// Every fast path must give the plain step's bits at every position, for
// every window length, across cursor jumps, changes of N between steps and
// samples changed under it; and over full-scale stretches, where window sums
// and the steps between them are at their largest.
TEST_F(CorrelatorTest, FastPathsEqualPlainStepBitForBit) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (int32_t i = 0; i < SampleBufferLength; ++i) buffer_[i] = static_cast<float>(sample(random));
  SignalBuilder tape;
  tape.StandardBlock(TapeBlock(0xFF, {1, 2, 3, 250, 0, 0x55, 0xAA}));
  for (size_t i = 0; i < tape.samples.size() && i < 100000; ++i) buffer_[100000 + i] = tape.samples[i];
  for (int32_t i = 150000; i < 151000; ++i) buffer_[i] = 5.0f;  // a flat stretch
  const int32_t fullScale = 160000, fullScaleEnd = 162000;
  for (int32_t i = fullScale; i < fullScaleEnd; ++i)  // +32768 (an inverted -32768) and -32768
    buffer_[i] = (i - fullScale) % 200 < 100 || i >= fullScaleEnd - 300 ? 32768.0f : -32768.0f;
  ++s_.SampleWindow.Generation;

  auto expectPlainOutputs = [&](CorrelatorPath path, int32_t position, int32_t n) {
    s_.Correlator.WindowLength = n;
    s_.SampleWindow.ReadCursor = position;
    CorrelatorStep(s_);
    const float fast[] = {s_.Correlator.WindowMean, s_.Correlator.MeanAbsDeviation, s_.Correlator.CorrelationScore};
    s_.SampleWindow.ReadCursor = position;
    CorrelatorStepReference(s_);
    const float plain[] = {s_.Correlator.WindowMean, s_.Correlator.MeanAbsDeviation, s_.Correlator.CorrelationScore};
    EXPECT_EQ(s_.SampleWindow.ReadCursor, position + 1);
    const bool same = std::memcmp(fast, plain, sizeof fast) == 0;
    EXPECT_TRUE(same) << "path " << static_cast<int>(path) << " position " << position << " n " << n;
    return same;
  };
  std::uniform_int_distribution<int> windowLength(MinWindowLength, MaxWindowLength);
  std::uniform_int_distribution<int> cursor(100, SampleBufferLength - 100);
  std::uniform_int_distribution<int> chance(0, 99);
  for (CorrelatorPath path : {CorrelatorPath::Portable, CorrelatorPath::Avx2, CorrelatorPath::Avx512}) {
    if (!CorrelatorPathRuns(path)) {
      std::printf("path %d does not run on this processor: not compared\n", static_cast<int>(path));
      continue;
    }
    s_.Correlator.Path = path;
    for (int32_t n : {MinWindowLength, 24, 47, MaxWindowLength})
      for (int32_t position = fullScale - 100; position < fullScaleEnd + 100; ++position)
        ASSERT_TRUE(expectPlainOutputs(path, position, n));
    int32_t position = 100;
    int32_t n = 30;
    for (int step = 0; step < 400000; ++step) {
      if (chance(random) == 0) n = windowLength(random);
      if (chance(random) == 0) position = cursor(random);
      if (chance(random) == 0) {  // a sample changes, as a refill or an inversion changes them
        buffer_[position + 3] = static_cast<float>(sample(random));
        ++s_.SampleWindow.Generation;
      }
      if (position >= SampleBufferLength - 60) position = 100;
      ASSERT_TRUE(expectPlainOutputs(path, position, n));
      ++position;
    }
  }
}

// A stretch handed to the detector holds the outputs the plain step gives at
// each of its positions, up to the end of the buffer.
TEST_F(CorrelatorTest, StretchesAheadHoldThePlainOutputs) {
  std::mt19937 random(777);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (int32_t i = 0; i < SampleBufferLength; ++i) buffer_[i] = static_cast<float>(sample(random));
  ++s_.SampleWindow.Generation;
  for (int32_t n : {MinWindowLength, 24, MaxWindowLength}) {
    s_.Correlator.WindowLength = n;
    for (int32_t position : {1000, SampleBufferLength - n + n / 2 - 40, SampleBufferLength - n + n / 2}) {
      s_.SampleWindow.ReadCursor = position;
      const CorrelatorStretch stretch = CorrelatorOutputsAhead(s_);
      ASSERT_GE(stretch.count, 1);
      ASSERT_LE(position - n / 2 + stretch.count - 1 + n, SampleBufferLength) << "a window leaves the buffer";
      for (int32_t j = 0; j < stretch.count; ++j) {
        s_.SampleWindow.ReadCursor = position + j;
        CorrelatorStepReference(s_);
        ASSERT_EQ(stretch.score[j], s_.Correlator.CorrelationScore) << n << " " << position << " " << j;
        ASSERT_EQ(stretch.deviation[j], s_.Correlator.MeanAbsDeviation);
        ASSERT_EQ(stretch.mean[j], s_.Correlator.WindowMean);
      }
    }
  }
}

TEST_F(CorrelatorTest, TabulatedWeightsAreTheSines) {
  for (int32_t n = 1; n <= MaxWindowLength; ++n) {
    const double inv = 1.0 / n;
    for (int32_t k = 0; k < n; ++k)
      ASSERT_EQ(TabulatedSineWeight(n, k), std::sin(static_cast<double>(k) * inv * 6.283185307179586)) << n << " " << k;
  }
}

TEST_F(CorrelatorTest, FastPathSeesInvertedSamples) {
  for (int32_t k = 0; k < 30; ++k) buffer_[5000 + k] = k < 15 ? 1000.0f : -1000.0f;
  StepAtWindowStart(5000, 30);
  const float score = s_.Correlator.CorrelationScore;
  InvertPolarity(s_);
  StepAtWindowStart(5000, 30);
  EXPECT_EQ(s_.Correlator.CorrelationScore, -score);
}

}  // namespace
