// Signal no reader decodes, kept at its own pulses where they are regular: a
// tone (pulses of one length) or a short sequence of pulses of a few
// lengths, each pulse written as its length's mean. The image then plays
// each pulse within the self-check's tolerance (kPulseShare) by
// construction; signal of any other shape stays raw, at the recording's
// resolution.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/ports.h"
#include "core/tape.h"

// The pulses of samples [from, to) of `archive` as a Tone or a PulseSequence
// where they are regular; nothing where they are not, hold a silence, or
// the archive can't give them.
std::optional<TapeItem> RegularSignal(SampleArchive& archive, int32_t from, int32_t to);

// The same of pulse lengths in T-states, as heard in [from, to).
std::optional<TapeItem> RegularPulses(const std::vector<double>& lengths, int32_t from, int32_t to);
