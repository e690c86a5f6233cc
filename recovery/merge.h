// The merger of copies of one tape: the channels of a recording (one time
// base) or several takes (other lead-in, other speed). The copies' blocks
// are matched by a sequence alignment on kind, name, length, content and
// timings (a block at other timings matches only one at about the same
// timings, or one with its bytes; a piece of it that a dropout cut short,
// the reading another copy has whole), and, for channels, position; each
// matched block is taken from a copy where it is trusted, and where none
// is, it is read again bit by bit in every copy and the readings combined
// by confidence (at the ROM's timings only, which those readers read), or
// the copies' bits combined (an undoubtful bit wins over a doubtful one),
// and checked again.
// Blocks that only one copy has are kept from it, but for broken pieces of
// a block that another copy read whole, which are dropped with a note; a
// take's block that the first take has no reading of is placed where the
// first take holds it, by the ends of the blocks both read whole.
// Copies (takes or channels) that match too little are judged to be of
// different tapes: nothing is combined, every block is kept from where it
// was read, with a warning (two broken readings of a block count as a match
// where they begin alike).
// The result keeps the measured pauses that still lie between its blocks
// (splice.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/settings.h"
#include "core/tape.h"
#include "recovery/bit_sync_reader.h"

struct CopyOfTape {
  Tape Items;
  std::string Label;  // "channel 2", "take 2": how the log names where a block came from
  // The copy's samples, if they can be read again: a block that no copy read
  // whole is then read again in every copy, and the readings' bits
  // combined by confidence.
  SampleArchive* Samples = nullptr;
  Origin Of;          // its take and channel
  int Peak = 0;       // the largest magnitude of its samples, as they were read (0: not measured)
};

struct CombineResult {
  Tape Items;           // in the first copy's time base (another take's blocks mapped onto it), with its pauses
  std::string Warning;  // empty, or why nothing was combined
};

// `sameTimeBase`: the copies are channels of one recording, so a match must
// also start at about the same time.
// With `settings`, a block that no copy read whole is also read again by the
// repair passes in each copy whose samples can be read again.
// The copies' tapes are taken in: each block of the result is moved from
// where it was read, or made anew.
// With `readContradictionsAgain`, channels' readings of one stretch that
// contradict, neither believed, are read again together by time.
CombineResult CombineCopies(std::vector<CopyOfTape> copies, bool sameTimeBase, const std::string& copiesName,
                            const DecoderSettings* settings = nullptr, bool readContradictionsAgain = false);

// Copies that are the channels of takes (in take order), each take's
// channels combined into one copy of that take, in its own time base: a
// take is then matched with the others by what its channels together hold,
// and a damaged channel does not split it off. Copies of one channel each
// stay as they are; a warning of the channels' combination goes to `warnings`.
std::vector<CopyOfTape> ChannelsCombinedPerTake(std::vector<CopyOfTape> copies, const DecoderSettings* settings,
                                                std::vector<std::string>& warnings,
                                                bool readContradictionsAgain = false);

// Soft combination of readings of one block: each bit takes the sign of the
// sum of the copies' confidences (a one counting up, a zero down), and
// that sum's size as its confidence. False unless the lengths are equal.
bool CombineByConfidence(const std::vector<BitSyncBlock>& readings, BitSyncBlock& combined);

// The bytes the copies agree on, bit by bit, where their lengths are equal:
// an undoubtful bit wins over a doubtful one, the majority among equals;
// bits still in doubt stay doubtful in the result. False when the copies
// cannot be combined (other lengths, too little in common).
bool CombineBits(const std::vector<const DataBlock*>& copies, DataBlock& combined);
