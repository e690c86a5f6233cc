// Job: one recording decoded into its output folder. It opens the recording,
// makes the folder, opens Log.txt and the TAP sink, runs a session over them
// with the given observer, and closes every file however the run ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/window_shell.h"
#include "core/settings.h"
#include "platform/path_names.h"
#include "input/recording.h"

class CanvasObserver;

// The output folders that the recordings of one call have taken: a second
// recording of the same name gets "<name>-2" (then -3, ...), never the first
// one's folder.
class FolderClaims {
 public:
  // `folder` if no recording of this call has it, else the first free
  // "<folder>-N"; the result is taken.
  std::string Claim(const std::string& folder);

 private:
  std::vector<std::string> taken_;
};

struct JobOptions {
  std::string Recording;        // path of the recording; "-": standard input
  std::string OutputBase;       // folder that receives the output folder; empty: the current directory
  DecoderSettings Settings;
  bool EchoLog = false;         // copy log text to standard output
  bool ShowProgress = false;    // progress line on standard error
  CanvasObserver* View = nullptr;  // shows the run on the canvas; none: nothing is drawn
  bool PrepareCanvas = false;   // start View's canvas afresh (false: keep the window's)
  const WindowShellBackend* Shell = &HeadlessShell;  // shows fatal errors
  ChannelChoice Channel;         // which channel of a recording with several
  bool Repair = false;           // read the damaged stretches again (recovery/repair)
  bool Turbo = false;            // also read blocks at other timings (recovery/turbo_reader)
  bool KeepRaw = true;           // with Turbo, keep the signal no reader decodes as raw signal
  int Threads = 1;               // threads the job may use: the channels of a recording decoded at once
  std::vector<std::string> Takes;  // further takes of the same tape, combined with this one
  std::string FolderName;       // the output folder's name; empty: from the recording's ("stdin" for "-")
  bool WriteTzx = false;         // also <folder name>.tzx of every block (needs libspectrum)
  bool WriteScreens = false;     // also a PNG of every loading screen (needs libpng)
  bool WriteJson = false;        // also Blocks.json (needs nlohmann-json)
  FolderClaims* Claims = nullptr;  // the folders of this call's other recordings; none: not checked
  std::string* EchoBuffer = nullptr;  // with EchoLog: the echo goes here instead of standard output
  std::string EchoHeading;      // with EchoLog: "== EchoHeading ==" before the log lines; empty: none
  bool Summary = false;         // a summary line on standard error once the recording is done
  std::string* SummaryBuffer = nullptr;  // with Summary: the line goes here instead of standard error
  int* BlocksFound = nullptr;   // the number of blocks the run found goes here; none: not kept
  std::atomic<int>* ShareRead = nullptr;  // thousandths of the recording read so far; none: not kept
  const std::atomic<bool>* StopSignal = nullptr;  // set to stop the run (a signal)
};

enum class JobStatus {
  Succeeded,  // decoded to the end into its folder
  Failed,     // could not be decoded (the message is shown), or a file is incomplete
  Stopped,    // the window asked to stop; what was written is whole on disk
};

JobStatus DecodeRecording(const JobOptions& options);

// The output folder's name that the job of `options` will use, claimed in
// `claims` now, as DecodeRecording would claim it (with the same message),
// so that jobs run in any order get the folders a serial run gives. Empty
// when the job will fail before it makes a folder.
std::string ClaimFolderName(const JobOptions& options, FolderClaims& claims);

// The output folder for a recording: `base` joined with the recording's file
// name without its last extension. False with a message when the name has no
// extension, gives no folder name (".wav", "..wav", "...wav": nothing, "."
// or "..", which would be the base or the folder above it) or the path is too
// long; the cause in plain words in `cause`, if given.
bool OutputFolderPath(const std::string& recording, const std::string& base, std::string& folder,
                      std::string& error, std::string* cause = nullptr);

// What a recording looked like: its length and its loudest sample.
struct SignalMeasure {
  int64_t Samples = 0;  // at 48000 a second
  int Peak = 0;         // largest magnitude of a sample, 0 to 32768 (a raw header excluded)
};

// The line that tells how a recording went: blocks found, passed and
// failed, the audio's length and the folder; with no block, the peak level
// and the setting that may help. `folder` is shown as given.
std::string SummaryLine(const std::string& recording, int blocks, int failed, const SignalMeasure& signal,
                        const std::string& folder, const DecoderSettings& settings);

// A recording as messages name it: "standard input" for "-".
std::string RecordingName(const std::string& recording);
