// Periodicity correlator: the plain step and the batched fast paths.
#include "core/correlator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/session.h"

// The vector helpers are always inlined: no vector crosses a call, whatever
// the ABI would pass it in.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kFlatDeviation = 1e-30f;  // stands in for a deviation of exactly 0

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define MORVANE_HAVE_WIDE_PATHS 1
#define MORVANE_INLINE inline __attribute__((always_inline))
#else
#define MORVANE_INLINE inline
#endif

// Vectors of doubles with the integers of their bits: two lanes are native to
// every x86-64 processor, four to AVX2, eight to AVX-512.
typedef double Lanes2 __attribute__((vector_size(2 * sizeof(double))));
typedef long long Pair __attribute__((vector_size(2 * sizeof(long long))));
typedef double Lanes4 __attribute__((vector_size(4 * sizeof(double))));
typedef long long Quad __attribute__((vector_size(4 * sizeof(long long))));
typedef double Lanes8 __attribute__((vector_size(8 * sizeof(double))));
typedef long long Octet __attribute__((vector_size(8 * sizeof(long long))));
typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));
template <typename Vec> struct BitsOf;
template <> struct BitsOf<Lanes2> { typedef Pair type; };
template <> struct BitsOf<Lanes4> { typedef Quad type; };
template <> struct BitsOf<Lanes8> { typedef Octet type; };

double SineWeight(int32_t k, double inv) { return std::sin(static_cast<double>(k) * inv * kTwoPi); }

// Sine weights of every window length, as exact literals: the same bits on
// every platform, whatever its sine function rounds to.
const double kSineWeightList[] = {
#include "core/sine_weights.inc"
};
static_assert(sizeof kSineWeightList / sizeof kSineWeightList[0] == MaxWindowLength * (MaxWindowLength + 1) / 2);

struct SineTables {
  double weights[MaxWindowLength + 1][MaxWindowLength];
  SineTables() {
    const double* next = kSineWeightList;
    for (int32_t n = 1; n <= MaxWindowLength; ++n)
      for (int32_t k = 0; k < n; ++k) weights[n][k] = *next++;
  }
};
const SineTables g_sines;

// The step's three outputs from its sums, for every path. The ratio of the
// correlation to the summed deviation does not depend on the level: a clean
// square-wave cycle gives 2/pi and a sine cycle pi/4. Scaled by 85 these are
// about 54 and 67, the scale on which the detector's thresholds (5 for a run,
// 46 and 40 for the peaks of zero and one runs) are set. Written for a
// double or for lanes of them: each lane rounds as a double does.
template <typename Real>
MORVANE_INLINE void OutputsOf(Real corr, Real deviation, double inv, Real& deviationOut, Real& scoreOut) {
  const Real flat = Real{} + static_cast<double>(kFlatDeviation);
  deviation = deviation == 0.0 ? flat : deviation;
  deviationOut = deviation * static_cast<double>(static_cast<float>(inv));
  scoreOut = corr / deviation * 85.0;
}

void StoreOutputs(CorrelatorState& c, float mean, float deviation, float score) {
  c.WindowMean = mean;
  c.MeanAbsDeviation = deviation;
  c.CorrelationScore = score;
}

