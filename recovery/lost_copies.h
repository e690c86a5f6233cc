// One damaged copy of a lost block. Where a trusted header's data block
// stays bad, every reading within the time that block can take after the
// header (up to the next good block or the next header) is a damaged copy
// of it: a piece a
// reader broke off, another channel's or take's reading, a reading of its
// signal at other timings. Of two or more, the best alone is written (the
// longest, then the least doubtful); the others are dropped, said on it,
// and their signal is kept raw where the recording can give it again. A
// bad copy that is the only one of its block stays as it is.
#pragma once

#include "core/ports.h"
#include "core/tape.h"

// The damaged copies of each lost data block of `tape` that are not its best
// one, dropped; their signal kept raw from `samples` (the recording of the
// tape's time base, if it can be read again) where they are of `take`.
void KeepOneDamagedCopy(Tape& tape, SampleArchive* samples, int take);
