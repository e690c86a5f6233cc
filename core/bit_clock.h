// Bit clock and bit decisions: the data phase of one block. Pulls events from
// the detector, decides ones, zero runs and inferred zeros, and ends the block
// at a pause, at the end of the data or at the next block's pilot tone.
//
// The data phase and the functions that perform its transitions:
//   start           RescanFromFirstBit moves the read cursor back to the
//                   first data bit that lock-on settled
//   plain bits      HandleOneEvent (a one within 2.5 zero cycles of the last
//                   boundary), ReadZeroRun (a paired zero opens a run of zeros)
//   inferred zeros  CloseGap, when a one closes a longer interval
//   end             PilotEndSeen (the next block's pilot), CloseGap at a
//                   pause or the end of data, and ReadDataBits at a no-event
#pragma once

#include <cstdint>

struct Session;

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

// The zeros that an interval of `cycles` zero cycles before a one event holds
// beyond the one bit's own two cycles.
struct IntervalZeros {
  float extraCycles;  // K
  int32_t zeros;      // trunc(K + 0.5), the zeros to insert
  bool ambiguous;     // fractional part of K within [0.4, 0.6)
};
IntervalZeros ZerosOfInterval(const Session& s, double cycles);

// The pilot cycle window at the current bit period, scaled by `factor`.
float PilotWindowBound(const Session& s, float factor);

// Decodes the block's bits; returns the last detector code (1 after a pilot end).
int ReadDataBits(Session& s);
