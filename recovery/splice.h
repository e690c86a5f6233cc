// The splice: the one place where items are put into a tape in place of
// what they overlap, and the pauses the session measured are kept around
// them. No pause is made up: a pause stays only where it still lies between
// items (whole, or cut around what now lies in it), and a block that a
// reader of recovery placed gets the pause before it from the item before.
// Blocks given in start order that do not overlap make a sound tape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/tape.h"

// A stretch of samples, [From, To).
struct SampleSpan {
  int32_t From = 0, To = 0;
};

// Whether [aFrom, aTo) and [bFrom, bTo) share a sample.
inline bool Overlaps(int32_t aFrom, int32_t aTo, int32_t bFrom, int32_t bTo) { return aFrom < bTo && bFrom < aTo; }

// A stretch of a tape's blocks, [First, End), and the blocks that take its place.
struct Replacement {
  size_t First, End;
  std::vector<DataBlock> Blocks;
  std::string NoteForNext;  // said on the next block written
};

// `blocks` with each replacement (in order, not overlapping) in place.
std::vector<DataBlock> Replaced(std::vector<DataBlock> blocks, std::vector<Replacement> replacements);

// `item` in place of every item of `items` that it overlaps, after them;
// how many it took the place of.
size_t PutInPlace(Tape& items, TapeItem item);

// [from, to) without the stretches of `covered` (in start order), the pieces
// at least `shortest` long.
std::vector<SampleSpan> Uncovered(int32_t from, int32_t to, const std::vector<SampleSpan>& covered, int32_t shortest);

// The stretches that `items` and `decoded` cover, in start order.
std::vector<SampleSpan> Covered(const Tape& items, std::vector<SampleSpan> decoded);

// How the measured pauses are kept around the items of a splice.
enum class PauseCut {
  // Items in the order given: a pause stays whole where it lies between two
  // of them (or after the last) and goes where one lies in it.
  Whole,
  // Items put in start order: a pause is cut around whatever lies in it, and
  // the pieces at least ShortestPause long stay.
  Around,
};

// Whose pause before is measured again: a block that no plain reading placed.
bool PlacedByRecovery(const DataBlock& block);

struct SpliceRules {
  PauseCut Pauses = PauseCut::Whole;
  int32_t ShortestPause = 0;        // PauseCut::Around: shorter pieces go
  std::vector<SampleSpan> Decoded;  // PauseCut::Around: stretches some reader decoded, which cut pauses as items do
  // The blocks that get the pause before them from the end of the item before.
  bool (*Remeasured)(const DataBlock&) = PlacedByRecovery;
};

// A tape of `items` (blocks and raw signal) with the pauses of `measured`
// kept around them as `rules` say.
Tape Spliced(const Tape& measured, Tape items, const SpliceRules& rules = {});
// The same of blocks only.
Tape Spliced(const Tape& measured, std::vector<DataBlock> blocks);
