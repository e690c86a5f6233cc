// Pulse event detector: search, run measurement, classification, pairing and
// the speed meter.
#include "core/pulse_detector.h"

#include "core/session.h"

namespace {

constexpr float kRunScore = 5.0f;
constexpr float kZeroPeak = 46.0f;
constexpr float kOnePeak = 40.0f;
constexpr int32_t kSearchSpanFactor = 30;
constexpr int32_t kRunSpanFactor = 5;
// Two zero events one zero cycle apart (within 8 %) are the two halves of
// one zero bit: wow and flutter stay well inside that, a one bit's halves
// (twice as long) never come near it.
constexpr double kPairRatioMin = 0.92;
constexpr double kPairRatioMax = 1.08;
// The speed meter samples every 32nd event: often enough to see a block's
// speed drift, seldom enough that single jittery intervals do not set the range.
constexpr int kSpeedSampleEvery = 32;

// The positions the detector may take at once from the read cursor: scored
// ahead, before `limit`, and no more than the observer lets pass unseen.
CorrelatorStretch OutputsUpTo(Session& s, int32_t limit) {
  CorrelatorStretch stretch = CorrelatorOutputsAhead(s);
  const int32_t left = limit - s.SampleWindow.ReadCursor;
  if (stretch.count > left) stretch.count = left;
  if (s.View != nullptr) {
    const int32_t budget = s.View->StepBudget(s);
    if (stretch.count > budget) stretch.count = budget;
  }
  return stretch;
}

// Steps over `count` positions taken from OutputsUpTo, shown to the observer.
void TakeSteps(Session& s, int32_t count) {
  CorrelatorSkip(s, count);
  if (s.View != nullptr && !s.View->OnSteps(s, count)) s.StopRequested = true;
}

// Nudges the window length one sample towards the bit period; true when it
// changed.
bool AdaptWindowLength(Session& s) {
  int32_t& n = s.Correlator.WindowLength;
  const double period = s.Decoder.BitPeriod;
  if (n > period + 0.5) {
    if (n > MinWindowLength) return --n, true;
  } else if (n <= period - 0.5) {
    if (n < MaxWindowLength) return ++n, true;
  }
  return false;
}

int ReturnCurrent(DetectorState& d) {
  const PulseEvent& current = CurrentEvent(d);
  if (current.Kind <= 1) {
    d.TurnHasEvent = true;
    d.TurnLastEventPos = current.Position;
  }
  return static_cast<int8_t>(current.Kind);
}

// Takes the bit period into the block's speed range at every 32nd event.
void MeterSpeed(Session& s) {
  if (s.Detector.EventIndex % kSpeedSampleEvery != 0 || s.Decoder.Phase == PilotSearch) return;
  const float value = s.Decoder.Phase == PilotTracking ? s.Decoder.BitPeriod * 0.5f : s.Decoder.BitPeriod;
  if (value > s.Speed.MaxBitPeriod) s.Speed.MaxBitPeriod = value;
  if (value < s.Speed.MinBitPeriod) s.Speed.MinBitPeriod = value;
}

void RecordZeroEvent(Session& s, int32_t runLength, int32_t peakIndex) {
  DetectorState& d = s.Detector;
  PulseEvent& current = CurrentEvent(d);
  PulseEvent& next = LookAheadEvent(d);
  const double n = s.Correlator.WindowLength;
  d.LastEventAmplitude = d.RunAmplitude;
  next.Amplitude = d.RunAmplitude;
  next.Position = PositionOfIndex(s.SampleWindow, peakIndex);
  next.Kind = 0;
  next.Period = s.Decoder.BitPeriod;
  MeterSpeed(s);
  const bool mid = runLength > static_cast<double>(d.MidZeroLimit) * n;
  if (mid) {
    ++d.MidZeroCount;
    NoteMidEvent(s, next.Position);
  }
  if (s.View != nullptr) s.View->OnEvent(s, next, mid);
  if (current.Kind == 0) {
    const int32_t interval = next.Position - current.Position;
    const double ratio = static_cast<double>(s.Decoder.BitPeriod) / interval;
    if (interval > 0 && ratio > kPairRatioMin && ratio < kPairRatioMax) {
      if (s.View != nullptr) s.View->OnPair(s, next.Position, current.Position);
      current.Paired = 1;
      next.Paired = 1;
      d.ZeroAmplitudeRef = d.RunAmplitude;
    }
  }
}

void RecordOneEvent(Session& s, int32_t runLength, int32_t firstIndex) {
  DetectorState& d = s.Detector;
  PulseEvent& next = LookAheadEvent(d);
  const double n = s.Correlator.WindowLength;
  d.LastEventAmplitude = d.RunAmplitude;
  next.Amplitude = d.RunAmplitude;
  next.Position = PositionOfIndex(s.SampleWindow, firstIndex + runLength / 2);
  next.Kind = 1;
  next.Period = s.Decoder.BitPeriod;
  MeterSpeed(s);
  const double size = runLength / n;
  if (size < d.MinOneSize) d.MinOneSize = static_cast<float>(size);
  const bool mid = runLength < static_cast<double>(d.MidOneLimit) * n;
  if (mid) {
    ++d.MidOneCount;
    NoteMidEvent(s, next.Position);
  }
  if (s.View != nullptr) s.View->OnEvent(s, next, mid);
}

bool DataEnded(const Session& s) { return s.SampleWindow.ReadCursor >= s.SampleWindow.DataEnd || s.StopRequested; }

}  // namespace

