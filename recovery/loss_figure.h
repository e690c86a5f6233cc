// How far below the noise the signal of a block left bad lay. The noise's
// power is measured in the recording's quiet (its quietest stretch that
// holds no tape signal: the hiss of a pause), the block's in short windows
// over it; a window whose power beyond the noise's is under
// the noise's holds bits below the noise. The longest run of such windows
// is the block's weakest stretch: its depth, its length and about how many
// bits it spans are what the recording holds there, a figure, not a verdict
// on whether the block can be read. A block with no such run (a misread of
// a strong signal) has no figure.
//
// Where several copies share one time base (the channels of a recording), a
// window is weak only where it is weak in every copy: a bit whole in one
// channel is held by the recording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ports.h"
#include "core/tape.h"
#include "recovery/splice.h"

struct WeakStretch {
  int32_t From = 0, To = 0;   // samples
  double DbBelowNoise = 0;    // the signal's power under the noise's over the stretch
  bool Deeper = false;        // no signal told from the noise's spread there: DbBelowNoise is a bound
  int Bits = 0;               // about how many of the block's bits it spans
};

// The noise's power (mean square) in `archive`: that of its quietest 100 ms
// that holds no tape signal and is not digital silence; none where it has
// no such stretch.
std::optional<double> NoisePower(SampleArchive& archive);

// A copy's samples and the power of its noise.
struct NoisyCopy {
  SampleArchive* Samples = nullptr;
  double Noise = 0;
};

// The weakest stretch of `block` (its reading's span) and of the rest of
// its signal up to `restEnd` (before the end of the reading: none) in
// `copies` (samples of one time base), each against its noise;
// `samplesPerBit` counts its bits. The rest ends where the signal last
// stands over the noise. None where no run of windows lies under the noise.
std::optional<WeakStretch> WeakestStretch(const std::vector<NoisyCopy>& copies, SampleSpan block, int32_t restEnd,
                                          double samplesPerBit);

// "12 dB below the noise for 40 ms, about 50 bits".
std::string WeakStretchText(const WeakStretch& weak);

// The weakest stretch of any block, and the start of its block.
struct WeakestLoss {
  WeakStretch Stretch;
  int32_t BlockStart = 0;
};

// Each block of `tape` whose checksum is wrong noted with its weakest
// stretch in `copies` (their noise measured once), where it has one: over
// the block and the signal no reader decodes right after it, the rest of a
// reading that broke off. The longest of them, if any.
std::optional<WeakestLoss> NoteWeakStretches(Tape& tape, const std::vector<SampleArchive*>& copies);
