// Repair passes over the stretches that the plain decoding did not read whole.
#include "recovery/repair.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "core/block_judge.h"
#include "core/session.h"
#include "recovery/bit_sync_reader.h"

namespace {

// A data block after a good header must have the length it announced.
bool LengthAsAnnounced(const KeptBlock* header, const KeptBlock& block) {
  return !AnnouncedBy(header, block) || HasAnnouncedLength(header, block);
}

bool ReadWhole(const KeptBlock* before, const KeptBlock& block) {
  return block.ChecksumOk() && !IsFragment(block) && LengthAsAnnounced(before, block);
}

// A good header whose data block never came: the next block is no data block.
bool DataMissingAfter(const std::vector<KeptBlock>& blocks, size_t i) {
  if (!IsGoodHeader(blocks[i])) return false;
  return i + 1 == blocks.size() || !AnnouncedBy(&blocks[i], blocks[i + 1]);
}

// A stretch's result from one pass; each block's Info.Recovery says what
// the pass did.
struct Reading {
  std::vector<KeptBlock> Blocks;
};

// Checksum-guided correction of each bad block whose length a good header
// before it announced: the length is the second check that a correction
// needs (a header or a headerless block is never corrected).
void CorrectBadBlocks(Reading& reading, const KeptBlock* header) {
  for (size_t i = 0; i < reading.Blocks.size(); ++i) {
    KeptBlock& block = reading.Blocks[i];
    const KeptBlock* before = i == 0 ? header : &reading.Blocks[i - 1];
    ChecksumHoldsOrCorrected(block, HasAnnouncedLength(before, block));
  }
}

// What the log says of a block another pass read.
constexpr const char* kNormalisedNote = "read again level-normalised";
constexpr const char* kBitByBitNote = "read again bit by bit";

constexpr long kDoubtsVouchedFor = 8;  // one per checksum column

long DoubtfulBits(const KeptBlock& block) { return std::count(block.Doubtful.begin(), block.Doubtful.end(), true); }

// Block `index` of the reading, judged after `before`: read whole, and
// vouched for by its checksum and length (the length a header announced, or
// a header's own) with few doubtful bits; with more (a slip makes them many),
// or with nothing but its checksum, only when another reading gives the same bytes.
bool BlockTrusted(const Reading& reading, size_t index, const KeptBlock* before, const std::vector<Reading>& others) {
  const KeptBlock& block = reading.Blocks[index];
  if (!ReadWhole(before, block)) return false;
  if ((AnnouncedBy(before, block) || block.Info.IsHeader) && DoubtfulBits(block) <= kDoubtsVouchedFor) return true;
  for (const Reading& other : others) {
    if (&other == &reading) continue;
    for (const KeptBlock& copy : other.Blocks)
      if (copy.Bytes == block.Bytes) return true;
  }
  return false;
}

// Every block of the reading trusted.
bool Trusted(const Reading& reading, const KeptBlock* headerBefore, const std::vector<Reading>& others) {
  if (reading.Blocks.empty()) return false;
  for (size_t i = 0; i < reading.Blocks.size(); ++i)
    if (!BlockTrusted(reading, i, i == 0 ? headerBefore : &reading.Blocks[i - 1], others)) return false;
  return true;
}

Reading Pass(const std::vector<int16_t>& stretch, int32_t from, const KeptBlock* header,
             const DecoderSettings& settings, const std::string& note) {
  Reading reading;
  reading.Blocks = BlocksOf(DecodeStretch(stretch, from, settings));
  for (KeptBlock& block : reading.Blocks) block.Info.Recovery = note;
  CorrectBadBlocks(reading, header);
  return reading;
}

}  // namespace

std::vector<KeptBlock> WithoutFragments(const std::vector<KeptBlock>& plain, const KeptBlock* header) {
  std::vector<KeptBlock> kept;
  int run = 0;
  for (const KeptBlock& block : plain) {
    const KeptBlock* before = &block == &plain.front() ? header : &block - 1;
    const bool announced = FollowsGoodHeader(before) && block.Length() >= 3;
    if (IsFragment(block) && !announced) {
      ++run;
      continue;
    }
    kept.push_back(block);
    if (run > 0) kept.back().Info.Recovery = Counted(run, "fragment") + " before it dropped";
    run = 0;
  }
  if (run > 0 && !kept.empty()) kept.back().Note(Counted(run, "fragment") + " after it dropped");
  return kept;
}

