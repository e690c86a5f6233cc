// Periodicity correlator: the plain step and the batched fast paths.
#include "core/correlator.h"

#include <cmath>
#include <cstring>

#include "core/session.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kFlatDeviation = 1e-30f;  // stands in for a deviation of exactly 0

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define MORVANE_HAVE_AVX2_PATH 1
#define MORVANE_INLINE inline __attribute__((always_inline))
#else
#define MORVANE_INLINE inline
#endif

typedef double Lanes4 __attribute__((vector_size(4 * sizeof(double))));
typedef long long Quad __attribute__((vector_size(4 * sizeof(long long))));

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
// 46 and 40 for the peaks of zero and one runs) are set.
MORVANE_INLINE CorrelatorOutputs OutputsOf(double corr, double deviation, double inv, float mean) {
  if (deviation == 0.0) deviation = kFlatDeviation;
  return {mean, static_cast<float>(deviation * static_cast<double>(static_cast<float>(inv))),
          static_cast<float>(corr / deviation * 85.0)};
}

void StoreOutputs(CorrelatorState& c, const CorrelatorOutputs& outputs) {
  c.WindowMean = outputs.mean;
  c.MeanAbsDeviation = outputs.deviation;
  c.CorrelationScore = outputs.score;
}

// Sums of `Vectors` x 4 consecutive positions: lane j runs the plain step's
// operations in its order over x[j .. j + n - 1].
template <int Vectors>
MORVANE_INLINE void SumLanes(const double* x, const double* weights, int32_t n, const double* mean,
                             double* deviation, double* corr) {
  const Quad absMask = {0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL};
  Lanes4 means[Vectors], deviations[Vectors], corrs[Vectors];
  for (int v = 0; v < Vectors; ++v) {
    std::memcpy(&means[v], mean + 4 * v, sizeof(Lanes4));
    deviations[v] = Lanes4{};
    corrs[v] = Lanes4{};
  }
  for (int32_t k = 0; k < n; ++k) {
    const double weight = weights[k];
    for (int v = 0; v < Vectors; ++v) {
      Lanes4 samples;
      std::memcpy(&samples, x + k + 4 * v, sizeof samples);
      const Lanes4 centred = samples - means[v];
      deviations[v] += (Lanes4)((Quad)centred & absMask);  // |centred|, a bit cast
      corrs[v] += weight * centred;
    }
  }
  for (int v = 0; v < Vectors; ++v) {
    std::memcpy(deviation + 4 * v, &deviations[v], sizeof(Lanes4));
    std::memcpy(corr + 4 * v, &corrs[v], sizeof(Lanes4));
  }
}

// Scores up to CorrelatorBatch positions from `cursor` into the batch, in
// passes of Vectors x 4 lanes. The samples are whole numbers, so window sums
// are exact in any order: they slide, and carry on from the batch before
// when this one follows it.
template <int Vectors>
MORVANE_INLINE void FillBatch(CorrelatorBatchState& batch, const SampleWindowState& window, int32_t cursor,
                              int32_t n) {
  constexpr int32_t kLanes = 4 * Vectors;
  const float* samples = window.SampleBuffer;
  const int32_t start = cursor - n / 2;
  int32_t count = CorrelatorBatch;
  // Never read past the buffer: the last window must end inside it.
  if (start + count - 1 + n > SampleBufferLength) count = SampleBufferLength - n - start + 1;
  if (count < 1) count = 1;
  const int32_t lanes = (count + kLanes - 1) / kLanes * kLanes;

  alignas(32) double x[CorrelatorBatch + MaxWindowLength + kLanes];
  const int32_t held = count + n - 1;
  for (int32_t i = 0; i < held; ++i) x[i] = samples[start + i];
  for (int32_t i = held; i < lanes + n - 1; ++i) x[i] = 0.0;

  const bool follows = batch.summed && batch.windowLength == n && batch.generation == window.Generation &&
                       batch.first + batch.count == cursor;
  double sum;
  if (follows) {
    sum = batch.lastSum + (static_cast<double>(samples[start - 1 + n]) - samples[start - 1]);
  } else {
    sum = 0.0;
    for (int32_t k = 0; k < n; ++k) sum += x[k];
  }
  const double inv = 1.0 / n;
  alignas(32) double mean[CorrelatorBatch + kLanes];
  float meanSingle[CorrelatorBatch];
  for (int32_t j = 0; j < count; ++j) {
    if (j > 0) sum += x[j - 1 + n] - x[j - 1];
    meanSingle[j] = static_cast<float>(sum * inv);
    mean[j] = meanSingle[j];
  }
  for (int32_t j = count; j < lanes; ++j) mean[j] = 0.0;

  alignas(32) double deviation[CorrelatorBatch + kLanes], corr[CorrelatorBatch + kLanes];
  const double* weights = g_sines.weights[n];
  for (int32_t first = 0; first < count; first += kLanes)
    SumLanes<Vectors>(x + first, weights, n, mean + first, deviation + first, corr + first);

  batch.first = cursor;
  batch.count = count;
  batch.windowLength = n;
  batch.generation = window.Generation;
  batch.summed = true;
  batch.lastSum = sum;
  for (int32_t j = 0; j < count; ++j) batch.outputs[j] = OutputsOf(corr[j], deviation[j], inv, meanSingle[j]);
}

