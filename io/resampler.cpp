// Polyphase resampling with a Kaiser-windowed sinc (see resampler.h).
#include "io/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// The -6 dB point as a fraction of the lower rate: with 64 taps and the
// window below, the pass band reaches about 0.435 of the input rate at
// 44.1 kHz (19.2 kHz) and the stop band, about 90 dB down, begins at 0.525
// (23.1 kHz). Damaged tapes read from a narrower band lose blocks: with a
// cut-off of 0.42 a tenth more of a noisy set failed, with this one the set
// reads as it does through libsoxr's very-high quality.
constexpr double kCutoff = 0.48;
constexpr double kKaiserBeta = 9.0;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// The kernel at `u` input samples from its centre; `cutoff` in cycles per
// input sample, `halfWidth` the window's half length.
double Kernel(double u, double cutoff, double halfWidth) {
  const double x = 2.0 * cutoff * u;
  const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
  const double r = u / halfWidth;
  const double window = r * r >= 1.0 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / BesselI0(kKaiserBeta);
  return 2.0 * cutoff * sinc * window;
}

}  // namespace

std::unique_ptr<PolyphaseResampler> PolyphaseResampler::For(int inRate, int outRate) {
  if (inRate <= 0 || outRate <= 0) return nullptr;
  const int64_t common = std::gcd<int64_t>(inRate, outRate);
  const int64_t interpolation = outRate / common, decimation = inRate / common;
  if (interpolation > kMostPhases) return nullptr;
  // Downsampling widens the kernel in input samples so that its band stays
  // the same fraction of the output rate.
  int taps = kUpsamplingTaps;
  if (inRate > outRate) {
    const int64_t wider = (int64_t{kUpsamplingTaps} * inRate + outRate - 1) / outRate;
    taps = static_cast<int>((wider + kTapsStep - 1) / kTapsStep * kTapsStep);
  }
  const double cutoff = kCutoff * std::min(inRate, outRate) / inRate;
  return std::unique_ptr<PolyphaseResampler>(new PolyphaseResampler(interpolation, decimation, taps, cutoff));
}

PolyphaseResampler::PolyphaseResampler(int64_t interpolation, int64_t decimation, int taps, double cutoff)
    : interpolation_(interpolation), decimation_(decimation), taps_(taps),
      table_(static_cast<size_t>(interpolation * taps)) {
  // Phase p's tap j weighs input sample n - taps/2 + 1 + j for an output at
  // n + p / interpolation; each phase sums to one, so a steady level passes
  // unchanged.
  const double halfWidth = taps / 2.0;
  for (int64_t phase = 0; phase < interpolation; ++phase) {
    std::vector<double> weights(static_cast<size_t>(taps));
    for (int j = 0; j < taps; ++j)
      weights[static_cast<size_t>(j)] =
          Kernel(static_cast<double>(phase) / static_cast<double>(interpolation) + halfWidth - 1.0 - j, cutoff, halfWidth);
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    for (int j = 0; j < taps; ++j)
      table_[static_cast<size_t>(phase * taps + j)] = static_cast<float>(weights[static_cast<size_t>(j)] / sum);
  }
  Clear();
}

void PolyphaseResampler::Clear() {
  // The input before the first sample is silence.
  input_.assign(static_cast<size_t>(taps_ / 2 - 1), 0.0f);
  first_ = -(taps_ / 2 - 1);
  taken_ = 0;
  cursor_ = Cursor{};
}

