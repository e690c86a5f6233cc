// The order of recovery: repair each copy, read its blocks at other timings,
// combine the copies, give the blocks their recorded timings.
#include "recovery/pipeline.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include "recovery/chain_cut.h"
#include "recovery/lost_copies.h"
#include "recovery/own_level.h"
#include "recovery/plain_guard.h"
#include "recovery/readers.h"
#include "recovery/recorded_timings.h"
#include "recovery/repair.h"
#include "recovery/trust.h"
#include "recovery/turbo_reader.h"

namespace {

void Show(const RecoveryPlan& plan, const std::string& stage) {
  if (plan.ShowStage) plan.ShowStage(stage);
}

// `work` done on each copy whose samples can be read again: on up to
// plan.Threads threads, each copy by one of them, its result in its place.
template <typename Work>
void ForEachCopy(std::vector<CopyOfTape>& copies, const RecoveryPlan& plan, const Work& work) {
  std::vector<size_t> due;
  for (size_t i = 0; i < copies.size(); ++i)
    if (copies[i].Samples != nullptr) due.push_back(i);
  if (due.empty()) return;
  std::atomic<size_t> next{0};
  const auto each = [&] {
    for (size_t i = next++; i < due.size(); i = next++) work(due[i], copies[due[i]]);
  };
  const size_t helpers = std::min(due.size(), static_cast<size_t>(std::max(1, plan.Threads))) - 1;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i) threads.emplace_back(each);
  each();
  for (std::thread& thread : threads) thread.join();
}

bool AnyCopyHasSamples(const std::vector<CopyOfTape>& copies) {
  return std::any_of(copies.begin(), copies.end(), [](const CopyOfTape& copy) { return copy.Samples != nullptr; });
}

void RepairEach(std::vector<CopyOfTape>& copies, const RecoveryPlan& plan) {
  if (!AnyCopyHasSamples(copies)) return;
  Show(plan, "repairing the stretches in doubt");
  ForEachCopy(copies, plan, [&plan](size_t, CopyOfTape& copy) {
    copy.Items = RepairTape(std::move(copy.Items), *copy.Samples, plan.Settings, copy.Of, plan.Questioning);
  });
}

// The blocks at other timings of `tape` whose checksum fails, corrected where
// a trusted header announced their length and their doubtful bits single
// out the wrong ones: the repair of a block that the readers at the ROM's
// timings cannot read again.
void CorrectBlocksAtOtherTimings(Tape& tape) {
  const DataBlock* before = nullptr;
  for (TapeItem& item : tape) {
    if (!item.IsBlock()) continue;
    DataBlock& block = item.Block();
    if (block.Timed && !block.ChecksumUnknown) ChecksumHoldsOrCorrected(block, Correctable(before, block));
    before = &block;
  }
}

// Each copy with its blocks at other timings, read from its own samples and
// corrected; the signal no reader decodes is kept (or left out, into
// `leftOut`) of the first copy alone, whose samples the tape keeps.
void ReadOtherTimingsInEach(std::vector<CopyOfTape>& copies, const RecoveryPlan& plan,
                            std::vector<SampleSpan>& leftOut) {
  if (!AnyCopyHasSamples(copies)) return;
  Show(plan, "reading blocks at other timings");
  ForEachCopy(copies, plan, [&](size_t index, CopyOfTape& copy) {
    const bool first = index == 0;
    copy.Items = CutAtNextPilots(std::move(copy.Items), *copy.Samples, copy.Of);
    copy.Items = WithOtherTimings(copy.Items, *copy.Samples, first && plan.KeepRaw, plan.Settings, copy.Of,
                                  first ? &leftOut : nullptr);
    CorrectBlocksAtOtherTimings(copy.Items);
  });
}

// The copies as one tape: the first alone, or all combined; their tapes are taken in.
Tape Combined(std::vector<CopyOfTape> copies, const RecoveryPlan& plan, std::vector<std::string>& warnings) {
  if (copies.size() == 1) return std::move(copies.front().Items);
  const bool takes = plan.Takes > 1;
  Show(plan, takes ? "combining " + std::to_string(copies.size()) + " copies of " + std::to_string(plan.Takes) + " takes"
                   : "combining the " + std::to_string(copies.size()) + " channels");
  std::vector<CopyOfTape> whole =
      takes ? ChannelsCombinedPerTake(std::move(copies), &plan.Settings, warnings, plan.Questioning)
            : std::move(copies);
  if (whole.size() == 1) return std::move(whole.front().Items);
  CombineResult combined =
      CombineCopies(std::move(whole), !takes, takes ? "takes" : "channels", &plan.Settings, plan.Questioning);
  if (!combined.Warning.empty()) warnings.push_back(combined.Warning);
  return std::move(combined.Items);
}

