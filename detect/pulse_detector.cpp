// Pulse event detector: search, run measurement, classification and pairing.
#include "detect/pulse_detector.h"

#include "app/settings.h"
#include "decode/lock_on.h"
#include "detect/correlator.h"
#include "display/markers.h"
#include "display/sweep.h"
#include "input/sample_window.h"

// Turns the correlator's scores into zero and one events: neighbouring positions that score high
// form a run, and the run's length, amplitude and peak decide its kind. NextPulseEvent works one
// event ahead: it fills the look-ahead slot and returns the event that the call before it found.
// This way an event is handed out only when its dip and its pairing with the following event are
// known. The window length follows Decoder.BitPeriod, and the amplitude references left by
// accepted events set the bar for later runs.
DetectorState Detector;

namespace {

constexpr float kRunScore = 5.0f;
constexpr float kZeroPeak = 46.0f;
constexpr float kOnePeak = 40.0f;
constexpr int32_t kSearchSpanFactor = 30;
constexpr int32_t kRunSpanFactor = 5;
constexpr Colour kZeroColour = 0x00C864;
constexpr Colour kMidZeroColour = 0xF0F000;
constexpr Colour kOneColour = 0x00C8FA;
constexpr Colour kMidOneColour = 0xF096F0;

// One correlator step with its sweep step; returns the score of the position.
float Step() {
  // The step moves the read cursor on, so the returned score belongs to index ReadCursor - 1.
  CorrelatorStep();
  AdvanceSweep();
  return Correlator.CorrelationScore;
}

// Nudges the window length one sample towards the bit period.
void AdaptWindowLength() {
  // Settles on the period rounded to the nearest sample, halves upward, within the correlator's
  // limits. For a period of 30.2 a length of 31 exceeds 30.7 and shrinks to 30, where neither test
  // holds any more.
  int32_t& n = Correlator.WindowLength;
  const double period = Decoder.BitPeriod;
  if (n > period + 0.5) {
    if (n > MinWindowLength) --n;
  } else if (n <= period - 0.5) {
    if (n < MaxWindowLength) ++n;
  }
}

int ReturnCurrent() {
  const PulseEvent& current = CurrentEvent();
  if (current.Kind <= 1) {
    Detector.TurnHasEvent = true;
    Detector.TurnLastEventPos = current.Position;
  }
  // Narrowing to a signed byte leaves 0 and 1 as they are and turns a stored 0xFF into -1.
  return static_cast<int8_t>(current.Kind);
}

void RecordZeroEvent(int32_t runLength, int32_t peakIndex) {
  PulseEvent& current = CurrentEvent();
  PulseEvent& next = LookAheadEvent();
  const double n = Correlator.WindowLength;
  Detector.LastEventAmplitude = Detector.RunAmplitude;
  next.Amplitude = Detector.RunAmplitude;
  next.Position = PositionOfIndex(peakIndex);
  next.Kind = 0;
  next.Period = Decoder.BitPeriod;
  const int32_t column = ColumnOfPosition(next.Position);
  DrawEventMarker(column, kZeroColour);
  if (runLength > static_cast<double>(Detector.MidZeroLimit) * n) {
    DrawEventMarker(column, kMidZeroColour);
    ++Detector.MidZeroCount;
  }
  // Two neighbouring zeros about one bit period apart confirm each other. With a BitPeriod of 30,
  // intervals of 28 to 32 samples pair up; 33 gives 0.909 and does not.
  if (current.Kind == 0) {
    const int32_t interval = next.Position - current.Position;
    const double ratio = static_cast<double>(Decoder.BitPeriod) / interval;
    if (interval > 0 && ratio > 0.92 && ratio < 1.08) {
      DrawPairMarks(next.Position, current.Position);
      current.Paired = 1;
      next.Paired = 1;
      // Only a paired zero sets this reference, so a lone stray one cannot raise the bar for later
      // zeros.
      Detector.ZeroAmplitudeRef = Detector.RunAmplitude;
    }
  }
}

void RecordOneEvent(int32_t runLength, int32_t firstIndex) {
  PulseEvent& next = LookAheadEvent();
  const double n = Correlator.WindowLength;
  Detector.LastEventAmplitude = Detector.RunAmplitude;
  next.Amplitude = Detector.RunAmplitude;
  // A one is placed at the middle of its run, a zero at its score peak. A run of 9 from index 100
  // gives 104.
  next.Position = PositionOfIndex(firstIndex + runLength / 2);
  next.Kind = 1;
  next.Period = Decoder.BitPeriod;
  const int32_t column = ColumnOfPosition(next.Position);
  DrawEventMarker(column, kOneColour);
  const double size = runLength / n;
  if (size < Detector.MinOneSize) Detector.MinOneSize = static_cast<float>(size);
  if (runLength < static_cast<double>(Detector.MidOneLimit) * n) {
    DrawEventMarker(column, kMidOneColour);
    ++Detector.MidOneCount;
  }
}

}  // namespace

