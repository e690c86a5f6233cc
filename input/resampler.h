// A polyphase resampler of 16-bit samples for rates whose ratio to the
// output rate is a fraction with a small denominator (44.1 kHz to 48 kHz is
// 160/147): one Kaiser-windowed sinc, tabulated once per phase as 16-bit
// weights, so that every output sample is one dot product of whole numbers
// of fixed length. Each output depends only on the input around it and is
// exact, so a reading started again at a frame where the two rates meet
// gives the first reading's samples exactly, on every processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class PolyphaseResampler {
 public:
  // The vector units the dot products may run on; every one gives the same
  // samples.
  enum class Path : uint8_t { Portable, Avx2, Avx512 };
  static Path FastestPath();
  static bool PathRuns(Path path);

  // Nothing when the ratio needs more phases than kMostPhases, or this
  // processor does not run `path`.
  static std::unique_ptr<PolyphaseResampler> For(int inRate, int outRate, Path path = FastestPath());

  // The most output samples that `count` more input samples can complete.
  size_t MostOutputs(size_t count) const;
  // Writes to `out` (room for MostOutputs(count)) the output samples that
  // `count` more input samples complete; how many.
  size_t Process(const int16_t* in, size_t count, int16_t* out);
  // The input has ended: writes the rest (room for MostOutputs(0)), up to
  // the output sample at the input's end; how many.
  size_t Flush(int16_t* out);
  // As new: the next input sample is the first.
  void Clear();

  static constexpr int kMostPhases = 1024;
  // A phase has a multiple of kTapsStep taps: two 256-bit vectors of
  // 16-bit weights.
  static constexpr int kTapsStep = 32;
  // Taps of a phase when it upsamples.
  static constexpr int kUpsamplingTaps = 64;

 private:
  // Where the next output lies: input sample Sample plus Phase / interpolation.
  struct Cursor {
    int64_t Next = 0;  // the output's number
    int64_t Sample = 0, Phase = 0;
  };

  PolyphaseResampler(int64_t interpolation, int64_t decimation, int taps, double cutoff, Path path);
  size_t Produce(int64_t inputEnd, int16_t* out);
  int16_t* Weights();
  static constexpr int kRowAlignment = 32;  // weights: a cache line

  int64_t interpolation_, decimation_;  // output rate / input rate = interpolation_ / decimation_
  int taps_;
  Path path_;
  int shift_ = 15;  // the weights are scaled by 2^shift_
  std::vector<int16_t> table_;  // taps_ weights per phase, from Weights()
  std::vector<int16_t> input_;  // input from input_[0] = sample first_
  int64_t first_ = 0;
  int64_t taken_ = 0;  // input samples given
  Cursor cursor_;
};
