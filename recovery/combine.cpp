// Matching the blocks of several copies of a tape, and choosing or combining them.
#include "recovery/combine.h"

#include <algorithm>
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

// How well two blocks match: kNoMatch, or higher for a closer match.
int MatchScore(const KeptBlock& a, const KeptBlock& b, bool sameTimeBase) {
  // A broken pilot starts a block late, so the times overlap rather than agree.
  if (sameTimeBase && (a.Info.EndPos + kSameTimeReach < b.Info.StartPos || b.Info.EndPos + kSameTimeReach < a.Info.StartPos))
    return kNoMatch;
  if (IsFragment(a) || IsFragment(b)) return kNoMatch;
  if (a.Bytes == b.Bytes) return 4;
  if (a.Info.IsHeader != b.Info.IsHeader || a.Bytes[0] != b.Bytes[0]) return kNoMatch;
  if (a.Info.IsHeader) {
    // Same kind and name: the same file, read differently somewhere.
    return std::equal(a.Bytes.begin() + 1, a.Bytes.begin() + 12, b.Bytes.begin() + 1) ? 3 : kNoMatch;
  }
  return a.Bytes.size() == b.Bytes.size() && SharedBytes(a, b) >= kSameContent ? 2 : kNoMatch;
}

// One block of the combined tape and its copies (by copy index).
struct Group {
  std::vector<std::pair<size_t, const KeptBlock*>> Members;
  const KeptBlock& Reference() const { return *Members.front().second; }
};

// Aligns `blocks` (of copy `copy`) with the groups so far: the order of both
// is kept and the sum of match scores is the largest.
std::vector<Group> Align(const std::vector<Group>& groups, const std::vector<KeptBlock>& blocks, size_t copy,
                         bool sameTimeBase, int& matched) {
  const size_t n = groups.size(), m = blocks.size();
  std::vector<std::vector<int>> best(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;) {
      int value = std::max(best[i + 1][j], best[i][j + 1]);
      const int score = MatchScore(groups[i].Reference(), blocks[j], sameTimeBase);
      if (score != kNoMatch) value = std::max(value, best[i + 1][j + 1] + score);
      best[i][j] = value;
    }
  std::vector<Group> aligned;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m) {
      const int score = MatchScore(groups[i].Reference(), blocks[j], sameTimeBase);
      if (score != kNoMatch && best[i][j] == best[i + 1][j + 1] + score) {
        Group group = groups[i++];
        group.Members.push_back({copy, &blocks[j++]});
        aligned.push_back(group);
        ++matched;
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
      group.Members.push_back({copy, &blocks[j++]});
      aligned.push_back(group);
    }
  }
  return aligned;
}

std::string Joined(const std::string& a, const std::string& b) { return a.empty() ? b : b.empty() ? a : a + ", " + b; }

// The group's block: a good copy (the one most like the others if good
// copies differ), else the copies combined, else the first copy as it was read.
KeptBlock Choose(const Group& group, const std::vector<CopyOfTape>& copies, const std::string& copiesName,
                 int& combined) {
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
    chosen.Bytes = best->Bytes;
    chosen.Doubtful = best->Doubtful;
    chosen.Info = best->Info;
    chosen.Info.StartPos = group.Reference().Info.StartPos;
    chosen.Info.EndPos = group.Reference().Info.EndPos;
    chosen.Info.Recovery = Joined(best->Info.Recovery, note);
    return chosen;
  }
  if (group.Members.size() < 2) return chosen;
  std::vector<const KeptBlock*> members;
  for (const auto& member : group.Members) members.push_back(member.second);
  KeptBlock mixed = chosen;
  if (!CombineBits(members, mixed)) return chosen;
  int flipped = 0;
  if (!mixed.ChecksumOk() && !CorrectByChecksum(mixed, flipped)) return chosen;
  mixed.Info.Recovery = "combined from " + std::to_string(members.size()) + " " + copiesName;
  if (flipped > 0) mixed.Info.Recovery += ", repaired " + std::to_string(flipped) + (flipped == 1 ? " bit" : " bits");
  ++combined;
  return mixed;
}

}  // namespace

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
      const int value = copy->Bytes[bit / 8] >> (7 - bit % 8) & 1;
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
    uint8_t& byte = combined.Bytes[bit / 8];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    byte = static_cast<uint8_t>(value ? byte | mask : byte & ~mask);
    combined.Doubtful[bit] = doubtful;
  }
  combined.Rejudge();
  return true;
}

CombineResult CombineCopies(const std::vector<CopyOfTape>& copies, bool sameTimeBase, const std::string& copiesName) {
  CombineResult result;
  if (copies.empty()) return result;
  // Fragments are never matched, chosen or kept.
  std::vector<std::vector<KeptBlock>> blocks;
  for (const CopyOfTape& copy : copies) blocks.push_back(WithoutFragments(copy.Blocks, nullptr, result.FragmentsDropped));
  std::vector<Group> groups;
  for (const KeptBlock& block : blocks.front()) groups.push_back(Group{{{0, &block}}});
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
          if (each > 0) result.Blocks.back().Info.Recovery = Joined(block.Info.Recovery, "from " + copies[each].Label);
        }
      result.Matched = 0;
      return result;
    }
    result.Matched += matched;
    groups = std::move(aligned);
  }
  int lone = 0;
  for (const Group& group : groups) {
    // A short block that one copy alone has, with no header to announce it,
    // is noise one copy picked up: the other copies read silence there.
    const KeptBlock& only = group.Reference();
    const bool announced = !result.Blocks.empty() && result.Blocks.back().Info.IsHeader && result.Blocks.back().ChecksumOk();
    if (group.Members.size() == 1 && only.Length() < HeaderLength && !announced && !only.Info.IsHeader) {
      ++result.FragmentsDropped;
      ++lone;
      continue;
    }
    KeptBlock block = Choose(group, copies, copiesName, result.Combined);
    if (lone > 0)
      block.Info.Recovery = Joined(block.Info.Recovery, std::to_string(lone) + (lone == 1 ? " fragment" : " fragments") +
                                                            " of one copy before it dropped");
    lone = 0;
    if (group.Members.front().first != 0 && group.Members.size() == 1)
      block.Info.Recovery = Joined(block.Info.Recovery, "from " + copies[group.Members.front().first].Label);
    result.Blocks.push_back(std::move(block));
  }
  return result;
}
