// Summary: the texts that tell how a recording went, on standard error and
// in its log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "output/writer_set.h"
#include "recovery/loss_figure.h"

class RunFiles;

// What a recording looked like: its length and its loudest sample.
struct SignalMeasure {
  int64_t Samples = 0;  // at 48000 a second
  int Peak = 0;         // largest magnitude of a sample, 0 to 32768 (a raw header excluded)
};

// The line that tells how a recording went: blocks found, passed and
// failed, the audio's length and the folder; with no block, the peak level
// and the setting that may help. `folder` is shown as given.
// `played`: what the self-check of the image written says, or nothing.
std::string SummaryLine(const std::string& recording, int blocks, int failed, const SignalMeasure& signal,
                        const std::string& folder, const DecoderSettings& settings, const std::string& played = "");
// The same line of the best reading: the blocks counted without their
// fragments, which are counted apart, the longest stretch under the noise
// of a failed block (`weakest`), and the signal no reader decoded, kept raw
// or left out, named with its length and where it starts.
std::string SummaryLine(const std::string& recording, const WrittenCounts& counts, const SignalMeasure& signal,
                        const std::string& folder, const DecoderSettings& settings, const std::string& played = "",
                        const std::optional<WeakestLoss>& weakest = std::nullopt);

// A recording as messages name it: "standard input" for "-".
std::string RecordingName(const std::string& recording);

// The log line of a run stopped before the end of its recording.
std::string StoppedLine(const SignalMeasure& measure);

// Up to three names, then how many more.
std::string Listed(const std::vector<std::string>& names);

// What became of an earlier run's files in the folder, for the summary:
// the backups kept of those replaced by other bytes, and the others left as
// they were. Settles the run's backups first.
std::string EarlierRunText(RunFiles& files);
