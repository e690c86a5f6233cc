// Bit clock and bit decisions: the data phase of one block. Pulls events from
// the detector, decides ones, zero runs and inferred zeros, and ends the block
// at a pause, at the end of the data or at the next block's pilot tone.
#pragma once

#include <cstdint>

struct BitClockState {
  double BitTimeRing[256] = {};
  uint8_t BitTimeIndex = 0;

  float FixedPilotLow = 0.0f, FixedPilotHigh = 0.0f;
  int32_t FixedPilotRun = 0;
  float TrackedPilotLow = 0.0f, TrackedPilotHigh = 0.0f;
  int32_t TrackedPilotRun = 0;
  int32_t PilotRunStartBit = 0;

  int32_t RunStartBitPos = 0;
  int32_t RunFirstZeroPos = 0;
  float RunFirstZeroPeriod = 0.0f;
  int32_t LastZeroPos = 0;

  int32_t FloatZeroCount = 0;  // ambiguous zero counts of the block
};

extern BitClockState BitClock;

void ResetBitClock();

// The zeros that an interval of `cycles` zero cycles before a one event holds
// beyond the one bit's own two cycles.
struct IntervalZeros {
  float extraCycles;  // K
  int32_t zeros;      // trunc(K + 0.5), the zeros to insert
  bool ambiguous;     // fractional part of K within [0.4, 0.6)
};
IntervalZeros ZerosOfInterval(double cycles);

// Decodes the block's bits; returns the last detector code (1 after a pilot end).
int ReadDataBits();
