// Repair of the stretches that the plain decoding did not read whole.
#include "recovery/repair.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/block_judge.h"
#include "core/sample_window.h"
#include "recovery/readers.h"
#include "recovery/splice.h"
#include "recovery/trust.h"

namespace {

// Adds a block to `result`, with the note pending for it.
void Add(NotedBlocks& result, DataBlock block) {
  block.Note(result.NoteForNext);
  result.NoteForNext.clear();
  result.Blocks.push_back(std::move(block));
}

void AddAll(NotedBlocks& result, NotedBlocks part) {
  for (DataBlock& block : part.Blocks) Add(result, std::move(block));
  if (part.NoteForNext.empty()) return;
  result.NoteForNext = result.NoteForNext.empty() ? part.NoteForNext : result.NoteForNext + ", " + part.NoteForNext;
}

// Blocks `a` and `b` overlap in time.
bool Overlap(const DataBlock& a, const DataBlock& b) {
  return Overlaps(a.Info.StartPos, a.Info.EndPos, b.Info.StartPos, b.Info.EndPos);
}

// A good header whose data block never came: the next block is no data block.
bool DataMissingAfter(const std::vector<DataBlock>& blocks, size_t i) {
  if (!IsTrustedHeader(blocks[i])) return false;
  return i + 1 == blocks.size() || !AnnouncedBy(&blocks[i], blocks[i + 1]);
}

// Block `index` of `reading`, after `before`, can be trusted: its checksum
// and length vouch for it, or it is trusted and another source confirms it.
bool TrustedIn(const Reading& reading, size_t index, const DataBlock* before, const std::vector<Reading>& readings) {
  const DataBlock& block = reading.Blocks[index];
  if (VouchedFor(before, block)) return true;
  if (!IsTrusted(before, block)) return false;
  return std::any_of(readings.begin(), readings.end(),
                     [&](const Reading& other) { return ConfirmedBy(other.Blocks, block); });
}

// Every block of the reading can be trusted.
bool TrustedWhole(const Reading& reading, const DataBlock* header, const std::vector<Reading>& readings) {
  if (reading.Blocks.empty()) return false;
  for (size_t i = 0; i < reading.Blocks.size(); ++i)
    if (!TrustedIn(reading, i, i == 0 ? header : &reading.Blocks[i - 1], readings)) return false;
  return true;
}

// The one block of a reading that is trusted and has `length` bytes, or nothing.
const DataBlock* OnlyTrusted(const Reading& reading, const DataBlock* header, int32_t length) {
  const DataBlock* found = nullptr;
  for (const DataBlock& block : reading.Blocks) {
    if (block.Length() != length || !IsTrusted(header, block)) continue;
    if (found != nullptr) return nullptr;
    found = &block;
  }
  return found;
}

// A trusted block of the readings that the plain one begins: read from
// where it starts, on past where the plain reading stopped (a dip cut it
// short, and its last byte passed for a checksum by chance), its first bytes
// those of the plain one but for the last, which confirms them.
const DataBlock* LongerReading(const std::vector<const Reading*>& readings, const DataBlock* header,
                               const DataBlock& plain) {
  for (const Reading* reading : readings)
    for (const DataBlock& block : reading->Blocks) {
      if (block.Length() <= plain.Length() || !IsTrusted(header, block)) continue;
      if (block.Info.StartPos >= plain.Info.EndPos || plain.Info.StartPos >= block.Info.EndPos) continue;
      if (std::equal(plain.Bytes.begin(), plain.Bytes.end() - 1, block.Bytes.begin())) return &block;
    }
  return nullptr;
}

// A reading of about `block`'s length that shows no doubt at all: no doubtful
// decision counted, no bit in doubt, no bit left over after its last byte.
bool CleanReadingOf(const DataBlock& other, const DataBlock& block) {
  const int32_t apart = std::abs(other.Length() - block.Length());
  return apart <= std::max<int32_t>(2, block.Length() / 50) && DoubtCount(other.Info) == 0 &&
         DoubtfulBits(other) == 0 && other.Info.LeftoverBits == 0;
}

// What two other readings of a doubtful block's stretch say of it.
enum class Opinion {
  Agrees,    // one of them read it alike
  Outvoted,  // both read it whole, alike, and otherwise
  None,      // neither reads it so
};

// The level-normalised and the bit-by-bit reading of a doubtful block's
// stretch. For a `questioned` block, a level-normalised reading that looks
// slipped (LooksSlipped) agrees with nothing: it is the plain decoding again,
// and slips where the plain reading did.
Opinion SecondOpinion(Stretch& stretch, const DataBlock* header, const DataBlock& plain,
                      const DecoderSettings& settings, bool questioned, DataBlock& outvoted) {
  const Reading normalised = ReadAgain(Reader::Normalised, stretch, header, settings);
  const DataBlock* first = OnlyTrusted(normalised, header, plain.Length());
  if (first != nullptr && first->Bytes == plain.Bytes && !(questioned && LooksSlipped(*first)))
    return Opinion::Agrees;
  const Reading bitByBit = ReadAgain(Reader::BitByBit, stretch, header, settings);
  const DataBlock* second = OnlyTrusted(bitByBit, header, plain.Length());
  if (second != nullptr && second->Bytes == plain.Bytes) return Opinion::Agrees;
  if (const DataBlock* longer = LongerReading({&normalised, &bitByBit}, header, plain)) {
    outvoted = *longer;
    outvoted.Note("longer than first read");
    return Opinion::Outvoted;
  }
  if (first != nullptr && second != nullptr && Confirms(*second, *first)) {
    outvoted = *first;
    outvoted.Note("confirmed bit by bit, not as first read");
    return Opinion::Outvoted;
  }
  // One other reading at its place that its checksum and length vouch for
  // (few doubts) outvotes a first reading that nothing vouches for: full of
  // doubts, or of a length that nothing announced (a slip that the checksum
  // let pass).
  if (VouchedFor(header, plain) && DoubtCount(plain.Info) <= kDoubtsVouchedFor) return Opinion::None;
  for (const Reading* reading : {&normalised, &bitByBit})
    for (const DataBlock& other : reading->Blocks) {
      if (!Overlap(other, plain) || !VouchedFor(header, other)) continue;
      outvoted = other;
      outvoted.Note("not as first read");
      return Opinion::Outvoted;
    }
  // A questioned first reading that looks slipped gives way to a trusted
  // level-normalised reading at its place that shows no doubt at all.
  if (questioned && LooksSlipped(plain))
    for (const DataBlock& other : normalised.Blocks) {
      if (!Overlap(other, plain) || !IsTrusted(header, other) || !CleanReadingOf(other, plain)) continue;
      outvoted = other;
      outvoted.Note("not as first read");
      return Opinion::Outvoted;
    }
  return Opinion::None;
}

// The plain blocks that start in [from, to).
std::vector<DataBlock> Within(const std::vector<DataBlock>& plain, int32_t from, int32_t to) {
  std::vector<DataBlock> inside;
  for (const DataBlock& block : plain)
    if (block.Info.StartPos >= from && block.Info.StartPos < to) inside.push_back(block);
  return inside;
}

constexpr int kMostSplits = 64;  // sub-stretches looked at again, per stretch

// What one stretch is repaired over: the archive, the copy and the settings,
// and how many sub-stretches are left to look at again.
struct StretchWork {
  SampleArchive& Archive;
  const DecoderSettings& Settings;
  Origin Of;
  int SplitsLeft = kMostSplits;
};


// Some reading has a block whose checksum holds where `reading` has none: a
// block it missed, which a later reader may vouch for. A plain block that is
// no fragment counts too, whatever its checksum: a reading without it would
// drop it unsaid (a header read again whole, its damaged data read by no one).
bool MissesABlock(const Reading& reading, const std::vector<Reading>& readings) {
  for (const Reading& other : readings)
    for (const DataBlock& block : other.Blocks) {
      const bool kept = other.Source == Reader::Plain ? !IsFragment(block) : IsSound(block);
      if (!kept) continue;
      if (std::none_of(reading.Blocks.begin(), reading.Blocks.end(),
                       [&](const DataBlock& own) { return Overlap(own, block); }))
        return true;
    }
  return false;
}

// The readings of a stretch: the plain one first, then each reader in turn,
// while no reading so far is trusted whole (and misses no block another
// found); the one trusted, if any.
std::optional<Reading> ReadUntilTrusted(Stretch& stretch, const DataBlock* header, const std::vector<DataBlock>& plain,
                                        const DecoderSettings& settings, std::vector<Reading>& readings) {
  readings.push_back(PlainReading(plain, header));
  if (TrustedWhole(readings.back(), header, readings)) return readings.back();
  for (Reader reader : kRereaders) {
    readings.push_back(ReadAgain(reader, stretch, header, settings));
    // A new reading may confirm an earlier one as well as be confirmed.
    for (const Reading& reading : readings)
      if (TrustedWhole(reading, header, readings) && !MissesABlock(reading, readings)) return reading;
  }
  return std::nullopt;
}

// The earliest block, starting at `cursor` or later, that some reading can
// be trusted on after `before`, or after the block before it in its reading
// where that one is no fragment and starts at `cursor` or later too (a
// header's data block read broken comes between them); nothing when there
// is none.
const DataBlock* EarliestTrusted(const std::vector<Reading>& readings, int32_t cursor, const DataBlock* before) {
  const DataBlock* next = nullptr;
  for (const Reading& reading : readings)
    for (size_t i = 0; i < reading.Blocks.size(); ++i) {
      const DataBlock& block = reading.Blocks[i];
      if (block.Info.StartPos < cursor) continue;
      if (next != nullptr && block.Info.StartPos >= next->Info.StartPos) break;
      const bool afterOwn =
          i > 0 && reading.Blocks[i - 1].Info.StartPos >= cursor && !IsFragment(reading.Blocks[i - 1]);
      if (TrustedIn(reading, i, afterOwn ? &reading.Blocks[i - 1] : before, readings)) next = &block;
    }
  return next;
}

// A reading trusted whole, each run of the plain blocks it has nothing of
// (fragments: MissesABlock lets no other pass) said as dropped on the block
// after it, or on the last block for a run at the end.
NotedBlocks WithUnreadSaid(std::vector<DataBlock> trusted, const std::vector<DataBlock>& plain) {
  size_t next = 0;  // the first trusted block that starts after the plain block in hand
  std::vector<int> before(trusted.size() + 1, 0);
  for (const DataBlock& block : plain) {
    if (std::any_of(trusted.begin(), trusted.end(), [&](const DataBlock& own) { return Overlap(own, block); })) continue;
    while (next < trusted.size() && trusted[next].Info.StartPos < block.Info.StartPos) ++next;
    ++before[next];
  }
  for (size_t i = 0; i < trusted.size(); ++i)
    if (before[i] > 0) trusted[i].Note(Counted(before[i], "fragment") + " before it dropped");
  if (before.back() > 0) trusted.back().Note(Counted(before.back(), "fragment") + " after it dropped");
  return {std::move(trusted), ""};
}

// Reads samples[from, to) again in every reader: the first reading trusted
// whole; else, around the earliest block that some reading can be trusted
// on, the stretches before and after it looked at again; else the plain
// blocks without their fragments.
NotedBlocks RepairStretch(StretchWork& work, int32_t from, int32_t to, const DataBlock* header,
                          const std::vector<DataBlock>& plain) {
  Stretch stretch(work.Archive.Slice(from, to), from, work.Of);
  std::vector<Reading> readings;
  if (std::optional<Reading> trusted = ReadUntilTrusted(stretch, header, plain, work.Settings, readings))
    return WithUnreadSaid(std::move(trusted->Blocks), plain);
  // The plain blocks that start in [start, end), after `after`: looked at
  // again while splits are left and the stretch is long enough, else kept
  // without their fragments.
  const auto lookAgain = [&](int32_t start, int32_t end, const DataBlock* after) -> NotedBlocks {
    const std::vector<DataBlock> inside = Within(plain, start, end);
    if (inside.empty()) return {};
    if (work.SplitsLeft > 0 && end > start + HeadMargin) {
      --work.SplitsLeft;
      return RepairStretch(work, start, end, after, inside);
    }
    return WithoutFragments(inside, after);
  };
  // No reading is trusted whole: sweep through the stretch, taking at each
  // point the earliest block that some reading can be trusted on (after the
  // block taken before it), and look again only at the gaps between them.
  NotedBlocks result;
  int32_t cursor = from;
  const DataBlock* before = header;
  while (const DataBlock* next = EarliestTrusted(readings, cursor, before)) {
    AddAll(result, lookAgain(cursor, next->Info.StartPos, before));
    Add(result, *next);
    before = &result.Blocks.back();
    // Past the block's start even where it ends there: a block that a session
    // read up to the end of the recording starts where it ends (the session
    // moves its start to the end), and would be taken again and again.
    cursor = std::max(next->Info.EndPos, next->Info.StartPos + 1);
  }
  if (result.Blocks.empty()) return WithoutFragments(plain, header);
  AddAll(result, lookAgain(cursor, to, &result.Blocks.back()));
  return result;
}


// The untrusted blocks that are but broken copies, dropped, each said once
// on the block they are of:
//   - an untrusted block overlapping a trusted one is a broken reading of it;
//   - after a trusted header, the untrusted blocks up to the next trusted
//     one that start within the time its data block surely takes are
//     readings of that one block: the one of the announced length (else the
//     longest) stays, and none where the next trusted one is that block.
std::vector<DataBlock> OneCopyOfEachLostBlock(std::vector<DataBlock> blocks) {
  const size_t n = blocks.size();
  std::vector<bool> trusted(n), dropped(n, false);
  for (size_t i = 0; i < n; ++i) trusted[i] = IsTrusted(i > 0 ? &blocks[i - 1] : nullptr, blocks[i]);
  std::vector<int> piecesOf(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (trusted[i]) continue;
    for (size_t k : {i - 1, i + 1})
      if (k < n && trusted[k] && Overlap(blocks[i], blocks[k]) && !dropped[i]) dropped[i] = true, ++piecesOf[k];
  }
  for (size_t h = 0; h + 1 < n; ++h) {
    if (!trusted[h] || !IsTrustedHeader(blocks[h]) || trusted[h + 1]) continue;
    size_t end = h + 1;
    while (end < n && !trusted[end]) ++end;
    const int32_t length = AnnouncedLength(blocks[h]);
    if (end < n && HasAnnouncedLength(&blocks[h], blocks[end])) {
      // The data block came whole after all: what came before it are broken readings of it.
      for (size_t i = h + 1; i < end; ++i)
        if (!dropped[i]) dropped[i] = true, ++piecesOf[end];
      continue;
    }
    // Only what starts before the data block could have ended (every bit a
    // zero) is surely a reading of it; what starts later may be another block.
    const int32_t surelyWithin = blocks[h].Info.EndPos + ShortestSpan(length);
    while (end > h + 2 && blocks[end - 1].Info.StartPos > surelyWithin) --end;
    if (blocks[end - 1].Info.StartPos > surelyWithin) continue;
    size_t best = h + 1;
    for (size_t i = h + 1; i < end; ++i) {
      if (dropped[i]) continue;
      const bool announced = blocks[i].Length() == length, bestAnnounced = blocks[best].Length() == length;
      if (dropped[best] || (announced && !bestAnnounced) ||
          (announced == bestAnnounced && blocks[i].Length() > blocks[best].Length()))
        best = i;
    }
    for (size_t i = h + 1; i < end; ++i)
      if (i != best && !dropped[i]) dropped[i] = true, ++piecesOf[best];
  }
  std::vector<DataBlock> kept;
  std::string pending;  // what a dropped block had to say of what was dropped before it
  for (size_t i = 0; i < n; ++i) {
    if (dropped[i]) {
      const std::string& note = blocks[i].Recovery;
      if (note.find("dropped") != std::string::npos) pending = pending.empty() ? note : pending + ", " + note;
      continue;
    }
    DataBlock block = std::move(blocks[i]);
    block.Note(pending);
    pending.clear();
    if (piecesOf[i] > 0) block.Note(Counted(piecesOf[i], "broken reading") + " of it dropped");
    kept.push_back(std::move(block));
  }
  return kept;
}

// A gap between blocks longer than this may hide a block that the plain
// decoding missed: a data block's pilot (two seconds), a short block, a pause.
constexpr int32_t kHidingGap = 48000 * 4;
// A long gap is read again in windows of this many samples, each this far on
// from the one before, so that what is held stays small however long it is.
constexpr int32_t kGapWindow = 48000 * 60, kGapStep = 48000 * 45;

// The blocks of samples[from, to) that the readers can be trusted on, read
// window by window; a block found twice, where windows overlap, is kept once.
std::vector<DataBlock> ReadGapAgain(SampleArchive& archive, int32_t from, int32_t to, const DataBlock* header,
                                    const DecoderSettings& settings, Origin origin) {
  std::vector<DataBlock> found;
  for (int32_t window = from; window < to; window += kGapStep) {
    const DataBlock* before = found.empty() ? header : &found.back();
    const int32_t end = to - window > kGapWindow ? window + kGapWindow : to;
    for (DataBlock& block : ReadStretchAgain(archive, window, end, before, settings, origin))
      if (found.empty() || block.Info.StartPos >= found.back().Info.EndPos) found.push_back(std::move(block));
    if (end == to) break;
  }
  return found;
}

}  // namespace

