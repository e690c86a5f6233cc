// The splice: blocks and raw signal in place of what they overlap, with the
// measured pauses around them.
#include "recovery/splice.h"

#include <algorithm>
#include <iterator>

namespace {

// Puts recovered blocks and raw signal where older items lay, and rebuilds the pauses around them
// from the measured tape. Replaced swaps runs of blocks by index, while PutInPlace swaps items by
// the samples they overlap. Spliced then merges the pauses back, whole or cut, and last measures
// the pause before each block its rules pick. Whole pauses rely on the order the items come in;
// cut pauses are sorted into place.
bool Overlap(const TapeItem& a, const TapeItem& b) { return Overlaps(a.From(), a.To(), b.From(), b.To()); }

// The pauses of `measured` that lie between the items (in the order given)
// or after the last: each before the item it comes before.
Tape WithWholePauses(const Tape& measured, Tape items) {
  std::vector<const TapeItem*> pauses;
  for (const TapeItem& item : measured)
    if (item.IsPause()) pauses.push_back(&item);
  Tape tape;
  tape.reserve(items.size() + pauses.size());
  size_t next = 0;
  int32_t lastEnd = 0;
  for (TapeItem& item : items) {
    // A pause that reaches into this item waits here, and fails the lastEnd test at a later item
    // or after the last. With items [0, 100) and [300, 400), a pause [100, 300) stays but [50,
    // 300) goes.
    for (; next < pauses.size() && pauses[next]->To() <= item.From(); ++next)
      if (pauses[next]->From() >= lastEnd) tape.push_back(*pauses[next]);
    lastEnd = item.To();
    tape.push_back(std::move(item));
  }
  for (; next < pauses.size(); ++next)
    if (pauses[next]->From() >= lastEnd) tape.push_back(*pauses[next]);
  return tape;
}

// The items with the pauses of `measured` cut around them and around the
// stretches `decoded`, in start order.
Tape WithPausesCut(const Tape& measured, Tape items, const SpliceRules& rules) {
  // Taken before the loop, so that pieces added to the items do not cut later pauses.
  const std::vector<SampleSpan> covered = Covered(items, rules.Decoded);
  for (const TapeItem& item : measured) {
    if (!item.IsPause()) continue;
    for (const SampleSpan& piece : Uncovered(item.From(), item.To(), covered, rules.ShortestPause))
      items.push_back(Pause{piece.From, piece.To});
  }
  SortByStart(items);
  return items;
}

}  // namespace

std::vector<DataBlock> Replaced(std::vector<DataBlock> blocks, std::vector<Replacement> replacements) {
  std::vector<DataBlock> result;
  std::string note;
  const auto add = [&](DataBlock& block) {
    result.push_back(std::move(block));
    result.back().Note(note);
    note.clear();
  };
  size_t next = 0;
  // Runs one past the last block, so that a replacement at the very end is still placed. With [1,
  // 3), i jumps from 1 to 3 and blocks 1 and 2 are left out.
  for (size_t i = 0; i <= blocks.size(); ++i) {
    while (next < replacements.size() && replacements[next].First == i) {
      for (DataBlock& block : replacements[next].Blocks) add(block);
      const std::string& more = replacements[next].NoteForNext;
      if (!more.empty()) note = note.empty() ? more : note + ", " + more;
      i = replacements[next++].End;
    }
    if (i < blocks.size()) add(blocks[i]);
  }
  return result;
}

size_t PutInPlace(Tape& items, TapeItem item) {
  const size_t before = items.size();
  items.erase(std::remove_if(items.begin(), items.end(), [&item](const TapeItem& other) { return Overlap(item, other); }),
              items.end());
  items.push_back(std::move(item));
  // Five items with three overlapped leave two, plus the new one: 5 + 1 - 3 = 3 replaced.
  return before + 1 - items.size();
}

std::vector<SampleSpan> Uncovered(int32_t from, int32_t to, const std::vector<SampleSpan>& covered, int32_t shortest) {
  std::vector<SampleSpan> pieces;
  int32_t at = from;
  for (const SampleSpan& span : covered) {
    if (span.To <= at || span.From >= to) continue;
    if (span.From - at >= shortest) pieces.push_back({at, span.From});
    // The maximum keeps a span nested in an earlier one from moving back: after [10, 40), a span
    // [20, 30) leaves the position at 40.
    at = std::max(at, span.To);
  }
  if (to - at >= shortest) pieces.push_back({at, to});
  return pieces;
}

std::vector<SampleSpan> Covered(const Tape& items, std::vector<SampleSpan> decoded) {
  for (const TapeItem& item : items) decoded.push_back({item.From(), item.To()});
  std::sort(decoded.begin(), decoded.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.From < b.From; });
  return decoded;
}

bool PlacedByRecovery(const DataBlock& block) { return block.Source.Reading != Reader::Plain; }

Tape Spliced(const Tape& measured, Tape items, const SpliceRules& rules) {
  Tape tape = rules.Pauses == PauseCut::Whole ? WithWholePauses(measured, std::move(items))
                                              : WithPausesCut(measured, std::move(items), rules);
  int32_t end = 0;  // where the item before ends
  for (TapeItem& item : tape) {
    if (item.IsPause()) continue;
    // Pauses are skipped, so the distance runs from the last block or raw signal, or from sample 0
    // for the first item.
    if (item.IsBlock() && rules.Remeasured(item.Block())) item.Block().Info.PauseBefore = item.From() - end;
    end = item.To();
  }
  return tape;
}

Tape Spliced(const Tape& measured, std::vector<DataBlock> blocks) {
  Tape items(std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
  // Swapping frees the storage, which clear() would keep.
  std::vector<DataBlock>().swap(blocks);  // given back before the splice makes its tape
  return Spliced(measured, std::move(items));
}