void ResetDetector() { Detector = DetectorState{}; }

// Needs RunAmplitude already averaged over the run. ZeroRunLimit closes the zero range and opens
// the one range, so no length fits both: with a limit of 0.75 and a window of 32, 24 positions can
// be a zero and 25 a one. With an AmplitudeDropRatio of 2, a run must reach half the reference
// amplitude.
RunClass ClassifyRun(int32_t runLength, float peak) {
  const double r = 1.0 / static_cast<double>(Settings.AmplitudeDropRatio);
  const double n = Correlator.WindowLength;
  const double amplitude = Detector.RunAmplitude;
  const double length = runLength;
  if (Detector.ZeroAmplitudeRef * r <= amplitude && Detector.ZeroRunFloor * n <= length &&
      length <= Detector.ZeroRunLimit * n && peak >= kZeroPeak)
    return RunClass::Zero;
  if (Detector.LastEventAmplitude * r <= amplitude && Detector.ZeroRunLimit * n < length &&
      length <= Detector.OneRunLimit * n && peak >= kOnePeak)
    return RunClass::One;
  return RunClass::Rejected;
}

int NextPulseEvent() {
  const int32_t callStart = SampleWindow.ReadCursor;
  // Read before AdaptWindowLength can change it, so both limits stay fixed for the whole call.
  const int32_t firstWindow = Correlator.WindowLength;
  const int32_t searchLimit = callStart + kSearchSpanFactor * firstWindow;
  const int32_t dipLimit = callStart + firstWindow;

  // The look-ahead event of the last call becomes the current one. Its successor's Paired flag is
  // cleared here because RecordZeroEvent only ever sets it.
  ++Detector.EventIndex;
  Detector.LookAheadIndex = static_cast<uint8_t>(Detector.EventIndex + 1);
  LookAheadEvent().Paired = 0;
  float dip = 0.0f;
  bool adapted = false;

  for (;;) {
    if (SampleWindow.ReadCursor >= SampleWindow.DataEnd) {
      // The event found earlier is still returned; the end mark comes out with the next call.
      LookAheadEvent().Kind = KindEndOfData;
      return ReturnCurrent();
    }
    if (SampleWindow.ReadCursor >= searchLimit) {
      CurrentEvent().Dip = dip;
      LookAheadEvent().Kind = KindNoEvent;
      RefillIfNeeded();
      return ReturnCurrent();
    }
    float score = Step();
    if (!adapted && score > 0.0f) {
      adapted = true;
      AdaptWindowLength();
    }
    // Lowest score within one window length of the call's start, or 0 if none was negative. It is
    // stored with the current event, as it follows that event.
    if (SampleWindow.ReadCursor < dipLimit && score < dip) dip = score;
    if (score < kRunScore) continue;

    // A run starts at the position just evaluated.
    const int32_t firstIndex = SampleWindow.ReadCursor - 1;
    int32_t runLength = 1;
    float peak = score;
    int32_t peakIndex = firstIndex;
    Detector.RunAmplitude = Correlator.MeanAbsDeviation;
    const int32_t maxRun = kRunSpanFactor * Correlator.WindowLength;
    for (int32_t more = 1; more < maxRun; ++more) {
      if (SampleWindow.ReadCursor >= SampleWindow.DataEnd) {
        LookAheadEvent().Kind = KindEndOfData;  // the partial run is dropped
        return ReturnCurrent();
      }
      score = Step();
      if (score < kRunScore) break;
      ++runLength;
      Detector.RunAmplitude = Detector.RunAmplitude + Correlator.MeanAbsDeviation;
      if (score > peak) {
        peak = score;
        peakIndex = SampleWindow.ReadCursor - 1;
      }
    }
    Detector.RunAmplitude = static_cast<float>(static_cast<double>(Detector.RunAmplitude) / runLength);
    Detector.ScaledRunAmplitude =
        runLength > Correlator.WindowLength
            ? static_cast<float>(static_cast<double>(runLength) / Correlator.WindowLength * Detector.RunAmplitude)
            : Detector.RunAmplitude;
    LookAheadEvent().RunLength = runLength;

    const RunClass runClass = ClassifyRun(runLength, peak);
    // The search goes on behind the rejected run with the same limits and the same dip.
    if (runClass == RunClass::Rejected) continue;
    CurrentEvent().Dip = dip;
    if (runClass == RunClass::Zero)
      RecordZeroEvent(runLength, peakIndex);
    else
      RecordOneEvent(runLength, firstIndex);
    if (Decoder.Phase != DataPhase) DrawDipBar(LookAheadEvent().Position, CurrentEvent().Position, dip);
    // Refilled only after the run's indices have become positions, so no window index is held
    // across a refill.
    RefillIfNeeded();
    return ReturnCurrent();
  }
}
