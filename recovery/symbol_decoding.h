// The data of a block read by its pulses, decoded as symbols: a scheme of
// three or four symbols of two pulses, or of two symbols whose two pulses
// differ, becomes a generalized block with its symbol table. The pulses are
// paired from the first, the pairs grouped by their two lengths, and the
// scheme is clear when a few frequent groups, each of its own lengths, hold
// nearly every pair. Symbol values follow the symbols' lengths: the
// shortest is 0. A pair far from every symbol is decoded as the nearest, in
// doubt.
//
// Bits of two equal pulses (two symbols, each of one length twice) are no
// such scheme: the reader by pulses decodes them as bits of two lengths,
// and so are pairs of the same two lengths in every order (such bits with
// some of their pulses misheard).
//
// The checksum of a generalized block is unknown unless its flag byte (0xFF,
// or 0x00 of a 19-byte header) and its XOR hold: such schemes need not have
// either.
#pragma once

#include <optional>
#include <vector>

#include "core/tape.h"

// A block as the reader by pulses found it, in samples: its lead and its
// data pulses.
struct SymbolStretch {
  double Start = 0;  // the pilot's first pulse
  double PilotPulse = 0;
  int PilotPulses = 0;
  double Sync1 = 0, Sync2 = 0;
  std::vector<double> Lengths;  // the data pulses, in order
  double End = 0;               // where the last data pulse ends
};

// The generalized block of `stretch`, its pulses paired from the first; none
// when they make no clear scheme of symbols, when one is left unpaired, or
// when they are bits of two equal pulses.
std::optional<DataBlock> DecodeSymbols(const SymbolStretch& stretch, Origin origin);
