// Periodicity correlator: slides a one-cycle sine window of WindowLength
// samples along the sample window and scores how much the samples around the
// read cursor look like a high-to-low cycle. Its only caller is the detector.
#pragma once

#include <cstdint>

constexpr int32_t MinWindowLength = 7;
constexpr int32_t MaxWindowLength = 100;

struct CorrelatorState {
  int32_t WindowLength = 30;  // N; the detector and lock-on set it
  float WindowMean = 0.0f;
  float MeanAbsDeviation = 0.0f;
  float CorrelationScore = 0.0f;
};

extern CorrelatorState Correlator;

// Evaluates the window around SampleWindow.ReadCursor and advances the cursor.
void CorrelatorStep();

// The same step computed plainly, one position at a time, with the sine
// evaluated for every sample: the reference that the fast path must match bit
// for bit.
void CorrelatorStepReference();

// The fast path's sine weight of position k in a window of n samples.
double TabulatedSineWeight(int32_t n, int32_t k);

// Forgets precomputed scores; the fast path also notices moved or inverted
// samples by itself.
void ResetCorrelator();
