// Periodicity correlator: slides a one-cycle sine window of WindowLength
// samples along the sample window and scores how much the samples around the
// read cursor look like a high-to-low cycle. Its only caller is the detector.
#pragma once

#include <cstdint>

struct Session;

constexpr int32_t MinWindowLength = 7;
constexpr int32_t MaxWindowLength = 100;
constexpr int32_t StartingWindowLength = 30;

constexpr int32_t CorrelatorBatch = 8;

// One position's three outputs.
struct CorrelatorOutputs {
  float mean, deviation, score;
};

// Scores computed ahead for positions first .. first + count - 1.
struct CorrelatorBatchState {
  int32_t first = 0;
  int32_t count = 0;
  int32_t windowLength = 0;
  uint32_t generation = 0;
  CorrelatorOutputs outputs[CorrelatorBatch];
};

struct CorrelatorState {
  int32_t WindowLength = StartingWindowLength;  // N; the detector and lock-on set it
  float WindowMean = 0.0f;
  float MeanAbsDeviation = 0.0f;
  float CorrelationScore = 0.0f;
  CorrelatorBatchState Batch;
};

// Evaluates the window around the read cursor and advances the cursor.
void CorrelatorStep(Session& s);

// The same step computed plainly, one position at a time, with the sine
// evaluated for every sample: the reference that the fast path must match bit
// for bit.
void CorrelatorStepReference(Session& s);

// The fast path's sine weight of position k in a window of n samples.
double TabulatedSineWeight(int32_t n, int32_t k);

// The fast path notices moved or inverted samples by the window's generation.
