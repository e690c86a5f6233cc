// Bit and byte assembly: AppendBit, and the zero-run gap filling.
#include "core/bit_assembly.h"

#include <cmath>

#include "core/session.h"

namespace {

// One zero cycle as the run ring counts it.
double ZeroCycle(const Session& s) { return 2.0 * s.Settings.HalfCycleFactor * s.Decoder.BitPeriod; }

void RaiseMaxZeroSize(Session& s) {
  // The event's length in correlator windows: a run of 300 with a window of 200 gives 1.5. Only a
  // new maximum is stored.
  const double size = static_cast<double>(CurrentEvent(s.Detector).RunLength) / s.Correlator.WindowLength;
  if (size > s.BitAssembly.MaxZeroSize) s.BitAssembly.MaxZeroSize = static_cast<float>(size);
}

// The cast wraps the index within the 256 entries: index 0 and back 1 give entry 255. Back 1 is
// the newest entry, and back 0 is the slot written next.
double& RunRingAt(BitAssemblyState& a, int back) { return a.RunTimeRing[static_cast<uint8_t>(a.RunTimeIndex - back)]; }

void PushRunTime(BitAssemblyState& a, double position) {
  a.RunTimeRing[a.RunTimeIndex] = position;
  ++a.RunTimeIndex;
}

// Whether the bit decided at the current event is doubtful.
bool DecideDoubt(Session& s, int bit) {
  BitDoubtState& d = s.BitAssembly.Doubt;
  const int32_t position = CurrentEvent(s.Detector).Position;
  bool doubtful = d.GapAmbiguous;
  for (int32_t mid : d.MidPositions) doubtful = doubtful || mid == position;
  // Cleared after the result was formed, so the one that closes an ambiguous gap is still doubtful
  // itself and the next bit is not.
  if (bit == 1) d.GapAmbiguous = false;
  return doubtful;
}

}  // namespace

void NoteMidEvent(Session& s, int32_t position) {
  BitDoubtState& d = s.BitAssembly.Doubt;
  d.MidPositions[d.MidNext] = position;
  d.MidNext = (d.MidNext + 1) % BitDoubtState::kMidPositions;
}

void NoteAmbiguousGap(Session& s) { s.BitAssembly.Doubt.GapAmbiguous = true; }

const std::vector<bool>& DoubtOfBlock(Session& s, int32_t bits) {
  // Every bit of the block was decided: bits [0, BitCount) are this block's.
  const BitAssemblyState& a = s.BitAssembly;
  std::vector<bool>& doubtful = s.BitAssembly.Doubt.Doubtful;
  doubtful.assign(static_cast<size_t>(bits), false);
  // In a full byte the first bit is the highest: bit 10 lies in byte 1, shifted down by 5.
  for (int32_t bit = 0; bit < bits && bit < a.BitCount; ++bit)
    doubtful[static_cast<size_t>(bit)] = (a.DoubtBuffer[static_cast<size_t>(bit >> 3)] >> (7 - (bit & 7)) & 1) != 0;
  return doubtful;
}

void AppendBit(Session& s, int bit) {
  BitAssemblyState& a = s.BitAssembly;
  const int32_t count = a.BitCount;
  // Returns before DecideDoubt, so a bit that is not kept leaves the doubt state alone.
  if (count >= MostBlockBits) return;
  const size_t index = static_cast<size_t>(count >> 3);
  if (index >= a.BlockBuffer.size()) {
    // Both buffers grow together, because the same index is used for each.
    a.BlockBuffer.resize(2 * a.BlockBuffer.size());
    a.DoubtBuffer.resize(a.BlockBuffer.size());
  }
  uint8_t& byte = a.BlockBuffer[index];
  // Eight shifts push out the old contents, so the byte needs no clearing first.
  byte = static_cast<uint8_t>(byte * 2 + bit);
  uint8_t& doubt = a.DoubtBuffer[index];
  doubt = static_cast<uint8_t>(doubt * 2 + (DecideDoubt(s, bit) ? 1 : 0));
  if (s.View != nullptr) s.View->OnBit(s, bit, count);
  a.BitCount = count + 1;
}

void StartZeroRun(Session& s, int32_t position) {
  BitAssemblyState& a = s.BitAssembly;
  RaiseMaxZeroSize(s);
  a.RunTimeRing[a.RunTimeIndex] = position;
  const double cycle = ZeroCycle(s);
  // Invents earlier zeros one cycle apart, so FillZeroGap has a full span to average from the
  // first gap on. At position 1000 with a cycle of 40 they are 960, 920 and 880.
  double earlier = position;
  for (int32_t k = 1; k <= s.Settings.PeriodAverageSpan; ++k) {
    earlier -= cycle;
    RunRingAt(a, k) = earlier;
  }
  AppendBit(s, 0);
  ++a.RunTimeIndex;
  a.RunBitCount = 1;
}

void FillZeroGap(Session& s) {
  BitAssemblyState& a = s.BitAssembly;
  RaiseMaxZeroSize(s);
  const double last = RunRingAt(a, 1);
  const double distance = CurrentEvent(s.Detector).Position - last;
  // Rounds to whole cycles when HalfCycleFactor is 0.5: a distance of 130 with a cycle of 40 gives
  // 3.25 + 0.5, cut to 3 zeros.
  const int32_t zeros = static_cast<int32_t>(distance / ZeroCycle(s) + s.Settings.HalfCycleFactor);
  // A negative count (an event before the run's last zero) appends nothing and counts nothing.
  if (zeros >= 1) {
    a.RunBitCount += zeros;
    // The last zero belongs to the current event; only those before it lack one.
    if (zeros >= 2) a.RestZeroCount += zeros - 1;
    const double step = distance / zeros;
    double position = last;
    for (int32_t k = 1; k <= zeros; ++k) {
      position += step;
      PushRunTime(a, position);
      AppendBit(s, 0);
      if (k < zeros && s.View != nullptr) s.View->OnInsertedZero(s, position);
    }
  }
  const int32_t span = s.Settings.PeriodAverageSpan;
  // The average spacing of the newest entries, so the period follows the tape's speed.
  s.Decoder.BitPeriod = static_cast<float>((RunRingAt(a, 1) - RunRingAt(a, 1 + span)) / span);
}
