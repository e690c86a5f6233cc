// Polyphase resampling with a Kaiser-windowed sinc (see resampler.h).
#include "input/resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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

// `weights` (which sum to one) as whole numbers scaled by 2^shift, each
// within one of its value, that sum to exactly 2^shift, so that a steady
// level passes unchanged: each is rounded down, and those with the largest
// remainders are rounded up until the sum is made.
void QuantizeSummingToOne(const std::vector<double>& weights, int shift, int16_t* out) {
  const size_t taps = weights.size();
  std::vector<double> remainders(taps);
  int64_t sum = 0;
  for (size_t j = 0; j < taps; ++j) {
    const double scaled = std::ldexp(weights[j], shift);
    const double down = std::floor(scaled);
    out[j] = static_cast<int16_t>(down);
    remainders[j] = scaled - down;
    sum += out[j];
  }
  std::vector<size_t> order(taps);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return remainders[a] > remainders[b]; });
  for (size_t k = 0; sum < (int64_t{1} << shift); ++k, ++sum) ++out[order[k % taps]];
}

}  // namespace

std::unique_ptr<PolyphaseResampler> PolyphaseResampler::For(int inRate, int outRate, Path path) {
  if (inRate <= 0 || outRate <= 0 || !PathRuns(path)) return nullptr;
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
  return std::unique_ptr<PolyphaseResampler>(new PolyphaseResampler(interpolation, decimation, taps, cutoff, path));
}

PolyphaseResampler::PolyphaseResampler(int64_t interpolation, int64_t decimation, int taps, double cutoff, Path path)
    : interpolation_(interpolation), decimation_(decimation), taps_(taps), path_(path),
      table_(static_cast<size_t>(interpolation * taps + kRowAlignment)) {
  // Phase p's tap j weighs input sample n - taps/2 + 1 + j for an output at
  // n + p / interpolation.
  const double halfWidth = taps / 2.0;
  std::vector<std::vector<double>> phases(static_cast<size_t>(interpolation));
  double mostMagnitude = 0.0;  // of the weights of one phase, added up
  double mostWeight = 0.0;  // in magnitude
  for (int64_t phase = 0; phase < interpolation; ++phase) {
    std::vector<double>& weights = phases[static_cast<size_t>(phase)];
    weights.resize(static_cast<size_t>(taps));
    for (int j = 0; j < taps; ++j)
      weights[static_cast<size_t>(j)] =
          Kernel(static_cast<double>(phase) / static_cast<double>(interpolation) + halfWidth - 1.0 - j, cutoff, halfWidth);
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    double magnitude = 0.0;
    for (double& weight : weights) {
      weight /= sum;
      magnitude += std::fabs(weight);
      mostWeight = std::max(mostWeight, std::fabs(weight));
    }
    mostMagnitude = std::max(mostMagnitude, magnitude);
  }
  // Weights are whole numbers scaled by 2^shift_: as fine as they can be
  // while no sum of products can leave 32 bits (with a step's room for the
  // rounding of each) and each weight fits 16 bits.
  shift_ = 15;
  while (shift_ > 1 && std::ldexp(mostMagnitude, shift_) * 32768.0 + 32768.0 * taps >= 2147483648.0) --shift_;
  while (shift_ > 1 && std::ldexp(mostWeight, shift_) + 1.0 > 32767.0) --shift_;
  for (int64_t phase = 0; phase < interpolation; ++phase)
    QuantizeSummingToOne(phases[static_cast<size_t>(phase)], shift_, Weights() + phase * taps);
  Clear();
}

int16_t* PolyphaseResampler::Weights() {
  // Rows start on a cache line, so that no load of weights spans two.
  const auto at = reinterpret_cast<uintptr_t>(table_.data());
  return table_.data() + ((-at) & (kRowAlignment * sizeof(int16_t) - 1)) / sizeof(int16_t);
}

void PolyphaseResampler::Clear() {
  // The input before the first sample is silence.
  input_.assign(static_cast<size_t>(taps_ / 2 - 1), 0);
  first_ = -(taps_ / 2 - 1);
  taken_ = 0;
  cursor_ = Cursor{};
}

namespace {

// Where the next output is taken from: its weights and its window of input.
struct Walk {
  const int16_t* Table;
  int Taps;
  const int16_t* Input;
  int64_t First, Step, StepPhase, Interpolation;
  int64_t Sample, Phase;

