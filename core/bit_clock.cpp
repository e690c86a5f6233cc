// Bit clock and bit decisions: re-scan, plain ones, zero runs, CloseGap, the
// pilot-end detector and the endings of the data phase.
#include "core/bit_clock.h"

#include <algorithm>
#include <cmath>

#include "core/session.h"

namespace {

// What a step of the data phase leads to: go on, or end with a code.
struct Flow {
  bool ended;
  int code;
};
constexpr Flow kGoOn{false, 0};
Flow EndWith(int code) { return Flow{true, code}; }

double& BitRingAt(BitClockState& c, int back) { return c.BitTimeRing[static_cast<uint8_t>(c.BitTimeIndex - back)]; }

void PushBitTime(BitClockState& c, double position) {
  c.BitTimeRing[c.BitTimeIndex] = position;
  ++c.BitTimeIndex;
}

// Writes `position` and PeriodAverageSpan entries one zero cycle apart before it.
void SeedBitTimeRing(Session& s, int32_t position) {
  BitClockState& c = s.BitClock;
  c.BitTimeRing[c.BitTimeIndex] = position;
  double earlier = position;
  for (int32_t k = 1; k <= s.Settings.PeriodAverageSpan; ++k) {
    earlier -= s.Decoder.BitPeriod;
    BitRingAt(c, k) = earlier;
  }
  ++c.BitTimeIndex;
}

void ReestimateBitPeriod(Session& s) {
  const int32_t span = s.Settings.PeriodAverageSpan;
  s.Decoder.BitPeriod = static_cast<float>((BitRingAt(s.BitClock, 1) - BitRingAt(s.BitClock, 1 + span)) / span);
}

// One zero for an unpaired zero event just before the end of the data phase.
void AppendTrailingZero(Session& s) {
  const PulseEvent& previous = EventBefore(s.Detector, 1);
  if (previous.Kind == 0 && !previous.Paired) AppendBit(s, 0);
}

// Moves the read cursor back to the first data bit, never before the block's
// first pilot event: a sync estimated before the pilot would lock the same
// pilot again and again, and the run would never end.
int32_t RescanFromFirstBit(Session& s) {
  const int32_t first = std::max(
      TruncatedPosition(s.Decoder.LastBitPos + static_cast<double>(s.Decoder.BitPeriod)), s.Report.BlockStartPos);
  // Keep the correlator's window inside the buffer if the position has left it.
  const int32_t lowest = s.Correlator.WindowLength / 2;
  s.SampleWindow.ReadCursor = std::clamp(IndexOfPosition(s.SampleWindow, first), lowest, s.SampleWindow.DataEnd);
  if (s.View != nullptr) s.View->OnRescan(s, first);
  return first;
}

// Returns true when a run of pilot-like one events ends the data phase. Two
// windows watch for it: one fixed at the block's start, and one that follows
// the bit period as the tape's speed drifts.
bool PilotEndSeen(Session& s, int32_t interval) {
  BitClockState& c = s.BitClock;
  const double d = interval;
  if (c.FixedPilotLow <= d && d <= c.FixedPilotHigh) {
    if (c.FixedPilotRun == 0) c.PilotRunStartBit = s.BitAssembly.BitCount;
    ++c.FixedPilotRun;
  } else {
    c.FixedPilotRun = 0;
  }
  if (c.TrackedPilotRun > 0 && c.TrackedPilotLow <= d && d <= c.TrackedPilotHigh)
    ++c.TrackedPilotRun;
  else
    c.TrackedPilotRun = 0;
  const float low = PilotWindowBound(s, s.Settings.PilotEndWindowMin);
  const float high = PilotWindowBound(s, s.Settings.PilotEndWindowMax);
  if (c.TrackedPilotRun == 0 && low <= d && d <= high) {
    c.TrackedPilotLow = low;
    c.TrackedPilotHigh = high;
    c.TrackedPilotRun = 1;
    c.PilotRunStartBit = s.BitAssembly.BitCount;
  }
  if (c.FixedPilotRun >= s.Settings.PilotEndCount || c.TrackedPilotRun >= s.Settings.PilotEndCount) {
    s.BitAssembly.BitCount = c.PilotRunStartBit;
    return true;
  }
  return false;
}

void AppendPlainOne(Session& s, const PulseEvent& event, int32_t interval) {
  BitClockState& c = s.BitClock;
  c.BitTimeRing[c.BitTimeIndex] = s.Decoder.LastBitPos + 0.5 * interval;
  c.BitTimeRing[static_cast<uint8_t>(c.BitTimeIndex + 1)] = event.Position;
  c.BitTimeIndex = static_cast<uint8_t>(c.BitTimeIndex + 2);
  if (s.Settings.HoldDataPeriod == 0) ReestimateBitPeriod(s);
  s.Decoder.LastBitPos = event.Position;
  AppendBit(s, 1);
}

// Spreads M zero cycles evenly from the ring's last entry up to `position`.
void InterpolateBitTimes(Session& s, int32_t position, int32_t cycles) {
  if (cycles > s.Settings.PeriodAverageSpan) {
    SeedBitTimeRing(s, position);
    return;
  }
  if (cycles < 1) return;  // nothing to spread; the ring stays as it is
  BitClockState& c = s.BitClock;
  const double base = BitRingAt(c, 1);
  const double step = (position - base) / cycles;
  double time = base;
  for (int32_t k = 1; k <= cycles; ++k) {
    time += step;
    PushBitTime(c, time);
  }
  if (s.Settings.HoldDataPeriod == 0) ReestimateBitPeriod(s);
}

// Closes the interval before a one event, inserting the zeros it must have held.
Flow CloseGap(Session& s, const PulseEvent& event) {
  const uint8_t lookAheadKind = LookAheadEvent(s.Detector).Kind;
  if (lookAheadKind == KindNoEvent || lookAheadKind == KindEndOfData) {
    AppendTrailingZero(s);
    AppendBit(s, 1);
    return EndWith(NextPulseEvent(s));
  }
  BitClockState& c = s.BitClock;
  const int32_t runBits = s.BitAssembly.RunBitCount;
  const double bitPeriod = s.Decoder.BitPeriod;
  double cycles;
  if (runBits == 0)
    cycles = static_cast<double>(event.Position - c.RunStartBitPos) / bitPeriod;
  else
    cycles = static_cast<double>(c.RunFirstZeroPos - c.RunStartBitPos) / c.RunFirstZeroPeriod +
             static_cast<double>(event.Position - c.LastZeroPos) / bitPeriod - 1;

  const IntervalZeros gap = ZerosOfInterval(s, cycles);
  const int32_t zeros = gap.zeros;
  if (gap.ambiguous) {
    ++c.FloatZeroCount;
    NoteAmbiguousGap(s);
  }
  if (s.View != nullptr)
    s.View->OnGapClosed(s, event.Position, c.LastZeroPos, runBits + static_cast<double>(gap.extraCycles), gap.ambiguous);

  if (zeros >= 1) {
    if (zeros >= 2) s.BitAssembly.RestZeroCount += zeros;
    for (int32_t k = 0; k < zeros; ++k) AppendBit(s, 0);
  }
  InterpolateBitTimes(s, event.Position, runBits + zeros + 2);
  s.Decoder.LastBitPos = event.Position;
  AppendBit(s, 1);
  return kGoOn;
}

// A zero run opened by a paired zero event, up to the one event that closes it.
Flow ReadZeroRun(Session& s, const PulseEvent& opening) {
  BitClockState& c = s.BitClock;
  c.LastZeroPos = c.RunFirstZeroPos = opening.Position;
  c.RunStartBitPos = s.Decoder.LastBitPos;
  c.RunFirstZeroPeriod = opening.Period;
  StartZeroRun(s, opening.Position);
  if (s.View != nullptr) s.View->OnZeroRunStart(s, c.RunStartBitPos, c.RunFirstZeroPos);
  for (;;) {
    const int code = NextPulseEvent(s);
    if (code < 0) return EndWith(code);
    const PulseEvent& event = CurrentEvent(s.Detector);
    if (code == 1) return CloseGap(s, event);
    if (event.Paired) {
      FillZeroGap(s);
      c.LastZeroPos = event.Position;
    }
  }
}

Flow HandleOneEvent(Session& s, const PulseEvent& event) {
  const int32_t interval = event.Position - s.Decoder.LastBitPos;
  if (s.Settings.PilotEndEnabled != 0 && PilotEndSeen(s, interval)) return EndWith(1);
  if (interval < (static_cast<double>(s.Settings.HalfCycleFactor) + 2) * s.Decoder.BitPeriod) {
    AppendPlainOne(s, event, interval);
    return kGoOn;
  }
  s.BitClock.RunStartBitPos = s.Decoder.LastBitPos;
  s.BitAssembly.RunBitCount = 0;
  return CloseGap(s, event);
}

}  // namespace

