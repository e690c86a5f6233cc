// The copies of a tape that a job decodes: the recording, each further take,
// and with every channel asked for, each channel of them; a take's channels
// decoded on threads of their own while the run may use several. Each copy
// is what a serial run gives, its samples kept so that it can be read again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/job_options.h"
#include "app/summary.h"
#include "core/ports.h"
#include "input/recording.h"
#include "input/sample_archive.h"
#include "recovery/merge.h"

// How many threads a run that may use `threads` uses at once, for the
// channels of a recording and the decoding of its file (a build without
// threads: one).
int UsableThreads(int threads);

struct DecodedCopies {
  std::vector<CopyOfTape> Copies;  // each take in turn, each channel of it
  // The samples each copy can be read again from (a copy's Samples points
  // into them): none where they could not be kept.
  std::vector<std::unique_ptr<SampleArchive>> Archives;
  int Takes = 1;                   // the takes asked for, those that could not be opened too
  // The run was stopped while the last of Copies was read; whether the
  // first was read to its end all the same.
  bool Stopped = false, FirstFinished = true;
  JobStatus Status = JobStatus::Succeeded;
};

// Every copy that `options` asks for decoded plainly; the first copy's
// reading also goes to `stream` as it is read. What the log should say
// (a recording with more channels than are combined) goes into `notes`; the
// signal is measured into `measure`.
DecodedCopies DecodeCopies(const JobOptions& options, Recording& first, TapeSink& stream, std::string& notes,
                           SignalMeasure& measure);
