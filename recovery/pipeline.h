// The recovery pipeline: the one place that knows the order of recovery.
// Each copy of the tape (a take, or a channel of one) is repaired from its
// samples, then its blocks at other timings are read from them too (the
// signal no reader decodes kept raw of the first copy alone), each stage on
// several threads when the plan allows; then the copies are combined (as
// channels of one recording, or as takes), the blocks at other timings as
// the others are, and the first copy's raw signal is kept where the
// combined tape has no block; last, the blocks read at the ROM's bit lengths
// but at another speed get their recorded timings. The result does not
// depend on the number of threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/tape.h"
#include "recovery/loss_figure.h"
#include "recovery/merge.h"
#include "recovery/splice.h"

struct RecoveryPlan {
  bool Repair = false;        // each copy's stretches in doubt read again
  int Takes = 1;              // takes asked for: more than one, the copies are takes; else channels of one recording
  bool OtherTimings = false;  // blocks at other timings read from each copy's samples
  bool KeepRaw = true;        // with OtherTimings: the signal no reader decodes kept as raw signal
  bool NameUndecoded = false; // without OtherTimings: the signal no reader decodes named (LeftOut)
  bool RecordedTimings = false;  // blocks read at the ROM's bit lengths off its speed given their timings (Timed)
  bool OneDamagedCopy = false;  // of the damaged copies of a lost block, the best alone kept (lost_copies.h)
  bool FigureLosses = false;    // each block left bad noted with how far below the noise its weakest stretch lay
  // Readings that only their checksum vouches for questioned: channels that
  // contradict read again together, a doubtful block no reading agrees with
  // said to be unconfirmed.
  bool Questioning = false;
  int Threads = 1;            // copies repaired at once
  // A copy with nothing trusted in its plain reading, whose peak asks for a
  // lower PilotMinAmplitude than Settings', decoded again at that level.
  bool FindLevel = false;
  DecoderSettings Settings;
  // Told each stage as it begins ("combining the 2 channels"); none: nothing is said.
  std::function<void(const std::string&)> ShowStage;
};

struct Recovered {
  Tape Items;
  std::vector<std::string> Warnings;  // for standard error and the log: why something was not done
  std::vector<std::string> Notes;     // for the log: what was done besides the plan
  std::string Violation;              // what makes Items unsound (TapeViolation), or empty
  std::vector<SampleSpan> LeftOut;    // the signal no reader decoded, not in Items: without KeepRaw or OtherTimings, or unreadable again
  std::optional<WeakestLoss> Weakest; // with FigureLosses: the longest stretch under the noise of a block left bad
};

// The copies (the first: the recording itself), recovered as `plan` says.
// A copy whose Samples are none is not repaired nor read at other timings;
// raw signal is kept only where the first copy's samples can be read again.
Recovered Recover(std::vector<CopyOfTape> copies, const RecoveryPlan& plan);