std::vector<DataBlock> ReadStretchAgain(SampleArchive& archive, int32_t from, int32_t to, const DataBlock* header,
                                        const DecoderSettings& settings, Origin origin) {
  StretchWork work{archive, settings, origin};
  return RepairStretch(work, from, to, header, {}).Blocks;
}

Tape RepairTape(Tape plain, SampleArchive& archive, const DecoderSettings& settings, Origin origin,
                bool questioning) {
  // The blocks are moved out of the tape, which keeps its pauses for the
  // splice, and back in where nothing is replaced.
  std::vector<DataBlock> blocks;
  for (TapeItem& item : plain)
    if (item.IsBlock()) blocks.push_back(std::move(item.Block()));
  const int32_t total = archive.Size();
  std::vector<Replacement> replacements;
  // The last block the repaired tape has so far: what the next one is judged against.
  std::optional<DataBlock> written;
  const auto writtenOr = [&written]() -> const DataBlock* { return written ? &*written : nullptr; };
  const auto replace = [&](size_t first, size_t end, NotedBlocks with) {
    if (!with.Blocks.empty()) written = with.Blocks.back();
    replacements.push_back({first, end, std::move(with.Blocks), std::move(with.NoteForNext)});
  };
  for (size_t i = 0; i < blocks.size();) {
    const DataBlock* before = writtenOr();
    size_t whole = i;
    while (whole < blocks.size() && !IsTrusted(whole == i ? before : &blocks[whole - 1], blocks[whole])) ++whole;
    const int32_t from = before != nullptr ? std::clamp(before->Info.EndPos, 0, total) : 0;
    if (whole > i) {
      // blocks[i, whole) are not trusted: their stretch lies between the trusted neighbours.
      const int32_t to = whole < blocks.size() ? std::clamp(blocks[whole].Info.StartPos, from, total) : total;
      const std::vector<DataBlock> stretch(blocks.begin() + static_cast<long>(i), blocks.begin() + static_cast<long>(whole));
      StretchWork work{archive, settings, origin};
      replace(i, whole, RepairStretch(work, from, to, before, stretch));
      i = whole;
      continue;
    }
    bool kept = true;
    // A block with doubts, or one that nothing but its checksum vouches for
    // (no header announced it): other readings may outvote it.
    const bool doubted = DoubtCount(blocks[i].Info) > 0;
    const bool checksumAlone = !(blocks[i].Info.IsHeader || AnnouncedBy(before, blocks[i]));
    if (doubted || checksumAlone) {
      const int32_t to = i + 1 < blocks.size() ? std::clamp(blocks[i + 1].Info.StartPos, from, total) : total;
      Stretch stretch(archive.Slice(from, to), from, origin);
      DataBlock outvoted;
      const bool questioned = questioning && checksumAlone;
      const Opinion opinion = SecondOpinion(stretch, before, blocks[i], settings, questioned, outvoted);
      if (opinion == Opinion::Outvoted) {
        replace(i, i + 1, {{outvoted}, ""});
        kept = false;
      } else if (opinion == Opinion::None && doubted && blocks[i].Length() < HeaderLength &&
                 !FollowsTrustedHeader(before)) {
        // A short block no other reading finds, full of doubts: noise.
        replace(i, i + 1, {{}, "a short block of noise before it dropped"});
        kept = false;
      } else if (opinion == Opinion::None && questioned && LooksSlipped(blocks[i])) {
        blocks[i].NoteUnconfirmed();
      }
    }
    if (kept) written = blocks[i];
    if (written) {
      // Nothing was read between a header and the next block, or in a gap
      // that a whole block could hide in (a dip that took its pilot): look there.
      const int32_t start = std::clamp(written->Info.EndPos, 0, total);
      const int32_t to = i + 1 < blocks.size() ? std::clamp(blocks[i + 1].Info.StartPos, start, total) : total;
      const bool headerAlone = IsTrustedHeader(*written) && DataMissingAfter(blocks, i);
      if (headerAlone || to - start > kHidingGap) {
        std::vector<DataBlock> found = ReadGapAgain(archive, start, to, writtenOr(), settings, origin);
        if (!found.empty()) replace(i + 1, i + 1, {std::move(found), ""});
      }
    }
    ++i;
  }
  if (replacements.empty()) {
    size_t next = 0;
    for (TapeItem& item : plain)
      if (item.IsBlock()) item.Block() = std::move(blocks[next++]);
    return plain;
  }
  return Spliced(plain, OneCopyOfEachLostBlock(Replaced(std::move(blocks), std::move(replacements))));
}
