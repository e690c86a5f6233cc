// Matching the blocks of several copies of a tape, and choosing or combining them.
#include "recovery/combine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/block_judge.h"
#include "recovery/repair.h"

namespace {

constexpr int kNoMatch = -1;
constexpr int32_t kSameTimeReach = 48000 / 4;  // channels: blocks that overlap, give or take a quarter second
constexpr double kSameContent = 0.9;           // share of equal bytes for a match of data blocks

bool Good(const KeptBlock& block) { return block.ChecksumOk() && !IsFragment(block); }

double SharedBytes(const KeptBlock& a, const KeptBlock& b) {
  const size_t length = std::min(a.Bytes.size(), b.Bytes.size());
  if (length == 0) return 0;
  size_t same = 0;
  for (size_t i = 0; i < length; ++i) same += a.Bytes[i] == b.Bytes[i];
  return static_cast<double>(same) / static_cast<double>(std::max(a.Bytes.size(), b.Bytes.size()));
}

// A block and the good header right before it in its copy (or nothing).
struct InCopy {
  const KeptBlock* Block;
  const KeptBlock* Header;
};

InCopy Locate(const std::vector<KeptBlock>& copy, size_t index) {
  const bool afterHeader = index > 0 && IsGoodHeader(copy[index - 1]);
  return {&copy[index], afterHeader ? &copy[index - 1] : nullptr};
}

// How well two blocks match: kNoMatch, or higher for a closer match.
int MatchScore(const InCopy& first, const InCopy& second, bool sameTimeBase) {
  const KeptBlock& a = *first.Block;
  const KeptBlock& b = *second.Block;
  // A broken pilot starts a block late, so the times overlap rather than agree.
  if (sameTimeBase && (a.Info.EndPos + kSameTimeReach < b.Info.StartPos || b.Info.EndPos + kSameTimeReach < a.Info.StartPos))
    return kNoMatch;
  if (IsFragment(a) || IsFragment(b)) return kNoMatch;
  if (a.Bytes == b.Bytes) return 4;
  // The data after the same header, however each copy broke it (its flag too).
  if (first.Header != nullptr && second.Header != nullptr && first.Header->Bytes == second.Header->Bytes &&
      !a.Info.IsHeader && !b.Info.IsHeader && (!Good(a) || !Good(b)))
    return 3;
  if (a.Bytes[0] != b.Bytes[0]) return kNoMatch;
  if (a.Info.IsHeader && b.Info.IsHeader && std::equal(a.Bytes.begin() + 1, a.Bytes.begin() + 12, b.Bytes.begin() + 1))
    return 3;  // same kind and name: the same file, read differently somewhere
  if (a.Bytes.size() == b.Bytes.size() && SharedBytes(a, b) >= kSameContent) return 2;
  // A block that one copy broke, of about the other's length, in the same
  // place of the sequence (and, for channels, at the same time): the same
  // block. Two good blocks are never matched so: both are kept.
  const int32_t lengths = std::abs(a.Length() - b.Length());
  if ((!Good(a) || !Good(b)) && lengths <= std::max<int32_t>(2, std::min(a.Length(), b.Length()) / 50)) return 1;
  return kNoMatch;
}

// One block of the combined tape and its copies (by copy index).
struct Group {
  std::vector<std::pair<size_t, const KeptBlock*>> Members;
  const KeptBlock* ReferenceHeader = nullptr;  // the good header before the reference in its copy
  const KeptBlock& Reference() const { return *Members.front().second; }
};

// Aligns `blocks` (of copy `copy`) with the groups so far: the order of both
// is kept and the sum of match scores is the largest.
std::vector<Group> Align(const std::vector<Group>& groups, const std::vector<KeptBlock>& blocks, size_t copy,
                         bool sameTimeBase, int& matched) {
  const size_t n = groups.size(), m = blocks.size();
  const auto score = [&](size_t i, size_t j) {
    return MatchScore({&groups[i].Reference(), groups[i].ReferenceHeader}, Locate(blocks, j), sameTimeBase);
  };
  std::vector<std::vector<int>> best(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;) {
      int value = std::max(best[i + 1][j], best[i][j + 1]);
      const int s = score(i, j);
      if (s != kNoMatch) value = std::max(value, best[i + 1][j + 1] + s);
      best[i][j] = value;
    }
  std::vector<Group> aligned;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m) {
      const int s = score(i, j);
      if (s != kNoMatch && best[i][j] == best[i + 1][j + 1] + s) {
        Group group = groups[i++];
        group.Members.push_back({copy, &blocks[j++]});
        aligned.push_back(group);
        if (s >= 2) ++matched;  // by content: what tells takes of one tape
        continue;
      }
    }
    // Of two unmatched blocks, the earlier in time goes first (in the first copy's terms when it has it).
    const bool takeGroup = j >= m || (i < n && best[i][j] == best[i + 1][j] &&
                                      (best[i][j] != best[i][j + 1] || !sameTimeBase ||
                                       groups[i].Reference().Info.StartPos <= blocks[j].Info.StartPos));
    if (takeGroup) {
      aligned.push_back(groups[i++]);
    } else {
      Group group;
      group.Members.push_back({copy, &blocks[j]});
      group.ReferenceHeader = Locate(blocks, j).Header;
      ++j;
      aligned.push_back(group);
    }
  }
  return aligned;
}

