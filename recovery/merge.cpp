// Matching the blocks of several copies of a tape, and choosing or combining them.
#include "recovery/merge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

#include "core/block_judge.h"
#include "recovery/by_time.h"
#include "recovery/readers.h"
#include "recovery/repair.h"
#include "recovery/splice.h"
#include "recovery/trust.h"

namespace {

constexpr int kNoMatch = -1;

// `items` emptied, its memory given back.
template <typename T>
void Freed(std::vector<T>& items) {
  std::vector<T>().swap(items);
}
constexpr int32_t kSameTimeReach = 48000 / 4;  // channels: blocks that overlap, give or take a quarter second
constexpr double kSameContent = 0.9;           // share of equal bytes for a match of data blocks

double SharedBytes(const DataBlock& a, const DataBlock& b) {
  const size_t length = std::min(a.Bytes.size(), b.Bytes.size());
  if (length == 0) return 0;
  size_t same = 0;
  for (size_t i = 0; i < length; ++i) same += a.Bytes[i] == b.Bytes[i];
  return static_cast<double>(same) / static_cast<double>(std::max(a.Bytes.size(), b.Bytes.size()));
}

// A block and the good header right before it in its copy (or nothing).
struct InCopy {
  const DataBlock* Block;
  const DataBlock* Header;
};

InCopy Locate(const std::vector<DataBlock>& copy, size_t index) {
  const bool afterHeader = index > 0 && IsTrustedHeader(copy[index - 1]);
  return {&copy[index], afterHeader ? &copy[index - 1] : nullptr};
}

// Two lengths of a pulse, measured in different copies, are one length.
bool SameLength(int32_t a, int32_t b) {
  constexpr double kSameTiming = 0.1;  // a take may play a few per cent faster
  return std::abs(a - b) <= kSameTiming * std::max(a, b);
}

// Two readings are of one block only if both are at the ROM's timings, or
// both at their own and the same.
bool TimingsAgree(const DataBlock& a, const DataBlock& b) {
  if (a.Timed != b.Timed) return false;
  if (!a.Timed) return true;
  return SameLength(a.Timing.PilotPulse, b.Timing.PilotPulse) && SameLength(a.Timing.ZeroPulse, b.Timing.ZeroPulse) &&
         SameLength(a.Timing.OnePulse, b.Timing.OnePulse);
}

// `piece` is the start of `whole` cut short: a reader by pulses ends a
// block where a dropout breaks its pulses.
bool CutShortFrom(const DataBlock& piece, const DataBlock& whole) {
  if (piece.Length() >= whole.Length() || piece.Length() < 2) return false;
  const auto end = piece.Bytes.end() - 1;  // its last byte may be cut in the middle
  const long same = std::inner_product(piece.Bytes.begin(), end, whole.Bytes.begin(), 0L, std::plus<>(),
                                       std::equal_to<>());
  return static_cast<double>(same) >= kSameContent * static_cast<double>(end - piece.Bytes.begin());
}

// Two readings that a dropout broke in both copies begin alike, up to where
// the first broke: many bytes in common from the start, and not all of one
// value (zero bytes begin many blocks), tell the same data.
bool BeginAlike(const DataBlock& a, const DataBlock& b) {
  constexpr long kAlike = 32;
  const auto end = std::mismatch(a.Bytes.begin(), a.Bytes.end(), b.Bytes.begin(), b.Bytes.end()).first;
  return end - a.Bytes.begin() >= kAlike && std::adjacent_find(a.Bytes.begin() + 1, end, std::not_equal_to<>()) != end;
}

// How well two blocks match: kNoMatch, or higher for a closer match.
int MatchScore(const InCopy& first, const InCopy& second, bool sameTimeBase) {
  const DataBlock& a = *first.Block;
  const DataBlock& b = *second.Block;
  // A broken pilot starts a block late, so the times overlap rather than agree.
  if (sameTimeBase && (a.Info.EndPos + kSameTimeReach < b.Info.StartPos || b.Info.EndPos + kSameTimeReach < a.Info.StartPos))
    return kNoMatch;
  if (IsFragment(a) || IsFragment(b)) return kNoMatch;
  if (a.Bytes == b.Bytes) return 4;
  if (!TimingsAgree(a, b)) return kNoMatch;
  // The data after the same header, however each copy broke it (its flag too).
  if (first.Header != nullptr && second.Header != nullptr && first.Header->Bytes == second.Header->Bytes &&
      !a.Info.IsHeader && !b.Info.IsHeader && (!IsTrusted(first.Header, a) || !IsTrusted(second.Header, b)))
    return 3;
  if (a.Bytes[0] != b.Bytes[0]) return kNoMatch;
  // Same kind and name: the same file, read differently somewhere; but two
  // headers that both hold and differ are two versions of it (another
  // length, another address), not one.
  if (a.Info.IsHeader && b.Info.IsHeader && std::equal(a.Bytes.begin() + 1, a.Bytes.begin() + 12, b.Bytes.begin() + 1))
    return IsTrustedHeader(a) && IsTrustedHeader(b) ? kNoMatch : 3;
  if (a.Bytes.size() == b.Bytes.size() && SharedBytes(a, b) >= kSameContent) return 2;
  // A block that one copy broke, of about the other's length, in the same
  // place of the sequence (and, for channels, at the same time): the same
  // block. Two good blocks are never matched so: both are kept.
  const bool aWhole = IsTrusted(first.Header, a), bWhole = IsTrusted(second.Header, b);
  const int32_t lengths = std::abs(a.Length() - b.Length());
  if ((!aWhole || !bWhole) && lengths <= std::max<int32_t>(2, std::min(a.Length(), b.Length()) / 50)) return 1;
  // A piece of a block at other timings that the other copy read whole.
  if (a.Timed && ((!aWhole && bWhole && CutShortFrom(a, b)) || (!bWhole && aWhole && CutShortFrom(b, a)))) return 1;
  return kNoMatch;
}

// One block of the combined tape and its copies (by copy index).
struct Group {
  std::vector<std::pair<size_t, const DataBlock*>> Members;
  const DataBlock* ReferenceHeader = nullptr;  // the trusted header before the reference in its copy
  const DataBlock& Reference() const { return *Members.front().second; }
};

// Aligns blocks [bFrom, bTo) of `blocks` (copy `copy`) with groups [gFrom,
// gTo) into `aligned`: the order of both is kept and the sum of match scores
// is the largest.
void AlignPart(const std::vector<Group>& groups, size_t gFrom, size_t gTo, const std::vector<DataBlock>& blocks,
               size_t bFrom, size_t bTo, size_t copy, bool sameTimeBase, int& matched, std::vector<Group>& aligned) {
  const size_t n = gTo - gFrom, m = bTo - bFrom;
  const auto score = [&](size_t i, size_t j) {
    return MatchScore({&groups[gFrom + i].Reference(), groups[gFrom + i].ReferenceHeader}, Locate(blocks, bFrom + j),
                      sameTimeBase);
  };
  std::vector<std::vector<int>> best(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;) {
      int value = std::max(best[i + 1][j], best[i][j + 1]);
      const int s = score(i, j);
      if (s != kNoMatch) value = std::max(value, best[i + 1][j + 1] + s);
      best[i][j] = value;
    }
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m) {
      const int s = score(i, j);
      if (s != kNoMatch && best[i][j] == best[i + 1][j + 1] + s) {
        Group group = groups[gFrom + i++];
        const DataBlock& block = blocks[bFrom + j++];
        group.Members.push_back({copy, &block});
        aligned.push_back(group);
        // By content: what tells takes of one tape.
        if (s >= 2 || (s == 1 && BeginAlike(group.Reference(), block))) ++matched;
        continue;
      }
    }
    // Of two unmatched blocks, the earlier in time goes first (in the first copy's terms when it has it).
    const bool takeGroup = j >= m || (i < n && best[i][j] == best[i + 1][j] &&
                                      (best[i][j] != best[i][j + 1] || !sameTimeBase ||
                                       groups[gFrom + i].Reference().Info.StartPos <= blocks[bFrom + j].Info.StartPos));
    if (takeGroup) {
      aligned.push_back(groups[gFrom + i++]);
    } else {
      Group group;
      group.Members.push_back({copy, &blocks[bFrom + j]});
      group.ReferenceHeader = Locate(blocks, bFrom + j).Header;
      ++j;
      aligned.push_back(group);
    }
  }
}

