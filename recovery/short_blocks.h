// Short blocks read by their pulses: blocks of fewer bytes than a header,
// and blocks after a pilot of a few pulses. A checksum can't vouch for them
// as it does for a longer block, so they are blocks only where their lead
// and their bits are clear: noise, clicks and the tail of a damaged block
// (whose "pilot" is a run of one bit length, and whose "sync" a bit of the
// other) make no such block.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/tape.h"
#include "recovery/turbo_reader.h"

// The pilot the reader's search asks for, in pulses, and the fewest pulses
// of a short pilot, which an island of pulses between silences may begin with.
constexpr int kLongPilotPulses = 100;
constexpr int kShortestPilotPulses = 4;

// Whether measured timings (in T-states) begin with a loader's lead rather
// than with data: a sync pulse unlike the pilot and both bit lengths, or a
// sync at the ROM's proportions to the pilot; and, for a pilot shorter than
// kLongPilotPulses, a pilot unlike both bit lengths too.
bool IsClearLead(const BlockTiming& timing);

// A block read by its pulses, shorter than a header, that is a block and no
// fragment: a clear lead, every bit clear, and its XOR checksum holding
// where it has one (two bytes or more, the last one whole).
bool IsClearShortBlock(const DataBlock& block);

// The lead of an island of pulses (those between two silences, in order)
// that begins with a short pilot (kShortestPilotPulses pulses, fewer than
// kLongPilotPulses) and a sync shorter than its pulses: where its data
// pulses begin, and the lead measured in samples.
struct ShortLead {
  double Start = 0, PilotMean = 0;
  int PilotPulses = 0;
  double Sync1 = 0, Sync2 = 0;
  size_t FirstData = 0;  // index in the island
};
std::optional<ShortLead> ShortLeadOf(const std::vector<HeardPulse>& island);

// A block read after a short lead that holds: a short one that is no
// fragment (IsClearShortBlock); a longer one with every bit clear, a clear
// lead and no checksum that fails.
bool HoldsAfterShortLead(const DataBlock& block);

// The bit lengths of data pulses all of one length (a block of 0x00 or 0xFF
// bytes), which the data alone can't give: the ROM's, scaled to the pilot,
// when the pilot and sync (in samples) have the ROM's proportions and every
// pulse lies near one of them. False otherwise.
bool RomBitLengths(double pilot, double sync1, double sync2, const std::vector<double>& lengths, double& zero,
                   double& one);