// How long the block must be: what the good header before it announces, or
// 19 for a header; 0 when nothing says.
int32_t ExpectedLength(const KeptBlock* before, const KeptBlock& block) {
  if (AnnouncedBy(before, block)) return AnnouncedLength(*before);
  if (!block.Bytes.empty() && block.Bytes[0] == 0x00 && block.Length() >= HeaderLength - 2 && block.Length() <= HeaderLength + 2)
    return HeaderLength;
  return 0;
}

// The block read again bit by bit in every copy that kept its samples: a
// reading that holds, else the readings combined by confidence. Only a
// block whose length is known (`expected`) is read so.
bool ReadAgainInEveryCopy(const Group& group, const std::vector<CopyOfTape>& copies,
                          const std::vector<std::vector<KeptBlock>>& blocks, int32_t expected,
                          const std::string& copiesName, KeptBlock& out) {
  if (expected == 0) return false;
  constexpr int32_t kMargin = 4800;  // a tenth of a second either side
  std::vector<BitSyncBlock> readings;
  for (const auto& [copy, block] : group.Members) {
    const SampleStore* samples = copies[copy].Samples;
    if (samples == nullptr) continue;
    // From the end of the block before it in its copy: a broken pilot may start it late.
    const bool first = block == blocks[copy].data();
    const int32_t start = std::max(0, first ? block->Info.StartPos - kMargin : (block - 1)->Info.EndPos);
    const std::vector<int16_t> stretch = samples->Slice(start, block->Info.EndPos + kMargin);
    for (BitSyncBlock& reading : ReadBitSynchronous(stretch, start, expected, block->Info.SpeedFromPercent)) {
      if (reading.Block.Length() != expected) continue;
      if (reading.Block.ChecksumOk()) {
        out = reading.Block;
        out.Info.Recovery = "read again bit by bit, from " + copies[copy].Label;
        return true;
      }
      readings.push_back(std::move(reading));
      break;
    }
  }
  if (readings.size() < 2) return false;
  BitSyncBlock combined;
  if (!CombineByConfidence(readings, combined)) return false;
  combined.Block.Doubtful = DoubtfulByConfidence(combined.Confidence);
  combined.Block.Info.Recovery =
      "read again bit by bit, combined from " + std::to_string(readings.size()) + " " + copiesName;
  // Bits are corrected only where a header announced the length.
  const bool announced = expected != HeaderLength || combined.Block.Bytes[0] >= 0x80;
  if (!ChecksumHoldsOrCorrected(combined.Block, announced)) return false;
  out = combined.Block;
  return true;
}