// Aligns `blocks` (of copy `copy`) with the groups so far. Channels, whose
// matches lie at one time, are aligned piece by piece between moments that
// no block of either spans, so that the work and memory stay small however
// long the recording; takes are aligned whole.
std::vector<Group> Align(const std::vector<Group>& groups, const std::vector<DataBlock>& blocks, size_t copy,
                         bool sameTimeBase, int& matched) {
  std::vector<Group> aligned;
  if (!sameTimeBase) {
    AlignPart(groups, 0, groups.size(), blocks, 0, blocks.size(), copy, sameTimeBase, matched, aligned);
    return aligned;
  }
  size_t g = 0, b = 0;
  while (g < groups.size() || b < blocks.size()) {
    // Take the earlier block of the two, and all that reach to within a
    // match's reach of what is taken so far.
    size_t gEnd = g, bEnd = b;
    int64_t reach = INT64_MIN;
    for (;;) {
      const bool groupNext = gEnd < groups.size() &&
                             (bEnd >= blocks.size() ||
                              groups[gEnd].Reference().Info.StartPos <= blocks[bEnd].Info.StartPos);
      const bool blockNext = !groupNext && bEnd < blocks.size();
      if (!groupNext && !blockNext) break;
      const FinishedBlock& next = groupNext ? groups[gEnd].Reference().Info : blocks[bEnd].Info;
      if (reach != INT64_MIN && next.StartPos > reach) break;
      reach = std::max<int64_t>(reach, static_cast<int64_t>(next.EndPos) + kSameTimeReach);
      groupNext ? ++gEnd : ++bEnd;
    }
    AlignPart(groups, g, gEnd, blocks, b, bEnd, copy, sameTimeBase, matched, aligned);
    g = gEnd, b = bEnd;
  }
  return aligned;
}

// How long the block must be: what the trusted header before it announces,
// 19 for a header, or the length every copy read it with; 0 when nothing says.
int32_t ExpectedLength(const DataBlock* before, const Group& group) {
  const DataBlock& block = group.Reference();
  if (AnnouncedBy(before, block)) return AnnouncedLength(*before);
  if (!block.Bytes.empty() && block.Bytes[0] == 0x00 && block.Length() >= HeaderLength - 2 && block.Length() <= HeaderLength + 2)
    return HeaderLength;
  if (group.Members.size() < 2) return 0;
  for (const auto& member : group.Members)
    if (member.second->Length() != block.Length()) return 0;
  return block.Length();
}

// A block of the combined tape and the copy it was taken from: a copy's
// block as it was read, by reference (taken out of its copy once every
// block is chosen), or one made anew.
struct Chosen {
  const DataBlock* Taken = nullptr;    // the copy's block, or none: Made
  std::unique_ptr<DataBlock> Made;     // read again or combined
  size_t Copy = 0;
  std::string NoteBefore;  // what was dropped before it
  bool Trusted = false;    // as read in its copy, after the block before it there
  // Read from every channel over its stretch: untrusted readings within its
  // time are broken ones of it, and dropped (as many as Overlain).
  bool ReadOver = false;
  int Overlain = 0;
  // Of takes: moved from its copy's time onto the first take's, which has
  // no reading of it (PlaceOnFirstTake).
  bool Placed = false;
  // Where channels' readings contradicted (ReadContradictionsAgain): read
  // again over every channel, its checksum and end vouching for it
  // (Vouched), or one of the readings that nothing confirms (Unconfirmed).
  bool Vouched = false, Unconfirmed = false;

  const DataBlock& Block() const { return Taken != nullptr ? *Taken : *Made; }
};

Chosen TakenFrom(const DataBlock& block, size_t copy, bool trusted) { return {&block, {}, copy, "", trusted}; }
Chosen MadeFrom(DataBlock block, size_t copy) {
  return {nullptr, std::make_unique<DataBlock>(std::move(block)), copy, "", true};
}

// `block` (of copy `copy`) is trusted after the block before it in its copy.
bool TrustedInCopy(const std::vector<std::vector<DataBlock>>& blocks, size_t copy, const DataBlock* block) {
  const bool first = block == blocks[copy].data();
  return IsTrusted(first ? nullptr : block - 1, *block);
}

constexpr int32_t kMargin = 4800;  // a tenth of a second either side

// Where a block is read again in a copy.
struct Span {
  size_t Copy;
  int32_t From, To;
  int Speed;
};

// Where to read `block` (of `expected` bytes) again in copy `copy`: from the
// end of the block before it there (a broken pilot may start it late), at
// most a pilot before it, for as long as the block can take.
Span ReadingSpan(const std::vector<std::vector<DataBlock>>& blocks, size_t copy, const DataBlock& block,
                 int32_t expected) {
  constexpr int32_t kPilotReach = 48000 * 6;  // a header's pilot takes five seconds
  const bool first = &block == blocks[copy].data();
  const int32_t lastEnd = first ? 0 : (&block - 1)->Info.EndPos;
  const int32_t from = std::max({0, lastEnd, block.Info.StartPos - kPilotReach});
  const int32_t to = std::max(block.Info.EndPos, block.Info.StartPos + LongestSpan(expected)) + kMargin;
  return {copy, from, to, block.Info.SpeedFromPercent};
}