RunClass ClassifyRun(const Session& s, int32_t runLength, float peak) {
  const DetectorState& d = s.Detector;
  const double r = 1.0 / static_cast<double>(s.Settings.AmplitudeDropRatio);
  const double n = s.Correlator.WindowLength;
  const double amplitude = d.RunAmplitude;
  const double length = runLength;
  if (d.ZeroAmplitudeRef * r <= amplitude && d.ZeroRunFloor * n <= length && length <= d.ZeroRunLimit * n &&
      peak >= kZeroPeak)
    return RunClass::Zero;
  if (d.LastEventAmplitude * r <= amplitude && d.ZeroRunLimit * n < length && length <= d.OneRunLimit * n &&
      peak >= kOnePeak)
    return RunClass::One;
  return RunClass::Rejected;
}

int32_t TurnEndPosition(const Session& s) {
  return s.Detector.TurnHasEvent ? s.Detector.TurnLastEventPos : s.Report.BlockStartPos;
}

int NextPulseEvent(Session& s) {
  DetectorState& d = s.Detector;
  SampleWindowState& w = s.SampleWindow;
  if (s.StopSignal != nullptr && s.StopSignal->load(std::memory_order_relaxed)) s.StopRequested = true;
  const int32_t callStart = w.ReadCursor;
  const int32_t firstWindow = s.Correlator.WindowLength;
  const int32_t searchLimit = callStart + kSearchSpanFactor * firstWindow;
  const int32_t dipLimit = callStart + firstWindow;

  ++d.EventIndex;
  d.LookAheadIndex = static_cast<uint8_t>(d.EventIndex + 1);
  LookAheadEvent(d).Paired = 0;
  float dip = 0.0f;
  bool adapted = false;

  for (;;) {
    if (DataEnded(s)) {
      LookAheadEvent(d).Kind = KindEndOfData;
      return ReturnCurrent(d);
    }
    if (w.ReadCursor >= searchLimit) {
      CurrentEvent(d).Dip = dip;
      LookAheadEvent(d).Kind = KindNoEvent;
      RefillIfNeeded(s);
      return ReturnCurrent(d);
    }
    // The search, a stretch of scored positions at a time, up to the first
    // score of a run or a change of the window length.
    const CorrelatorStretch search = OutputsUpTo(s, searchLimit < w.DataEnd ? searchLimit : w.DataEnd);
    const int32_t stretchStart = w.ReadCursor;
    int32_t taken = 0;
    bool runStarts = false;
    while (taken < search.count) {
      const float score = search.score[taken++];
      bool lengthChanged = false;
      if (!adapted && score > 0.0f) {
        adapted = true;
        lengthChanged = AdaptWindowLength(s);
      }
      if (stretchStart + taken < dipLimit && score < dip) dip = score;
      if (score >= kRunScore) {
        runStarts = true;
        break;
      }
      if (lengthChanged) break;
    }
    const float firstScore = search.score[taken - 1];
    const float firstDeviation = search.deviation[taken - 1];
    TakeSteps(s, taken);
    if (!runStarts) continue;

    // A run starts at the position just evaluated.
    const int32_t firstIndex = w.ReadCursor - 1;
    int32_t runLength = 1;
    float peak = firstScore;
    int32_t peakIndex = firstIndex;
    float amplitudeSum = firstDeviation;
    const int32_t maxRun = kRunSpanFactor * s.Correlator.WindowLength;
    bool runEnded = false;
    for (int32_t more = 1; more < maxRun && !runEnded;) {
      if (DataEnded(s)) {
        LookAheadEvent(d).Kind = KindEndOfData;  // the partial run is dropped
        d.RunAmplitude = amplitudeSum;
        return ReturnCurrent(d);
      }
      const int32_t stepsLeft = maxRun - more;
      const int32_t limit = w.DataEnd - w.ReadCursor < stepsLeft ? w.DataEnd : w.ReadCursor + stepsLeft;
      const CorrelatorStretch run = OutputsUpTo(s, limit);
      taken = 0;
      while (taken < run.count) {
        const float score = run.score[taken];
        const float deviation = run.deviation[taken++];
        if (score < kRunScore) {
          runEnded = true;
          break;
        }
        ++runLength;
        amplitudeSum = amplitudeSum + deviation;
        if (score > peak) {
          peak = score;
          peakIndex = w.ReadCursor + taken - 1;
        }
      }
      TakeSteps(s, taken);
      more += taken;
    }
    d.RunAmplitude = static_cast<float>(static_cast<double>(amplitudeSum) / runLength);
    d.ScaledRunAmplitude =
        runLength > s.Correlator.WindowLength
            ? static_cast<float>(static_cast<double>(runLength) / s.Correlator.WindowLength * d.RunAmplitude)
            : d.RunAmplitude;
    LookAheadEvent(d).RunLength = runLength;

    const RunClass runClass = ClassifyRun(s, runLength, peak);
    if (runClass == RunClass::Rejected) continue;
    CurrentEvent(d).Dip = dip;
    if (runClass == RunClass::Zero)
      RecordZeroEvent(s, runLength, peakIndex);
    else
      RecordOneEvent(s, runLength, firstIndex);
    if (s.Decoder.Phase != DataPhase && s.View != nullptr)
      s.View->OnDip(s, LookAheadEvent(d).Position, CurrentEvent(d).Position, dip);
    RefillIfNeeded(s);
    return ReturnCurrent(d);
  }
}
