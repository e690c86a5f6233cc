// A second reader for stretches the plain decoding lost to noise. It finds a
// pilot tone by its half waves (on a lightly smoothed copy of the signal),
// takes the tape speed from the pilot and the polarity from the sync pulse,
// and then decides every bit over its whole length: the signal between the
// end of a zero bit's first half and the end of a one bit's first half is
// against the bit's polarity for a zero, with it for a one. The margin of
// that decision is the bit's confidence. Each bit's edges correct the
// timing, so the reader follows the tape's speed.
#pragma once

#include <cstdint>
#include <vector>

#include "core/rom_timing.h"
#include "core/tape.h"

struct BitSyncBlock {
  DataBlock Block;               // Info: positions, length, checksum; Doubtful empty
  std::vector<float> Confidence;  // one per bit: the decision's margin in signal levels (0: a guess)
};

// The pulses of the blocks to read, in T-states at standard speed: a pilot
// pulse, the sync pulses, and the two pulses of a zero bit and of a one, the
// one's each at least as long as the zero's, its first not much longer than
// the whole zero (the ROM's bits: two equal pulses, a one's twice a zero's).
struct BitTiming {
  int32_t PilotPulse = Rom::PilotPulse;
  std::vector<int32_t> Sync = {Rom::Sync1Pulse, Rom::Sync2Pulse};
  int32_t Zero[2] = {Rom::ZeroPulse, Rom::ZeroPulse};
  int32_t One[2] = {Rom::OnePulse, Rom::OnePulse};
};

// Every block found in `samples`; positions are offset by `offset`.
// `speedPercent` is the speed the tape ran at nearby (0: unknown). A block
// ends where the signal falls silent, or after the length it must have: for
// the first block `expectedLength` (0: unknown), for a block after a good
// header the length that header announces. The blocks have the ROM's
// timings, or `timing`.
std::vector<BitSyncBlock> ReadBitSynchronous(const std::vector<int16_t>& samples, int32_t offset,
                                             int32_t expectedLength = 0, int speedPercent = 0,
                                             const BitTiming& timing = {});

// The level of a stretch's signal: the magnitude that 10 % of its samples exceed.
float SignalLevel(const std::vector<int16_t>& x);

// How many of the bits are likely wrong: each bit's chance of being wrong
// under Gaussian noise, from its confidence against the block's median
// (the signal) and their spread (the noise), summed.
double ExpectedBitErrors(const std::vector<float>& confidence);

// The bits whose confidence is below a third of the block's median: the
// doubtful ones, for checksum-guided correction.
std::vector<bool> DoubtfulByConfidence(const std::vector<float>& confidence);