// The first block of `expected` bytes (0: of any length) that the
// bit-synchronous reader finds in `samples` (from sample `from`), its doubts
// marked by its confidences.
std::optional<BitSyncBlock> BitByBitOfLength(const std::vector<int16_t>& samples, int32_t from, int32_t expected,
                                             int speed) {
  for (BitSyncBlock& reading : ReadBitSynchronous(samples, from, expected, speed)) {
    if (expected != 0 && reading.Block.Length() != expected) continue;
    reading.Block.Doubtful = DoubtfulByConfidence(reading.Confidence);
    reading.Block.ExpectedBitErrors = ExpectedBitErrors(reading.Confidence);
    return std::move(reading);
  }
  return std::nullopt;
}

// The block read again bit by bit in every copy whose samples can be read
// again, and for channels in every channel over the same time: a reading
// that its checksum and the announced length vouch for, else the readings
// combined by confidence. Only a block whose length is known (`expected`)
// is read so; a combination is corrected only where a header announced
// that length, and kept only where it shares most of its bytes with every
// reading. `before` is the block before it on the combined tape.
bool ReadAgainInEveryCopy(const Group& group, const std::vector<CopyOfTape>& copies,
                          const std::vector<std::vector<DataBlock>>& blocks, int32_t expected, const DataBlock* before,
                          bool sameTimeBase, const std::string& copiesName, Chosen& out) {
  if (expected == 0) return false;
  std::vector<Span> spans;
  for (const auto& [copy, block] : group.Members) spans.push_back(ReadingSpan(blocks, copy, *block, expected));
  if (sameTimeBase) {
    const DataBlock& reference = group.Reference();
    for (size_t copy = 0; copy < copies.size(); ++copy) {
      bool member = false;
      for (const auto& m : group.Members) member = member || m.first == copy;
      if (!member)
        spans.push_back({copy, std::max(0, reference.Info.StartPos - kMargin),
                         reference.Info.StartPos + LongestSpan(expected) + kMargin, reference.Info.SpeedFromPercent});
    }
  }
  std::vector<BitSyncBlock> readings;
  for (const Span& span : spans) {
    SampleArchive* samples = copies[span.Copy].Samples;
    if (samples == nullptr) continue;
    const std::vector<int16_t> stretch = samples->Slice(span.From, span.To);
    std::optional<BitSyncBlock> reading = BitByBitOfLength(stretch, span.From, expected, span.Speed);
    if (!reading) continue;
    reading->Block.Source = copies[span.Copy].Of;
    reading->Block.Source.Reading = Reader::BitByBit;
    if (VouchedFor(before, reading->Block)) {
      out = MadeFrom(std::move(reading->Block), span.Copy);
      out.Made->Note("read again bit by bit");
      return true;
    }
    readings.push_back(std::move(*reading));
  }
  if (readings.size() < 2) return false;
  BitSyncBlock combined;
  if (!CombineByConfidence(readings, combined)) return false;
  for (const BitSyncBlock& reading : readings)
    if (SharedBytes(combined.Block, reading.Block) < kSameContent) return false;
  combined.Block.Doubtful = DoubtfulByConfidence(combined.Confidence);
  combined.Block.Source.Reading = Reader::Combined;
  combined.Block.Note("read again bit by bit, combined from " + std::to_string(readings.size()) + " " + copiesName);
  const bool correctable = AnnouncedBy(before, combined.Block);
  if (!ChecksumHoldsOrCorrected(combined.Block, correctable)) return false;
  out = MadeFrom(std::move(combined.Block), group.Members.front().first);
  return true;
}

// The stretches of the other takes that read the group's block, each mapped
// onto the time of the reference's stretch `reference` (`span`, around
// `block`, which it read the block from).
std::vector<std::vector<int16_t>> OtherTakesInTime(const Group& group, const std::vector<CopyOfTape>& copies,
                                                   const std::vector<int16_t>& reference, const Span& span,
                                                   const DataBlock& block, int32_t expected) {
  constexpr int32_t kTakeSlack = 48000 / 2;  // another take's reading may start this much earlier or later
  constexpr double kFaster = 1.05;            // and play this much slower
  // The data's middle, where the search for the takes' offset starts:
  // pilot tone, whose waves are all alike, would not pin it down.
  constexpr int32_t kSamplesPerByte = 8 * 35;  // a bit of average value at 48 kHz
  const int32_t dataMiddle = std::max(0, block.Info.EndPos - span.From - expected * kSamplesPerByte / 2);
  std::vector<std::vector<int16_t>> inTime;
  for (size_t m = 1; m < group.Members.size(); ++m) {
    const auto& [copy, other] = group.Members[m];
    if (copies[copy].Samples == nullptr) continue;
    const int32_t lead = block.Info.StartPos - span.From + kTakeSlack;
    const int32_t from = std::max(0, other->Info.StartPos - lead);
    const int32_t to = other->Info.StartPos + static_cast<int32_t>((span.To - block.Info.StartPos) * kFaster) + kTakeSlack;
    const std::vector<int16_t> there = copies[copy].Samples->Slice(from, to);
    TimeMap map;
    if (FindTimeMap(reference, there, dataMiddle, map)) inTime.push_back(Resampled(there, map, reference.size()));
  }
  return inTime;
}

// The block read bit by bit from the copies combined by time (by_time.h):
// for channels, every channel over the stretch of the first copy's reading;
// for takes, the other takes' readings mapped onto its time. Only a reading
// of `expected` bytes (0: any, which its end must then vouch for) that its
// checksum and length vouch for is taken.
bool ReadByTime(const Group& group, const std::vector<CopyOfTape>& copies,
                const std::vector<std::vector<DataBlock>>& blocks, int32_t expected, const DataBlock* before,
                bool sameTimeBase, const std::string& copiesName, Chosen& out) {
  const auto& [copy, block] = group.Members.front();
  SampleArchive* samples = copies[copy].Samples;
  if (samples == nullptr) return false;
  const Span span = ReadingSpan(blocks, copy, *block, expected);
  std::vector<std::vector<int16_t>> stretches{samples->Slice(span.From, span.To)};
  if (sameTimeBase) {
    for (size_t other = 0; other < copies.size(); ++other)
      if (other != copy && copies[other].Samples != nullptr)
        stretches.push_back(copies[other].Samples->Slice(span.From, span.To));
  } else {
    for (std::vector<int16_t>& other : OtherTakesInTime(group, copies, stretches.front(), span, *block, expected))
      stretches.push_back(std::move(other));
  }
  const std::vector<int16_t> combined = CombinedByTime(stretches);
  if (combined.empty()) return false;
  Freed(stretches);
  // A reading at other timings tells nothing of the tape's speed.
  const int speed = !block->Timed ? span.Speed : before != nullptr ? before->Info.SpeedFromPercent : 0;
  // As the readers of one copy do: the signal as combined, then with every
  // half wave brought to one level, where both copies of a moment were weak.
  for (const bool normalised : {false, true}) {
    std::optional<BitSyncBlock> reading =
        BitByBitOfLength(normalised ? LevelNormalised(combined) : combined, span.From, expected, speed);
    if (!reading || !VouchedFor(before, reading->Block)) continue;
    DataBlock* read = &reading->Block;
    read->Source = copies[copy].Of;
    read->Source.Reading = Reader::Combined;
    read->Note("read again bit by bit, " + copiesName + " combined by time" + (normalised ? ", level-normalised" : ""));
    out = MadeFrom(std::move(*read), copy);
    out.ReadOver = sameTimeBase;
    return true;
  }
  return false;
}

