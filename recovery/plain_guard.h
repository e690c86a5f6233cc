// The guard of recovery: no block that the plain reading read whole and the
// trust rules believe is lost unsaid. Whatever the passes did, a trusted
// block of the first copy's plain reading stays in the result: as read, or
// in place of a block there that is trusted too (a reading of the same
// stretch that the passes chose); where neither is, it is put back as read,
// in place of the untrusted items over its stretch, with a note.
#pragma once

#include "core/tape.h"

// `recovered` with every trusted block of `plain` that it lost put back.
Tape WithTrustedPlainBlocks(const Tape& plain, Tape recovered);