// The block read again by the repair passes in each copy that kept its
// samples, over the stretch between its neighbours there; the first copy
// whose passes give one trusted block (of the expected length, if known).
bool RepairInSomeCopy(const Group& group, const std::vector<CopyOfTape>& copies,
                      const std::vector<std::vector<KeptBlock>>& blocks, int32_t expected,
                      const DecoderSettings& settings, KeptBlock& out) {
  for (const auto& [copy, block] : group.Members) {
    const SampleStore* samples = copies[copy].Samples;
    if (samples == nullptr) continue;
    const std::vector<KeptBlock>& own = blocks[copy];
    const size_t index = static_cast<size_t>(block - own.data());
    const KeptBlock* before = index > 0 ? &own[index - 1] : nullptr;
    const int32_t from = before != nullptr ? before->Info.EndPos : 0;
    const int32_t to = index + 1 < own.size() ? own[index + 1].Info.StartPos : samples->Size();
    const std::vector<KeptBlock> found = ReadStretchAgain(*samples, from, to, before, settings);
    if (found.size() != 1 || (expected > 0 && found.front().Length() != expected)) continue;
    out = found.front();
    out.Note("from " + copies[copy].Label);
    return true;
  }
  return false;
}

// `block` at the place `reference` has in the first copy's time base.
KeptBlock AtPlaceOf(KeptBlock block, const KeptBlock& reference) {
  block.Info.StartPos = reference.Info.StartPos;
  block.Info.EndPos = reference.Info.EndPos;
  return block;
}