// ReadByTime for a block whose length is known (`expected`).
bool ReadTogether(const Group& group, const std::vector<CopyOfTape>& copies,
                  const std::vector<std::vector<DataBlock>>& blocks, int32_t expected, const DataBlock* before,
                  bool sameTimeBase, const std::string& copiesName, Chosen& out) {
  return expected != 0 && ReadByTime(group, copies, blocks, expected, before, sameTimeBase, copiesName, out);
}

// The block read again by the repair passes in each copy whose samples can
// be read again, over the stretch between its neighbours there; the first
// copy whose passes give one trusted block (of the expected length, if known).
bool RepairInSomeCopy(const Group& group, const std::vector<CopyOfTape>& copies,
                      const std::vector<std::vector<DataBlock>>& blocks, int32_t expected,
                      const DecoderSettings& settings, Chosen& out) {
  for (const auto& [copy, block] : group.Members) {
    SampleArchive* samples = copies[copy].Samples;
    if (samples == nullptr) continue;
    const std::vector<DataBlock>& own = blocks[copy];
    const size_t index = static_cast<size_t>(block - own.data());
    const DataBlock* before = index > 0 ? &own[index - 1] : nullptr;
    const int32_t from = before != nullptr ? before->Info.EndPos : 0;
    const int32_t to = index + 1 < own.size() ? own[index + 1].Info.StartPos : samples->Size();
    const std::vector<DataBlock> found = ReadStretchAgain(*samples, from, to, before, settings, copies[copy].Of);
    if (found.size() != 1 || (expected > 0 && found.front().Length() != expected)) continue;
    out = MadeFrom(found.front(), copy);
    return true;
  }
  return false;
}

// The group's readings combined bit by bit (CombineBits), where their
// checksum then holds or is corrected.
bool CombinedBits(const Group& group, const std::string& copiesName, Chosen& out) {
  if (group.Members.size() < 2) return false;
  std::vector<const DataBlock*> members;
  for (const auto& member : group.Members) members.push_back(member.second);
  Chosen mixed = MadeFrom({}, group.Members.front().first);
  if (!CombineBits(members, *mixed.Made)) return false;
  mixed.Made->Source.Reading = Reader::Combined;
  mixed.Made->Note("combined from " + std::to_string(members.size()) + " " + copiesName);
  // Copies that agree on the length, and on every bit but the few left in
  // doubt, give the length that a correction needs, as a header would.
  if (!ChecksumHoldsOrCorrected(*mixed.Made, true)) return false;
  out = std::move(mixed);
  return true;
}

// `block` in the first copy's time base: where it is for channels (one
// time base), else moved to start where `reference` does, as long as it is.
DataBlock AtPlaceOf(DataBlock block, const DataBlock& reference, bool sameTimeBase) {
  if (sameTimeBase) return block;
  block.Info.EndPos = reference.Info.StartPos + (block.Info.EndPos - block.Info.StartPos);
  block.Info.StartPos = reference.Info.StartPos;
  return block;
}

// Where the moments of another take lie on the first take: at the ends of
// the blocks both read whole (the take's position, the first's), in order;
// between two the speed is taken as even, beyond them as at the nearest two
// (or, of one, the offset alone). A moment before the first take began is
// put at its start.
struct TakeClock {
  std::vector<std::pair<int32_t, int32_t>> Ends;

  int32_t InFirst(int32_t at) const { return std::max(0, Mapped(at)); }

  int32_t Mapped(int32_t at) const {
    if (Ends.empty()) return at;
    if (Ends.size() == 1) return at + Ends[0].second - Ends[0].first;
    const auto after = std::upper_bound(Ends.begin(), Ends.end(), at,
                                        [](int32_t pos, const auto& end) { return pos < end.first; });
    const size_t i = std::clamp<size_t>(static_cast<size_t>(after - Ends.begin()), 1, Ends.size() - 1) - 1;
    const auto& [a, aFirst] = Ends[i];
    const auto& [b, bFirst] = Ends[i + 1];
    return aFirst + static_cast<int32_t>(std::lround(static_cast<double>(at - a) * (bFirst - aFirst) / (b - a)));
  }
};

// Each take's clock on the first take (the first's own: none), from the
// groups that hold a trusted block of both.
std::vector<TakeClock> TakeClocks(const std::vector<Group>& groups, const std::vector<std::vector<DataBlock>>& blocks) {
  std::vector<TakeClock> clocks(blocks.size());
  for (const Group& group : groups) {
    const auto& [firstCopy, first] = group.Members.front();
    if (firstCopy != 0 || !TrustedInCopy(blocks, 0, first)) continue;
    for (const auto& [copy, block] : group.Members) {
      auto& ends = clocks[copy].Ends;
      const bool onward = ends.empty() || (block->Info.EndPos > ends.back().first && first->Info.EndPos > ends.back().second);
      if (copy != 0 && onward && TrustedInCopy(blocks, copy, block)) ends.push_back({block->Info.EndPos, first->Info.EndPos});
    }
  }
  return clocks;
}

// `chosen`, the block of a group that the first take has no reading in,
// placed by `clock` where the first take holds it: the first take's signal
// there is this block's.
void PlaceOnFirstTake(Chosen& chosen, const TakeClock& clock) {
  if (chosen.Taken != nullptr) chosen.Made = std::make_unique<DataBlock>(*chosen.Taken), chosen.Taken = nullptr;
  FinishedBlock& at = chosen.Made->Info;
  at.StartPos = clock.InFirst(at.StartPos), at.EndPos = clock.InFirst(at.EndPos);
  chosen.Placed = true;
}

// How doubtful a reading is: its bits marked doubtful and the doubtful
// decisions its decoding counted.
long Doubts(const DataBlock& block) { return DoubtfulBits(block) + DoubtCount(block.Info); }

