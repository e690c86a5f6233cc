// The trust rules of recovery.
#include "recovery/trust.h"

#include <algorithm>
#include <utility>

#include "core/block_judge.h"
#include "core/rom_timing.h"
#include "recovery/short_blocks.h"

// The clear short block goes first, since the length tests below would drop it. The checks after
// it run from cheap to specific, and a block of HeaderLength or more with few doubts is no
// fragment even when its checksum fails.
bool IsFragment(const DataBlock& block) {
  if (IsClearShortBlock(block)) return false;
  if (block.Length() < 3 || (!block.ChecksumOk() && block.Length() < HeaderLength)) return true;
  // As many doubtful decisions as bytes: noise read as bits (a block read
  // right, however worn, has one in fifty bytes or fewer).
  if (DoubtCount(block.Info) >= block.Length()) return true;
  // A stretch of pilot tone read as bits: 1010... between flag and checksum.
  if (block.Length() >= HeaderLength) return false;
  // Only blocks shorter than a header whose checksum holds get here. They have three bytes or
  // more, so at least one byte is compared before the answer is true.
  for (int32_t i = 1; i + 1 < block.Length(); ++i)
    if (block.Bytes[i] != 0xAA && block.Bytes[i] != 0x55) return false;
  return true;
}

bool IsSound(const DataBlock& block) { return block.ChecksumOk() && !IsFragment(block); }

bool IsTrustedHeader(const DataBlock& block) { return block.Info.IsHeader && block.ChecksumOk(); }

bool FollowsTrustedHeader(const DataBlock* before) { return before != nullptr && IsTrustedHeader(*before); }

// Reads the header's bytes unchecked: call it only for a block already known to be a header, as
// HasAnnouncedLength does by asking AnnouncedBy first.
int32_t AnnouncedLength(const DataBlock& header) { return AnnouncedDataLength(header.Bytes.data()); }

bool AnnouncedBy(const DataBlock* before, const DataBlock& block) {
  // Whatever its flag says (a dropout may have broken it): only another
  // header comes between a header and its data.
  return FollowsTrustedHeader(before) && !block.Bytes.empty() && !block.Info.IsHeader;
}

bool HasAnnouncedLength(const DataBlock* before, const DataBlock& block) {
  return AnnouncedBy(before, block) && block.Length() == AnnouncedLength(*before);
}

bool HasDataFlag(const DataBlock& block) { return !block.Bytes.empty() && block.Bytes[0] == kDataFlag; }

// Does not ask for the checksum, so a broken data block passes as long as its length and flag are
// right.
bool Correctable(const DataBlock* before, const DataBlock& block) {
  return HasAnnouncedLength(before, block) && HasDataFlag(block);
}

namespace {
constexpr double kDataPilot = Rom::DataPilotPulses * Rom::PilotPulse;  // T-states
constexpr double kZeroBit = 2 * Rom::ZeroPulse, kOneBit = 2 * Rom::OnePulse;
}  // namespace

// In samples: the data pilot and every bit taken as a one, with 48000 samples to spare. The length
// becomes a double before it is multiplied, so a long block cannot overflow an integer.
int32_t LongestSpan(int32_t length) {
  return static_cast<int32_t>((kDataPilot + static_cast<double>(length) * 8 * kOneBit) * Rom::SamplesPerTState) + 48000;
}

int32_t ShortestSpan(int32_t length) {
  return static_cast<int32_t>((kDataPilot + static_cast<double>(length) * 8 * kZeroBit) * Rom::SamplesPerTState);
}

bool IsTrusted(const DataBlock* before, const DataBlock& block) {
  // A header's data block has the length it announced and the data flag: a
  // reading that slipped can hold its checksum with another flag.
  const bool asAnnounced = !AnnouncedBy(before, block) || (HasAnnouncedLength(before, block) && HasDataFlag(block));
  return IsSound(block) && asAnnounced;
}

// The XOR of all bytes has a 1 in each column (bit place) where an odd number of bits is wrong; a
// lone doubtful bit in that column is the one to flip. With a syndrome of 0x28 and doubts at bits
// 82 (column 5) and 100 (column 3), the result is {100, 82}, lowest column first. Nothing is
// flipped here, and an empty result means no answer.
std::vector<size_t> BitsSingledOut(const DataBlock& block) {
  const uint8_t syndrome = ChecksumOf(block.Bytes.data(), static_cast<int32_t>(block.Bytes.size()));
  if (syndrome == 0 || block.Doubtful.size() != block.Bytes.size() * 8 || block.Info.OverLength != 0) return {};
  int doubtful[8] = {};
  size_t chosen[8] = {};
  for (size_t bit = 0; bit < block.Doubtful.size(); ++bit) {
    if (!block.Doubtful[bit]) continue;
    const int column = 7 - static_cast<int>(bit % 8);
    // Two doubts in a column give up even where the syndrome is 0 there: both may be wrong and
    // cancel out in the XOR.
    if (++doubtful[column] > 1) return {};
    chosen[column] = bit;
  }
  std::vector<size_t> bits;
  for (int column = 0; column < 8; ++column) {
    if ((syndrome >> column & 1) == 0) continue;
    if (doubtful[column] != 1) return {};
    // The flag is never mended: a flag the checksum says is wrong is more
    // likely a misaligned reading than one bad bit.
    if (chosen[column] < 8) return {};
    bits.push_back(chosen[column]);
  }
  return bits;
}

