// Pilot and sync lock-on: pilot search, pilot tracking and the switch to the
// data phase.
#include "decode/lock_on.h"

#include <cmath>

#include "app/run_driver.h"
#include "app/settings.h"
#include "decode/bit_assembly.h"
#include "detect/correlator.h"
#include "detect/pulse_detector.h"
#include "display/markers.h"
#include "input/sample_window.h"
#include "output/block_report.h"

// Finds a regular run of pulse events, follows it while averaging its cycle, and derives the first
// bit boundary and the polarity from the place where it breaks. LockOn runs each attempt in a
// fixed order: LockRestart, SearchPilot, TrackPilot, SwitchToDataPhase. A restart goes back to the
// first step, and the end of the data leaves at once. Decoder is shared with the detector, which
// steers its window length by BitPeriod, so each new average here also shapes how the next events
// are found.
DecoderState Decoder;

namespace {

constexpr double kFirstIntervalLimit = 100.0;
constexpr double kRunFactor = 0.5;
constexpr double kRunTolerance = 1.2;
constexpr float kDeepDip = -40.0f;
constexpr Colour kLockColour = 0xFF9646;
constexpr Colour kTrackColour = 0xFFF0F0;

int32_t CurrentInterval() { return CurrentEvent().Position - EventBefore(1).Position; }

// Pilot cycle averaged over the last PilotLockCount intervals, as a one-bit cycle.
float MeanOneBitCycle() {
  // Reaches back PilotLockCount events, so that many intervals must already be recorded;
  // SearchPilot sees to it before the first call. If PilotLockCount were 8 and PilotToOneRatio
  // 1.25, a span of 600 samples would give 600 / 8 / 1.25 = 60.
  const int32_t span = CurrentEvent().Position - EventBefore(Settings.PilotLockCount).Position;
  return static_cast<float>(static_cast<double>(span) / Settings.PilotLockCount /
                            static_cast<double>(Settings.PilotToOneRatio));
}

// Compares with the preceding interval and not with a fixed length, so slow speed drift passes and
// a sudden jump does not.
bool RatioOutside(int32_t interval, float previous) {
  const double ratio = static_cast<double>(interval) / previous;
  return ratio < Settings.PilotIntervalMin || ratio > Settings.PilotIntervalMax;
}

// With the amplitude references at zero, ClassifyRun can accept the first runs of a quiet block
// that follows a loud one. BitPeriod keeps its last value.
void LockRestart() {
  Decoder.Phase = PilotSearch;
  BitAssembly.MaxZeroSize = 0.0f;
  Detector.MinOneSize = 0.0f;
  Detector.ZeroAmplitudeRef = 0.0f;
  Detector.LastEventAmplitude = 0.0f;
  PeriodChart.MaxBitPeriod = 0.0f;
  PeriodChart.MinBitPeriod = 100.0f;
}

// Sets the data phase up at the event (or no-event mark) that ended the pilot.
void SwitchToDataPhase(int code) {
  // From one-bit cycle to zero-bit cycle. This must come first, as the window length and the
  // boundary below are computed from the halved value.
  Decoder.BitPeriod = Decoder.BitPeriod * 0.5f;
  Decoder.Phase = DataPhase;
  Correlator.WindowLength = static_cast<int32_t>(static_cast<double>(Decoder.BitPeriod) + 0.5);
  Detector.ZeroRunLimit = Settings.DataZeroRunMax;
  Detector.MidZeroLimit = Settings.DataMidZeroRatio;
  Detector.MidOneLimit = Settings.DataMidOneRatio;

  const double s = Settings.SyncOffsetRatio;
  const double p = Settings.PilotToOneRatio;
  const double b = Decoder.BitPeriod;
  // Only codes 0 and 1 bring a fresh run length. BitPeriod is already halved here, so this is
  // TrackPilot's bound without its kRunFactor.
  const bool longRun = (code == 0 || code == 1) && CurrentEvent().RunLength > p * b * kRunTolerance;
  if (longRun) {
    // With s = 0.25, p = 1.25 and b = 32 the boundary lies (2 * 1.5 - 1) * 32 = 64 samples after
    // the previous event; the dip case below would give 0.75 * 32 = 24.
    Decoder.LastBitPos = static_cast<int32_t>(EventBefore(1).Position + (2 * (s + p) - 1) * b);
    InvertPolarity();
  } else if (EventBefore(1).Dip <= kDeepDip) {
    Decoder.LastBitPos = static_cast<int32_t>(EventBefore(1).Position + (2 * s + p - 1) * b);
  } else {
    Decoder.LastBitPos = static_cast<int32_t>(EventBefore(2).Position + (2 * (s + p) - 1) * b);
    InvertPolarity();
  }
}

enum class Outcome { Locked, Restart, PilotEnd, EndOfData };

// Pilot search: PilotLockCount regular intervals after a first one of at most 100 samples.
Outcome SearchPilot(int32_t& pilotCount, float& previousInterval) {
  int code = NextRecordedPulseEvent();
  if (code == CodeEndOfData) return Outcome::EndOfData;
  if (code == CodeNoEvent) return Outcome::Restart;
  Report.BlockStartPos = CurrentEvent().Position;

  code = NextRecordedPulseEvent();
  if (code == CodeEndOfData) return Outcome::EndOfData;
  if (code == CodeNoEvent) return Outcome::Restart;
  if (CurrentInterval() > kFirstIntervalLimit) return Outcome::Restart;
  previousInterval = static_cast<float>(CurrentInterval());
  pilotCount = 0;

  for (int32_t i = 0; i < Settings.PilotLockCount; ++i) {
    code = NextRecordedPulseEvent();
    if (code == CodeEndOfData) return Outcome::EndOfData;
    if (code == CodeNoEvent) return Outcome::Restart;
    const int32_t interval = CurrentInterval();
    if (RatioOutside(interval, previousInterval)) return Outcome::Restart;
    previousInterval = static_cast<float>(interval);
    DrawMarkerLineAt(CurrentEvent().Position, kLockColour);
    ++pilotCount;
  }
  Decoder.Phase = PilotTracking;
  Decoder.BitPeriod = MeanOneBitCycle();
  return Outcome::Locked;
}

// Pilot tracking: follows the pilot until its pattern breaks.
Outcome TrackPilot(int32_t& pilotCount, float& previousInterval, int& endCode) {
  for (;;) {
    const int code = NextRecordedPulseEvent();
    // Stored before any return, because SwitchToDataPhase needs the code that ended the pilot.
    endCode = code;
    if (code == CodeEndOfData) return Outcome::EndOfData;
    if (code == CodeNoEvent) return Outcome::PilotEnd;
    const PulseEvent& event = CurrentEvent();
    if (event.Amplitude < Settings.PilotMinAmplitude) return Outcome::Restart;
    const double runBound = static_cast<double>(Settings.PilotToOneRatio) * Decoder.BitPeriod * kRunFactor * kRunTolerance;
    if (event.RunLength > runBound) return Outcome::PilotEnd;
    const int32_t interval = CurrentInterval();
    if (RatioOutside(interval, previousInterval)) return Outcome::PilotEnd;
    // An interval at nominal speed gives 1: with NominalZeroCycle 30 and PilotToOneRatio 1.25, 75
    // samples make 30 / 75 * 1.25 * 2 = 1. This bounds the slow drift that RatioOutside lets
    // through.
    const double speedRatio = static_cast<double>(Settings.NominalZeroCycle) / interval * Settings.PilotToOneRatio * 2;
    if (speedRatio < Settings.SpeedRatioMin || speedRatio > Settings.SpeedRatioMax) return Outcome::Restart;
    previousInterval = static_cast<float>(interval);
    ++pilotCount;
    Decoder.BitPeriod = MeanOneBitCycle();
    DrawMarkerLineAt(event.Position, kTrackColour);
  }
}

}  // namespace

void ResetDecoderState() { Decoder = DecoderState{}; }

int LockOn() {
  for (;;) {
    LockRestart();
    int32_t pilotCount = 0;
    float previousInterval = 0.0f;
    Outcome outcome = SearchPilot(pilotCount, previousInterval);
    if (outcome == Outcome::EndOfData) return CodeEndOfData;
    if (outcome == Outcome::Restart) continue;

    int endCode = 0;
    outcome = TrackPilot(pilotCount, previousInterval, endCode);
    if (outcome == Outcome::EndOfData) return CodeEndOfData;
    if (outcome == Outcome::Restart) continue;
    // The count includes the PilotLockCount cycles of the search, as TrackPilot goes on counting
    // from there.
    if (pilotCount < Settings.PilotMinCycles) continue;
    SwitchToDataPhase(endCode);
    return endCode;
  }
}