void FillPortable(CorrelatorBatchState& batch, const SampleWindowState& window, int32_t cursor, int32_t n) {
  FillBatch<2>(batch, window, cursor, n);
}

#ifdef MORVANE_HAVE_AVX2_PATH
__attribute__((target("avx2"))) void FillAvx2(CorrelatorBatchState& batch, const SampleWindowState& window,
                                              int32_t cursor, int32_t n) {
  FillBatch<4>(batch, window, cursor, n);
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

// The plain step's sums and outputs of the position at the read cursor.
CorrelatorOutputs PlainOutputs(const Session& s) {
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
  return OutputsOf(corr, deviation, inv, mean);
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
      batch.outputs[0] = PlainOutputs(s);
      return;
#ifdef MORVANE_HAVE_AVX2_PATH
    case CorrelatorPath::Avx2:
      if (CorrelatorPathRuns(CorrelatorPath::Avx2)) return FillAvx2(batch, s.SampleWindow, cursor, n);
      break;
#endif
    default:
      break;
  }
  FillPortable(batch, s.SampleWindow, cursor, n);
}

}  // namespace

bool CorrelatorPathRuns(CorrelatorPath path) {
#ifdef MORVANE_HAVE_AVX2_PATH
  static const bool hasAvx2 = ProcessorHasAvx2();
  if (path == CorrelatorPath::Avx2) return hasAvx2;
#else
  if (path == CorrelatorPath::Avx2) return false;
#endif
  return true;
}

CorrelatorPath FastestCorrelatorPath() {
  return CorrelatorPathRuns(CorrelatorPath::Avx2) ? CorrelatorPath::Avx2 : CorrelatorPath::Portable;
}

const CorrelatorOutputs* CorrelatorOutputsAhead(Session& s, int32_t& count) {
  const CorrelatorBatchState& batch = s.Correlator.Batch;
  const int32_t cursor = s.SampleWindow.ReadCursor;
  const int32_t n = s.Correlator.WindowLength;
  int32_t slot = cursor - batch.first;
  if (batch.windowLength != n || batch.generation != s.SampleWindow.Generation || slot < 0 || slot >= batch.count) {
    FillBatchAt(s, cursor, n);
    slot = 0;
  }
  count = batch.count - slot;
  return batch.outputs + slot;
}

void CorrelatorSkip(Session& s, int32_t count) {
  const int32_t last = s.SampleWindow.ReadCursor + count - 1;
  StoreOutputs(s.Correlator, s.Correlator.Batch.outputs[last - s.Correlator.Batch.first]);
  s.SampleWindow.ReadCursor = last + 1;
}

void CorrelatorStep(Session& s) {
  int32_t count;
  CorrelatorOutputsAhead(s, count);
  CorrelatorSkip(s, 1);
}

double TabulatedSineWeight(int32_t n, int32_t k) { return g_sines.weights[n][k]; }

void CorrelatorStepReference(Session& s) {
  StoreOutputs(s.Correlator, PlainOutputs(s));
  ++s.SampleWindow.ReadCursor;
}