namespace {

// Eight floats that the compiler keeps in vector registers: one 256-bit
// register, or two of 128 bits.
typedef float Lanes __attribute__((vector_size(PolyphaseResampler::kLanes * sizeof(float))));

// One output: `taps` (or Taps, when fixed) weights against as many input
// samples. Blocks of kLanes products go in turn into kChains sums of lanes,
// so that the additions of one output do not wait on one another; the sums
// are added pairwise at the end. The lanes are the same whichever vector
// unit runs them, so every processor gives the same bits.
template <int Taps>
inline __attribute__((always_inline)) float Dot(const float* weights, const float* window, int taps) {
  constexpr int kChains = PolyphaseResampler::kChains, kLanes = PolyphaseResampler::kLanes;
  if constexpr (Taps > 0) taps = Taps;
  Lanes sums[kChains] = {};
  for (int j = 0; j < taps; j += kChains * kLanes)
    for (int chain = 0; chain < kChains; ++chain) {
      Lanes w, x;
      std::memcpy(&w, weights + j + chain * kLanes, sizeof w);
      std::memcpy(&x, window + j + chain * kLanes, sizeof x);
      sums[chain] += w * x;
    }
  const Lanes all = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  return ((all[0] + all[1]) + (all[2] + all[3])) + ((all[4] + all[5]) + (all[6] + all[7]));
}

template <int Taps>
inline __attribute__((always_inline)) void OutputsOf(const float* table, int taps, const float* input, int64_t first,
                                                     int64_t interpolation, int64_t decimation,
                                                     PolyphaseResampler::Cursor& at, size_t count, float* out) {
  const int64_t step = decimation / interpolation, stepPhase = decimation % interpolation;
  for (size_t i = 0; i < count; ++i) {
    out[i] = Dot<Taps>(table + at.Phase * taps, input + (at.Sample - taps / 2 + 1 - first), taps);
    at.Sample += step;
    at.Phase += stepPhase;
    if (at.Phase >= interpolation) {
      at.Phase -= interpolation;
      ++at.Sample;
    }
  }
  at.Next += static_cast<int64_t>(count);
}

// `count` outputs from the cursor on.
using OutputsFunction = void (*)(const float*, int, const float*, int64_t, int64_t, int64_t,
                                 PolyphaseResampler::Cursor&, size_t, float*);

inline __attribute__((always_inline)) void OutputsOfAnyTaps(const float* table, int taps, const float* input,
                                                             int64_t first, int64_t interpolation, int64_t decimation,
                                                             PolyphaseResampler::Cursor& at, size_t count, float* out) {
  if (taps == PolyphaseResampler::kUpsamplingTaps)
    OutputsOf<PolyphaseResampler::kUpsamplingTaps>(table, taps, input, first, interpolation, decimation, at, count, out);
  else
    OutputsOf<0>(table, taps, input, first, interpolation, decimation, at, count, out);
}

void OutputsPortable(const float* table, int taps, const float* input, int64_t first, int64_t interpolation,
                     int64_t decimation, PolyphaseResampler::Cursor& at, size_t count, float* out) {
  OutputsOfAnyTaps(table, taps, input, first, interpolation, decimation, at, count, out);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same loop in 256-bit registers, where the processor has them.
__attribute__((target("avx2"))) void OutputsAvx2(const float* table, int taps, const float* input, int64_t first,
                                                 int64_t interpolation, int64_t decimation,
                                                 PolyphaseResampler::Cursor& at, size_t count, float* out) {
  OutputsOfAnyTaps(table, taps, input, first, interpolation, decimation, at, count, out);
}

OutputsFunction ChosenOutputs() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? OutputsAvx2 : OutputsPortable;
}
#else
OutputsFunction ChosenOutputs() { return OutputsPortable; }
#endif

void Outputs(const float* table, int taps, const float* input, int64_t first, int64_t interpolation,
             int64_t decimation, PolyphaseResampler::Cursor& at, size_t count, float* out) {
  static const OutputsFunction chosen = ChosenOutputs();
  chosen(table, taps, input, first, interpolation, decimation, at, count, out);
}

}  // namespace

size_t PolyphaseResampler::MostOutputs(size_t count) const {
  return static_cast<size_t>((static_cast<int64_t>(count) + taps_) * interpolation_ / decimation_ + 2);
}

size_t PolyphaseResampler::Produce(int64_t inputEnd, float* out) {
  // Output k lies at input time k * decimation / interpolation; it needs the
  // input up to taps/2 samples after that time, and comes only while that
  // time is within the input given.
  const int64_t outputEnd = (taken_ * interpolation_ + decimation_ - 1) / decimation_;
  const int64_t lastSample = inputEnd - taps_ / 2 - 1;
  const int64_t lastOutput = lastSample < 0 ? -1 : ((lastSample + 1) * interpolation_ - 1) / decimation_;
  const int64_t count = std::max<int64_t>(0, std::min(outputEnd, lastOutput + 1) - cursor_.Next);
  Outputs(table_.data(), taps_, input_.data(), first_, interpolation_, decimation_, cursor_,
          static_cast<size_t>(count), out);
  // The input no later output needs is let go.
  const int64_t keepFrom = cursor_.Sample - taps_ / 2 + 1;
  if (keepFrom > first_) {
    const int64_t drop = std::min<int64_t>(keepFrom - first_, static_cast<int64_t>(input_.size()));
    input_.erase(input_.begin(), input_.begin() + drop);
    first_ += drop;
  }
  return static_cast<size_t>(count);
}

size_t PolyphaseResampler::Process(const float* in, size_t count, float* out) {
  input_.insert(input_.end(), in, in + count);
  taken_ += static_cast<int64_t>(count);
  return Produce(taken_, out);
}

size_t PolyphaseResampler::Flush(float* out) {
  input_.insert(input_.end(), static_cast<size_t>(taps_ / 2), 0.0f);
  const size_t produced = Produce(taken_ + taps_ / 2, out);
  input_.resize(input_.size() - static_cast<size_t>(taps_ / 2));
  return produced;
}
