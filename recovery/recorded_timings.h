// The timings of the blocks that a reader at the ROM's bit lengths read (the
// session, the bit-synchronous reader, a combination of copies) at another
// speed than the ROM's: such a block was recorded at timings of its own,
// which the image must play back. They are measured by the pulses of its
// stretch where the reader of any timing reads the block there, else
// taken from the speed the session measured over it.
#pragma once

#include "core/ports.h"
#include "core/tape.h"

// `tape` with every block not read by its pulses whose speed is not the
// ROM's (AtRomSpeed) at its recorded timings: those of the block of its
// length that ReadAnyTiming reads over its stretch of `archive` (if any, and
// only for blocks of `origin`'s take, whose time base the archive has),
// Timed unless they are the ROM's after all; else the ROM's timings scaled
// to its mean speed, Timed.
Tape WithRecordedTimings(Tape tape, SampleArchive* archive, const Origin& origin);