// The group's block: a good copy (the one most like the others if good
// copies differ), else the copies combined, else the first copy as it was read.
KeptBlock Choose(const Group& group, const std::vector<CopyOfTape>& copies,
                 const std::vector<std::vector<KeptBlock>>& blocks, const std::string& copiesName,
                 const KeptBlock* before, const DecoderSettings* settings) {
  KeptBlock chosen = group.Reference();
  const KeptBlock* best = nullptr;
  size_t bestCopy = 0;
  double bestLikeness = -1;
  for (const auto& [copy, block] : group.Members) {
    if (!Good(*block)) continue;
    double likeness = 0;
    for (const auto& other : group.Members) likeness += SharedBytes(*block, *other.second);
    if (likeness > bestLikeness) best = block, bestCopy = copy, bestLikeness = likeness;
  }
  if (best != nullptr) {
    const std::string note = bestCopy == group.Members.front().first ? "" : "from " + copies[bestCopy].Label;
    KeptBlock good = AtPlaceOf(*best, chosen);
    good.Note(note);
    return good;
  }
  if (group.Members.size() < 2) return chosen;
  KeptBlock again;
  const int32_t expected = ExpectedLength(before, chosen);
  if (ReadAgainInEveryCopy(group, copies, blocks, expected, copiesName, again) ||
      (settings != nullptr && RepairInSomeCopy(group, copies, blocks, expected, *settings, again))) {
    return AtPlaceOf(again, chosen);
  }
  std::vector<const KeptBlock*> members;
  for (const auto& member : group.Members) members.push_back(member.second);
  KeptBlock mixed = chosen;
  if (!CombineBits(members, mixed)) return chosen;
  mixed.Info.Recovery = "combined from " + std::to_string(members.size()) + " " + copiesName;
  if (!ChecksumHoldsOrCorrected(mixed, HasAnnouncedLength(before, mixed))) return chosen;
  return mixed;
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

bool CombineBits(const std::vector<const KeptBlock*>& copies, KeptBlock& combined) {
  if (copies.empty()) return false;
  const KeptBlock& first = *copies.front();
  for (const KeptBlock* copy : copies)
    if (copy->Bytes.size() != first.Bytes.size() || SharedBytes(first, *copy) < kSameContent) return false;
  const size_t bits = first.Bytes.size() * 8;
  combined = first;
  combined.Doubtful.assign(bits, false);
  for (size_t bit = 0; bit < bits; ++bit) {
    // Votes: an undoubtful bit counts for more than all the doubtful ones together.
    int sure[2] = {}, unsure[2] = {};
    for (const KeptBlock* copy : copies) {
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

CombineResult CombineCopies(const std::vector<CopyOfTape>& copies, bool sameTimeBase, const std::string& copiesName,
                            const DecoderSettings* settings) {
  CombineResult result;
  if (copies.empty()) return result;
  // Fragments are never matched, chosen or kept.
  std::vector<std::vector<KeptBlock>> blocks;
  for (const CopyOfTape& copy : copies) blocks.push_back(WithoutFragments(copy.Blocks, nullptr));
  std::vector<Group> groups;
  for (size_t i = 0; i < blocks.front().size(); ++i)
    groups.push_back(Group{{{0, &blocks.front()[i]}}, Locate(blocks.front(), i).Header});
  for (size_t copy = 1; copy < copies.size(); ++copy) {
    int matched = 0;
    std::vector<Group> aligned = Align(groups, blocks[copy], copy, sameTimeBase, matched);
    // Takes of one tape share most of their blocks; of different tapes, hardly any.
    const size_t fewer = std::min(groups.size(), blocks[copy].size());
    if (!sameTimeBase && fewer > 0 && matched * 2 < static_cast<int>(fewer)) {
      result.Warning = copies[copy].Label + " has only " + std::to_string(matched) + " of its " +
                       std::to_string(blocks[copy].size()) + " blocks in common with the others: not a " +
                       "copy of the same tape, so nothing was combined";
      result.Blocks.clear();
      for (size_t each = 0; each < copies.size(); ++each)
        for (const KeptBlock& block : blocks[each]) {
          result.Blocks.push_back(block);
          if (each > 0) result.Blocks.back().Note("from " + copies[each].Label);
        }
      return result;
    }
    groups = std::move(aligned);
  }
  int lone = 0;
  const Group* previousGroup = nullptr;
  for (const Group& group : groups) {
    // A short block that one copy alone has, with no header to announce it,
    // is noise one copy picked up: the other copies read silence there.
    const KeptBlock& only = group.Reference();
    const bool announced = !result.Blocks.empty() && IsGoodHeader(result.Blocks.back());
    if (group.Members.size() == 1 && only.Length() < HeaderLength && !announced && !only.Info.IsHeader) {
      ++lone;
      continue;
    }
    // A bad block right after its copy's reading of the data block before,
    // which came out whole (or, for channels, at its time): a broken piece of it.
    if (group.Members.size() == 1 && !Good(only) && previousGroup != nullptr && !result.Blocks.empty() &&
        result.Blocks.back().ChecksumOk() && !result.Blocks.back().Info.IsHeader) {
      const size_t copy = group.Members.front().first;
      bool pieceOfPrevious = sameTimeBase && only.Info.StartPos <= result.Blocks.back().Info.EndPos + kSameTimeReach;
      for (const auto& [member, block] : previousGroup->Members)
        pieceOfPrevious = pieceOfPrevious || (member == copy && block + 1 == &only);
      if (pieceOfPrevious) {
        result.Blocks.back().Note("a broken piece of it in " + copies[copy].Label + " dropped");
        continue;
      }
    }
    KeptBlock block = Choose(group, copies, blocks, copiesName, result.Blocks.empty() ? nullptr : &result.Blocks.back(),
                             settings);
    if (lone > 0) block.Note(Counted(lone, "fragment") + " of one copy before it dropped");
    lone = 0;
    if (group.Members.front().first != 0 && group.Members.size() == 1)
      block.Note("from " + copies[group.Members.front().first].Label);
    result.Blocks.push_back(std::move(block));
    previousGroup = &group;
  }
  return result;
}
