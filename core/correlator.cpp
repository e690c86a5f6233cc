// Periodicity correlator. The fast path scores a batch of consecutive
// positions at once, each position in its own lane with exactly the operations
// and order of the plain step, so both give the same bits.
#include "core/correlator.h"

#include <cmath>
#include <cstring>

#include "core/session.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kFlatDeviation = 1e-30f;  // stands in for a deviation of exactly 0
constexpr int kBatch = CorrelatorBatch;

// Wider vector units run the same lane operations with fewer instructions;
// every lane still rounds exactly as the plain step does.
// (Not in sanitizer builds: a sanitizer is not ready yet when the loader runs
// the clones' resolver.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define MORVANE_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(MORVANE_SANITIZED)
#define MORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVANE_VECTOR_CLONES
#endif
typedef double Lanes4 __attribute__((vector_size(4 * sizeof(double))));
typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));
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

// The step's three outputs from its sums, for both paths. The ratio of the
// correlation to the summed deviation does not depend on the level: a clean
// square-wave cycle gives 2/pi and a sine cycle pi/4. Scaled by 85 these are
// about 54 and 67, the scale on which the detector's thresholds (5 for a run,
// 46 and 40 for the peaks of zero and one runs) are set.
CorrelatorOutputs OutputsOf(double corr, double deviation, double inv, float mean) {
  if (deviation == 0.0) deviation = kFlatDeviation;
  return {mean, static_cast<float>(deviation * static_cast<double>(static_cast<float>(inv))),
          static_cast<float>(corr / deviation * 85.0)};
}

void StoreOutputs(CorrelatorState& c, const CorrelatorOutputs& outputs) {
  c.WindowMean = outputs.mean;
  c.MeanAbsDeviation = outputs.deviation;
  c.CorrelationScore = outputs.score;
}

MORVANE_VECTOR_CLONES void ComputeBatch(CorrelatorBatchState& batch, const SampleWindowState& window,
                                        int32_t cursor, int32_t n) {
  const float* samples = window.SampleBuffer;
  const int32_t half = n / 2;
  const int32_t start = cursor - half;
  int32_t count = kBatch;
  // Never read past the buffer: the last window must end inside it.
  if (start + count - 1 + n > SampleBufferLength) count = SampleBufferLength - n - start + 1;
  if (count < 1) count = 1;

  const double inv = 1.0 / n;
  const double* weights = g_sines.weights[n];
  double mean[kBatch];
  float meanSingle[kBatch];

  // Window sums of whole-numbered samples are exact in any order, so they slide.
  double sum = 0.0;
  for (int32_t k = 0; k < n; ++k) sum += samples[start + k];
  for (int j = 0; j < count; ++j) {
    if (j > 0) sum += static_cast<double>(samples[start + j - 1 + n]) - samples[start + j - 1];
    meanSingle[j] = static_cast<float>(sum * inv);
    mean[j] = meanSingle[j];
  }
  for (int j = count; j < kBatch; ++j) mean[j] = 0.0;

  // Lane j holds position cursor + j; every lane runs the plain step's
  // operations in its order. Two halves of four lanes keep to the registers.
  const Quad absMask = {0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL};
  const Lanes4 meanLow = {mean[0], mean[1], mean[2], mean[3]};
  const Lanes4 meanHigh = {mean[4], mean[5], mean[6], mean[7]};
  Lanes4 deviationLow = {}, deviationHigh = {}, corrLow = {}, corrHigh = {};
  for (int32_t k = 0; k < n; ++k) {
    const float* column = samples + start + k;  // lanes past count read padding
    Floats4 lowSingles, highSingles;
    std::memcpy(&lowSingles, column, sizeof lowSingles);
    std::memcpy(&highSingles, column + 4, sizeof highSingles);
    const Lanes4 low = __builtin_convertvector(lowSingles, Lanes4);
    const Lanes4 high = __builtin_convertvector(highSingles, Lanes4);
    const Lanes4 centredLow = low - meanLow;
    const Lanes4 centredHigh = high - meanHigh;
    deviationLow += (Lanes4)((Quad)centredLow & absMask);  // |centred|, a bit cast
    deviationHigh += (Lanes4)((Quad)centredHigh & absMask);
    corrLow += weights[k] * centredLow;
    corrHigh += weights[k] * centredHigh;
  }
  double deviation[kBatch], corr[kBatch];
  for (int j = 0; j < 4; ++j) {
    deviation[j] = deviationLow[j];
    deviation[j + 4] = deviationHigh[j];
    corr[j] = corrLow[j];
    corr[j + 4] = corrHigh[j];
  }

  batch.first = cursor;
  batch.count = count;
  batch.windowLength = n;
  batch.generation = window.Generation;
  for (int j = 0; j < count; ++j) batch.outputs[j] = OutputsOf(corr[j], deviation[j], inv, meanSingle[j]);
}

}  // namespace

void CorrelatorStep(Session& s) {
  CorrelatorState& c = s.Correlator;
  CorrelatorBatchState& batch = c.Batch;
  const int32_t cursor = s.SampleWindow.ReadCursor;
  const int32_t n = c.WindowLength;
  int32_t slot = cursor - batch.first;
  if (batch.windowLength != n || batch.generation != s.SampleWindow.Generation || slot < 0 || slot >= batch.count) {
    ComputeBatch(batch, s.SampleWindow, cursor, n);
    slot = 0;
  }
  StoreOutputs(c, batch.outputs[slot]);
  s.SampleWindow.ReadCursor = cursor + 1;
}

double TabulatedSineWeight(int32_t n, int32_t k) { return g_sines.weights[n][k]; }

void CorrelatorStepReference(Session& s) {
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
  ++s.SampleWindow.ReadCursor;
  StoreOutputs(s.Correlator, OutputsOf(corr, deviation, inv, mean));
}