// The group's block: a trusted copy (the one most like the others if trusted
// copies differ, of those the least doubtful, so that the order of the
// copies does not decide what is kept), else the copies read again or
// combined, else the first copy as it was read.
Chosen Choose(const Group& group, const std::vector<CopyOfTape>& copies,
              const std::vector<std::vector<DataBlock>>& blocks, const std::string& copiesName,
              const DataBlock* before, bool sameTimeBase, const DecoderSettings* settings) {
  const DataBlock& reference = group.Reference();
  const size_t referenceCopy = group.Members.front().first;
  const DataBlock* best = nullptr;
  size_t bestCopy = 0;
  double bestLikeness = -1;
  for (const auto& [copy, block] : group.Members) {
    if (!TrustedInCopy(blocks, copy, block)) continue;
    double likeness = 0;
    for (const auto& other : group.Members) likeness += SharedBytes(*block, *other.second);
    constexpr double kAsLike = 1e-9;  // sums of the same shares in another order
    const bool liker = likeness > bestLikeness + kAsLike;
    const bool asLike = best != nullptr && likeness > bestLikeness - kAsLike && block->Bytes != best->Bytes;
    if (liker || (asLike && Doubts(*block) < Doubts(*best)))
      best = block, bestCopy = copy, bestLikeness = likeness;
  }
  if (best != nullptr)
    return sameTimeBase ? TakenFrom(*best, bestCopy, true) : MadeFrom(AtPlaceOf(*best, reference, false), bestCopy);
  Chosen again;
  const int32_t expected = ExpectedLength(before, group);
  // The readers again (bit by bit, the repair passes) read the ROM's timings:
  // a block at other timings is only combined.
  if (!reference.Timed &&
      (ReadAgainInEveryCopy(group, copies, blocks, expected, before, sameTimeBase, copiesName, again) ||
       (settings != nullptr && RepairInSomeCopy(group, copies, blocks, expected, *settings, again)))) {
    *again.Made = AtPlaceOf(std::move(*again.Made), reference, sameTimeBase);
    return again;
  }
  if (CombinedBits(group, copiesName, again)) return again;
  // Bad in every copy, at the ROM's timings or broken into readings at
  // others: the copies read together.
  if (ReadTogether(group, copies, blocks, expected, before, sameTimeBase, copiesName, again)) {
    *again.Made = AtPlaceOf(std::move(*again.Made), reference, sameTimeBase);
    return again;
  }
  return TakenFrom(reference, referenceCopy, TrustedInCopy(blocks, referenceCopy, &reference));
}

// The combined tape so far: each block, the copy it was taken from, and its group.
struct Combined {
  std::vector<Chosen> Blocks;
  std::vector<const Group*> Groups;
};

// `block` (a lone, untrusted block of copy `copy`) lies within the time of
// the trusted block `good`, both of one recording's channels.
bool WithinTimeOf(const DataBlock& block, const DataBlock& good) {
  return block.Info.StartPos < good.Info.EndPos + (good.Info.IsHeader ? 0 : kSameTimeReach) &&
         good.Info.StartPos < block.Info.EndPos;
}

// For channels: every reading of the group is untrusted and starts within
// the time of the last block of `combined`, which was read over every
// channel: they are broken readings of it, counted on it.
bool BrokenUnderLast(Combined& combined, const Group& group, const std::vector<std::vector<DataBlock>>& blocks) {
  if (combined.Blocks.empty() || !combined.Blocks.back().ReadOver) return false;
  Chosen& last = combined.Blocks.back();
  const FinishedBlock& over = last.Block().Info;
  for (const auto& [copy, block] : group.Members)
    if (TrustedInCopy(blocks, copy, block) || block->Info.StartPos < over.StartPos ||
        block->Info.StartPos >= over.EndPos)
      return false;
  ++last.Overlain;
  return true;
}

// `block` is on the combined tape already, from another group: channels that
// broke it in different places, each read again whole. The same bytes at
// the same time.
bool ReadBefore(const Combined& combined, const DataBlock& block) {
  for (const Chosen& earlier : combined.Blocks)
    if (earlier.Block().Bytes == block.Bytes && WithinTimeOf(block, earlier.Block())) return true;
  return false;
}

// For takes: `chosen`, the block of `group`, is the block chosen last,
// another take's reading of it: the same bytes, from groups that share no
// copy (one take broke it past matching, and it was read again whole).
bool ReadJustBefore(const Combined& combined, const Group& group, const Chosen& chosen) {
  if (combined.Blocks.empty() || combined.Blocks.back().Block().Bytes != chosen.Block().Bytes) return false;
  for (const auto& last : combined.Groups.back()->Members)
    for (const auto& member : group.Members)
      if (last.first == member.first) return false;
  return true;
}

// The trusted block of `combined` of which block `i` (lone and untrusted) is
// a broken piece, or -1: one of another copy whose time it lies in (for
// takes, one at its timings placed on the first take, which its copy did
// not match); for takes also the trusted data block next to it, longer than
// it (past other such pieces of its copy), that its copy has no reading of,
// or whose reading in its copy is its neighbour.
long PieceOf(const Combined& combined, size_t i, bool sameTimeBase) {
  const Chosen& piece = combined.Blocks[i];
  const size_t copy = piece.Copy;
  const auto loneBadOfCopy = [&](size_t k) {
    return combined.Groups[k]->Members.size() == 1 && combined.Blocks[k].Copy == copy &&
           !combined.Blocks[k].Trusted;
  };
  for (size_t k = 0; k < combined.Blocks.size(); ++k) {
    const Chosen& good = combined.Blocks[k];
    const bool overlies = sameTimeBase || (good.Placed && TimingsAgree(piece.Block(), good.Block()));
    if (k != i && good.Copy != copy && good.Trusted && overlies && WithinTimeOf(piece.Block(), good.Block()))
      return static_cast<long>(k);
  }
  if (sameTimeBase) return -1;
  const auto pieceOf = [&](const Chosen& good) { return good.Trusted && piece.Block().Length() < good.Block().Length(); };
  const DataBlock* own = combined.Groups[i]->Members.front().second;
  for (const int step : {-1, 1}) {
    long k = static_cast<long>(i) + step;
    const DataBlock* edge = own;  // the piece of the run nearest to k, in its copy
    while (k >= 0 && k < static_cast<long>(combined.Blocks.size()) && loneBadOfCopy(static_cast<size_t>(k))) {
      edge = combined.Groups[static_cast<size_t>(k)]->Members.front().second;
      k += step;
    }
    if (k < 0 || k >= static_cast<long>(combined.Blocks.size())) continue;
    const Chosen& good = combined.Blocks[static_cast<size_t>(k)];
    if (!pieceOf(good) || good.Block().Info.IsHeader) continue;
    bool hasCopy = false, neighbour = false;
    for (const auto& [member, block] : combined.Groups[static_cast<size_t>(k)]->Members) {
      if (member != copy) continue;
      hasCopy = true;
      neighbour = neighbour || block == edge + step;
    }
    if (!hasCopy || neighbour) return k;
  }
  return -1;
}

// Two blocks of one recording's channels lie at one time: they overlap by
// more than half the shorter one.
bool AtOneTime(const DataBlock& a, const DataBlock& b) {
  const int64_t overlap = int64_t{std::min(a.Info.EndPos, b.Info.EndPos)} - std::max(a.Info.StartPos, b.Info.StartPos);
  const int64_t shorter = std::min(int64_t{a.Info.EndPos} - a.Info.StartPos, int64_t{b.Info.EndPos} - b.Info.StartPos);
  return overlap > 0 && 2 * overlap > shorter;
}

// The block of `combined` before block `k`: the last one before it that
// lies outside its time (not another reading of it), or none.
const DataBlock* BlockBefore(const Combined& combined, size_t k) {
  const DataBlock& block = combined.Blocks[k].Block();
  for (size_t j = k; j-- > 0;)
    if (!AtOneTime(combined.Blocks[j].Block(), block)) return &combined.Blocks[j].Block();
  return nullptr;
}

