// The guard of recovery: the trusted blocks of the plain reading kept.
#include "recovery/plain_guard.h"

#include <algorithm>
#include <string>

#include "recovery/splice.h"
#include "recovery/trust.h"

namespace {

// Whether the two lie over one stretch; a block whose end the session put at
// its start (the last one of some recordings) counts as one sample long.
bool Overlap(const TapeItem& a, const DataBlock& b) {
  return Overlaps(a.From(), std::max(a.To(), a.From() + 1), b.Info.StartPos, std::max(b.Info.EndPos, b.Info.StartPos + 1));
}

// The tape's blocks with whether each is trusted after the block before it.
std::vector<bool> TrustedBlocks(const Tape& tape) {
  std::vector<bool> trusted;
  const DataBlock* before = nullptr;
  for (const TapeItem& item : tape) {
    if (!item.IsBlock()) {
      trusted.push_back(false);
      continue;
    }
    trusted.push_back(IsTrusted(before, item.Block()));
    before = &item.Block();
  }
  return trusted;
}

// `tape` keeps `block`: a block over its stretch that is it, or is trusted.
bool Keeps(const Tape& tape, const std::vector<bool>& trusted, const DataBlock& block) {
  for (size_t i = 0; i < tape.size(); ++i)
    if (tape[i].IsBlock() && Overlap(tape[i], block) && (trusted[i] || tape[i].Block().Bytes == block.Bytes))
      return true;
  return false;
}

// `block` in place of the items of `tape` over its stretch (none of them a
// trusted block), the pauses there cut around it.
void PutBack(Tape& tape, DataBlock block) {
  Tape pauses, items;
  int replaced = 0;
  for (TapeItem& item : tape) {
    if (item.IsPause())
      pauses.push_back(std::move(item));
    else if (Overlap(item, block))
      ++replaced;
    else
      items.push_back(std::move(item));
  }
  block.Note(replaced > 0 ? "kept as first read in place of " + Counted(replaced, "other reading")
                          : "kept as first read, which recovery had lost");
  items.push_back(std::move(block));
  SpliceRules rules;
  rules.Pauses = PauseCut::Around;
  rules.ShortestPause = 1;
  rules.Remeasured = [](const DataBlock&) { return false; };  // every pause before stays as measured
  tape = Spliced(pauses, std::move(items), rules);
}

}  // namespace

Tape WithTrustedPlainBlocks(const Tape& plain, Tape recovered) {
  const DataBlock* before = nullptr;
  std::vector<bool> trusted = TrustedBlocks(recovered);
  for (const TapeItem& item : plain) {
    if (!item.IsBlock()) continue;
    const DataBlock& block = item.Block();
    const bool believed = IsTrusted(before, block);
    before = &block;
    if (!believed || Keeps(recovered, trusted, block)) continue;
    PutBack(recovered, block);
    trusted = TrustedBlocks(recovered);
  }
  return recovered;
}
