// Bit clock and bit decisions: re-scan, plain ones, zero runs, CloseGap, the
// pilot-end detector and the endings of the data phase.
#include "decode/bit_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/run_driver.h"
#include "app/settings.h"
#include "decode/bit_assembly.h"
#include "decode/lock_on.h"
#include "detect/correlator.h"
#include "detect/pulse_detector.h"
#include "display/canvas.h"
#include "display/markers.h"
#include "display/sweep.h"
#include "input/sample_window.h"

BitClockState BitClock;

namespace {

constexpr Colour kRescanLineColour = 0xFF9646;
constexpr Colour kBoundaryArrowColour = 0xFF0000;
constexpr Colour kRescanArrowColour = 0xFF8040;
constexpr Colour kFirstZeroArrowColour = 0x00FF00;
constexpr Colour kClosingOneArrowColour = 0xFF80C8;
constexpr Colour kLastZeroArrowColour = 0x0080FF;
constexpr Colour kAmbiguousTextColour = 0xFF0000;

// What a step of the data phase leads to: go on, or end with a code.
struct Flow {
  bool ended;
  int code;
};
constexpr Flow kGoOn{false, 0};
Flow EndWith(int code) { return Flow{true, code}; }

double& BitRingAt(int back) { return BitClock.BitTimeRing[static_cast<uint8_t>(BitClock.BitTimeIndex - back)]; }

void PushBitTime(double position) {
  BitClock.BitTimeRing[BitClock.BitTimeIndex] = position;
  ++BitClock.BitTimeIndex;
}

// Writes `position` and PeriodAverageSpan entries one zero cycle apart before it.
void SeedBitTimeRing(int32_t position) {
  BitClock.BitTimeRing[BitClock.BitTimeIndex] = position;
  double earlier = position;
  for (int32_t k = 1; k <= Settings.PeriodAverageSpan; ++k) {
    earlier -= Decoder.BitPeriod;
    BitRingAt(k) = earlier;
  }
  ++BitClock.BitTimeIndex;
}

void ReestimateBitPeriod() {
  const int32_t span = Settings.PeriodAverageSpan;
  Decoder.BitPeriod = static_cast<float>((BitRingAt(1) - BitRingAt(1 + span)) / span);
}

// The pilot cycle window at the current bit period, scaled by `factor`.
float PilotWindowBound(float factor) {
  return static_cast<float>(static_cast<double>(factor) * Settings.PilotToOneRatio * Decoder.BitPeriod * 2);
}

// One zero for an unpaired zero event just before the end of the data phase.
void AppendTrailingZero() {
  const PulseEvent& previous = EventBefore(1);
  if (previous.Kind == 0 && !previous.Paired) AppendBit(0);
}

// Moves the read cursor back to the first data bit and clears the band right of it.
int32_t RescanFromFirstBit() {
  const int32_t first = static_cast<int32_t>(Decoder.LastBitPos + static_cast<double>(Decoder.BitPeriod));
  // Keep the correlator's window inside the buffer if the position has left it.
  const int32_t lowest = Correlator.WindowLength / 2;
  SampleWindow.ReadCursor = std::clamp(IndexOfPosition(first), lowest, SampleWindow.DataEnd);
  Sweep.SweepX = ColumnOfPosition(first);
  FillBox(Settings.SweepBandTop, Sweep.SweepX, Settings.SweepBandBottom, CanvasWidth - 1, BackgroundColour);
  while (Sweep.SweepX < 0) {
    Sweep.SweepX += CanvasWidth;
    Sweep.ViewOrigin -= 4 * CanvasWidth;
  }
  return first;
}

// Returns true when a run of pilot-like one events ends the data phase.
bool PilotEndSeen(int32_t interval) {
  BitClockState& c = BitClock;
  const double d = interval;
  if (c.FixedPilotLow <= d && d <= c.FixedPilotHigh) {
    if (c.FixedPilotRun == 0) c.PilotRunStartBit = BitAssembly.BitCount;
    ++c.FixedPilotRun;
  } else {
    c.FixedPilotRun = 0;
  }
  if (c.TrackedPilotRun > 0 && c.TrackedPilotLow <= d && d <= c.TrackedPilotHigh)
    ++c.TrackedPilotRun;
  else
    c.TrackedPilotRun = 0;
  const float low = PilotWindowBound(Settings.PilotEndWindowMin);
  const float high = PilotWindowBound(Settings.PilotEndWindowMax);
  if (c.TrackedPilotRun == 0 && low <= d && d <= high) {
    c.TrackedPilotLow = low;
    c.TrackedPilotHigh = high;
    c.TrackedPilotRun = 1;
    c.PilotRunStartBit = BitAssembly.BitCount;
  }
  if (c.FixedPilotRun >= Settings.PilotEndCount || c.TrackedPilotRun >= Settings.PilotEndCount) {
    BitAssembly.BitCount = c.PilotRunStartBit;
    return true;
  }
  return false;
}

void AppendPlainOne(const PulseEvent& event, int32_t interval) {
  BitClock.BitTimeRing[BitClock.BitTimeIndex] = Decoder.LastBitPos + 0.5 * interval;
  BitClock.BitTimeRing[static_cast<uint8_t>(BitClock.BitTimeIndex + 1)] = event.Position;
  BitClock.BitTimeIndex = static_cast<uint8_t>(BitClock.BitTimeIndex + 2);
  if (Settings.HoldDataPeriod == 0) ReestimateBitPeriod();
  Decoder.LastBitPos = event.Position;
  AppendBit(1);
}

// Spreads M zero cycles evenly from the ring's last entry up to `position`.
void InterpolateBitTimes(int32_t position, int32_t cycles) {
  if (cycles > Settings.PeriodAverageSpan) {
    SeedBitTimeRing(position);
    return;
  }
  if (cycles < 1) return;  // nothing to spread; the ring stays as it is
  const double base = BitRingAt(1);
  const double step = (position - base) / cycles;
  double time = base;
  for (int32_t k = 1; k <= cycles; ++k) {
    time += step;
    PushBitTime(time);
  }
  if (Settings.HoldDataPeriod == 0) ReestimateBitPeriod();
}

// Closes the interval before a one event, inserting the zeros it must have held.
Flow CloseGap(const PulseEvent& event) {
  const uint8_t lookAheadKind = LookAheadEvent().Kind;
  if (lookAheadKind == KindNoEvent || lookAheadKind == KindEndOfData) {
    AppendTrailingZero();
    AppendBit(1);
    return EndWith(NextRecordedPulseEvent());
  }
  BitClockState& c = BitClock;
  const int32_t runBits = BitAssembly.RunBitCount;
  double cycles;
  if (runBits == 0)
    cycles = static_cast<double>(event.Position - c.RunStartBitPos) / Decoder.BitPeriod;
  else
    cycles = static_cast<double>(c.RunFirstZeroPos - c.RunStartBitPos) / c.RunFirstZeroPeriod +
             static_cast<double>(event.Position - c.LastZeroPos) / Decoder.BitPeriod - 1;
  DrawArrowMarker(event.Position, kClosingOneArrowColour);
  DrawArrowMarker(c.LastZeroPos, kLastZeroArrowColour);

  const IntervalZeros gap = ZerosOfInterval(cycles);
  const float extra = gap.extraCycles;
  const int32_t zeros = gap.zeros;
  if (gap.ambiguous) {
    ++c.FloatZeroCount;
    SetTextColour(kAmbiguousTextColour);
  }
  if (Canvas.DrawingEnabled) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", runBits + static_cast<double>(extra));
    DrawText(ColumnOfPosition(event.Position) - 50, Settings.SignalBandBase - 20, text);
  }
  SetTextColour(Black);