// The trusted block of `combined` after block `k`, outside its time: its
// data block, when it is a header.
const DataBlock* TrustedBlockAfter(const Combined& combined, size_t k) {
  const DataBlock& block = combined.Blocks[k].Block();
  for (size_t j = k + 1; j < combined.Blocks.size(); ++j)
    if (combined.Blocks[j].Trusted && !AtOneTime(combined.Blocks[j].Block(), block)) return &combined.Blocks[j].Block();
  return nullptr;
}

// Block `k` of `combined` has the length the header before it announced (any
// length, after no trusted header).
bool LengthFits(const Combined& combined, size_t k) {
  const DataBlock* before = BlockBefore(combined, k);
  return !FollowsTrustedHeader(before) || HasAnnouncedLength(before, combined.Blocks[k].Block());
}

// Block `k` of `combined` is believed among the other copies' readings: one
// of another copy at its time read its bytes, its data block confirms it
// (a header), or it has the length its header announced.
bool Believed(const Combined& combined, size_t k) {
  const Chosen& reading = combined.Blocks[k];
  if (reading.Vouched) return true;
  bool sameBytes = false;
  for (const Chosen& other : combined.Blocks)
    sameBytes = sameBytes || (other.Copy != reading.Copy && AtOneTime(other.Block(), reading.Block()) &&
                              Confirms(other.Block(), reading.Block()));
  return BelievedAmongCopies(BlockBefore(combined, k), reading.Block(), sameBytes, TrustedBlockAfter(combined, k));
}

// For channels: the trusted block of `combined` that contradicts block `i`
// (lone and trusted), or -1: one of another channel at its time, with other
// bytes, that is believed where i is not (Believed), or as well and whose
// length fits where i's does not, or as well and with fewer doubts. Two
// readings of one stretch cannot both be right, and a checksum holds by
// chance once in 256.
long ContradictedBy(const Combined& combined, size_t i) {
  const Chosen& reading = combined.Blocks[i];
  const bool believed = Believed(combined, i);
  const bool fits = LengthFits(combined, i);
  for (size_t k = 0; k < combined.Blocks.size(); ++k) {
    const Chosen& other = combined.Blocks[k];
    if (k == i || other.Copy == reading.Copy || !other.Trusted || !AtOneTime(reading.Block(), other.Block()) ||
        other.Block().Bytes == reading.Block().Bytes)
      continue;
    const bool otherBelieved = Believed(combined, k);
    if (otherBelieved != believed) {
      if (otherBelieved) return static_cast<long>(k);
      continue;
    }
    const bool otherFits = LengthFits(combined, k);
    if ((otherFits && !fits) || (otherFits == fits && Doubts(other.Block()) < Doubts(reading.Block())))
      return static_cast<long>(k);
  }
  return -1;
}

// For channels: the lone trusted reading of another channel at the time of
// block `i` (lone and trusted) with other bytes, where neither is believed
// (Believed), or -1.
long UnbelievedRival(const Combined& combined, size_t i) {
  const Chosen& reading = combined.Blocks[i];
  const auto lone = [&](size_t k) { return combined.Groups[k]->Members.size() == 1 && combined.Blocks[k].Trusted; };
  // The bit-by-bit reader reads the ROM's timings.
  if (!lone(i) || reading.Block().Timed || Believed(combined, i)) return -1;
  for (size_t k = 0; k < combined.Blocks.size(); ++k) {
    const Chosen& other = combined.Blocks[k];
    if (k != i && other.Copy != reading.Copy && lone(k) && AtOneTime(reading.Block(), other.Block()) &&
        !other.Block().Timed && other.Block().Bytes != reading.Block().Bytes && !Believed(combined, k))
      return static_cast<long>(k);
  }
  return -1;
}

// For channels: two readings of one stretch that contradict, neither
// believed, may both be wrong (a dropout filled with zeros can slip the bits
// of a block and its checksum still hold). The stretch is read again with
// the channels combined by time, and a reading that its checksum and its
// end vouch for takes the first one's place; failing that, the reading that
// ContradictedBy keeps is said to be unconfirmed.
void ReadContradictionsAgain(Combined& combined, const std::vector<CopyOfTape>& copies,
                             const std::vector<std::vector<DataBlock>>& blocks, const std::string& copiesName) {
  for (size_t i = 0; i < combined.Blocks.size(); ++i) {
    const long rival = UnbelievedRival(combined, i);
    if (rival < 0) continue;
    Chosen again;
    if (ReadByTime(*combined.Groups[i], copies, blocks, 0, BlockBefore(combined, i), true, copiesName, again)) {
      again.Vouched = true;
      combined.Blocks[i] = std::move(again);
    } else {
      combined.Blocks[i].Unconfirmed = combined.Blocks[static_cast<size_t>(rival)].Unconfirmed = true;
    }
  }
}

// For takes: the block next to block `i` (lone, trusted) on `combined` that
// has its bytes and stays, or -1: a piece of a block that one take broke
// off, read again there whole, is the block another take read beside it.
// Of two lone ones, the first stays.
long SameNextTo(const Combined& combined, size_t i, const std::vector<bool>& dropped) {
  const auto same = [&](size_t k) {
    return k < combined.Blocks.size() && combined.Blocks[k].Block().Bytes == combined.Blocks[i].Block().Bytes;
  };
  if (i > 0 && same(i - 1) && !dropped[i - 1]) return static_cast<long>(i - 1);
  if (same(i + 1) && combined.Groups[i + 1]->Members.size() > 1) return static_cast<long>(i + 1);
  return -1;
}

// For takes: the trusted block of another take next to block `i` (lone,
// trusted) on `combined` that begins with all its bytes and is longer, or
// -1: a dropout in a run of zero bytes cuts a block with its checksum
// holding, and i is that piece of it.
long WholeNextTo(const Combined& combined, size_t i, const std::vector<bool>& dropped) {
  const Chosen& piece = combined.Blocks[i];
  const std::vector<uint8_t>& bytes = piece.Block().Bytes;
  for (const size_t k : {i - 1, i + 1}) {
    if (k >= combined.Blocks.size() || dropped[k]) continue;
    const Chosen& whole = combined.Blocks[k];
    const std::vector<uint8_t>& longer = whole.Block().Bytes;
    if (whole.Trusted && whole.Copy != piece.Copy && longer.size() > bytes.size() &&
        std::equal(bytes.begin(), bytes.end(), longer.begin()))
      return static_cast<long>(k);
  }
  return -1;
}

