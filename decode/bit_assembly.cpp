// Bit and byte assembly: AppendBit, and the zero-run gap filling.
#include "decode/bit_assembly.h"

#include <cmath>

#include "app/settings.h"
#include "decode/lock_on.h"
#include "detect/correlator.h"
#include "detect/pulse_detector.h"
#include "display/markers.h"
#include "display/sweep.h"

BitAssemblyState BitAssembly;

namespace {

constexpr Colour kInsertedZeroColour = 0xFF8040;

// One zero cycle as the run ring counts it.
double ZeroCycle() { return 2.0 * Settings.HalfCycleFactor * Decoder.BitPeriod; }

void RaiseMaxZeroSize() {
  const double size = static_cast<double>(CurrentEvent().RunLength) / Correlator.WindowLength;
  if (size > BitAssembly.MaxZeroSize) BitAssembly.MaxZeroSize = static_cast<float>(size);
}

// The cast wraps the look-back round the 256 entries: index 2 and back 5 give entry 253. Back 0 is
// the entry written next.
double& RunRingAt(int back) { return BitAssembly.RunTimeRing[static_cast<uint8_t>(BitAssembly.RunTimeIndex - back)]; }

void PushRunTime(double position) {
  BitAssembly.RunTimeRing[BitAssembly.RunTimeIndex] = position;
  ++BitAssembly.RunTimeIndex;
}

}  // namespace

void ResetBitAssembly(uint8_t* blockBuffer) {
  BitAssembly = BitAssemblyState{};
  BitAssembly.BlockBuffer = blockBuffer;
}

void AppendBit(int bit) {
  const int32_t count = BitAssembly.BitCount;
  // Once the buffer is full, further bits are dropped and BitCount stays at MaxBlockBits.
  if ((count >> 3) >= BlockBufferLength) return;
  uint8_t& byte = BitAssembly.BlockBuffer[count >> 3];
  // Eight appends push out whatever the byte held before. A last byte cut short has its bits at
  // the low end.
  byte = static_cast<uint8_t>(byte * 2 + bit);
  PlotPreviewBit(bit, count);
  BitAssembly.BitCount = count + 1;
}

void StartZeroRun(int32_t position) {
  RaiseMaxZeroSize();
  BitAssembly.RunTimeRing[BitAssembly.RunTimeIndex] = position;
  const double cycle = ZeroCycle();
  double earlier = position;
  // Invents evenly spaced earlier zeros, 976 and 952 for position 1000 and cycle 24, so that
  // FillZeroGap can average over a full span from the start.
  for (int32_t k = 1; k <= Settings.PeriodAverageSpan; ++k) {
    earlier -= cycle;
    RunRingAt(k) = earlier;
  }
  AppendBit(0);
  ++BitAssembly.RunTimeIndex;
  BitAssembly.RunBitCount = 1;
}

void FillZeroGap() {
  RaiseMaxZeroSize();
  const double last = RunRingAt(1);
  const double distance = CurrentEvent().Position - last;
  // With HalfCycleFactor 0.5 this rounds to nearest: distance 50 and cycle 24 give 2 zeros, 25
  // apart, one of them counted in RestZeroCount.
  const int32_t zeros = static_cast<int32_t>(distance / ZeroCycle() + Settings.HalfCycleFactor);
  // A negative count (an event before the run's last zero) appends nothing and counts nothing.
  if (zeros >= 1) {
    BitAssembly.RunBitCount += zeros;
    if (zeros >= 2) BitAssembly.RestZeroCount += zeros - 1;
    const double step = distance / zeros;
    double position = last;
    for (int32_t k = 1; k <= zeros; ++k) {
      position += step;
      PushRunTime(position);
      AppendBit(0);
      if (k < zeros) {
        UsePen(kInsertedZeroColour);
        DrawMarkerLine(static_cast<int32_t>(position - ViewPosition()));
      }
    }
  }
  const int32_t span = Settings.PeriodAverageSpan;
  // Mean of the last `span` spacings, taken even when no zero was added. At the largest span, 255,
  // the look-back of 256 wraps to the oldest entry.
  Decoder.BitPeriod = static_cast<float>((RunRingAt(1) - RunRingAt(1 + span)) / span);
}
