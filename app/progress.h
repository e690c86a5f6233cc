// Progress: the recording's samples read with a progress line on a
// terminal, the share read for a batch and the measure of the signal; the
// stages of a recording read in several passes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/job_options.h"
#include "app/summary.h"
#include "core/ports.h"
#include "input/recording.h"

// The recording's samples, with a progress line on standard error every 30
// seconds of audio read; measured into `measure` (none: not measured).
class ProgressSource : public SampleSource {
 public:
  // `stage`, when there are several: what this reading is ("2 channels at
  // once"); `share`: where the share read goes, for a batch's progress line.
  ProgressSource(Recording& recording, const std::string& name, bool show, SignalMeasure* measure,
                 const std::string& stage = "", std::atomic<int>* share = nullptr)
      : recording_(recording), inner_(recording.Samples()), name_(name), stage_(stage), show_(show),
        measure_(measure), share_(share) {}
  ~ProgressSource() override { EndLine(); }

  // The progress line ends (the reading has), for the lines of later passes.
  void EndLine();

  size_t Read(int16_t* out, size_t count) override;
  SourceStatus Status() const override { return inner_.Status(); }
  // Samples read so far.
  int64_t Position() const { return position_; }

 private:
  void Measure(const int16_t* samples, size_t count);

  static constexpr int64_t kShareEverySamples = 48000;

  Recording& recording_;
  SampleSource& inner_;
  std::string name_, stage_;
  bool show_;
  SignalMeasure* measure_;
  std::atomic<int>* share_;
  int64_t position_ = 0, lastShown_ = 0, lastShared_ = 0;
  bool shown_ = false;
};

// On a terminal, the pass that runs now, when a recording has several.
void ShowStage(const JobOptions& options, const std::string& stage);