// The blocks of the first copy's plain reading: all that the guard needs of it.
Tape PlainBlocks(const Tape& plain) {
  Tape blocks;
  blocks.reserve(BlockCount(plain));
  for (const TapeItem& item : plain)
    if (item.IsBlock()) blocks.push_back(item);
  return blocks;
}

// The signal no reader decodes (raw, tones, pulse sequences) taken out of
// `tape`, its other items left in order.
Tape TakeRawSignal(Tape& tape) {
  Tape raw, rest;
  for (TapeItem& item : tape) (item.IsUndecoded() ? raw : rest).push_back(std::move(item));
  tape = std::move(rest);
  return raw;
}

// The blocks of a tape, in start order, and their stretches.
struct BlocksInOrder {
  std::vector<const DataBlock*> Blocks;
  std::vector<SampleSpan> Spans;
};

BlocksInOrder BlocksInStartOrder(const Tape& tape) {
  BlocksInOrder blocks;
  for (const TapeItem& item : tape)
    if (item.IsBlock()) blocks.Blocks.push_back(&item.Block());
  std::sort(blocks.Blocks.begin(), blocks.Blocks.end(),
            [](const DataBlock* a, const DataBlock* b) { return a->Info.StartPos < b->Info.StartPos; });
  for (const DataBlock* block : blocks.Blocks) blocks.Spans.push_back({block->Info.StartPos, block->Info.EndPos});
  return blocks;
}

// `piece` without the lead-in of the block that starts where it ends (or a
// few ms after): the pilot before the place where another copy's reading
// of the block locked onto it is that block's signal, not signal of its own.
SampleSpan WithoutLeadIn(SampleSpan piece, const BlocksInOrder& blocks, SampleArchive& samples) {
  constexpr int32_t kLeadInReach = 480;  // samples: 10 ms
  const auto next = std::lower_bound(blocks.Blocks.begin(), blocks.Blocks.end(), piece.To,
                                     [](const DataBlock* block, int32_t at) { return block->Info.StartPos < at; });
  if (next == blocks.Blocks.end() || (*next)->Info.StartPos > piece.To + kLeadInReach) return piece;
  if (const std::optional<int32_t> leadIn = LeadInStart(samples, piece.From, **next))
    piece.To = std::max(piece.From, std::min(piece.To, *leadIn));
  return piece;
}

// The pieces of `signal` (a stretch of tape signal of one copy) outside the
// blocks that another copy read there and their lead-in. A piece cut from
// it is kept only where it still holds tape signal, or can't be read again
// to tell: the ragged end of a block's pulses is no signal of its own.
std::vector<SampleSpan> PiecesOutside(const SampleSpan& signal, const BlocksInOrder& blocks, SampleArchive* samples) {
  constexpr int32_t kShortestPiece = 480;  // samples: 10 ms
  std::vector<SampleSpan> pieces = Uncovered(signal.From, signal.To, blocks.Spans, 1);
  if (samples != nullptr)
    for (SampleSpan& piece : pieces) piece = WithoutLeadIn(piece, blocks, *samples);
  if (pieces.size() == 1 && pieces[0].From == signal.From && pieces[0].To == signal.To) return pieces;
  std::erase_if(pieces, [samples](const SampleSpan& piece) {
    if (piece.To - piece.From < kShortestPiece) return true;
    const std::optional<bool> tape =
        samples != nullptr ? HoldsTapeSignal(*samples, piece.From, piece.To) : std::optional<bool>{};
    return tape.has_value() && !*tape;
  });
  return pieces;
}

std::vector<SampleSpan> OutsideBlocks(const std::vector<SampleSpan>& signal, const BlocksInOrder& blocks,
                                      SampleArchive* samples) {
  std::vector<SampleSpan> kept;
  for (const SampleSpan& stretch : signal)
    for (const SampleSpan& piece : PiecesOutside(stretch, blocks, samples)) kept.push_back(piece);
  return kept;
}

