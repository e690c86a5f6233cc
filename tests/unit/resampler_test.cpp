#include "input/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Everything `resampler` makes of `input`, fed in pieces of `piece` samples.
std::vector<int16_t> Resampled(PolyphaseResampler& resampler, const std::vector<int16_t>& input, size_t piece) {
  std::vector<int16_t> out;
  for (size_t at = 0; at < input.size(); at += piece) {
    const size_t count = std::min(piece, input.size() - at);
    const size_t start = out.size();
    out.resize(start + resampler.MostOutputs(count));
    out.resize(start + resampler.Process(input.data() + at, count, out.data() + start));
  }
  const size_t start = out.size();
  out.resize(start + resampler.MostOutputs(0));
  out.resize(start + resampler.Flush(out.data() + start));
  return out;
}

// In steps of 16-bit samples.
std::vector<double> Sine(double frequency, int rate, size_t count, double amplitude = 16384.0) {
  std::vector<double> samples(count);
  for (size_t i = 0; i < count; ++i)
    samples[i] = amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate);
  return samples;
}

std::vector<int16_t> Rounded(const std::vector<double>& samples) {
  std::vector<int16_t> rounded(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) rounded[i] = static_cast<int16_t>(std::lrint(samples[i]));
  return rounded;
}

}  // namespace

// A tone within the band comes out as the same tone at the new rate, in
// time with the input, and one output for every 1/48000 s of input.
TEST(PolyphaseResampler, KeepsATonesShapeAndTimeAtEveryUsualRate) {
  for (const int rate : {44100, 22050, 32000, 11025, 96000, 88200, 192000, 8000}) {
    auto resampler = PolyphaseResampler::For(rate, 48000);
    ASSERT_NE(resampler, nullptr) << rate;
    const size_t count = static_cast<size_t>(rate) * 2;
    const double tone = std::min(rate, 48000) * 0.06;  // 2646 Hz at 44.1 kHz
    const std::vector<int16_t> out = Resampled(*resampler, Rounded(Sine(tone, rate, count)), 4096);
    EXPECT_EQ(out.size(), static_cast<size_t>((int64_t{48000} * static_cast<int64_t>(count) + rate - 1) / rate)) << rate;
    const std::vector<double> expected = Sine(tone, 48000, out.size());
    double worst = 0.0;
    // Away from the ends, where the input before and after is silence.
    for (size_t i = 1000; i + 1000 < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - expected[i]));
    // 60 dB below the tone: the weights are rounded to 14 bits.
    EXPECT_LT(worst, 16384.0 * 1e-3) << rate;
  }
}

TEST(PolyphaseResampler, PassesASteadyLevelAndStopsWhatLiesAboveTheBand) {
  auto resampler = PolyphaseResampler::For(44100, 48000);
  for (const int16_t steady : {int16_t{8192}, int16_t{-32768}, int16_t{32767}, int16_t{-3}}) {
    const std::vector<int16_t> level = Resampled(*resampler, std::vector<int16_t>(44100, steady), 1000);
    for (size_t i = 100; i + 100 < level.size(); ++i) ASSERT_EQ(level[i], steady) << i;
    resampler->Clear();
  }
  // A 10 kHz tone has an image at 34.1 kHz, which would fold back to 13.9 kHz.
  const std::vector<int16_t> tone = Resampled(*resampler, Rounded(Sine(10000.0, 44100, 44100 * 2)), 1000);
  const auto amplitude = [&](double frequency) {  // over one whole second in the middle
    double re = 0.0, im = 0.0;
    for (int n = 0; n < 48000; ++n) {
      re += tone[static_cast<size_t>(24000 + n)] * std::cos(2.0 * M_PI * frequency * n / 48000);
      im += tone[static_cast<size_t>(24000 + n)] * std::sin(2.0 * M_PI * frequency * n / 48000);
    }
    return 2.0 * std::hypot(re, im) / 48000;
  };
  EXPECT_NEAR(amplitude(10000.0), 16384.0, 8.0);
  EXPECT_LT(amplitude(13900.0), 16384.0 * 1e-4);  // 80 dB down
}

// Started again at a frame where the rates meet, after a settling stretch,
// it gives the first reading's samples exactly, however the input is cut.
TEST(PolyphaseResampler, StartedAgainWhereTheRatesMeetItGivesTheSameSamples) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-30000, 30000);
  std::vector<int16_t> input(44100 * 3);
  for (int16_t& sample : input) sample = static_cast<int16_t>(noise(random));
  auto resampler = PolyphaseResampler::For(44100, 48000);
  const std::vector<int16_t> whole = Resampled(*resampler, input, 4096);
  // 147 input samples make 160 output samples.
  const size_t periods = 300, settle = 100;
  resampler->Clear();
  const std::vector<int16_t> tail(input.begin() + static_cast<long>((periods - settle) * 147), input.end());
  const std::vector<int16_t> again = Resampled(*resampler, tail, 777);
  ASSERT_EQ(again.size() + (periods - settle) * 160, whole.size());
  for (size_t i = settle * 160; i < again.size(); ++i)
    ASSERT_EQ(again[i], whole[(periods - settle) * 160 + i]) << i;
}

// Every vector path gives the portable loop's samples, over full-scale
// noise that the filter's overshoot clips, with the kernel of fixed taps
// (upsampling) and of any (downsampling), cut in pieces of odd lengths.
TEST(PolyphaseResampler, EveryPathGivesThePortableSamples) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> noise(-32768, 32767);
  std::vector<int16_t> input(96000 * 2);
  for (int16_t& sample : input) sample = static_cast<int16_t>(noise(random) < 0 ? -32768 : 32767);
  for (int i = 0; i < 20000; ++i) input[static_cast<size_t>(i)] = static_cast<int16_t>(noise(random));
  for (const int rate : {44100, 96000, 22050}) {
    auto portable = PolyphaseResampler::For(rate, 48000, PolyphaseResampler::Path::Portable);
    const std::vector<int16_t> expected = Resampled(*portable, input, 1001);
    for (const auto path : {PolyphaseResampler::Path::Avx2, PolyphaseResampler::Path::Avx512}) {
      if (!PolyphaseResampler::PathRuns(path)) {
        EXPECT_EQ(PolyphaseResampler::For(rate, 48000, path), nullptr);
        continue;
      }
      auto resampler = PolyphaseResampler::For(rate, 48000, path);
      EXPECT_EQ(Resampled(*resampler, input, 333), expected) << rate << " path " << static_cast<int>(path);
    }
  }
}

TEST(PolyphaseResampler, RatesWithTooManyPhasesAreLeftToAnotherResampler) {
  EXPECT_EQ(PolyphaseResampler::For(44056, 48000), nullptr);  // 6000 phases
  EXPECT_EQ(PolyphaseResampler::For(0, 48000), nullptr);
}
