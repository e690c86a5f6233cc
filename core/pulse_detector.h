// Pulse event detector: turns runs of high correlation scores into pulse
// events of kind 0 (short runs) and kind 1 (long runs), one event ahead, in a
// ring of 256 records. Lock-on and the bit clock read the ring, never write it.
// The detector also keeps the block's speed meter: every 32nd event it takes
// the bit period into the block's range (MeterSpeed).
#pragma once

#include <cstdint>

struct Session;

constexpr uint8_t KindNoEvent = 254;    // -2 as a signed byte
constexpr uint8_t KindEndOfData = 255;  // -1 as a signed byte
constexpr int CodeNoEvent = -2;
constexpr int CodeEndOfData = -1;

struct PulseEvent {
  uint8_t Kind;
  float Period;      // BitPeriod when the event was recorded
  int32_t Position;  // kind 0: the run's highest score; kind 1: the run's middle
  int32_t RunLength;
  float Amplitude;
  uint8_t Paired;
  float Dip;         // lowest score in the search that followed this event
};

struct DetectorState {
  PulseEvent EventRing[256] = {};  // cleared: early look-backs read zeros
  uint8_t EventIndex = 0;
  uint8_t LookAheadIndex = 1;

  float ZeroAmplitudeRef = 0.0f;
  float LastEventAmplitude = 0.0f;
  float RunAmplitude = 0.0f;
  float ScaledRunAmplitude = 0.0f;

  // Working thresholds, factors of WindowLength.
  float ZeroRunFloor = 0.2f;
  float ZeroRunLimit = 0.2f;
  float MidZeroLimit = 0.2f;
  float MidOneLimit = 0.2f;
  float OneRunLimit = 2.0f;

  int32_t MidZeroCount = 0;
  int32_t MidOneCount = 0;
  float MinOneSize = 0.0f;

  // Position of the last event (kind 0 or 1) that a call returned since
  // the turn began, for the turn's end position.
  bool TurnHasEvent = false;
  int32_t TurnLastEventPos = 0;
};

// The bit-period extremes of a block, for its speed range in the log.
struct SpeedMeterState {
  float MaxBitPeriod = 0.0f;
  float MinBitPeriod = 100.0f;
};

// Finds the next event into the look-ahead record and returns the kind of the
// current record as a signed byte: 0, 1, -2 (no event) or -1 (end of data).
// Once the session is asked to stop, the data end there.
int NextPulseEvent(Session& s);

enum class RunClass { Zero, One, Rejected };

// Sorts a measured run (its length, peak score and the detector's
// RunAmplitude) by the working thresholds at the current WindowLength.
RunClass ClassifyRun(const Session& s, int32_t runLength, float peak);

// The turn's end position: the last event that a call of this turn returned,
// or the block's start when none did.
int32_t TurnEndPosition(const Session& s);

inline PulseEvent& CurrentEvent(DetectorState& d) { return d.EventRing[d.EventIndex]; }
inline const PulseEvent& CurrentEvent(const DetectorState& d) { return d.EventRing[d.EventIndex]; }
inline PulseEvent& EventBefore(DetectorState& d, int back) {
  return d.EventRing[static_cast<uint8_t>(d.EventIndex - back)];
}
inline PulseEvent& LookAheadEvent(DetectorState& d) { return d.EventRing[d.LookAheadIndex]; }
inline const PulseEvent& LookAheadEvent(const DetectorState& d) { return d.EventRing[d.LookAheadIndex]; }