  // With the taps known when compiled, when Fixed is not 0.
  template <int Fixed>
  const int16_t* Weights() const {
    return Table + Phase * (Fixed > 0 ? Fixed : Taps);
  }
  template <int Fixed>
  const int16_t* Window() const {
    return Input + (Sample - (Fixed > 0 ? Fixed : Taps) / 2 + 1 - First);
  }
  void Advance() {
    Sample += Step;
    Phase += StepPhase;
    if (Phase >= Interpolation) {
      Phase -= Interpolation;
      ++Sample;
    }
  }
};

// The next output before scaling. Whole numbers add up to the same sum in
// any order, so every processor and vector width gives the same bits.
template <int Taps>
inline int32_t DotPortable(const Walk& walk) {
  const int taps = Taps > 0 ? Taps : walk.Taps;
  const int16_t* weights = walk.Weights<Taps>();
  const int16_t* window = walk.Window<Taps>();
  int32_t sum = 0;
  for (int j = 0; j < taps; ++j) sum += int32_t{weights[j]} * int32_t{window[j]};
  return sum;
}

// An output sample from its sum: scaled back, rounded half up, clipped.
inline int16_t Scaled(int32_t sum, int shift) {
  const int32_t v = (sum + (int32_t{1} << (shift - 1))) >> shift;
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// `count` outputs, from where the walk is.
using OutputsFunction = void (*)(Walk& walk, int shift, size_t count, int16_t* out);

template <int Taps>
void OutputsPortable(Walk& walk, int shift, size_t count, int16_t* out) {
  for (size_t i = 0; i < count; ++i, walk.Advance()) out[i] = Scaled(DotPortable<Taps>(walk), shift);
}

// The kernels for kUpsamplingTaps, and for any number of taps.
struct Kernels {
  OutputsFunction Fixed, Any;
};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The next output's products, sixteen at a time, added in pairs into eight
// sums (pmaddwd); a phase's weights start on a cache line.
template <int Taps>
__attribute__((target("avx2"), always_inline)) inline __m256i SumsAvx2(const Walk& walk) {
  const int taps = Taps > 0 ? Taps : walk.Taps;
  const auto* w = reinterpret_cast<const __m256i*>(walk.Weights<Taps>());
  const auto* x = reinterpret_cast<const __m256i*>(walk.Window<Taps>());
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  for (int j = 0; j < taps / 16; j += 2) {
    a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_load_si256(w + j), _mm256_loadu_si256(x + j)));
    b = _mm256_add_epi32(b, _mm256_madd_epi16(_mm256_load_si256(w + j + 1), _mm256_loadu_si256(x + j + 1)));
  }
  return _mm256_add_epi32(a, b);
}

// The same, 32 products at a time, folded into eight sums.
template <int Taps>
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline __m256i SumsAvx512(const Walk& walk) {
  const int taps = Taps > 0 ? Taps : walk.Taps;
  const int16_t* weights = walk.Weights<Taps>();
  const int16_t* window = walk.Window<Taps>();
  __m512i a = _mm512_setzero_si512();
  for (int j = 0; j < taps; j += 32)
    a = _mm512_add_epi32(a, _mm512_madd_epi16(_mm512_load_si512(weights + j), _mm512_loadu_si512(window + j)));
  return _mm256_add_epi32(_mm512_castsi512_si256(a), _mm512_extracti64x4_epi64(a, 1));
}

// Eight outputs from their sums, added across in one tree, then scaled,
// rounded and clipped together.
__attribute__((target("avx2"), always_inline)) inline void StoreEight(const __m256i (&sums)[8], int shift,
                                                                       int16_t* out) {
  const __m256i low = _mm256_hadd_epi32(_mm256_hadd_epi32(sums[0], sums[1]), _mm256_hadd_epi32(sums[2], sums[3]));
  const __m256i high = _mm256_hadd_epi32(_mm256_hadd_epi32(sums[4], sums[5]), _mm256_hadd_epi32(sums[6], sums[7]));
  const __m256i whole =
      _mm256_add_epi32(_mm256_permute2x128_si256(low, high, 0x20), _mm256_permute2x128_si256(low, high, 0x31));
  const __m256i rounded = _mm256_add_epi32(whole, _mm256_set1_epi32(int32_t{1} << (shift - 1)));
  const __m256i scaled = _mm256_sra_epi32(rounded, _mm_cvtsi32_si128(shift));
  const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(scaled), _mm256_extracti128_si256(scaled, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

// The upper halves of the vector registers cleared before the scalar code
// that follows: left dirty, they slow down every SSE instruction after them
// (the resampler's callers, the decoding), by about three times. GCC puts no
// vzeroupper before the call of the portable kernel, a tail call.
__attribute__((target("avx"), always_inline)) inline void LeaveVectorCode() { _mm256_zeroupper(); }

template <int Taps>
__attribute__((target("avx2"))) void OutputsAvx2(Walk& walk, int shift, size_t count, int16_t* out) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i sums[8];
    for (__m256i& sum : sums) {
      sum = SumsAvx2<Taps>(walk);
      walk.Advance();
    }
    StoreEight(sums, shift, out + i);
  }
  LeaveVectorCode();
  OutputsPortable<Taps>(walk, shift, count - i, out + i);
}

