// Repair: a second look at the stretches of a recording that the plain
// decoding did not read whole. The plain tape is walked block by block:
//   - a run of untrusted blocks (a bad checksum, a fragment cut from a pilot
//     by a dropout, a data block of another length than its header
//     announced) marks a stretch, from the end of the trusted block before
//     it to the start of the trusted block after it;
//   - a trusted block with doubtful decisions, or one that nothing but its
//     checksum vouches for (no header announced it), is read again over its
//     own stretch, and another reading may outvote it (SecondOpinion);
//   - a trusted header with no data block after it, and a gap long enough
//     to hide a block, are read again, a long gap window by window.
// Over a stretch, the readers (readers.h) run in turn until one reading can
// be trusted whole under the trust rules (trust.h) and misses no block
// another reading found; failing that, a sweep takes the earliest block some
// reading can be trusted on, again and again, and looks again at the gaps
// between them. What stays untrusted is kept as the plain decoding read it,
// its fragments dropped with a note, and only one reading of each lost
// block stays (OneCopyOfEachLostBlock). The repaired blocks are spliced into
// the plain tape, whose measured pauses they keep (splice.h).
// Stretches are read from the archive one at a time: nothing else of the
// recording is held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/settings.h"
#include "core/tape.h"

// The plain tape of one copy (take and channel `origin`), repaired from its
// samples in `archive`. With `questioning`, a block that only its checksum
// vouches for (no header, none announcing it) is questioned: a level-
// normalised reading that looks slipped (LooksSlipped) does not confirm it,
// and where it looks slipped and no reading agrees, it is noted "unconfirmed".
Tape RepairTape(Tape plain, SampleArchive& archive, const DecoderSettings& settings, Origin origin = {},
                bool questioning = false);

// The blocks of samples[from, to) that the readers can be trusted on
// (`header`: the block before the stretch, if any); empty when none.
std::vector<DataBlock> ReadStretchAgain(SampleArchive& archive, int32_t from, int32_t to, const DataBlock* header,
                                        const DecoderSettings& settings, Origin origin = {});
