// Run driver: one run decodes one recording into its output folder: buffers,
// the recording, the folder and the log, the block loop and the shutdown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct RunOptions {
  std::string Recording;        // path of the recording
  std::string OutputBase;       // folder that receives the output folder; empty: the current directory
  bool EchoLog = false;         // copy log text to standard output
  bool ShowProgress = false;    // progress line on standard error
  bool DrawCanvas = true;       // false when nobody will see the canvas
  bool PrepareCanvas = true;    // start from a fresh canvas (false: keep the window's)
};

struct RunDriverState {
  int32_t LastDetectorResult = 0;
  int64_t RecordingBytes = 0;   // size of the recording, for progress
};

extern RunDriverState RunDriver;

// NextPulseEvent, its code kept as the turn's LastDetectorResult.
int NextRecordedPulseEvent();

enum RunStatus { RunSucceeded = 0, RunFailed = 1 };

// Decodes one recording; every module starts afresh, so several runs in one
// process give what separate processes give.
RunStatus DecodeRecording(const RunOptions& options);

// The output folder for a recording: `base` joined with the recording's file
// name without its last extension. False with a message when the name has no
// extension or the path is too long.
bool OutputFolderPath(const std::string& recording, const std::string& base, std::string& folder,
                      std::string& error);

// The steps of a run, for callers that drive the decoder themselves: every
// module reset, the first fill of the sample window and the chart cleared;
// TAP files go to `folderPrefix`. The log must be open already (or not at all).
void StartDecoding(float* samples, uint8_t* block, FILE* wave, const std::string& folderPrefix);
void BlockStart();
void RunBlockLoop();

// Called by the window shell at every sweep wrap: a progress line now and then.
void ReportProgress();

// Closes the recording, the log and the TAP file; used at the end of a run and
// when the user quits in the middle of one.
void CloseRunFiles();
