// What a job is asked and what it gives back: the options of one
// recording's decoding, its status and its result.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/window_shell.h"
#include "core/settings.h"
#include "input/recording.h"

class CanvasObserver;
class FolderClaims;

// What a job is asked to do. Everything here is read, never written: what
// the job found comes back in its JobResult, and only the share read, which
// a batch's progress line watches while the job runs, is handed back live.
struct JobOptions {
  std::string Recording;        // path of the recording; "-": standard input
  std::string OutputBase;       // folder that receives the output folder; empty: the current directory
  DecoderSettings Settings;
  bool PilotLevelGiven = false;  // the user set Settings.PilotMinAmplitude: recovery keeps it for a quiet recording
  bool EchoLog = false;         // copy log text to standard output
  bool ShowProgress = false;    // progress line on standard error
  CanvasObserver* View = nullptr;  // shows the run on the canvas; none: nothing is drawn
  bool PrepareCanvas = false;   // start View's canvas afresh (false: keep the window's)
  const WindowShellBackend* Shell = &HeadlessShell;  // shows fatal errors
  ChannelChoice Channel;         // which channel of a recording with several
  bool Repair = false;           // read the damaged stretches again (recovery/repair)
  bool Turbo = false;            // also read blocks at other timings (recovery/turbo_reader)
  bool KeepRaw = true;           // with Turbo, keep the signal no reader decodes as raw signal
  bool Plain = false;            // the summary as the plain decoding tells it: every block counted, fragments too
  int Threads = 1;               // threads the job may use: the channels of a recording decoded at once
  std::vector<std::string> Takes;  // further takes of the same tape, combined with this one
  std::string FolderName;       // the output folder's name; empty: from the recording's ("stdin" for "-")
  bool WriteTzx = false;         // also <folder name>.tzx of every block (needs libspectrum)
  bool WriteCsw = false;         // also <folder name>.csw of the same tape's pulses (needs libspectrum)
  bool WriteScreens = false;     // also a PNG of every loading screen (needs libpng)
  bool WriteJson = false;        // also Blocks.json (needs nlohmann-json)
  FolderClaims* Claims = nullptr;  // the folders of this call's other recordings; none: not checked
  bool KeepEcho = false;        // with EchoLog: the echo comes back in JobResult::Echo instead of standard output
  std::string EchoHeading;      // with EchoLog: "== EchoHeading ==" before the log lines; empty: none
  bool Summary = false;         // the summary line in JobResult::Summary once the recording is done
  const std::atomic<bool>* StopSignal = nullptr;  // set to stop the run (a signal)
  // Live: thousandths of the recording read so far, for a batch's progress line; none: not told.
  std::atomic<int>* ShareRead = nullptr;
};

enum class JobStatus {
  Succeeded,  // decoded to the end into its folder
  Failed,     // could not be decoded (the message is shown), or a file is incomplete
  Stopped,    // the window asked to stop; what was written is whole on disk
};

// How a job went.
struct JobResult {
  JobResult() = default;
  explicit JobResult(JobStatus status) : Status(status) {}

  JobStatus Status = JobStatus::Failed;
  int Blocks = 0;       // blocks found
  int Failed = 0;       // of them, those that failed their checksum
  int Fragments = 0;    // of them, those too short to be a block (recovery/trust judges)
  int Undecoded = 0;    // stretches of signal no reader decoded, kept raw or left out
  std::string Summary;  // with Summary, unless stopped: the summary line with its newline, for standard error
  std::string Echo;     // with EchoLog and KeepEcho: the log text the echo would have written
};

// The exit statuses of a call, by what its recordings gave.
constexpr int kExitWhole = 0;     // every block read whole
constexpr int kExitFailed = 1;    // a recording could not be decoded into its folder
constexpr int kExitUsage = 2;     // the arguments make no call
constexpr int kExitIncomplete = 3;  // read, but a block stayed bad, signal undecoded, or nothing found

// A job's exit status: failed, or read with something left unread (a bad
// block, a fragment, undecoded signal, no block at all), or whole.
inline int ExitStatusOf(const JobResult& result) {
  if (result.Status != JobStatus::Succeeded) return kExitFailed;
  const bool incomplete = result.Failed > 0 || result.Fragments > 0 || result.Undecoded > 0 || result.Blocks == 0;
  return incomplete ? kExitIncomplete : kExitWhole;
}

// The worse of two exit statuses: a failure, then something unread, then whole.
inline int WorseExitStatus(int a, int b) {
  const auto rank = [](int status) { return status == kExitFailed ? 2 : status == kExitIncomplete ? 1 : 0; };
  return rank(b) > rank(a) ? b : a;
}
