// Pilot and sync lock-on: pilot search, pilot tracking and the switch to the
// data phase.
#include "core/lock_on.h"

#include <cmath>

#include "core/session.h"

namespace {

constexpr double kFirstIntervalLimit = 100.0;
constexpr double kRunFactor = 0.5;
constexpr double kRunTolerance = 1.2;
constexpr float kDeepDip = -40.0f;

// The data phase's window: the bit period rounded, kept inside the weight
// table, since settings far from a tape's can drive the period anywhere.
int32_t DataWindowLength(float bitPeriod) {
  const double n = static_cast<double>(bitPeriod) + 0.5;
  if (!(n >= MinWindowLength)) return MinWindowLength;  // NaN too
  if (n >= MaxWindowLength) return MaxWindowLength;
  return static_cast<int32_t>(n);
}

int32_t CurrentInterval(DetectorState& d) { return CurrentEvent(d).Position - EventBefore(d, 1).Position; }

// Pilot cycle averaged over the last PilotLockCount intervals, as a one-bit cycle.
float MeanOneBitCycle(Session& s) {
  const int32_t count = s.Settings.PilotLockCount;
  const int32_t span = CurrentEvent(s.Detector).Position - EventBefore(s.Detector, count).Position;
  return static_cast<float>(static_cast<double>(span) / count / static_cast<double>(s.Settings.PilotToOneRatio));
}

bool RatioOutside(const Session& s, int32_t interval, float previous) {
  const double ratio = static_cast<double>(interval) / previous;
  return ratio < s.Settings.PilotIntervalMin || ratio > s.Settings.PilotIntervalMax;
}

void ShowPilotCycle(Session& s, bool tracking) {
  if (s.View != nullptr) s.View->OnPilotCycle(s, CurrentEvent(s.Detector).Position, tracking);
}

// Sets the data phase up at the event (or no-event mark) that ended the pilot.
// The sync is two short pulses of opposite signs; which event marks its end,
// and whether the signal is upside down, shows in the run that ended the
// pilot and in the dip before it.
void SwitchToDataPhase(Session& s, int code) {
  DecoderState& decoder = s.Decoder;
  DetectorState& d = s.Detector;
  decoder.BitPeriod = decoder.BitPeriod * 0.5f;
  decoder.Phase = DataPhase;
  s.Correlator.WindowLength = DataWindowLength(decoder.BitPeriod);
  d.ZeroRunLimit = s.Settings.DataZeroRunMax;
  d.MidZeroLimit = s.Settings.DataMidZeroRatio;
  d.MidOneLimit = s.Settings.DataMidOneRatio;

  const double sync = s.Settings.SyncOffsetRatio;
  const double p = s.Settings.PilotToOneRatio;
  const double b = decoder.BitPeriod;
  const bool longRun = (code == 0 || code == 1) && CurrentEvent(d).RunLength > p * b * kRunTolerance;
  if (longRun) {
    decoder.LastBitPos = TruncatedPosition(EventBefore(d, 1).Position + (2 * (sync + p) - 1) * b);
    InvertPolarity(s);
  } else if (EventBefore(d, 1).Dip <= kDeepDip) {
    decoder.LastBitPos = TruncatedPosition(EventBefore(d, 1).Position + (2 * sync + p - 1) * b);
  } else {
    decoder.LastBitPos = TruncatedPosition(EventBefore(d, 2).Position + (2 * (sync + p) - 1) * b);
    InvertPolarity(s);
  }
}

enum class Outcome { Locked, Restart, PilotEnd, EndOfData };

// Pilot search: PilotLockCount regular intervals after a first one of at most 100 samples.
Outcome SearchPilot(Session& s, int32_t& pilotCount, float& previousInterval) {
  DetectorState& d = s.Detector;
  int code = NextPulseEvent(s);
  if (code == CodeEndOfData) return Outcome::EndOfData;
  if (code == CodeNoEvent) return Outcome::Restart;
  s.Report.BlockStartPos = CurrentEvent(d).Position;

  code = NextPulseEvent(s);
  if (code == CodeEndOfData) return Outcome::EndOfData;
  if (code == CodeNoEvent) return Outcome::Restart;
  if (CurrentInterval(d) > kFirstIntervalLimit) return Outcome::Restart;
  previousInterval = static_cast<float>(CurrentInterval(d));
  pilotCount = 0;

  for (int32_t i = 0; i < s.Settings.PilotLockCount; ++i) {
    code = NextPulseEvent(s);
    if (code == CodeEndOfData) return Outcome::EndOfData;
    if (code == CodeNoEvent) return Outcome::Restart;
    const int32_t interval = CurrentInterval(d);
    if (RatioOutside(s, interval, previousInterval)) return Outcome::Restart;
    previousInterval = static_cast<float>(interval);
    ShowPilotCycle(s, false);
    ++pilotCount;
  }
  s.Decoder.Phase = PilotTracking;
  s.Decoder.BitPeriod = MeanOneBitCycle(s);
  return Outcome::Locked;
}

// Pilot tracking: follows the pilot until its pattern breaks.
Outcome TrackPilot(Session& s, int32_t& pilotCount, float& previousInterval, int& endCode) {
  const DecoderSettings& settings = s.Settings;
  for (;;) {
    const int code = NextPulseEvent(s);
    endCode = code;
    if (code == CodeEndOfData) return Outcome::EndOfData;
    if (code == CodeNoEvent) return Outcome::PilotEnd;
    const PulseEvent& event = CurrentEvent(s.Detector);
    if (event.Amplitude < settings.PilotMinAmplitude) return Outcome::Restart;
    const double runBound = static_cast<double>(settings.PilotToOneRatio) * s.Decoder.BitPeriod * kRunFactor * kRunTolerance;
    if (event.RunLength > runBound) return Outcome::PilotEnd;
    const int32_t interval = CurrentInterval(s.Detector);
    if (RatioOutside(s, interval, previousInterval)) return Outcome::PilotEnd;
    const double speedRatio = static_cast<double>(settings.NominalZeroCycle) / interval * settings.PilotToOneRatio * 2;
    if (speedRatio < settings.SpeedRatioMin || speedRatio > settings.SpeedRatioMax) return Outcome::Restart;
    previousInterval = static_cast<float>(interval);
    ++pilotCount;
    s.Decoder.BitPeriod = MeanOneBitCycle(s);
    ShowPilotCycle(s, true);
  }
}

}  // namespace

int LockOn(Session& s) {
  for (;;) {
    ResetForLockAttempt(s);
    int32_t pilotCount = 0;
    float previousInterval = 0.0f;
    Outcome outcome = SearchPilot(s, pilotCount, previousInterval);
    if (outcome == Outcome::EndOfData) return CodeEndOfData;
    if (outcome == Outcome::Restart) continue;

    int endCode = 0;
    outcome = TrackPilot(s, pilotCount, previousInterval, endCode);
    if (outcome == Outcome::EndOfData) return CodeEndOfData;
    if (outcome == Outcome::Restart) continue;
    if (pilotCount < s.Settings.PilotMinCycles) continue;
    SwitchToDataPhase(s, endCode);
    return endCode;
  }
}