bool IsFragment(const KeptBlock& block) {
  if (block.Length() < 3 || (!block.ChecksumOk() && block.Length() < HeaderLength)) return true;
  // A short block made mostly of doubtful decisions: noise read as bits.
  if (block.Length() < HeaderLength && DoubtCount(block.Info) * 4 >= block.Length() * 8) return true;
  // A stretch of pilot tone read as bits: 1010... between flag and checksum.
  if (block.Length() >= HeaderLength) return false;
  for (int32_t i = 1; i + 1 < block.Length(); ++i)
    if (block.Bytes[i] != 0xAA && block.Bytes[i] != 0x55) return false;
  return true;
}

bool ChecksumHoldsOrCorrected(KeptBlock& block, bool correctable) {
  if (block.ChecksumOk()) return true;
  int flipped = 0;
  if (!correctable || !CorrectByChecksum(block, flipped)) return false;
  block.Note("repaired " + Counted(flipped, "bit"));
  return true;
}

bool CorrectByChecksum(KeptBlock& block, int& flipped) {
  flipped = 0;
  const uint8_t syndrome = ChecksumOf(block.Bytes.data(), static_cast<int32_t>(block.Bytes.size()));
  if (syndrome == 0 || block.Doubtful.size() != block.Bytes.size() * 8) return false;
  int doubtful[8] = {};
  size_t chosen[8] = {};
  for (size_t bit = 0; bit < block.Doubtful.size(); ++bit) {
    if (!block.Doubtful[bit]) continue;
    const int column = 7 - static_cast<int>(bit % 8);
    if (++doubtful[column] > 1) return false;
    chosen[column] = bit;
  }
  for (int column = 0; column < 8; ++column)
    if ((syndrome >> column & 1) != 0 && doubtful[column] != 1) return false;
  for (int column = 0; column < 8; ++column) {
    if ((syndrome >> column & 1) == 0) continue;
    block.Bytes[chosen[column] / 8] ^= static_cast<uint8_t>(1 << column);
    ++flipped;
  }
  block.Rejudge();
  return block.ChecksumOk();
}

std::vector<int16_t> LevelNormalised(const std::vector<int16_t>& samples) {
  // Each half wave (from one zero crossing to the next) is scaled so that
  // its peak is the same: a dip or a dropout keeps every pulse's shape, cut
  // at no other place. Gain is held to 24 dB above the tape's level (the
  // peak that 10 % of the half waves exceed), so that silence stays quiet.
  const size_t n = samples.size();
  std::vector<std::pair<size_t, int>> waves;  // start and peak of each half wave
  for (size_t i = 0; i < n; ++i) {
    const bool starts = i == 0 || (samples[i] >= 0) != (samples[i - 1] >= 0);
    if (starts) waves.push_back({i, 0});
    waves.back().second = std::max(waves.back().second, std::abs(static_cast<int>(samples[i])));
  }
  if (waves.empty()) return {};
  std::vector<int> peaks;
  for (const auto& wave : waves) peaks.push_back(wave.second);
  const size_t rank = peaks.size() * 9 / 10;
  std::nth_element(peaks.begin(), peaks.begin() + static_cast<long>(rank), peaks.end());
  const float floor = std::max(peaks[rank] / 16.0f, 1.0f);
  std::vector<int16_t> out(n);
  for (size_t w = 0; w < waves.size(); ++w) {
    const size_t end = w + 1 < waves.size() ? waves[w + 1].first : n;
    const float gain = 16000.0f / std::max(static_cast<float>(waves[w].second), floor);
    for (size_t i = waves[w].first; i < end; ++i)
      out[i] = static_cast<int16_t>(std::clamp(samples[i] * gain, -32767.0f, 32767.0f));
  }
  return out;
}

