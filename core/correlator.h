// Periodicity correlator: slides a one-cycle sine window of WindowLength
// samples along the sample window and scores how much the samples around the
// read cursor look like a high-to-low cycle. Its only caller is the detector.
//
// The fast paths score a batch of consecutive positions ahead. The window
// sums, whole numbers, are exact in any order and carried from one position
// to the next; the rest of each position's step runs in its own vector lane
// with exactly the operations and order of the plain step, so every path
// gives the same bits.
#pragma once

#include <cstdint>

struct Session;

constexpr int32_t MinWindowLength = 7;
constexpr int32_t MaxWindowLength = 100;
constexpr int32_t StartingWindowLength = 30;

// Positions scored ahead at most, and after a jump of the cursor or a change
// of the window length.
constexpr int32_t CorrelatorBatch = 128;
constexpr int32_t CorrelatorFirstBatch = 32;

// How the scores are computed. Plain: one position at a time, the sine
// evaluated for every sample (the reference). Portable: batches in the
// baseline instruction set. Avx2, Avx512: batches with 256- and 512-bit vectors.
enum class CorrelatorPath : uint8_t { Plain, Portable, Avx2, Avx512 };

// The fastest path this processor runs.
CorrelatorPath FastestCorrelatorPath();
bool CorrelatorPathRuns(CorrelatorPath path);

// Scores computed ahead for positions first .. first + count - 1, each
// output in an array of its own.
struct CorrelatorBatchState {
  int32_t first = 0;
  int32_t count = 0;
  int32_t windowLength = 0;
  uint32_t generation = 0;
  bool summed = false;   // lastSum holds the window sum of the last position,
  double lastSum = 0.0;  // carried on to a batch that follows this one
  alignas(32) float mean[CorrelatorBatch];
  alignas(32) float deviation[CorrelatorBatch];
  alignas(32) float score[CorrelatorBatch];
};

// The outputs of `count` consecutive positions, from the read cursor on.
struct CorrelatorStretch {
  const float* mean;
  const float* deviation;
  const float* score;
  int32_t count;
};

struct CorrelatorState {
  int32_t WindowLength = StartingWindowLength;  // N; the detector and lock-on set it
  float WindowMean = 0.0f;
  float MeanAbsDeviation = 0.0f;
  float CorrelationScore = 0.0f;
  CorrelatorPath Path = FastestCorrelatorPath();
  CorrelatorBatchState Batch;
};

// Evaluates the window around the read cursor and advances the cursor.
void CorrelatorStep(Session& s);

// The outputs of the positions from the read cursor on at the current window
// length, at least one. Valid until the window length, the cursor or the
// held samples change.
CorrelatorStretch CorrelatorOutputsAhead(Session& s);

// Steps over `count` positions whose outputs CorrelatorOutputsAhead gave: the
// cursor advances and the last one's outputs become the current ones.
void CorrelatorSkip(Session& s, int32_t count);

// The plain step, whatever the session's path: the reference.
void CorrelatorStepReference(Session& s);

// The fast paths' sine weight of position k in a window of n samples.
double TabulatedSineWeight(int32_t n, int32_t k);
