// Combining copies of one tape: the channels of a recording (one time base)
// or several takes (other lead-in, other speed). The copies' blocks are
// matched by a sequence alignment on kind, name, length and content (and,
// for channels, position); each matched block is taken from a copy whose
// checksum holds, and where none holds, the copies' bits are combined (an
// undoubtful bit wins over a doubtful one) and checked again. Blocks that
// only one copy has are kept from it. Takes that match too little are
// judged to be of different tapes: nothing is combined, every block is kept
// from where it was read, with a warning.
#pragma once

#include <string>
#include <vector>

#include "core/settings.h"
#include "recovery/bit_sync_reader.h"
#include "recovery/tape.h"

struct CopyOfTape {
  std::vector<KeptBlock> Blocks;
  std::string Label;  // "channel 2", "take 2": how the log names where a block came from
  // The copy's samples, if kept: a block that no copy read whole is then read
  // again bit by bit in every copy, and the readings' bits combined by
  // confidence.
  const SampleStore* Samples = nullptr;
};

struct CombineResult {
  std::vector<KeptBlock> Blocks;  // in the first copy's time base where it has them
  std::string Warning;            // empty, or why nothing was combined
};

// `sameTimeBase`: the copies are channels of one recording, so a match must
// also start at about the same time.
// With `settings`, a block that no copy read whole is also read again by the
// repair passes in each copy that kept its samples.
CombineResult CombineCopies(const std::vector<CopyOfTape>& copies, bool sameTimeBase, const std::string& copiesName,
                            const DecoderSettings* settings = nullptr);

// Soft combination of readings of one block: each bit takes the sign of the
// sum of the copies' confidences (a one counting up, a zero down), and
// that sum's size as its confidence. False unless the lengths are equal.
bool CombineByConfidence(const std::vector<BitSyncBlock>& readings, BitSyncBlock& combined);

// The bytes the copies agree on, bit by bit, where their lengths are equal:
// an undoubtful bit wins over a doubtful one, the majority among equals;
// bits still in doubt stay doubtful in the result. False when the copies
// cannot be combined (other lengths, too little in common).
bool CombineBits(const std::vector<const KeptBlock*>& copies, KeptBlock& combined);
