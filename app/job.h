// Job: one recording decoded into its output folder. It opens the recording,
// makes the folder, opens Log.txt and the writers, runs a session into them
// with the given observer, and closes every file however the run ends.
#pragma once

#include "app/job_options.h"

JobResult DecodeRecording(const JobOptions& options);