Tape DecodeStretch(const std::vector<int16_t>& stretch, int32_t from, const DecoderSettings& settings) {
  MemorySampleSource source(stretch.data(), stretch.size());
  TapeRecorder recorder(from);
  Session session(settings, source, recorder, &recorder);
  session.Run();
  return recorder.Recorded();
}

namespace {

// A stretch of the plain tape's blocks, [First, End), and the blocks that take its place.
struct Replacement {
  size_t First, End;
  std::vector<KeptBlock> Blocks;
  std::string NoteForNext;  // said on the next block written
};

std::vector<KeptBlock> Replaced(const std::vector<KeptBlock>& blocks, const std::vector<Replacement>& replacements) {
  std::vector<KeptBlock> result;
  std::string note;
  const auto add = [&](const KeptBlock& block) {
    result.push_back(block);
    result.back().Note(note);
    note.clear();
  };
  size_t next = 0;
  for (size_t i = 0; i <= blocks.size(); ++i) {
    while (next < replacements.size() && replacements[next].First == i) {
      for (const KeptBlock& block : replacements[next].Blocks) add(block);
      if (!replacements[next].NoteForNext.empty()) note = replacements[next].NoteForNext;
      i = replacements[next++].End;
    }
    if (i < blocks.size()) add(blocks[i]);
  }
  return result;
}

// The bit-synchronous reader's blocks, with checksum-guided correction by
// confidence; its least confident bits count as doubtful.
Reading BitSyncPass(const std::vector<int16_t>& stretch, int32_t from, const KeptBlock* header, const std::string& note) {
  Reading reading;
  const int32_t expected = FollowsGoodHeader(header) ? AnnouncedLength(*header) : 0;
  const int speed = header != nullptr ? header->Info.SpeedFromPercent : 0;
  for (BitSyncBlock& found : ReadBitSynchronous(stretch, from, expected, speed)) {
    found.Block.Info.Recovery = note;
    found.Block.Doubtful = DoubtfulByConfidence(found.Confidence);
    reading.Blocks.push_back(std::move(found.Block));
  }
  CorrectBadBlocks(reading, header);
  return reading;
}

// The one block of a reading that was read whole and has `length` bytes, or nothing.
const KeptBlock* OnlyWhole(const Reading& reading, const KeptBlock* header, int32_t length) {
  const KeptBlock* found = nullptr;
  for (const KeptBlock& block : reading.Blocks) {
    if (block.Length() != length || !ReadWhole(header, block)) continue;
    if (found != nullptr) return nullptr;
    found = &block;
  }
  return found;
}

// What two other readings of a doubtful block's stretch say of it.
enum class Opinion {
  Agrees,    // one of them read it alike
  Outvoted,  // both read it whole, alike, and otherwise
  None,      // neither reads it so
};

// The level-normalised and the bit-by-bit reading of a doubtful block's stretch.
Opinion SecondOpinion(const SampleStore& samples, int32_t from, int32_t to, const KeptBlock* header,
                      const KeptBlock& plain, const DecoderSettings& settings, KeptBlock& outvoted) {
  const std::vector<int16_t> stretch = samples.Slice(from, to);
  const Reading normalised = Pass(LevelNormalised(stretch), from, header, settings, kNormalisedNote);
  const KeptBlock* first = OnlyWhole(normalised, header, plain.Length());
  if (first != nullptr && first->Bytes == plain.Bytes) return Opinion::Agrees;
  const Reading bitByBit = BitSyncPass(stretch, from, header, kBitByBitNote);
  const KeptBlock* second = OnlyWhole(bitByBit, header, plain.Length());
  if (second != nullptr && second->Bytes == plain.Bytes) return Opinion::Agrees;
  if (first != nullptr && second != nullptr && second->Bytes == first->Bytes) {
    outvoted = *first;
    outvoted.Info.Recovery = "read again twice alike, not as first read";
    return Opinion::Outvoted;
  }
  // One other reading that its checksum and length vouch for (few doubts)
  // outvotes a first reading full of doubts.
  const bool structured = plain.Info.IsHeader || FollowsGoodHeader(header);
  for (const KeptBlock* other : {first, second}) {
    if (other == nullptr || !structured || DoubtCount(plain.Info) <= kDoubtsVouchedFor) continue;
    if (DoubtfulBits(*other) > kDoubtsVouchedFor) continue;
    outvoted = *other;
    outvoted.Info.Recovery = other->Info.Recovery + ", not as first read";
    return Opinion::Outvoted;
  }
  return Opinion::None;
}

// The plain blocks that start in [from, to).
std::vector<KeptBlock> Within(const std::vector<KeptBlock>& plain, int32_t from, int32_t to) {
  std::vector<KeptBlock> inside;
  for (const KeptBlock& block : plain)
    if (block.Info.StartPos >= from && block.Info.StartPos < to) inside.push_back(block);
  return inside;
}

constexpr int kMostSplits = 64;  // sub-stretches looked at again, per stretch

// Reads samples[from, to) again in every pass: the first reading trusted
// whole; else, around the earliest block that some reading reads so that it
// can be trusted, the stretches before and after it looked at again; else
// the plain blocks without their fragments.
std::vector<KeptBlock> RepairStretch(const SampleStore& samples, int32_t from, int32_t to,
                                     const KeptBlock* header, const std::vector<KeptBlock>& plain,
                                     const DecoderSettings& settings, int* splits = nullptr) {
  int localSplits = 0;
  int& split = splits != nullptr ? *splits : localSplits;
  const std::vector<int16_t> stretch = samples.Slice(from, to);
  std::vector<int16_t> normalised;
  // The passes, the plain decoding's own first (corrected where it can be);
  // each runs only while no reading so far is trusted.
  const std::vector<std::function<Reading()>> passes = {
      [&] {
        // The plain reading itself, where its doubtful bits (if it noted
        // them) let the checksum correct it.
        Reading corrected{plain};
        CorrectBadBlocks(corrected, header);
        return corrected;
      },
      [&] {
        normalised = LevelNormalised(stretch);
        return Pass(normalised, from, header, settings, kNormalisedNote);
      },
      [&] { return BitSyncPass(stretch, from, header, kBitByBitNote); },
      [&] { return BitSyncPass(normalised, from, header, "read again bit by bit, level-normalised"); },
  };
  std::vector<Reading> readings{Reading{plain}};  // the plain one confirms, and is never chosen
  for (const auto& pass : passes) {
    readings.push_back(pass());
    for (size_t r = 1; r < readings.size(); ++r) {
      if (Trusted(readings[r], header, readings)) return readings[r].Blocks;
    }
  }
  // The plain blocks that start in [start, end), after `after`: looked at
  // again while splits are left and the stretch is long enough, else kept
  // without their fragments.
  const auto lookAgain = [&](int32_t start, int32_t end, const KeptBlock* after) -> std::vector<KeptBlock> {
    const std::vector<KeptBlock> inside = Within(plain, start, end);
    if (inside.empty()) return {};
    if (split < kMostSplits && end > start + HeadMargin) {
      ++split;
      return RepairStretch(samples, start, end, after, inside, settings, &split);
    }
    return WithoutFragments(inside, after);
  };
  // No reading is trusted whole: sweep through the stretch, taking at each
  // point the earliest block that some reading can be trusted on (after the
  // block taken before it), and look again only at the gaps between them.
  std::vector<KeptBlock> result;
  int32_t cursor = from;
  const KeptBlock* before = header;
  for (;;) {
    const KeptBlock* next = nullptr;
    for (size_t r = 1; r < readings.size(); ++r)
      for (size_t i = 0; i < readings[r].Blocks.size(); ++i) {
        const KeptBlock& block = readings[r].Blocks[i];
        if (block.Info.StartPos < cursor) continue;
        if (next != nullptr && block.Info.StartPos >= next->Info.StartPos) break;
        if (BlockTrusted(readings[r], i, before, readings)) next = &block;
      }
    if (next == nullptr) break;
    // A gap with plain blocks in it, before the block taken.
    const std::vector<KeptBlock> gap = lookAgain(cursor, next->Info.StartPos, before);
    result.insert(result.end(), gap.begin(), gap.end());
    result.push_back(*next);
    before = &result.back();
    cursor = next->Info.EndPos;
  }
  if (result.empty()) return WithoutFragments(plain, header);
  // What follows the last block taken.
  const std::vector<KeptBlock> tail = lookAgain(cursor, to, &result.back());
  result.insert(result.end(), tail.begin(), tail.end());
  return result;
}

}  // namespace