// The chosen block, out of the copy's blocks where it is one of them: each
// is chosen once at most, and taken out only once every choice is made.
DataBlock TakenOut(Chosen& chosen, const std::vector<CopyOfTape>& copies, std::vector<std::vector<DataBlock>>& blocks) {
  DataBlock block;
  if (chosen.Taken == nullptr) {
    block = std::move(*chosen.Made);
  } else {
    std::vector<DataBlock>& own = blocks[chosen.Copy];
    block = std::move(own[static_cast<size_t>(chosen.Taken - own.data())]);
  }
  if (chosen.Copy != 0) block.Note("from " + copies[chosen.Copy].Label);
  return block;
}

// The combined blocks without the broken pieces of blocks that another copy
// read whole, nor (for channels) the readings another channel contradicts;
// each kept block says once how many of either were dropped. The kept
// blocks are taken out of `combined` and `blocks`.
std::vector<DataBlock> WithoutBrokenPieces(Combined& combined, const std::vector<CopyOfTape>& copies,
                                           std::vector<std::vector<DataBlock>>& blocks, bool sameTimeBase) {
  std::vector<std::vector<int>> pieces(combined.Blocks.size(), std::vector<int>(copies.size(), 0));
  std::vector<std::vector<int>> contradicted = pieces;
  std::vector<bool> dropped(combined.Blocks.size(), false);
  for (size_t i = 0; i < combined.Blocks.size(); ++i) {
    if (combined.Groups[i]->Members.size() != 1) continue;
    if (combined.Blocks[i].Trusted) {
      const long by = sameTimeBase ? ContradictedBy(combined, i) : SameNextTo(combined, i, dropped);
      const long whole = by < 0 && !sameTimeBase ? WholeNextTo(combined, i, dropped) : -1;
      if (by >= 0) ++contradicted[static_cast<size_t>(by)][combined.Blocks[i].Copy];
      if (whole >= 0) ++pieces[static_cast<size_t>(whole)][combined.Blocks[i].Copy];
      dropped[i] = by >= 0 || whole >= 0;
      continue;
    }
    const long of = PieceOf(combined, i, sameTimeBase);
    if (of < 0) continue;
    dropped[i] = true;
    ++pieces[static_cast<size_t>(of)][combined.Blocks[i].Copy];
  }
  std::vector<DataBlock> result;
  result.reserve(combined.Blocks.size());
  std::string pending;  // what a dropped piece had to say of what was dropped before it
  for (size_t i = 0; i < combined.Blocks.size(); ++i) {
    const std::string& before = combined.Blocks[i].NoteBefore;
    if (!before.empty()) pending = pending.empty() ? before : pending + ", " + before;
    if (dropped[i]) continue;
    DataBlock block = TakenOut(combined.Blocks[i], copies, blocks);
    // The repair of its copy may have said it already.
    if (combined.Blocks[i].Unconfirmed) block.NoteUnconfirmed();
    block.Note(pending);
    pending.clear();
    if (combined.Blocks[i].Overlain > 0) block.Note(Counted(combined.Blocks[i].Overlain, "broken reading") + " of it dropped");
    for (size_t copy = 0; copy < copies.size(); ++copy) {
      if (pieces[i][copy] > 0)
        block.Note(Counted(pieces[i][copy], "broken piece") + " of it in " + copies[copy].Label + " dropped");
      if (contradicted[i][copy] > 0)
        block.Note(Counted(contradicted[i][copy], "other reading") + " of it in " + copies[copy].Label + " dropped");
    }
    result.push_back(std::move(block));
  }
  return result;
}

// The pauses of the first channel that every other channel measured too (a
// pause of theirs overlaps it): a dropout in one channel makes a gap there
// that the tape does not have.
Tape PausesOfEveryChannel(const std::vector<CopyOfTape>& channels) {
  Tape pauses;
  for (const TapeItem& pause : channels.front().Items) {
    if (!pause.IsPause()) continue;
    const auto overlaps = [&](const TapeItem& other) {
      return other.IsPause() && other.From() < pause.To() && pause.From() < other.To();
    };
    bool everywhere = true;
    for (size_t c = 1; c < channels.size(); ++c)
      everywhere = everywhere && std::any_of(channels[c].Items.begin(), channels[c].Items.end(), overlaps);
    if (everywhere) pauses.push_back(pause);
  }
  return pauses;
}

// For takes: the trusted block of the lone `group` and the last block of
// `combined`, lone and of another take, are readings of the data after one
// header that were not matched (a short block that is bad is never matched;
// a dropout can slip a take's bits with its checksum holding). The group's
// block takes the last one's place where that one is bad or more doubtful,
// so that which take is first does not decide.
bool DisplacesLast(const Combined& combined, const Group& group, const std::vector<std::vector<DataBlock>>& blocks) {
  if (combined.Blocks.empty() || group.Members.size() != 1 || group.ReferenceHeader == nullptr) return false;
  const Group& lastGroup = *combined.Groups.back();
  const Chosen& last = combined.Blocks.back();
  const auto& [copy, block] = group.Members.front();
  const bool rival = lastGroup.Members.size() == 1 && lastGroup.Members.front().first != copy &&
                     lastGroup.ReferenceHeader != nullptr &&
                     lastGroup.ReferenceHeader->Bytes == group.ReferenceHeader->Bytes &&
                     TrustedInCopy(blocks, copy, block);
  return rival && (!last.Trusted || Doubts(*block) < Doubts(last.Block()));
}

// How many of a copy's blocks are trusted where they stand.
size_t TrustedBlocks(const std::vector<DataBlock>& copy) {
  size_t trusted = 0;
  for (size_t i = 0; i < copy.size(); ++i) trusted += IsTrusted(i > 0 ? &copy[i - 1] : nullptr, copy[i]);
  return trusted;
}

// Every block of every copy, each noted with the copy it is from: what is
// kept of copies that are not of one tape.
std::vector<DataBlock> EveryCopysBlocks(const std::vector<CopyOfTape>& copies,
                                        std::vector<std::vector<DataBlock>>& blocks) {
  std::vector<DataBlock> all;
  for (size_t each = 0; each < copies.size(); ++each)
    for (DataBlock& block : blocks[each]) {
      all.push_back(std::move(block));
      if (each > 0) all.back().Note("from " + copies[each].Label);
    }
  return all;
}

}  // namespace

bool CombineByConfidence(const std::vector<BitSyncBlock>& readings, BitSyncBlock& combined) {
  if (readings.empty()) return false;
  const size_t bits = readings.front().Confidence.size();
  for (const BitSyncBlock& reading : readings)
    if (reading.Confidence.size() != bits || reading.Block.Bytes.size() * 8 != bits) return false;
  combined = readings.front();
  for (size_t bit = 0; bit < bits; ++bit) {
    float sum = 0;
    for (const BitSyncBlock& reading : readings)
      sum += BitOf(reading.Block.Bytes, bit) != 0 ? reading.Confidence[bit] : -reading.Confidence[bit];
    SetBitOf(combined.Block.Bytes, bit, sum > 0);
    combined.Confidence[bit] = std::fabs(sum);
  }
  combined.Block.Rejudge();
  return true;
}

