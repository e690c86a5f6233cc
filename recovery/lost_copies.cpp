// One damaged copy of a lost block: the best kept, the others dropped.
#include "recovery/lost_copies.h"

#include <optional>

#include "recovery/trust.h"
#include "recovery/turbo_reader.h"

namespace {

// Of two damaged copies of one block, `a` is the better: the longer, then the less doubtful.
bool Better(const DataBlock& a, const DataBlock& b) {
  if (a.Length() != b.Length()) return a.Length() > b.Length();
  return DoubtCount(a.Info) < DoubtCount(b.Info);
}

// The longest pause a data block follows its header after, in samples: the
// ROM's is about a second.
constexpr int32_t kLongestPauseAfterHeader = 2 * 48000;

// The damaged copies of the data block announced by the trusted header at
// `h`: every block that starts after it within the pause and the longest
// that block takes, before the next header or good block. None where a
// good block there has the announced length: the block is not lost.
std::vector<size_t> DamagedCopies(const Tape& tape, size_t h) {
  const int32_t length = AnnouncedLength(tape[h].Block());
  const int32_t latest = tape[h].To() + kLongestPauseAfterHeader + LongestSpan(length);
  std::vector<size_t> copies;
  for (size_t i = h + 1; i < tape.size() && tape[i].From() < latest; ++i) {
    if (!tape[i].IsBlock()) continue;
    const DataBlock& block = tape[i].Block();
    if (block.ChecksumOk()) return block.Length() == length && !block.Info.IsHeader ? std::vector<size_t>{} : copies;
    if (block.Info.IsHeader) break;
    copies.push_back(i);
  }
  return copies;
}

// Item `i`, a dropped copy, as the raw signal it was read from, where the
// recording can give it again.
std::optional<TapeItem> AsRawSignal(const TapeItem& item, SampleArchive* samples, int take) {
  if (samples == nullptr || item.Block().Source.Take != take) return std::nullopt;
  std::optional<std::vector<uint8_t>> levels = SignalLevels(*samples, item.From(), item.To());
  if (!levels) return std::nullopt;
  return TapeItem(RawSignal{item.From(), item.To(), std::move(*levels)});
}

// `tape` with the items marked in `drop` taken out, each as raw signal
// where it can be; two pauses left side by side become one.
Tape WithoutDropped(Tape& tape, const std::vector<bool>& drop, SampleArchive* samples, int take) {
  Tape kept;
  for (size_t i = 0; i < tape.size(); ++i) {
    if (drop[i]) {
      if (std::optional<TapeItem> raw = AsRawSignal(tape[i], samples, take)) kept.push_back(std::move(*raw));
      continue;
    }
    if (tape[i].IsPause() && !kept.empty() && kept.back().IsPause()) {
      kept.back() = Pause{kept.back().AsPause().From, tape[i].AsPause().To};
      continue;
    }
    kept.push_back(std::move(tape[i]));
  }
  return kept;
}

}  // namespace

void KeepOneDamagedCopy(Tape& tape, SampleArchive* samples, int take) {
  std::vector<bool> drop(tape.size(), false);
  bool any = false;
  for (size_t h = 0; h < tape.size(); ++h) {
    if (!tape[h].IsBlock() || !IsTrustedHeader(tape[h].Block())) continue;
    const std::vector<size_t> copies = DamagedCopies(tape, h);
    if (copies.size() < 2) continue;
    size_t best = copies.front();
    for (size_t i : copies)
      if (Better(tape[i].Block(), tape[best].Block())) best = i;
    for (size_t i : copies) drop[i] = i != best;
    tape[best].Block().Note(Counted(static_cast<int>(copies.size() - 1), "other damaged reading") + " of it dropped");
    any = true;
  }
  if (any) tape = WithoutDropped(tape, drop, samples, take);
}