MORVANE_INLINE Lanes4 Load4(const double* at) {
  Lanes4 lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

MORVANE_INLINE void Store4(float* at, Lanes4 lanes) {
  const Floats4 singles = __builtin_convertvector(lanes, Floats4);
  std::memcpy(at, &singles, sizeof singles);
}

// Sums of `Vectors` vectors of consecutive positions: lane j runs the plain
// step's operations in its order over x[j .. j + n - 1].
template <typename Vec, int Vectors>
MORVANE_INLINE void SumLanes(const double* x, const double* weights, int32_t n, const double* mean,
                             double* deviation, double* corr) {
  constexpr int kWidth = sizeof(Vec) / sizeof(double);
  typedef typename BitsOf<Vec>::type Bits;
  const Bits absMask = Bits{} + 0x7FFFFFFFFFFFFFFFLL;
  Vec means[Vectors], deviations[Vectors], corrs[Vectors];
  for (int v = 0; v < Vectors; ++v) {
    std::memcpy(&means[v], mean + kWidth * v, sizeof(Vec));
    deviations[v] = Vec{};
    corrs[v] = Vec{};
  }
  for (int32_t k = 0; k < n; ++k) {
    const double weight = weights[k];
    for (int v = 0; v < Vectors; ++v) {
      Vec samples;
      std::memcpy(&samples, x + k + kWidth * v, sizeof samples);
      const Vec centred = samples - means[v];
      deviations[v] += (Vec)((Bits)centred & absMask);  // |centred|, a bit cast
      corrs[v] += weight * centred;
    }
  }
  for (int v = 0; v < Vectors; ++v) {
    std::memcpy(deviation + kWidth * v, &deviations[v], sizeof(Vec));
    std::memcpy(corr + kWidth * v, &corrs[v], sizeof(Vec));
  }
}

// Window sums of positions 0 .. lanes - 1 of x (lanes a multiple of 4), the
// first one given. The samples are whole numbers, so the sums are exact in
// any order: four lanes slide by four positions at a time.
MORVANE_INLINE void SlideSums(const double* x, int32_t n, double first, int32_t lanes, double* sums) {
  Lanes4 window = {first, 0.0, 0.0, 0.0};
  for (int j = 1; j < 4; ++j) window[j] = window[j - 1] + (x[j - 1 + n] - x[j - 1]);
  for (int32_t q = 0; q < lanes; q += 4) {
    std::memcpy(sums + q, &window, sizeof window);
    const Lanes4 entering = Load4(x + q + n) + Load4(x + q + n + 1) + Load4(x + q + n + 2) + Load4(x + q + n + 3);
    const Lanes4 leaving = Load4(x + q) + Load4(x + q + 1) + Load4(x + q + 2) + Load4(x + q + 3);
    window += entering - leaving;
  }
}

// Scores up to CorrelatorBatch positions from `cursor` into the batch, in
// passes of `Vectors` vectors. A batch that follows the one before carries on
// its window sum.
template <typename Vec, int Vectors>
MORVANE_INLINE void FillBatch(CorrelatorBatchState& batch, const SampleWindowState& window, int32_t cursor,
                              int32_t n) {
  constexpr int32_t kLanes = sizeof(Vec) / sizeof(double) * Vectors;
  static_assert(CorrelatorBatch % kLanes == 0);
  const float* samples = window.SampleBuffer;
  const int32_t start = cursor - n / 2;
  // Never read past the buffer: the last window must end inside it.
  int32_t count = std::min(CorrelatorBatch, SampleBufferLength - n - start + 1);
  if (count < 1) count = 1;
  const int32_t lanes = (count + kLanes - 1) / kLanes * kLanes;

  // The samples as doubles, zeros after the last one a window reads.
  alignas(32) double x[CorrelatorBatch + MaxWindowLength + 4];
  const int32_t held = count + n - 1;
  for (int32_t i = 0; i < held; ++i) x[i] = samples[start + i];
  for (int32_t i = held; i < lanes + n + 3; ++i) x[i] = 0.0;

  const bool follows = batch.summed && batch.windowLength == n && batch.generation == window.Generation &&
                       batch.first + batch.count == cursor;
  double sum = 0.0;
  if (follows) {
    sum = batch.lastSum + (static_cast<double>(samples[start - 1 + n]) - samples[start - 1]);
  } else {
    for (int32_t k = 0; k < n; ++k) sum += x[k];
  }
  alignas(32) double sums[CorrelatorBatch];
  SlideSums(x, n, sum, lanes, sums);

  // The means as the plain step rounds them: to single, then back.
  const double inv = 1.0 / n;
  alignas(32) double mean[CorrelatorBatch];
  for (int32_t q = 0; q < lanes; q += 4) {
    const Floats4 single = __builtin_convertvector(Load4(sums + q) * inv, Floats4);
    std::memcpy(batch.mean + q, &single, sizeof single);
    const Lanes4 back = __builtin_convertvector(single, Lanes4);
    std::memcpy(mean + q, &back, sizeof back);
  }

  alignas(32) double deviation[CorrelatorBatch], corr[CorrelatorBatch];
  const double* weights = g_sines.weights[n];
  for (int32_t first = 0; first < count; first += kLanes)
    SumLanes<Vec, Vectors>(x + first, weights, n, mean + first, deviation + first, corr + first);
  for (int32_t q = 0; q < lanes; q += 4) {
    Lanes4 deviationOut, scoreOut;
    OutputsOf(Load4(corr + q), Load4(deviation + q), inv, deviationOut, scoreOut);
    Store4(batch.deviation + q, deviationOut);
    Store4(batch.score + q, scoreOut);
  }

  batch.first = cursor;
  batch.count = count;
  batch.windowLength = n;
  batch.generation = window.Generation;
  batch.summed = true;
  batch.lastSum = sums[count - 1];
}

void FillPortable(CorrelatorBatchState& batch, const SampleWindowState& window, int32_t cursor, int32_t n) {
  FillBatch<Lanes2, 4>(batch, window, cursor, n);
}

#ifdef MORVANE_HAVE_WIDE_PATHS
__attribute__((target("avx2"))) void FillAvx2(CorrelatorBatchState& batch, const SampleWindowState& window,
                                              int32_t cursor, int32_t n) {
  FillBatch<Lanes4, 4>(batch, window, cursor, n);
}

__attribute__((target("avx512f"))) void FillAvx512(CorrelatorBatchState& batch, const SampleWindowState& window,
                                                 int32_t cursor, int32_t n) {
  FillBatch<Lanes8, 4>(batch, window, cursor, n);
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool ProcessorHasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
#endif

// The plain step at the read cursor, its outputs into the batch's slot.
void PlainStep(const Session& s, CorrelatorBatchState& batch, int32_t slot) {
  const int32_t n = s.Correlator.WindowLength;
  const float* window = s.SampleWindow.SampleBuffer + s.SampleWindow.ReadCursor - n / 2;
  double sum = 0.0;
  for (int32_t k = 0; k < n; ++k) sum += window[k];
  const double inv = 1.0 / n;
  const float mean = static_cast<float>(sum * inv);
  double deviation = 0.0;
  for (int32_t k = 0; k < n; ++k) deviation += std::fabs(static_cast<double>(window[k]) - mean);
  double corr = 0.0;
  for (int32_t k = 0; k < n; ++k) corr += SineWeight(k, inv) * (static_cast<double>(window[k]) - mean);
  double deviationOut, scoreOut;
  OutputsOf(corr, deviation, inv, deviationOut, scoreOut);
  batch.mean[slot] = mean;
  batch.deviation[slot] = static_cast<float>(deviationOut);
  batch.score[slot] = static_cast<float>(scoreOut);
}

void FillBatchAt(Session& s, int32_t cursor, int32_t n) {
  CorrelatorBatchState& batch = s.Correlator.Batch;
  switch (s.Correlator.Path) {
    case CorrelatorPath::Plain:
      batch.first = cursor;
      batch.count = 1;
      batch.windowLength = n;
      batch.generation = s.SampleWindow.Generation;
      batch.summed = false;
      PlainStep(s, batch, 0);
      return;
#ifdef MORVANE_HAVE_WIDE_PATHS
    case CorrelatorPath::Avx2:
      if (CorrelatorPathRuns(CorrelatorPath::Avx2)) return FillAvx2(batch, s.SampleWindow, cursor, n);
      break;
    case CorrelatorPath::Avx512:
      if (CorrelatorPathRuns(CorrelatorPath::Avx512)) return FillAvx512(batch, s.SampleWindow, cursor, n);
      break;
#endif
    default:
      break;
  }
  FillPortable(batch, s.SampleWindow, cursor, n);
}

}  // namespace

bool CorrelatorPathRuns(CorrelatorPath path) {
#ifdef MORVANE_HAVE_WIDE_PATHS
  static const bool hasAvx2 = ProcessorHasAvx2();
  static const bool hasAvx512 = ProcessorHasAvx512();
  if (path == CorrelatorPath::Avx2) return hasAvx2;
  if (path == CorrelatorPath::Avx512) return hasAvx512;
#else
  if (path == CorrelatorPath::Avx2 || path == CorrelatorPath::Avx512) return false;
#endif
  return true;
}

CorrelatorPath FastestCorrelatorPath() {
  for (CorrelatorPath path : {CorrelatorPath::Avx512, CorrelatorPath::Avx2})
    if (CorrelatorPathRuns(path)) return path;
  return CorrelatorPath::Portable;
}

CorrelatorStretch CorrelatorOutputsAhead(Session& s) {
  const CorrelatorBatchState& batch = s.Correlator.Batch;
  const int32_t cursor = s.SampleWindow.ReadCursor;
  const int32_t n = s.Correlator.WindowLength;
  int32_t slot = cursor - batch.first;
  if (batch.windowLength != n || batch.generation != s.SampleWindow.Generation || slot < 0 || slot >= batch.count) {
    FillBatchAt(s, cursor, n);
    slot = 0;
  }
  return {batch.mean + slot, batch.deviation + slot, batch.score + slot, batch.count - slot};
}

void CorrelatorSkip(Session& s, int32_t count) {
  const CorrelatorBatchState& batch = s.Correlator.Batch;
  const int32_t slot = s.SampleWindow.ReadCursor + count - 1 - batch.first;
  StoreOutputs(s.Correlator, batch.mean[slot], batch.deviation[slot], batch.score[slot]);
  s.SampleWindow.ReadCursor += count;
}

void CorrelatorStep(Session& s) {
  CorrelatorOutputsAhead(s);
  CorrelatorSkip(s, 1);
}

double TabulatedSineWeight(int32_t n, int32_t k) { return g_sines.weights[n][k]; }

void CorrelatorStepReference(Session& s) {
  CorrelatorBatchState scratch;
  PlainStep(s, scratch, 0);
  StoreOutputs(s.Correlator, scratch.mean[0], scratch.deviation[0], scratch.score[0]);
  ++s.SampleWindow.ReadCursor;
}
