// Repair: a second look at the stretches of a recording that the plain
// decoding did not read whole. A block whose checksum failed, or a run of
// fragments (blocks too short to be blocks, cut from a pilot by a dropout),
// marks a stretch: from the end of the good block before it to the start of
// the good block after it. Over that stretch further sessions run:
//   - the samples as they are, watching which bits were doubtful, so that a
//     bad block can be corrected where its checksum singles out one answer;
//   - the samples level-normalised (every half wave brought to one peak), so
//     that dropouts and dips keep the detector's thresholds.
// A good header with no data block after it marks the stretch up to the
// next block.
// A stretch's blocks are replaced only by blocks that pass every check (the
// checksum, the length a header announced, no fragments); otherwise the
// plain blocks stay, fragments aside, marked as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "recovery/tape.h"

// A block too short to be one: fewer bytes than a flag, one data byte and a
// checksum, or a bad block shorter than a header.
bool IsFragment(const KeptBlock& block);

// The blocks without their fragments, each run of them said on the block
// after it (or, at the end, on the one before). A bad short block right
// after a good header is that header's data, damaged: it is kept. `header`
// is the block before the first, if any.
std::vector<KeptBlock> WithoutFragments(const std::vector<KeptBlock>& blocks, const KeptBlock* header);

// Flips the doubtful bits that the checksum singles out: each of the 8 bit
// columns of the XOR must hold at most one doubtful bit, and every column
// whose XOR is 1 exactly one. True (and the bits flipped, the block
// rejudged) only then; `flipped` tells how many bits changed.
bool CorrectByChecksum(KeptBlock& block, int& flipped);

// Whether the block's checksum holds, as read or once CorrectByChecksum has
// corrected it, which it tries only when `correctable` (the block's length is
// known); a correction is noted on the block ("repaired 3 bits").
bool ChecksumHoldsOrCorrected(KeptBlock& block, bool correctable);

// Every half wave of the samples scaled to one peak, at most 24 dB up.
std::vector<int16_t> LevelNormalised(const std::vector<int16_t>& samples);

// The plain tape of `samples` (the whole recording, 48 kHz) repaired.
Tape RepairTape(const Tape& plain, const SampleStore& samples, const DecoderSettings& settings);

// The blocks of samples[from, to) that the passes can be trusted on
// (`header`: the block before the stretch, if any); empty when none.
std::vector<KeptBlock> ReadStretchAgain(const SampleStore& samples, int32_t from, int32_t to, const KeptBlock* header,
                                        const DecoderSettings& settings);

// Decodes a stretch of a recording that starts at sample `from` with a session
// of its own; positions in the result are the recording's, and each block
// keeps which of its bits were doubtful.
Tape DecodeStretch(const std::vector<int16_t>& stretch, int32_t from, const DecoderSettings& settings);