  if (zeros >= 1) {
    if (zeros >= 2) BitAssembly.RestZeroCount += zeros;
    for (int32_t k = 0; k < zeros; ++k) AppendBit(0);
  }
  InterpolateBitTimes(event.Position, runBits + zeros + 2);
  Decoder.LastBitPos = event.Position;
  AppendBit(1);
  return kGoOn;
}

// A zero run opened by a paired zero event, up to the one event that closes it.
Flow ReadZeroRun(const PulseEvent& opening) {
  BitClockState& c = BitClock;
  c.LastZeroPos = c.RunFirstZeroPos = opening.Position;
  c.RunStartBitPos = Decoder.LastBitPos;
  c.RunFirstZeroPeriod = opening.Period;
  StartZeroRun(opening.Position);
  DrawArrowMarker(c.RunStartBitPos, kBoundaryArrowColour);
  DrawArrowMarker(c.RunFirstZeroPos, kFirstZeroArrowColour);
  for (;;) {
    const int code = NextRecordedPulseEvent();
    if (code < 0) return EndWith(code);
    const PulseEvent& event = CurrentEvent();
    if (code == 1) return CloseGap(event);
    if (event.Paired) {
      FillZeroGap();
      c.LastZeroPos = event.Position;
    }
  }
}

Flow HandleOneEvent(const PulseEvent& event) {
  const int32_t interval = event.Position - Decoder.LastBitPos;
  if (Settings.PilotEndEnabled != 0 && PilotEndSeen(interval)) return EndWith(1);
  if (interval < (static_cast<double>(Settings.HalfCycleFactor) + 2) * Decoder.BitPeriod) {
    AppendPlainOne(event, interval);
    return kGoOn;
  }
  BitClock.RunStartBitPos = Decoder.LastBitPos;
  BitAssembly.RunBitCount = 0;
  return CloseGap(event);
}

}  // namespace

