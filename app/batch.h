// Batch: several recordings decoded at once, one session per thread, the
// largest first. Each recording's folder and files are what a serial run
// gives (the folders are claimed beforehand, in the order given); its log
// lines reach standard output together, in the order the recordings were
// given. On a terminal a progress line tells recordings done, blocks found,
// the share of audio read and the time left.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "app/job.h"

// What runs job number `index` (of the jobs as given); DecodeRecording when none.
using BatchDecode = std::function<JobResult(const JobOptions& options, size_t index)>;

// Runs every job on up to `threads` threads; the worst exit status of the
// jobs (ExitStatusOf).
int RunBatch(std::vector<JobOptions> jobs, int threads, bool showProgress, const BatchDecode& decode = nullptr);