std::vector<KeptBlock> ReadStretchAgain(const SampleStore& samples, int32_t from, int32_t to, const KeptBlock* header,
                                        const DecoderSettings& settings) {
  return RepairStretch(samples, from, to, header, {}, settings);
}

Tape RepairTape(const Tape& plain, const SampleStore& samples, const DecoderSettings& settings) {
  const std::vector<KeptBlock> blocks = BlocksOf(plain);
  const int32_t total = samples.Size();
  std::vector<Replacement> replacements;
  // The last block the repaired tape has so far: what the next one is judged against.
  std::optional<KeptBlock> written;
  const auto writtenOr = [&written]() -> const KeptBlock* { return written ? &*written : nullptr; };
  const auto wrote = [&written](const std::vector<KeptBlock>& added) {
    if (!added.empty()) written = added.back();
  };
  for (size_t i = 0; i < blocks.size();) {
    const KeptBlock* before = writtenOr();
    size_t whole = i;
    while (whole < blocks.size() && !ReadWhole(whole == i ? before : &blocks[whole - 1], blocks[whole])) ++whole;
    const int32_t from = before != nullptr ? std::clamp(before->Info.EndPos, 0, total) : 0;
    if (whole > i) {
      // blocks[i, whole) were not read whole: their stretch lies between the whole neighbours.
      const int32_t to = whole < blocks.size() ? std::clamp(blocks[whole].Info.StartPos, from, total) : total;
      const std::vector<KeptBlock> stretch(blocks.begin() + static_cast<long>(i), blocks.begin() + static_cast<long>(whole));
      replacements.push_back({i, whole, RepairStretch(samples, from, to, before, stretch, settings), ""});
      wrote(replacements.back().Blocks);
      i = whole;
      continue;
    }
    bool kept = true;
    if (DoubtCount(blocks[i].Info) > 0) {
      // Read whole, but with doubtful decisions: other readings may outvote it.
      const int32_t to = i + 1 < blocks.size() ? std::clamp(blocks[i + 1].Info.StartPos, from, total) : total;
      KeptBlock outvoted;
      const Opinion opinion = SecondOpinion(samples, from, to, before, blocks[i], settings, outvoted);
      const bool announced = FollowsGoodHeader(before);
      if (opinion == Opinion::Outvoted) {
        replacements.push_back({i, i + 1, {outvoted}, ""});
        wrote(replacements.back().Blocks);
        kept = false;
      } else if (opinion == Opinion::None && blocks[i].Length() < HeaderLength && !announced) {
        // A short block no other reading finds, full of doubts: noise.
        replacements.push_back({i, i + 1, {}, "a short block of noise before it dropped"});
        kept = false;
      }
    }
    if (kept) written = blocks[i];
    if (written && IsGoodHeader(*written) && DataMissingAfter(blocks, i)) {
      // Nothing was read between a header and the next block: look there.
      const int32_t start = std::clamp(written->Info.EndPos, 0, total);
      const int32_t to = i + 1 < blocks.size() ? std::clamp(blocks[i + 1].Info.StartPos, start, total) : total;
      std::vector<KeptBlock> found = ReadStretchAgain(samples, start, to, writtenOr(), settings);
      if (!found.empty()) {
        replacements.push_back({i + 1, i + 1, std::move(found), ""});
        wrote(replacements.back().Blocks);
      }
    }
    ++i;
  }
  if (replacements.empty()) return plain;
  return TapeOf(Replaced(blocks, replacements), settings.PauseLogThreshold, total);
}
