// Periodicity correlator: the plain step and the batched fast paths.
#include "core/correlator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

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

// Vectors of doubles, the integers of their bits and the singles of their
// lanes: two lanes are native to every x86-64 processor, four to AVX2, eight
// to AVX-512.
typedef double Lanes2 __attribute__((vector_size(2 * sizeof(double))));
typedef long long Pair __attribute__((vector_size(2 * sizeof(long long))));
typedef float Floats2 __attribute__((vector_size(2 * sizeof(float))));
typedef double Lanes4 __attribute__((vector_size(4 * sizeof(double))));
typedef long long Quad __attribute__((vector_size(4 * sizeof(long long))));
typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));
typedef double Lanes8 __attribute__((vector_size(8 * sizeof(double))));
typedef long long Octet __attribute__((vector_size(8 * sizeof(long long))));
typedef float Floats8 __attribute__((vector_size(8 * sizeof(float))));
template <typename Vec> struct LanesOf;
template <> struct LanesOf<Lanes2> { typedef Pair Bits; typedef Floats2 Singles; };
template <> struct LanesOf<Lanes4> { typedef Quad Bits; typedef Floats4 Singles; };
template <> struct LanesOf<Lanes8> { typedef Octet Bits; typedef Floats8 Singles; };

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

template <typename Vec>
MORVANE_INLINE Vec Load(const double* at) {
  Vec lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

template <typename Vec>
MORVANE_INLINE void Store(double* at, Vec lanes) {
  std::memcpy(at, &lanes, sizeof lanes);
}

template <typename Vec>
MORVANE_INLINE typename LanesOf<Vec>::Singles LoadSingles(const float* at) {
  typename LanesOf<Vec>::Singles singles;
  std::memcpy(&singles, at, sizeof singles);
  return singles;
}

// Singles widened to doubles, exactly.
template <typename Vec>
MORVANE_INLINE Vec LoadWidened(const float* at) {
  return __builtin_convertvector(LoadSingles<Vec>(at), Vec);
}

// Each lane rounded to single precision, as a cast rounds it.
template <typename Vec>
MORVANE_INLINE typename LanesOf<Vec>::Singles Rounded(Vec lanes) {
  return __builtin_convertvector(lanes, typename LanesOf<Vec>::Singles);
}

template <typename Vec>
MORVANE_INLINE void StoreRounded(float* at, Vec lanes) {
  const typename LanesOf<Vec>::Singles singles = Rounded(lanes);
  std::memcpy(at, &singles, sizeof singles);
}

// The outputs of `Vectors` vectors of consecutive positions: lane j runs the
// plain step's operations in its order over x[j .. j + n - 1]. Each pass
// ends in its divisions, which overlap the sums of the next pass.
template <typename Vec, int Vectors>
MORVANE_INLINE void ScoreLanes(const double* x, const double* weights, int32_t n, const double* mean, double inv,
                               float* deviationOut, float* scoreOut) {
  constexpr int kWidth = sizeof(Vec) / sizeof(double);
  typedef typename LanesOf<Vec>::Bits Bits;
  const Bits absMask = Bits{} + 0x7FFFFFFFFFFFFFFFLL;
  Vec means[Vectors], deviations[Vectors], corrs[Vectors];
  for (int v = 0; v < Vectors; ++v) {
    means[v] = Load<Vec>(mean + kWidth * v);
    deviations[v] = Vec{};
    corrs[v] = Vec{};
  }
  for (int32_t k = 0; k < n; ++k) {
    const double weight = weights[k];
    for (int v = 0; v < Vectors; ++v) {
      const Vec centred = Load<Vec>(x + k + kWidth * v) - means[v];
      deviations[v] += (Vec)((Bits)centred & absMask);  // |centred|, a bit cast
      corrs[v] += weight * centred;
    }
  }
  for (int v = 0; v < Vectors; ++v) {
    Vec deviation, score;
    OutputsOf(corrs[v], deviations[v], inv, deviation, score);
    StoreRounded(deviationOut + kWidth * v, deviation);
    StoreRounded(scoreOut + kWidth * v, score);
  }
}

// The lanes moved up by `Shift`, zeros moved in below.
template <int Shift, typename Lanes, int... Lane>
MORVANE_INLINE Lanes ShiftedUp(Lanes lanes, std::integer_sequence<int, Lane...>) {
  return __builtin_shufflevector(lanes, Lanes{}, (Lane >= Shift ? Lane - Shift : sizeof...(Lane) + Lane)...);
}

// Lane j: the sum of lanes 0 .. j.
template <typename Lanes>
MORVANE_INLINE Lanes RunningSums(Lanes lanes) {
  constexpr int kWidth = sizeof(Lanes) / sizeof(lanes[0]);
  typedef std::make_integer_sequence<int, kWidth> Order;
  lanes += ShiftedUp<1>(lanes, Order{});
  if constexpr (kWidth > 2) lanes += ShiftedUp<2>(lanes, Order{});
  if constexpr (kWidth > 4) lanes += ShiftedUp<4>(lanes, Order{});
  return lanes;
}

// Window sums of positions 0 .. lanes - 1 of `samples` (lanes a multiple of
// the width), the first one given: each is the first plus the steps between
// neighbouring windows before it. The samples are whole numbers of at most
// 2^15 and a window holds at most 100, so every sum and step here is a whole
// number below 2^24: exact in single precision, in any order.
template <typename Vec>
MORVANE_INLINE void WindowSums(const float* samples, int32_t n, double first, int32_t lanes, double* sums) {
  typedef typename LanesOf<Vec>::Singles Singles;
  constexpr int kWidth = sizeof(Vec) / sizeof(double);
  float before = static_cast<float>(first);
  for (int32_t q = 0; q < lanes; q += kWidth) {
    const Singles steps = LoadSingles<Vec>(samples + q + n) - LoadSingles<Vec>(samples + q);
    const Singles through = RunningSums(steps);
    Store(sums + q, __builtin_convertvector((through - steps) + before, Vec));
    before += through[kWidth - 1];
  }
}

// Scores up to CorrelatorBatch positions from `cursor` into the batch, in
// passes of `Vectors` vectors. A batch that follows the one before carries on
// its window sum. Every intermediate array is written and read back in whole
// vectors of one width, so each read is served straight from the write.
template <typename Vec, int Vectors>
MORVANE_INLINE void FillBatch(CorrelatorBatchState& batch, const SampleWindowState& window, int32_t cursor,
                              int32_t n) {
  constexpr int32_t kWidth = sizeof(Vec) / sizeof(double);
  constexpr int32_t kLanes = kWidth * Vectors;
  static_assert(CorrelatorBatch % kLanes == 0 && CorrelatorFirstBatch % kLanes == 0);
  const int32_t start = cursor - n / 2;
  const float* held = window.SampleBuffer + start;
  // A batch after a jump of the cursor or a change of N is short: the next
  // jump or change often comes soon, and what lies beyond it is wasted.
  const bool follows = batch.summed && batch.windowLength == n && batch.generation == window.Generation &&
                       batch.first + batch.count == cursor;
  const int32_t wanted = follows ? CorrelatorBatch : CorrelatorFirstBatch;
  // Never score past the buffer: the last window must end inside it.
  int32_t count = std::min(wanted, SampleBufferLength - n - start + 1);
  if (count < 1) count = 1;
  const int32_t lanes = (count + kLanes - 1) / kLanes * kLanes;

  // Every lane reads samples up to `reach`: straight from the buffer while
  // that stays inside its padding, else from a copy with zeros after the
  // last sample a scored window reads.
  const int32_t reach = (lanes + n + kWidth - 1) / kWidth * kWidth;
  alignas(64) float staged[CorrelatorBatch + MaxWindowLength + 8];
  const float* samples = held;
  if (start + reach > SampleBufferLength + SampleBufferPadding) {
    const int32_t used = count + n - 1;
    for (int32_t i = 0; i < used; ++i) staged[i] = held[i];
    for (int32_t i = used; i < reach; ++i) staged[i] = 0.0f;
    samples = staged;
  }
  alignas(64) double x[CorrelatorBatch + MaxWindowLength + 8];
  for (int32_t i = 0; i < reach; i += kWidth) Store(x + i, LoadWidened<Vec>(samples + i));

  double sum = 0.0;
  if (follows) {
    sum = batch.lastSum + (static_cast<double>(held[n - 1]) - held[-1]);
  } else {
    for (int32_t k = 0; k < n; ++k) sum += samples[k];
  }
  alignas(64) double sums[CorrelatorBatch];
  WindowSums<Vec>(samples, n, sum, lanes, sums);

  // The means as the plain step rounds them: to single, then back.
  const double inv = 1.0 / n;
  alignas(64) double mean[CorrelatorBatch];
  for (int32_t q = 0; q < lanes; q += kWidth) {
    const typename LanesOf<Vec>::Singles single = Rounded(Load<Vec>(sums + q) * inv);
    std::memcpy(batch.mean + q, &single, sizeof single);
    Store(mean + q, __builtin_convertvector(single, Vec));
  }

  const double* weights = g_sines.weights[n];
  for (int32_t first = 0; first < count; first += kLanes)
    ScoreLanes<Vec, Vectors>(x + first, weights, n, mean + first, inv, batch.deviation + first, batch.score + first);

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