template <int Taps>
__attribute__((target("avx2,avx512f,avx512bw"))) void OutputsAvx512(Walk& walk, int shift, size_t count,
                                                                    int16_t* out) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i sums[8];
    for (__m256i& sum : sums) {
      sum = SumsAvx512<Taps>(walk);
      walk.Advance();
    }
    StoreEight(sums, shift, out + i);
  }
  LeaveVectorCode();
  OutputsPortable<Taps>(walk, shift, count - i, out + i);
}

bool Runs(PolyphaseResampler::Path path) {
  __builtin_cpu_init();
  switch (path) {
    case PolyphaseResampler::Path::Avx512: return __builtin_cpu_supports("avx512bw");
    case PolyphaseResampler::Path::Avx2: return __builtin_cpu_supports("avx2");
    default: return true;
  }
}

Kernels KernelsOf(PolyphaseResampler::Path path) {
  constexpr int kFixed = PolyphaseResampler::kUpsamplingTaps;
  switch (path) {
    case PolyphaseResampler::Path::Avx512: return {OutputsAvx512<kFixed>, OutputsAvx512<0>};
    case PolyphaseResampler::Path::Avx2: return {OutputsAvx2<kFixed>, OutputsAvx2<0>};
    default: return {OutputsPortable<kFixed>, OutputsPortable<0>};
  }
}
#else
bool Runs(PolyphaseResampler::Path path) { return path == PolyphaseResampler::Path::Portable; }

Kernels KernelsOf(PolyphaseResampler::Path) {
  return {OutputsPortable<PolyphaseResampler::kUpsamplingTaps>, OutputsPortable<0>};
}
#endif

}  // namespace

bool PolyphaseResampler::PathRuns(Path path) { return Runs(path); }

PolyphaseResampler::Path PolyphaseResampler::FastestPath() {
  static const Path fastest = Runs(Path::Avx512) ? Path::Avx512 : Runs(Path::Avx2) ? Path::Avx2 : Path::Portable;
  return fastest;
}

size_t PolyphaseResampler::MostOutputs(size_t count) const {
  return static_cast<size_t>((static_cast<int64_t>(count) + taps_) * interpolation_ / decimation_ + 2);
}

size_t PolyphaseResampler::Produce(int64_t inputEnd, int16_t* out) {
  // Output k lies at input time k * decimation / interpolation; it needs the
  // input up to taps/2 samples after that time, and comes only while that
  // time is within the input given.
  const int64_t outputEnd = (taken_ * interpolation_ + decimation_ - 1) / decimation_;
  const int64_t lastSample = inputEnd - taps_ / 2 - 1;
  const int64_t lastOutput = lastSample < 0 ? -1 : ((lastSample + 1) * interpolation_ - 1) / decimation_;
  const int64_t count = std::max<int64_t>(0, std::min(outputEnd, lastOutput + 1) - cursor_.Next);
  const Kernels kernels = KernelsOf(path_);
  Walk walk{Weights(), taps_, input_.data(), first_, decimation_ / interpolation_, decimation_ % interpolation_,
            interpolation_, cursor_.Sample, cursor_.Phase};
  (taps_ == kUpsamplingTaps ? kernels.Fixed : kernels.Any)(walk, shift_, static_cast<size_t>(count), out);
  cursor_.Sample = walk.Sample;
  cursor_.Phase = walk.Phase;
  cursor_.Next += count;
  // The input no later output needs is let go.
  const int64_t keepFrom = cursor_.Sample - taps_ / 2 + 1;
  if (keepFrom > first_) {
    const int64_t drop = std::min<int64_t>(keepFrom - first_, static_cast<int64_t>(input_.size()));
    input_.erase(input_.begin(), input_.begin() + drop);
    first_ += drop;
  }
  return static_cast<size_t>(count);
}

size_t PolyphaseResampler::Process(const int16_t* in, size_t count, int16_t* out) {
  input_.insert(input_.end(), in, in + count);
  taken_ += static_cast<int64_t>(count);
  return Produce(taken_, out);
}

size_t PolyphaseResampler::Flush(int16_t* out) {
  input_.insert(input_.end(), static_cast<size_t>(taps_ / 2), int16_t{0});
  const size_t produced = Produce(taken_ + taps_ / 2, out);
  input_.resize(input_.size() - static_cast<size_t>(taps_ / 2));
  return produced;
}