// At ROM timing the plain reading stays unless it fails and the pulses' checksum holds. At other
// timings it stays only when it holds and the pulses' does not.
bool ReplacesPlainReading(const DataBlock& byPulses, bool romTiming, bool plainHolds,
                          const DataBlock* announcedPlain) {
  if (announcedPlain != nullptr && announcedPlain->Bytes != byPulses.Bytes) return false;
  return romTiming ? !plainHolds && byPulses.ChecksumOk() : !plainHolds || byPulses.ChecksumOk();
}

long DoubtfulBits(const DataBlock& block) { return std::count(block.Doubtful.begin(), block.Doubtful.end(), true); }

bool LooksSlipped(const DataBlock& block) {
  const long zeros = block.Info.RestZeroCount + block.Info.FloatZeroCount;
  return zeros > kDoubtsVouchedFor || (zeros > 0 && block.Info.LeftoverBits != 0);
}

// Stricter than IsTrusted: the block's length must also be known by some other sign, and its
// doubts be few. A negative ExpectedBitErrors does not count as few, which leaves the count of
// doubtful bits to decide.
bool VouchedFor(const DataBlock* before, const DataBlock& block) {
  const bool fewDoubts = DoubtfulBits(block) <= kDoubtsVouchedFor ||
                         (block.ExpectedBitErrors >= 0 && block.ExpectedBitErrors <= kMostExpectedBitErrors);
  const bool lengthKnown = AnnouncedBy(before, block) || block.Info.IsHeader || block.EndsOnByte;
  return IsTrusted(before, block) && lengthKnown && fewDoubts;
}

bool ConfirmedByItsData(const DataBlock& header, const DataBlock* data) {
  return IsTrustedHeader(header) && data != nullptr && AnnouncedBy(&header, *data) && IsTrusted(&header, *data);
}

// Not the opposite of ConfirmedByItsData: both are false when the data block is absent or not
// sound, as such a block says nothing about the header.
bool ContradictedByItsData(const DataBlock& header, const DataBlock* data) {
  return IsTrustedHeader(header) && data != nullptr && AnnouncedBy(&header, *data) && IsSound(*data) &&
         !IsTrusted(&header, *data);
}

// A block that is no header and follows no trusted one is believed only through the same bytes
// elsewhere.
bool BelievedAmongCopies(const DataBlock* before, const DataBlock& block, bool sameBytesElsewhere,
                         const DataBlock* data) {
  if (!block.ChecksumOk()) return false;
  if (sameBytesElsewhere) return true;
  if (block.Info.IsHeader) return ConfirmedByItsData(block, data);
  return HasAnnouncedLength(before, block);
}

// The data is sound when a note is made, so only its length or its flag can be at odds; the length
// is named first. Pauses do not part a header from its data.
void NoteHeadersTheirDataContradicts(Tape& tape) {
  DataBlock* before = nullptr;
  for (TapeItem& item : tape) {
    if (!item.IsBlock()) continue;
    DataBlock& block = item.Block();
    if (before != nullptr && ContradictedByItsData(*before, &block)) {
      const int32_t announced = AnnouncedLength(*before);
      before->NoteUnconfirmed("its data block holds with " +
                   (block.Length() != announced ? Counted(block.Length(), "byte") + ", not the " +
                                                      std::to_string(announced) + " announced"
                                                : "flag " + std::to_string(block.Bytes[0]) + ", not " +
                                                      std::to_string(kDataFlag)));
    }
    before = &block;
  }
}

bool SameSource(const DataBlock& a, const DataBlock& b) {
  return a.Source.Take == b.Source.Take && a.Source.Channel == b.Source.Channel && a.Source.Reading == b.Source.Reading;
}

// A block never confirms itself, having its own source, so ConfirmedBy may be given a list that
// includes the block.
bool Confirms(const DataBlock& other, const DataBlock& block) {
  return !SameSource(other, block) && other.Bytes == block.Bytes;
}

bool ConfirmedBy(const std::vector<DataBlock>& blocks, const DataBlock& block) {
  return std::any_of(blocks.begin(), blocks.end(), [&](const DataBlock& other) { return Confirms(other, block); });
}

NotedBlocks WithoutFragments(std::vector<DataBlock> plain, const DataBlock* header) {
  // Each judged after the block before it as read, before any is moved.
  std::vector<bool> fragment(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    const DataBlock* before = i == 0 ? header : &plain[i - 1];
    // A fragment right after a trusted header is kept, as it may be what is left of the announced
    // data.
    const bool announced = FollowsTrustedHeader(before) && plain[i].Length() >= 3;
    fragment[i] = IsFragment(plain[i]) && !announced;
  }
  NotedBlocks kept;
  kept.Blocks.reserve(plain.size());
  int run = 0;
  // Each run of fragments is noted on the next block kept: of two fragments, a block and one more,
  // the block gets "2 fragments before it dropped" and "1 fragment after it dropped".
  for (size_t i = 0; i < plain.size(); ++i) {
    if (fragment[i]) {
      ++run;
      continue;
    }
    kept.Blocks.push_back(std::move(plain[i]));
    if (run > 0) kept.Blocks.back().Note(Counted(run, "fragment") + " before it dropped");
    run = 0;
  }
  if (run == 0) return kept;
  if (!kept.Blocks.empty())
    kept.Blocks.back().Note(Counted(run, "fragment") + " after it dropped");
  else
    kept.NoteForNext = Counted(run, "fragment") + " before it dropped";
  return kept;
}
