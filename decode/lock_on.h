// Pilot and sync lock-on: finds the next block's pilot tone, tracks it while
// measuring the bit period, and at the sync switches the decoder to the data
// phase with the first bit boundary and the signal's polarity settled.
#pragma once

#include <cstdint>

enum DecoderPhase : uint8_t { PilotSearch = 0, PilotTracking = 1, DataPhase = 2 };

// The bit clock and phase shared by lock-on, the detector and the data phase.
struct DecoderState {
  uint8_t Phase = PilotSearch;
  float BitPeriod = 30.0f;   // one-bit cycle while tracking, zero-bit cycle in the data phase
  int32_t LastBitPos = 0;    // sample position of the last fixed bit boundary
};

extern DecoderState Decoder;

void ResetDecoderState();

// Returns the last detector code: -1 when the data ended before a block was
// locked; otherwise the data phase is set up and the code is 0, 1 or -2.
int LockOn();