bool CombineBits(const std::vector<const DataBlock*>& copies, DataBlock& combined) {
  if (copies.empty()) return false;
  const DataBlock& first = *copies.front();
  for (const DataBlock* copy : copies)
    if (copy->Bytes.size() != first.Bytes.size() || SharedBytes(first, *copy) < kSameContent) return false;
  const size_t bits = first.Bytes.size() * 8;
  combined = first;
  combined.Doubtful.assign(bits, false);
  for (size_t bit = 0; bit < bits; ++bit) {
    // Votes: an undoubtful bit counts for more than all the doubtful ones together.
    int sure[2] = {}, unsure[2] = {};
    for (const DataBlock* copy : copies) {
      const int value = BitOf(copy->Bytes, bit);
      const bool doubtful = copy->Doubtful.size() == bits && copy->Doubtful[bit];
      ++(doubtful ? unsure : sure)[value];
    }
    int value;
    bool doubtful;
    if (sure[0] != sure[1]) {
      value = sure[1] > sure[0];
      doubtful = sure[0] > 0 && sure[1] > 0;
    } else {
      value = unsure[1] > unsure[0];
      doubtful = sure[0] > 0 || unsure[0] == unsure[1] || (unsure[0] > 0 && unsure[1] > 0);
    }
    SetBitOf(combined.Bytes, bit, value);
    combined.Doubtful[bit] = doubtful;
  }
  combined.Rejudge();
  return true;
}

CombineResult CombineCopies(std::vector<CopyOfTape> copies, bool sameTimeBase, const std::string& copiesName,
                            const DecoderSettings* settings, bool readContradictionsAgain) {
  CombineResult result;
  if (copies.empty()) return result;
  // The blocks taken out of the copies, which keep their pauses; fragments
  // are never matched, chosen or kept.
  std::vector<std::vector<DataBlock>> blocks;
  for (CopyOfTape& copy : copies) blocks.push_back(WithoutFragments(TakeBlocks(copy.Items), nullptr).Blocks);
  std::vector<Group> groups;
  for (size_t i = 0; i < blocks.front().size(); ++i)
    groups.push_back(Group{{{0, &blocks.front()[i]}}, Locate(blocks.front(), i).Header});
  for (size_t copy = 1; copy < copies.size(); ++copy) {
    int matched = 0;
    std::vector<Group> aligned = Align(groups, blocks[copy], copy, sameTimeBase, matched);
    // Copies of one tape share most of their blocks; of different tapes,
    // hardly any. Channels count their trusted blocks, and two at least: a
    // channel that a dropout broke throughout, or two readings of one block
    // that contradict, are not another tape.
    const size_t fewer = sameTimeBase ? std::min(TrustedBlocks(blocks.front()), TrustedBlocks(blocks[copy]))
                                      : std::min(groups.size(), blocks[copy].size());
    if (fewer > (sameTimeBase ? 1u : 0u) && matched * 2 < static_cast<int>(fewer)) {
      result.Warning = copies[copy].Label + " has only " + std::to_string(matched) + " of its " +
                       std::to_string(blocks[copy].size()) + " blocks in common with the others: not a " +
                       "copy of the same tape, so nothing was combined";
      result.Items = Spliced(copies.front().Items, EveryCopysBlocks(copies, blocks));
      return result;
    }
    groups = std::move(aligned);
  }
  const std::vector<TakeClock> clocks = sameTimeBase ? std::vector<TakeClock>(copies.size()) : TakeClocks(groups, blocks);
  Combined combined;
  combined.Blocks.reserve(groups.size());
  combined.Groups.reserve(groups.size());
  int lone = 0;
  for (const Group& group : groups) {
    if (BrokenUnderLast(combined, group, blocks)) continue;
    // A short block that one copy alone has, with no header to announce it,
    // is noise one copy picked up: the other copies read silence there; but
    // a take's trusted reading of the data that the last block, of another
    // take, read worse takes that one's place.
    const DataBlock& only = group.Reference();
    const DataBlock* before = combined.Blocks.empty() ? nullptr : &combined.Blocks.back().Block();
    std::string carried;  // what the block it displaces had to say
    if (group.Members.size() == 1 && only.Length() < HeaderLength && !FollowsTrustedHeader(before) &&
        !only.Info.IsHeader) {
      ++lone;
      if (sameTimeBase || !DisplacesLast(combined, group, blocks)) continue;
      carried = combined.Blocks.back().NoteBefore;
      combined.Blocks.pop_back();
      combined.Groups.pop_back();
      before = combined.Blocks.empty() ? nullptr : &combined.Blocks.back().Block();
    }
    Chosen chosen = Choose(group, copies, blocks, copiesName, before, sameTimeBase, settings);
    if (const size_t own = group.Members.front().first; !sameTimeBase && own != 0) PlaceOnFirstTake(chosen, clocks[own]);
    if (lone > 0) chosen.NoteBefore = Counted(lone, "fragment") + " of one copy before it dropped";
    if (!carried.empty()) chosen.NoteBefore = carried + ", " + chosen.NoteBefore;
    lone = 0;
    if (sameTimeBase ? ReadBefore(combined, chosen.Block()) : ReadJustBefore(combined, group, chosen)) continue;
    combined.Blocks.push_back(std::move(chosen));
    combined.Groups.push_back(&group);
  }
  const Tape reference = sameTimeBase ? PausesOfEveryChannel(copies) : std::move(copies.front().Items);
  if (sameTimeBase && readContradictionsAgain) ReadContradictionsAgain(combined, copies, blocks, copiesName);
  std::vector<DataBlock> kept = WithoutBrokenPieces(combined, copies, blocks, sameTimeBase);
  // What the choice was made from goes before the tape is spliced.
  Freed(combined.Blocks);
  Freed(groups);
  Freed(blocks);
  result.Items = Spliced(reference, std::move(kept));
  return result;
}

std::vector<CopyOfTape> ChannelsCombinedPerTake(std::vector<CopyOfTape> copies, const DecoderSettings* settings,
                                                std::vector<std::string>& warnings, bool readContradictionsAgain) {
  std::vector<CopyOfTape> takes;
  for (size_t first = 0; first < copies.size();) {
    size_t end = first + 1;
    while (end < copies.size() && copies[end].Of.Take == copies[first].Of.Take) ++end;
    if (end - first == 1) {
      takes.push_back(std::move(copies[first]));
    } else {
      CopyOfTape take{{}, "", copies[first].Samples, copies[first].Of, copies[first].Peak};
      std::vector<CopyOfTape> channels(std::make_move_iterator(copies.begin() + static_cast<long>(first)),
                                       std::make_move_iterator(copies.begin() + static_cast<long>(end)));
      CombineResult combined = CombineCopies(std::move(channels), true, "channels", settings, readContradictionsAgain);
      if (!combined.Warning.empty()) warnings.push_back(combined.Warning);
      take.Items = std::move(combined.Items);
      take.Label = "take " + std::to_string(take.Of.Take);
      take.Of.Channel = 0;
      takes.push_back(std::move(take));
    }
    first = end;
  }
  return takes;
}
