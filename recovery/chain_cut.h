// Blocks of the plain reading that run on into the next block's pilot (a
// block chained with no pause, whose pilot the ROM's timings read as bits or
// as the block's last turn): each ends where the reader by pulses hears that
// pilot begin. A failed block is cut there when the bytes before the pilot
// hold their checksum; a sound one that a reader of recovery placed (the
// session ends a sound block at its last turn), whose span runs into the
// pilot, gives it up unless the next block's reading meets it there
// already. The plain session's own reading is not touched (--plain keeps it).
#pragma once

#include "core/ports.h"
#include "core/tape.h"

// `tape` with every block that no reader by pulses placed (those of
// `origin`'s take) ended where the next block's pilot begins inside it.
Tape CutAtNextPilots(Tape tape, SampleArchive& archive, const Origin& origin);
