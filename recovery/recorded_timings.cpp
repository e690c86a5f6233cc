// The recorded timings of blocks read at the ROM's bit lengths.
#include "recovery/recorded_timings.h"

#include <algorithm>
#include <optional>

#include "recovery/splice.h"
#include "recovery/turbo_reader.h"

namespace {

// How far before a block its pilot is looked for (a header's pilot at the
// ROM's speed lasts 5 s), and after it the silence that ends it.
constexpr int32_t kMostPilotBefore = 20 * 48000;
constexpr int32_t kAfterBlock = 4800;

// Whether a speed was measured over the block: a period never measured gives 0.
bool SpeedMeasured(const FinishedBlock& info) { return info.SpeedFromPercent > 0 && info.SpeedToPercent > 0; }

// The timings of the block of `block`'s length that the reader of any timing
// reads over [from, block's end), its pilot included; none where it reads none.
std::optional<BlockTiming> TimingByPulses(SampleArchive& archive, int32_t from, const DataBlock& block) {
  const FinishedBlock& info = block.Info;
  const AnyTimingReading reading = ReadAnyTiming(archive, from, info.EndPos + kAfterBlock, block.Source);
  for (const DataBlock& found : reading.Blocks)
    if (found.Length() == block.Length() && Overlaps(found.Info.StartPos, found.Info.EndPos, info.StartPos, info.EndPos))
      return found.Timing;
  return std::nullopt;
}

}  // namespace

Tape WithRecordedTimings(Tape tape, SampleArchive* archive, const Origin& origin) {
  int32_t previousEnd = 0;  // of the item before, a pause not counted
  for (TapeItem& item : tape) {
    const int32_t from = std::max(previousEnd, item.From() - kMostPilotBefore);
    if (!item.IsPause()) previousEnd = item.To();
    if (!item.IsBlock()) continue;
    DataBlock& block = item.Block();
    if (block.Timed || block.Source.Reading == Reader::Pulses || !SpeedMeasured(block.Info) || AtRomSpeed(block.Info))
      continue;
    std::optional<BlockTiming> timing;
    if (archive != nullptr && block.Source.Take == origin.Take) timing = TimingByPulses(*archive, from, block);
    if (!timing.has_value()) {
      const double speed = (block.Info.SpeedFromPercent + block.Info.SpeedToPercent) / 2.0;
      timing = RomTimingAtSpeed(speed, block.Bytes);
    }
    if (IsRomTiming(*timing)) continue;
    block.Timed = true;
    block.Timing = std::move(*timing);
  }
  return tape;
}
