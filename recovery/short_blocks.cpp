// What makes a short block, or a block after a short pilot, a block.
#include "recovery/short_blocks.h"

#include <algorithm>
#include <cmath>

#include "core/block_judge.h"
#include "core/rom_timing.h"

namespace {

constexpr double kUnlikeShare = 0.2;      // of a length: farther is another length
constexpr int32_t kLongestSync = 3500;    // T-states: no sync is longer than a pilot's pulse
constexpr double kShortPilotShare = 0.2;  // how far a short pilot's pulse may be from their mean
constexpr double kSyncShare = 0.25;       // how much shorter than the pilot's pulses its sync is
constexpr double kBitShare = 0.15;        // how far a bit's pulse may be from the ROM's, scaled
constexpr double kShortestPilot = 400 * Rom::SamplesPerTState, kLongestPilot = 3500 * Rom::SamplesPerTState;
constexpr size_t kFewestDataPulses = 16;  // one byte
constexpr size_t kMostRingingPulses = 12;

bool Unlike(double length, double other) { return std::fabs(length - other) > kUnlikeShare * other; }

// The ROM's sync pulses, in proportion to the pilot's: at whatever speed.
bool RomSyncFor(double pilot, double sync1, double sync2) {
  const double scale = pilot / Rom::PilotPulse;
  return Rom::NearLength(sync1, Rom::Sync1Pulse * scale, Rom::SyncTolerance) &&
         Rom::NearLength(sync2, Rom::Sync2Pulse * scale, Rom::SyncTolerance);
}

bool EveryBitClear(const DataBlock& block) {
  return block.Doubtful.size() == block.Bytes.size() * 8 &&
         std::none_of(block.Doubtful.begin(), block.Doubtful.end(), [](bool doubtful) { return doubtful; });
}

}  // namespace

bool IsClearLead(const BlockTiming& t) {
  const auto unlikeBits = [&t](double length) { return Unlike(length, t.ZeroPulse) && Unlike(length, t.OnePulse); };
  const bool clearSync = std::any_of(t.Sync.begin(), t.Sync.end(), [&](int32_t sync) {
    return sync <= kLongestSync && Unlike(sync, t.PilotPulse) && unlikeBits(sync);
  });
  const bool romSync = t.Sync.size() == 2 && RomSyncFor(t.PilotPulse, t.Sync[0], t.Sync[1]);
  if (!clearSync && !romSync) return false;
  if (t.PilotPulses >= kLongPilotPulses) return true;
  return t.PilotPulses >= kShortestPilotPulses && unlikeBits(t.PilotPulse);
}

bool IsClearShortBlock(const DataBlock& block) {
  if (block.Source.Reading != Reader::Pulses || block.Generalized()) return false;
  if (block.Length() < 1 || block.Length() >= HeaderLength || !EveryBitClear(block)) return false;
  const bool hasChecksum = block.Length() >= 2 && block.Timing.UsedBits == 8;
  if (hasChecksum && !block.Info.ChecksumOk()) return false;
  return IsClearLead(block.Timing);
}

std::optional<ShortLead> ShortLeadOf(const std::vector<HeardPulse>& island) {
  // Before the pilot, the ringing of a filter (a resampler's) may make a few
  // pulses far shorter than any pilot's; and the first pulse after them may
  // be bent: the pilot may begin at the second.
  size_t ringing = 0;
  while (ringing < island.size() && ringing < kMostRingingPulses && island[ringing].Length < kShortestPilot) ++ringing;
  for (size_t first : {ringing, ringing + 1}) {
    size_t at = first;
    double sum = 0;
    int count = 0;
    for (; at < island.size() && count < kLongPilotPulses; ++at) {
      const double length = island[at].Length;
      if (length < kShortestPilot || length > kLongestPilot) break;
      if (count > 0 && std::fabs(length - sum / count) > kShortPilotShare * sum / count) break;
      sum += length;
      ++count;
    }
    if (count < kShortestPilotPulses || count >= kLongPilotPulses || at + 2 + kFewestDataPulses > island.size())
      continue;
    const double mean = sum / count;
    if (island[at].Length > (1 - kSyncShare) * mean) continue;
    return ShortLead{island[first].Start, mean, count, island[at].Length, island[at + 1].Length, at + 2};
  }
  return std::nullopt;
}

bool HoldsAfterShortLead(const DataBlock& block) {
  if (block.Length() < HeaderLength) return IsClearShortBlock(block);
  const bool noFailingChecksum = block.ChecksumOk() || block.ChecksumUnknown;
  return EveryBitClear(block) && IsClearLead(block.Timing) && noFailingChecksum;
}

bool RomBitLengths(double pilot, double sync1, double sync2, const std::vector<double>& lengths, double& zero,
                   double& one) {
  if (!RomSyncFor(pilot, sync1, sync2)) return false;
  const double scale = pilot / Rom::PilotPulse;
  zero = Rom::ZeroPulse * scale;
  one = Rom::OnePulse * scale;
  return std::all_of(lengths.begin(), lengths.end(), [zero, one](double length) {
    return Rom::NearLength(length, zero, kBitShare) || Rom::NearLength(length, one, kBitShare);
  });
}
