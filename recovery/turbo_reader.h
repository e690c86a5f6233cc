// The reader of blocks at any timing. It follows the signal pulse by pulse
// (the half cycles between zero crossings, with a hysteresis that follows
// the signal's level, so that noise near zero makes no pulse), finds a pilot
// of any pulse length and count, the sync pulses after it, and the bits
// as pairs of pulses of two lengths, and measures each length for the
// block. The two bit lengths follow the tape's speed as it drifts; which
// pulse starts a pair (the signal's polarity, and a sync of two pulses or
// of three) is the pairing whose halves agree best.
//
// Data of three or four symbols of two pulses, or of bits whose two pulses
// differ, is decoded with its symbol table (symbol_decoding.h).
//
// A block whose flag byte (0xFF, or 0x00 of a 19-byte header) and XOR
// checksum hold is judged by them; one with a flag and a failing checksum
// is an Error; any other is kept with its verdict unknown, never OK.
//
// Over a whole tape, WithOtherTimings adds the blocks that the plain
// decoding did not read, in place of its failed readings of them, and keeps
// every stretch that holds tape signal but no block, as a tone or a pulse
// sequence where it is regular (regular_signal.h) and as raw signal else. It reads
// only the signal that the plain tape's trusted blocks at the ROM's speed do
// not account for: the stretches between and around them, their pilots'
// lead-in included.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/ports.h"
#include "core/rom_timing.h"
#include "core/settings.h"
#include "core/tape.h"
#include "recovery/splice.h"

struct AnyTimingReading {
  std::vector<DataBlock> Blocks;    // in order, each with Timed set
  std::vector<SampleSpan> Signal;   // the stretches that hold pulses
  SampleSpan PilotAtEnd;            // a pilot that runs to the end of what was read, or empty
};

// Every block of the recording in `archive`, read by its pulses.
AnyTimingReading ReadAnyTiming(SampleArchive& archive, Origin origin = {});
// The same of samples [from, to) alone, a stretch between blocks: the signal
// before `from` runs on into the pulses soon after it, and a block that
// runs on past `to` is not read, its lead (or a pilot running to `to`) being
// PilotAtEnd.
AnyTimingReading ReadAnyTiming(SampleArchive& archive, int32_t from, int32_t to, Origin origin = {});

// Whether the plain reading of a block already accounts for its signal: the
// session read it (a reading of recovery lies where the session's failed),
// in the time base of `origin`'s take, it is trusted (after `before`, the
// block before it, if any), and its measured speed is the ROM's within the
// tolerance of the ROM's timings (AtRomSpeed: a block at another speed may
// be at other timings, which a reading by its pulses keeps).
bool AccountsForItsSignal(const DataBlock* before, const DataBlock& block, const Origin& origin);

// `plain` with the blocks at other timings that ReadAnyTiming finds in its
// recording, outside the blocks that account for their signal: each goes in
// place of the failed plain blocks it overlaps (never of a good one), and
// the pauses are cut around it; a fragment in the pilot before a block that
// accounts for its signal is that pilot, not kept. With `keepRaw`, every
// stretch of tape signal (HoldsTapeSignal) that no block covers is kept as
// raw signal; without it, such stretches go to `leftOut` (if any), and so
// does one whose samples the archive can't give again.
Tape WithOtherTimings(const Tape& plain, SampleArchive& archive, bool keepRaw, const DecoderSettings& settings,
                      Origin origin = {}, std::vector<SampleSpan>* leftOut = nullptr);

// The stretches of tape signal in the recording in `archive` that no item
// of `tape` covers (the pilots' lead-in before its blocks included), for a
// reading that leaves the blocks at other timings out to name.
std::vector<SampleSpan> UndecodedSignal(const Tape& tape, SampleArchive& archive, Origin origin = {});

// Where the pilot of `block` begins that runs into its start from within
// samples [from, its start): pulses of its pilot's length (its measured
// timing's, else the ROM's at its speed) up to its start, broken by no gap
// that ends a stretch of signal, which a reading locked onto only later.
// Nothing where no such pilot runs into it, or the archive can't give the
// stretch.
std::optional<int32_t> LeadInStart(SampleArchive& archive, int32_t from, const DataBlock& block);

// A pulse as the follower hears it: where it starts and how long it is, in
// samples, and its largest magnitude.
struct HeardPulse {
  double Start = 0, Length = 0, Peak = 0;
};
// Every pulse of samples [from, to), in order, to `onPulse`, the archive read
// a piece at a time; a silence is no pulse. False when the archive can't
// give the stretch.
bool FollowPulses(SampleArchive& archive, int32_t from, int32_t to, const std::function<void(const HeardPulse&)>& onPulse);

// Whether a run of pulses, no silence among them, holds tape signal: its
// pulses at one or two lengths, or, for bits of two unequal halves, the
// pairs of its pulses from either one; or, in at least half of its windows,
// pulses of any lengths at one level. It hears the run a pulse at a time
// and holds a few thousand pulses at most, however long the run (noise
// makes one as long as the recording), each window judged once.
class TapeRunJudge {
 public:
  void Add(const HeardPulse& p);
  // Whether the run so far holds tape signal, were it to end here.
  bool LooksLikeTape() const;
  void Clear();
  size_t HeldPulses() const { return pulses_.size(); }

 private:
  void JudgeHead();

  std::vector<HeardPulse> pulses_;
  size_t windows_ = 0, even_ = 0;  // the windows of the pulses let go, and those at one level
  bool clustered_ = false;
};

// The signal's level at every sample of [from, to), 1 bit a sample, as the
// pulse follower hears it; nothing when the archive can't give the stretch.
std::optional<std::vector<uint8_t>> SignalLevels(SampleArchive& archive, int32_t from, int32_t to);

// Whether samples [from, to) hold tape signal as the pulse follower hears
// it: a run of pulses at one or two lengths of a tape's (a pilot, a block's
// bits, of whatever scheme), which noise, clicks and the ragged edges of a
// dropout never make. Nothing when the archive can't give the stretch.
std::optional<bool> HoldsTapeSignal(SampleArchive& archive, int32_t from, int32_t to);
