// The trust rules of recovery, in one place: when a block can be believed,
// and when one reading confirms another. A block is trusted when its
// checksum holds, it is no fragment and, after a trusted header, it has the
// length that header announced. A reading is confirmed only by a reading of
// another reader: a reading corrected by its own checksum, or the same
// reading met again, confirms nothing. What is too short to be a block (a
// fragment) is dropped, and said on the block next to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/tape.h"

// A block too short to be one: fewer bytes than a flag, one data byte and a
// checksum, a bad block shorter than a header, one with as many doubtful
// decisions as bytes, or pilot tone read as bits; but no short block read
// by its pulses whose lead and bits are clear (IsClearShortBlock).
bool IsFragment(const DataBlock& block);

// Blocks, and a note for the block that comes after them (fragments dropped
// at their end, when no block of theirs was left to say it).
struct NotedBlocks {
  std::vector<DataBlock> Blocks;
  std::string NoteForNext;
};

// The blocks without their fragments, each run of them said on the block
// after it ("2 fragments before it dropped"); a run at the end is said on
// the block before it, or, when none is left, in NoteForNext. A bad short
// block right after a trusted header is that header's data, damaged: it is
// kept. `header` is the block before the first, if any.
NotedBlocks WithoutFragments(std::vector<DataBlock> blocks, const DataBlock* header);

// Its checksum holds and it is no fragment: all a block needs to be believed
// where no trusted header before it announces its length.
bool IsSound(const DataBlock& block);

// A trusted header: a header whose checksum holds.
bool IsTrustedHeader(const DataBlock& block);
// `before` (the block before another, if any) is a trusted header.
bool FollowsTrustedHeader(const DataBlock* before);
// The length of the data block a header announces: its length field, with
// the flag and the checksum.
int32_t AnnouncedLength(const DataBlock& header);
// `block` is the data block of the trusted header `before` (if any): any
// block after it but another header.
bool AnnouncedBy(const DataBlock* before, const DataBlock& block);
// `block` is that data block and has the length its header announced.
bool HasAnnouncedLength(const DataBlock* before, const DataBlock& block);
// The flag of a header's data block.
constexpr uint8_t kDataFlag = 0xFF;
// `block` begins with that flag.
bool HasDataFlag(const DataBlock& block);
// A correction by its checksum may mend `block`, read after `before`: the
// data block of a trusted header, with the announced length, the second
// check that a correction needs, and the data flag.
bool Correctable(const DataBlock* before, const DataBlock& block);

// The longest a data block of `length` bytes can take on tape, its pilot
// and a second of slack included, in samples: every bit a one.
int32_t LongestSpan(int32_t length);
// The shortest: its pilot and every bit a zero, no slack.
int32_t ShortestSpan(int32_t length);

// `block`, read after `before` (the block before it, if any), is trusted:
// sound and, after a trusted header, its data block's length and flag.
bool IsTrusted(const DataBlock* before, const DataBlock& block);

// The bits to flip so that the block's checksum holds, or none where a
// correction cannot be believed: the checksum singles a bit out only where
// each of the 8 bit columns of the XOR holds at most one doubtful bit and
// every column whose XOR is 1 exactly one, every bit's doubt is known, and
// no byte was read past the announced length (bits may have slipped in, and a
// syndrome the doubtful bits happen to cover then mends nothing); a bit of
// the flag is never singled out.
std::vector<size_t> BitsSingledOut(const DataBlock& block);

// Whether a block read by its pulses (`byPulses`) goes in place of the plain
// reading of its stretch, which `plainHolds` when some plain block there holds
// its checksum: at the ROM's timings, or their proportions at another speed
// (`romTiming`), the plain decoding reads better, unless it failed where the
// pulses hold; at other timings a reading by the pulses that holds replaces
// any plain one, since at the ROM's bit lengths that one is wrong whatever
// its checksum says. But a plain block
// there that holds with the length its trusted header announced
// (`announcedPlain`) gives way only to a reading of the same bytes, which
// brings its timings: noise read by the pulses can hold its checksum too.
bool ReplacesPlainReading(const DataBlock& byPulses, bool romTiming, bool plainHolds,
                          const DataBlock* announcedPlain = nullptr);

// How many of the block's bits are marked doubtful.
long DoubtfulBits(const DataBlock& block);
// At most one doubtful bit per checksum column: few enough that a trusted
// block with a known length needs no second reading.
constexpr long kDoubtsVouchedFor = 8;
// Fewer likely wrong bits than this, by their confidences: a block whose
// checksum holds is then wrong with odds below 1 in 800 (a wrong block
// passes the checksum once in 256).
constexpr double kMostExpectedBitErrors = 0.3;
// A reading by the ROM's timings shows a slip: more zeros filled in or
// counted in doubt (Rest0, Float0) than one per checksum column, or any with
// bits left over after its last whole byte. A wrong reading whose checksum
// holds by chance looks so; a right one hardly ever does.
bool LooksSlipped(const DataBlock& block);
// A trusted block that its length vouches for too (the length a header
// announced, a header's own, or the signal ending right after its last
// byte), with few doubtful bits or few likely wrong ones.
bool VouchedFor(const DataBlock* before, const DataBlock& block);

// A header's own data block confirms it: `data`, the block after it (if
// any), is trusted after it (its checksum holding, with the length the
// header announces and the data flag).
bool ConfirmedByItsData(const DataBlock& header, const DataBlock* data);
// Its data block contradicts a trusted header: it holds its checksum but
// with another length or flag. One of the two is wrong, and neither says which.
bool ContradictedByItsData(const DataBlock& header, const DataBlock* data);
// Each trusted header of `tape` that its data block contradicts, noted as
// unconfirmed: it is kept, since a header may announce another block than
// the one a loader reads after it, but not passed off as confirmed.
void NoteHeadersTheirDataContradicts(Tape& tape);

// Where copies read a stretch otherwise, `block` (its checksum holding,
// after `before`) is believed only where another source read the same bytes
// (`sameBytesElsewhere`), or, a header, its data block `data` confirms it, or,
// a data block, it has the length its trusted header announced: a checksum
// alone holds for one wrong reading in 256, and noise gives many.
bool BelievedAmongCopies(const DataBlock* before, const DataBlock& block, bool sameBytesElsewhere,
                         const DataBlock* data);

// Read by the same reader in the same take and channel: one source.
bool SameSource(const DataBlock& a, const DataBlock& b);
// `other` confirms `block`: the same bytes, from another source.
bool Confirms(const DataBlock& other, const DataBlock& block);
// Some block of `blocks` confirms `block`.
bool ConfirmedBy(const std::vector<DataBlock>& blocks, const DataBlock& block);
