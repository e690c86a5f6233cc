// The data of a block read by its pulses, decoded as symbols: a scheme of
// three or four symbols of two pulses, or of two symbols whose two pulses
// differ, becomes a generalized block with its symbol table. The pulses
// after the pilot are the sync, then the data paired from its first; the
// pairs are grouped by their two lengths, and the scheme is clear when a
// few frequent groups, each of its own lengths, hold nearly every pair. A
// pair far from every symbol is decoded as the nearest, in doubt.
//
// Where the sync ends is not known: the data are paired from the first
// pulse after the sync's first and from the second (a pulse left over at
// the end dropped), and the sync takes up to a few pulses more. The
// reading kept is one whose flag and XOR hold, else the one of fewer
// symbols (a scheme of two paired a pulse off makes four), else the one
// that drops no pulse, its data from their first pair near a symbol. Symbol values follow the symbols' lengths, the
// shortest 0, unless only another order of them makes the flag and XOR
// hold (the first such order from that of lengths: of four symbols the XOR
// tells apart little more than the flag's symbol).
//
// A pilot whose pulses alternate between two lengths that no one length
// plays back (a leader) is a symbol of those two pulses, repeated.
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

// A block as the reader by pulses found it, in samples: its pilot and the
// pulses after it.
struct SymbolStretch {
  double Start = 0;  // the pilot's first pulse
  double PilotPulse = 0;
  int PilotPulses = 0;  // none: the sync or the data come first
  // The means of the pilot's pulses at even and at odd places from its first.
  double PilotFirst = 0, PilotSecond = 0;
  std::vector<double> Lengths;  // the pulses after the pilot, sync and data, in order
  double End = 0;               // where the last pulse ends
};

// The generalized block of `stretch`; none when no sync of a few pulses
// leaves data pulses that pair into a clear scheme of symbols, or when they
// are bits of two equal pulses.
std::optional<DataBlock> DecodeSymbols(const SymbolStretch& stretch, Origin origin);