void ResetBitClock() { BitClock = BitClockState{}; }

IntervalZeros ZerosOfInterval(double cycles) {
  IntervalZeros result;
  result.extraCycles = static_cast<float>((cycles - 2) * Settings.HalfCycleFactor * 2);
  result.zeros = static_cast<int32_t>(static_cast<double>(result.extraCycles) + 0.5);
  const double fraction = result.extraCycles - std::trunc(result.extraCycles);
  result.ambiguous = fraction >= 0.4 && fraction < 0.6;
  return result;
}

int ReadDataBits() {
  const int32_t first = RescanFromFirstBit();
  if (NextRecordedPulseEvent() == CodeEndOfData) return CodeEndOfData;

  UsePen(kRescanLineColour);
  DrawMarkerLine(ColumnOfPosition(first));
  DrawArrowMarker(Decoder.LastBitPos, kBoundaryArrowColour);
  DrawArrowMarker(first, kRescanArrowColour);
  BitClock.FixedPilotRun = 0;
  BitClock.TrackedPilotRun = 0;
  Detector.MidZeroCount = 0;
  Detector.MidOneCount = 0;
  BitAssembly.RestZeroCount = 0;
  BitAssembly.MaxZeroSize = 0.0f;
  Detector.MinOneSize = 1.0f;
  BitClock.FixedPilotLow = PilotWindowBound(Settings.PilotEndWindowMin);
  BitClock.FixedPilotHigh = PilotWindowBound(Settings.PilotEndWindowMax);
  SeedBitTimeRing(Decoder.LastBitPos);

  int code = NextRecordedPulseEvent();
  while (code == 0 || code == 1) {
    const PulseEvent& event = CurrentEvent();
    Flow flow = kGoOn;
    if (code == 1) {
      flow = HandleOneEvent(event);
    } else {
      BitClock.FixedPilotRun = 0;
      BitClock.TrackedPilotRun = 0;
      if (event.Paired) flow = ReadZeroRun(event);
    }
    if (flow.ended) return flow.code;
    code = NextRecordedPulseEvent();
  }
  AppendTrailingZero();
  return code;
}