// The raw signal's pieces outside `blocks`, each with its own levels; a
// tone or a pulse sequence whole where no block lies over it.
Tape OutsideBlocks(Tape raw, const BlocksInOrder& blocks, SampleArchive* samples) {
  Tape kept;
  for (TapeItem& item : raw) {
    const std::vector<SampleSpan> pieces = PiecesOutside({item.From(), item.To()}, blocks, samples);
    if (pieces.size() == 1 && pieces[0].From == item.From() && pieces[0].To == item.To()) {
      kept.push_back(std::move(item));
      continue;
    }
    if (!item.IsRaw()) continue;  // another copy's block reads that signal
    const RawSignal& signal = item.AsRaw();
    for (const SampleSpan& piece : pieces) {
      std::vector<uint8_t> levels((piece.To - piece.From + 7) / 8, 0);
      for (int32_t i = 0; i < piece.To - piece.From; ++i)
        SetBitOf(levels, static_cast<size_t>(i), BitOf(signal.Levels, static_cast<size_t>(piece.From - signal.From + i)));
      kept.push_back(RawSignal{piece.From, piece.To, std::move(levels)});
    }
  }
  return kept;
}

// `tape` with the raw signal in place, the pauses cut around it.
Tape WithRawSignal(Tape tape, Tape raw) {
  if (raw.empty()) return tape;
  Tape items;
  for (TapeItem& item : tape)
    if (!item.IsPause()) items.push_back(std::move(item));
  for (TapeItem& item : raw) items.push_back(std::move(item));
  return Spliced(tape, std::move(items), SpliceRules{PauseCut::Around, 1, {}, PlacedByRecovery});
}

// The samples of every copy of take `take` that has them: the combined tape's
// time base where it has that take's blocks.
std::vector<SampleArchive*> SamplesOfTake(const std::vector<CopyOfTape>& copies, int take) {
  std::vector<SampleArchive*> samples;
  for (const CopyOfTape& copy : copies)
    if (copy.Samples != nullptr && copy.Of.Take == take) samples.push_back(copy.Samples);
  return samples;
}

std::string UnreadAgainText(size_t stretches) {
  const std::string counted = stretches == 1 ? "1 stretch" : std::to_string(stretches) + " stretches";
  return "can't read the recording again: " + counted + " of signal not kept as raw";
}

}  // namespace

Recovered Recover(std::vector<CopyOfTape> copies, const RecoveryPlan& plan) {
  Recovered result;
  if (copies.empty()) return result;
  if (plan.FindLevel)
    for (CopyOfTape& copy : copies)
      if (std::string note = ReadAtOwnLevel(copy, plan.Settings); !note.empty()) result.Notes.push_back(note);
  const Tape plain = PlainBlocks(copies.front().Items);
  if (plan.Repair) RepairEach(copies, plan);
  if (plan.OtherTimings) ReadOtherTimingsInEach(copies, plan, result.LeftOut);
  SampleArchive* const samples = copies.front().Samples;
  const Origin origin = copies.front().Of;
  const std::vector<SampleArchive*> firstTake = SamplesOfTake(copies, origin.Take);
  // The first copy's raw signal, kept where the combined tape has no block.
  const bool several = copies.size() > 1;
  Tape raw = several ? TakeRawSignal(copies.front().Items) : Tape{};
  result.Items = Combined(std::move(copies), plan, result.Warnings);
  if (several) {
    const BlocksInOrder blocks = BlocksInStartOrder(result.Items);
    result.Items = WithRawSignal(std::move(result.Items), OutsideBlocks(std::move(raw), blocks, samples));
    result.LeftOut = OutsideBlocks(std::move(result.LeftOut), blocks, samples);
  }
  // Kept raw, only a stretch the recording could not give again is left out.
  if (plan.OtherTimings && plan.KeepRaw && !result.LeftOut.empty())
    result.Warnings.push_back(UnreadAgainText(result.LeftOut.size()));
  result.Items = WithTrustedPlainBlocks(plain, std::move(result.Items));
  if (plan.OneDamagedCopy) KeepOneDamagedCopy(result.Items, samples, origin.Take);
  if (plan.Repair) NoteHeadersTheirDataContradicts(result.Items);
  if (plan.RecordedTimings) result.Items = WithRecordedTimings(std::move(result.Items), samples, origin);
  if (!plan.OtherTimings && plan.NameUndecoded && samples != nullptr)
    result.LeftOut = UndecodedSignal(result.Items, *samples, origin);
  if (plan.FigureLosses) result.Weakest = NoteWeakStretches(result.Items, firstTake);
  result.Violation = TapeViolation(result.Items);
  return result;
}
