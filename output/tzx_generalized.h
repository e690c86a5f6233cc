// A generalized data block (TZX ID 0x19) as the file holds it, for the
// blocks whose data are symbols (DataSymbols): libspectrum reads and plays
// such blocks but gives no way to make their symbol tables.
#pragma once

#include <cstdint>
#include <vector>

#include "core/tape.h"

// The block's bytes, its ID first: the pilot tone (its symbol of one pulse,
// or symbols.Pilot, repeated) and the sync pulses (one symbol), each where
// there is one, then the data symbols,
// every pulse starting with an edge, and `pause` milliseconds after it.
// `bytes` hold the symbols, the first in the top bits of bytes[0], and the
// last byte timing.UsedBits bits of them.
std::vector<uint8_t> GeneralizedBlock(const BlockTiming& timing, const DataSymbols& symbols,
                                      const std::vector<uint8_t>& bytes, uint32_t pause);
