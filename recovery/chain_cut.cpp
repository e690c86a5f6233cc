#include "recovery/chain_cut.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "core/block_judge.h"
#include "recovery/turbo_reader.h"

namespace {

// How far past a block's span the next pilot is heard: a pilot like a bit
// length is known by the sync after it, so the ROM's longest pilot (a
// header's, 5 s) and its sync.
constexpr int32_t kLookPast = 5 * 48000 + 4800;

// Where the block read by pulses from `from` ends: the start of the block or
// the pilot after it; and the number of bytes it read. None when the
// reading holds no block with something after it.
struct FirstBlock {
  size_t Bytes = 0;
  bool WholeBytes = false;
  int32_t NextStart = 0;
};
std::optional<FirstBlock> ReadToNextPilot(SampleArchive& archive, int32_t from, int32_t to, const Origin& origin) {
  const AnyTimingReading reading = ReadAnyTiming(archive, from, to, origin);
  if (reading.Blocks.empty()) return std::nullopt;
  const DataBlock& first = reading.Blocks.front();
  FirstBlock found{first.Bytes.size(), first.Timing.UsedBits == 8, 0};
  if (reading.Blocks.size() > 1)
    found.NextStart = reading.Blocks[1].Info.StartPos;
  else if (reading.PilotAtEnd.To > reading.PilotAtEnd.From && reading.PilotAtEnd.From >= first.Info.EndPos)
    found.NextStart = reading.PilotAtEnd.From;
  else
    return std::nullopt;
  return found;
}

// Whether the first `length` bytes hold their XOR checksum.
bool PrefixHolds(const std::vector<uint8_t>& bytes, size_t length) {
  return length >= 2 && ChecksumOf(bytes.data(), static_cast<int32_t>(length)) == 0;
}

// The session's doubt counters of a block cut to the bits that `doubtful`
// keeps: counted over the whole reading (the pilot read as bits among
// them), each is no more than the doubtful bits kept.
void CountKeptDoubts(FinishedBlock& info, const std::vector<bool>& doubtful) {
  const int32_t kept = static_cast<int32_t>(std::count(doubtful.begin(), doubtful.end(), true));
  for (int32_t* counter : {&info.RestZeroCount, &info.FloatZeroCount, &info.MidZeroCount, &info.MidOneCount})
    *counter = std::min(*counter, kept);
}

// `block` ended at `at`, its first `length` bytes kept.
void EndAt(DataBlock& block, int32_t at, size_t length) {
  if (length < block.Bytes.size()) {
    block.Bytes.resize(length);
    if (block.Doubtful.size() > length * 8) block.Doubtful.resize(length * 8);
    block.Rejudge();
    CountKeptDoubts(block.Info, block.Doubtful);
    block.Note("cut where the next block's pilot begins");
  }
  block.Info.EndPos = at;
}

}  // namespace

Tape CutAtNextPilots(Tape tape, SampleArchive& archive, const Origin& origin) {
  const int32_t size = archive.Size();
  for (size_t i = 0; i < tape.size(); ++i) {
    if (!tape[i].IsBlock()) continue;
    DataBlock& block = tape[i].Block();
    if (block.Source.Reading == Reader::Pulses || block.Source.Take != origin.Take || block.Timed) continue;
    // The session ends a sound block where it heard the last turn; only a
    // reading of recovery may end past it, in the next block's pilot.
    if (block.ChecksumOk() && block.Source.Reading == Reader::Plain) continue;
    const int32_t from = block.Info.StartPos, to = block.Info.EndPos;
    const std::optional<FirstBlock> first = ReadToNextPilot(archive, from, std::min(size, to + kLookPast), origin);
    if (!first.has_value() || first->NextStart <= from || first->NextStart >= to) continue;
    // A sound block gives up the pilot it ran into; a failed one keeps the
    // bytes before it when they hold, as many as the pulses read there.
    const size_t length = static_cast<size_t>(block.Length());
    // A sound block that the next block's reading already meets keeps its span.
    const bool met = i + 1 < tape.size() && tape[i + 1].IsBlock() && tape[i + 1].From() <= to;
    if (block.ChecksumOk() && first->Bytes == length && !met)
      EndAt(block, first->NextStart, length);
    else if (!block.ChecksumOk() && first->WholeBytes && first->Bytes < length && PrefixHolds(block.Bytes, first->Bytes))
      EndAt(block, first->NextStart, first->Bytes);
  }
  return tape;
}
