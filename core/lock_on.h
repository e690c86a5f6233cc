// Pilot and sync lock-on: finds the next block's pilot tone, tracks it while
// measuring the bit period, and at the sync switches the decoder to the data
// phase with the first bit boundary and the signal's polarity settled.
//
// States (Decoder.Phase) and the functions that move between them:
//   PilotSearch   -> PilotTracking  SearchPilot, after PilotLockCount regular intervals
//   PilotTracking -> PilotSearch    TrackPilot returns Restart (weak, too fast or too slow)
//                                   and LockOn starts again with ResetForLockAttempt
//   PilotTracking -> DataPhase      SwitchToDataPhase, once the pilot ends after
//                                   at least PilotMinCycles cycles
#pragma once

#include <cstdint>

struct Session;

enum DecoderPhase : uint8_t { PilotSearch = 0, PilotTracking = 1, DataPhase = 2 };

// Every block's bit clock starts from this period, in samples (about one
// pilot pulse at normal speed, 29.7), and the correlator's window from
// StartingWindowLength.
constexpr float StartingBitPeriod = 30.0f;

// The bit clock and phase shared by lock-on, the detector and the data phase.
struct DecoderState {
  uint8_t Phase = PilotSearch;
  float BitPeriod = StartingBitPeriod;  // one-bit cycle while tracking, zero-bit cycle in the data phase
  int32_t LastBitPos = 0;               // sample position of the last fixed bit boundary
};

// Returns the last detector code: -1 when the data ended before a block was
// locked; otherwise the data phase is set up and the code is 0, 1 or -2.
int LockOn(Session& s);
