// Fuzz target: the recovery passes. An input (fuzz_input.h: settings, then
// samples) is decoded as the program decodes a copy, a session into a
// TapeRecorder, and its tape repaired from its samples; then two
// copies made from it are combined as channels of one recording or as two
// takes. The first byte's upper five bits (counted from the lowest of them,
// its bit 3) choose the copies:
//   bits 0-1  the second copy: 0 a channel with a dropout, 1 a channel at a
//             lower level and the other polarity, 2 takes: the first half
//             and the second half, 3 takes: the whole and the whole from a
//             later start
//   bits 2-3  where the dropout lies, how low the level, where the later
//             start is
//   bit 4     the copies are combined as decoded, not repaired first
// Every tape must hold blocks whose lengths, checksums and doubtful bits
// agree with their bytes. A copy's tape as decoded must be sound, and as
// repaired its blocks must be (in order, none overlapping another; the
// pauses on either side of a block that repair drops both stay). The copies
// are combined and read at other timings by the recovery pipeline, whose
// tape may be unsound where the takes' time bases differ.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/block_judge.h"
#include "core/session.h"
#include "core/tape.h"
#include "fuzz/fuzz_input.h"
#include "recovery/merge.h"
#include "recovery/pipeline.h"
#include "recovery/repair.h"
#include "support/memory_ports.h"

namespace {

// About 11 s of recording; libFuzzer's -max_len keeps most inputs far shorter.
constexpr size_t kMaxSamples = 1 << 19;

// A copy's samples, its tape as decoded, and that tape repaired.
struct Copy {
  std::unique_ptr<MemoryArchive> Archive;
  Tape Plain;
  Tape Repaired;
};

// What must be sound of a tape.
enum class Soundness { None, Blocks, Whole };

void Check(const Tape& tape, Soundness sound = Soundness::None) {
  if (sound == Soundness::Whole && !TapeViolation(tape).empty()) __builtin_trap();
  if (sound == Soundness::Blocks) {
    Tape blocks;
    for (const TapeItem& item : tape)
      if (item.IsBlock()) blocks.push_back(item);
    if (!TapeViolation(blocks).empty()) __builtin_trap();
  }
  for (const TapeItem& item : tape) {
    if (item.IsPause()) {
      if (item.To() < item.From()) __builtin_trap();
      continue;
    }
    if (item.IsRaw()) {
      if (item.To() <= item.From() || item.AsRaw().Levels.size() != static_cast<size_t>(item.To() - item.From() + 7) / 8)
        __builtin_trap();
      continue;
    }
    if (!item.IsBlock()) {  // a tone or a pulse sequence
      if (item.To() <= item.From()) __builtin_trap();
      continue;
    }
    const DataBlock& block = item.Block();
    if (block.Info.Length != static_cast<int32_t>(block.Bytes.size())) __builtin_trap();
    if (block.Info.Checksum != ChecksumOf(block.Bytes.data(), block.Info.Length)) __builtin_trap();
    if (!block.Doubtful.empty() && block.Doubtful.size() != block.Bytes.size() * 8) __builtin_trap();
  }
}

// Decodes `samples` as a copy of take and channel `origin` and repairs its tape.
Copy DecodeCopy(const std::vector<int16_t>& samples, const DecoderSettings& settings, Origin origin) {
  Copy copy;
  MemorySource source(samples);
  TapeRecorder recorder(origin);
  Session session(settings, source, recorder);
  session.Run();
  copy.Plain = recorder.Recorded();
  Check(copy.Plain, Soundness::Whole);
  copy.Archive = std::make_unique<MemoryArchive>(samples);
  copy.Repaired = RepairTape(copy.Plain, *copy.Archive, settings, origin);
  Check(copy.Repaired, Soundness::Blocks);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input = ReadFuzzInput(data, size, kMaxSamples);
  const std::vector<int16_t>& samples = input.Samples;
  const size_t n = samples.size();
  const int mode = input.Choices & 3;
  const int where = (input.Choices >> 2) & 3;
  const bool repairFirst = (input.Choices & 16) == 0;
  const bool channels = mode < 2;

  std::vector<int16_t> first, second;
  switch (mode) {
    case 0: {  // a dropout of an eighth of the recording, in one of four places
      second = samples;
      const size_t from = n * static_cast<size_t>(1 + 2 * where) / 8;
      std::fill(second.begin() + static_cast<long>(from), second.begin() + static_cast<long>(from + n / 8), 0);
      break;
    }
    case 1:  // 6, 12, 18 or 24 dB down, the other polarity
      second.reserve(n);
      for (int16_t sample : samples) second.push_back(static_cast<int16_t>(-(sample >> (where + 1))));
      break;
    case 2:
      first.assign(samples.begin(), samples.begin() + static_cast<long>(n / 2));
      second.assign(samples.begin() + static_cast<long>(n / 2), samples.end());
      break;
    default:  // from an eighth, a quarter, three eighths or half of the way on
      second.assign(samples.begin() + static_cast<long>(n * static_cast<size_t>(where + 1) / 8), samples.end());
      break;
  }

  // The recording itself, decoded and repaired; it is the first copy but
  // where the takes are its halves.
  const Origin firstOrigin = channels ? Origin{1, 1, Reader::Plain} : Origin{1, 0, Reader::Plain};
  Copy whole = DecodeCopy(samples, input.Settings, firstOrigin);
  Copy firstHalf;
  if (mode == 2) firstHalf = DecodeCopy(first, input.Settings, firstOrigin);
  const Origin secondOrigin = channels ? Origin{1, 2, Reader::Plain} : Origin{2, 0, Reader::Plain};
  Copy other = DecodeCopy(second, input.Settings, secondOrigin);
  Copy& one = mode == 2 ? firstHalf : whole;

  const auto items = [repairFirst](const Copy& copy) { return repairFirst ? copy.Repaired : copy.Plain; };
  const std::vector<CopyOfTape> copies = {
      {items(one), channels ? "channel 1" : "take 1", one.Archive.get(), firstOrigin},
      {items(other), channels ? "channel 2" : "take 2", other.Archive.get(), secondOrigin},
  };
  // Combined, then the blocks at other timings and the raw signal read over
  // the first copy's samples.
  RecoveryPlan plan;
  plan.Takes = channels ? 1 : 2;
  plan.OtherTimings = true;
  plan.Settings = input.Settings;
  Check(Recover(copies, plan).Items);
  return 0;
}