float PilotWindowBound(const Session& s, float factor) {
  return static_cast<float>(static_cast<double>(factor) * s.Settings.PilotToOneRatio * s.Decoder.BitPeriod * 2);
}

IntervalZeros ZerosOfInterval(const Session& s, double cycles) {
  IntervalZeros result;
  result.extraCycles = static_cast<float>((cycles - 2) * s.Settings.HalfCycleFactor * 2);
  result.zeros = static_cast<int32_t>(static_cast<double>(result.extraCycles) + 0.5);
  const double fraction = result.extraCycles - std::trunc(result.extraCycles);
  result.ambiguous = fraction >= 0.4 && fraction < 0.6;
  return result;
}

int ReadDataBits(Session& s) {
  const int32_t first = RescanFromFirstBit(s);
  if (NextPulseEvent(s) == CodeEndOfData) return CodeEndOfData;
  if (s.View != nullptr) s.View->OnDataStart(s, first);
  ResetForDataPhase(s);
  SeedBitTimeRing(s, s.Decoder.LastBitPos);

  int code = NextPulseEvent(s);
  while (code == 0 || code == 1) {
    const PulseEvent& event = CurrentEvent(s.Detector);
    Flow flow = kGoOn;
    if (code == 1) {
      flow = HandleOneEvent(s, event);
    } else {
      s.BitClock.FixedPilotRun = 0;
      s.BitClock.TrackedPilotRun = 0;
      if (event.Paired) flow = ReadZeroRun(s, event);
    }
    if (flow.ended) return flow.code;
    code = NextPulseEvent(s);
  }
  AppendTrailingZero(s);
  return code;
}
