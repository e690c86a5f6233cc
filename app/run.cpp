// Run: the command line's call done, each recording through its job.
#include "app/run.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef MORVANE_HAVE_BATCH
#include "app/batch.h"
#endif
#include "app/command_line.h"
#include "app/desktop.h"
#include "app/job.h"
#include "app/output_folder.h"
#include "app/summary.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/canvas_layout.h"
#include "display/canvas_observer.h"
#include "output/log_file.h"
#include "platform/path_names.h"
#include "platform/stop_signals.h"
#ifdef MORVANE_HAVE_PNG
#include "display/png_snapshot.h"
#endif

namespace {

int UsageError(const std::string& message) {
  std::fprintf(stderr, "morvane: %s\nTry 'morvane --help' for more information.\n", message.c_str());
  return kExitUsage;
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// Pictures of `canvas` at every `every`-th wrap of the sweep (0: none),
// written to `path` with "-NNNNNN" (the wrap number) before its extension.
class WrapSnapshots {
 public:
  WrapSnapshots(const Canvas& canvas, const std::string& path, int every) : canvas_(canvas), path_(path), every_(every) {}
  bool OnWrap() {
    if (every_ <= 0 || ++wraps_ % every_ != 0) return true;
#ifdef MORVANE_HAVE_PNG
    char tag[32];
    std::snprintf(tag, sizeof tag, "-%06ld", wraps_);
    std::string error;
    if (!WriteCanvasPng(canvas_, PathWithTag(path_, tag), error)) {
      std::fprintf(stderr, "morvane: %s; no further snapshots\n", error.c_str());
      every_ = 0;
    }
#endif
    return true;
  }

 private:
  const Canvas& canvas_;
  std::string path_;
  int every_;
  long wraps_ = 0;
};

// The pictures of one recording's canvas: at the wraps, and when it is done.
struct Snapshots {
  std::string path;  // empty: none, and nothing is drawn
  int every = 0;
  CanvasLayout layout;
};

// Decodes one recording, on a canvas of its own when pictures are to be
// written: what it gives is the same alone or beside others on other
// threads. A picture that cannot be written fails the recording; its
// message follows the recording's summary.
JobResult DecodeWithSnapshots(JobOptions options, const Snapshots& snapshots) {
  if (snapshots.path.empty()) return DecodeRecording(options);
  Canvas canvas;
  WrapSnapshots wraps(canvas, snapshots.path, snapshots.every);
  CanvasObserver view(canvas, snapshots.layout, [&wraps] { return wraps.OnWrap(); });
  options.View = &view;
  options.PrepareCanvas = true;
  JobResult result = DecodeRecording(options);
#ifdef MORVANE_HAVE_PNG
  std::string error;
  if (result.Status != JobStatus::Stopped && !WriteCanvasPng(canvas, snapshots.path, error)) {
    result.Summary += "morvane: " + error + "\n";
    result.Status = JobStatus::Failed;
  }
#endif
  return result;
}

// A recording's pictures: FILE.png, or with several FILE-<recording's name>.png.
Snapshots SnapshotsOf(const CommandLine& line, const std::string& recording) {
  Snapshots snapshots;
  snapshots.every = line.SnapshotEvery;
  snapshots.layout = line.Layout;
  if (line.Snapshot.empty() || line.Recordings.size() == 1) {
    snapshots.path = line.Snapshot;
  } else {
    std::string tag(1, '-');
    tag += WithoutExtension(FileNamePart(recording));
    snapshots.path = PathWithTag(line.Snapshot, tag);
  }
  return snapshots;
}

// Flushes standard output; false when it could not be written, said once
// per call (`reported`).
bool StandardOutputFlushed(bool& reported) {
  if (FlushStandardOutput()) return true;
  if (!reported)
    std::fprintf(stderr, "morvane: can't write to standard output: %s\n", std::strerror(StandardOutputError()));
  reported = true;
  return false;
}

// The call's exit status: 128 + N when signal N stopped it (said on
// standard error), else `status`.
int ExitStatus(int status) {
  if (CaughtStopSignal() == 0) return status;
  std::fprintf(stderr, "morvane: stopped by signal %d; the files written so far are whole\n", CaughtStopSignal());
  return 128 + CaughtStopSignal();
}

// How the call asks every recording to be read and where it goes, for the
// window's jobs and the command line's alike.
JobOptions ReadingOptionsOf(const CommandLine& line) {
  JobOptions options;
  options.Repair = line.Repair;
  options.Turbo = line.Turbo;
  options.KeepRaw = line.KeepRaw;
  options.Plain = line.Plain;
  options.OutputBase = line.OutputDir;
  options.Channel = line.Channel;
  options.FolderName = line.FolderName;
  options.Settings = line.Settings;
  options.PilotLevelGiven = line.PilotLevelGiven;
  return options;
}

// The window: the recordings given, or one it asks for, each on its canvas.
int RunInWindow(const CommandLine& line, const WindowShellBackend* desktop) {
  JobOptions common = ReadingOptionsOf(line);
  // The plain desktop program reads one channel, as it always has, unless told otherwise.
  if (line.Plain && !line.ChannelGiven) common.Channel.All = false;
  return RunDesktop(desktop, line.Recordings, common, line.Layout);
}

// The options of the job of `recording`, one of the call's.
JobOptions JobOptionsOf(const CommandLine& line, const std::string& recording) {
  JobOptions options = ReadingOptionsOf(line);
  options.StopSignal = &StopSignalFlag();
  options.Recording = recording;
  // The processors a batch leaves over go to the channels of a recording.
  options.Threads = std::max(1, line.Jobs / static_cast<int>(line.Recordings.size()));
  options.Takes = line.Takes;
  options.WriteTzx = line.WriteTzx;
  options.WriteCsw = line.WriteCsw;
  options.WriteScreens = line.WriteScreens;
  options.WriteJson = line.WriteJson;
  options.EchoLog = !line.Quiet;
  options.Summary = !line.Quiet;
  if (line.Recordings.size() > 1) options.EchoHeading = RecordingName(recording);
  options.ShowProgress = !line.Quiet && StandardErrorIsTerminal();
  return options;
}

// The recordings without a window: at once in a batch where the call may,
// else one after another, each with its snapshots.
int RunWithoutWindow(const CommandLine& line) {
  const std::vector<std::string>& recordings = line.Recordings;
  CatchStopSignals();
  FolderClaims claims;
  bool stdoutReported = false;
  int status = 0;
#ifdef MORVANE_HAVE_BATCH
  // Recordings of the same name would write the same pictures: one after the
  // other, the later one's stay, as a serial run leaves them.
  std::vector<std::string> picturePaths;
  for (const std::string& recording : recordings) picturePaths.push_back(SnapshotsOf(line, recording).path);
  std::sort(picturePaths.begin(), picturePaths.end());
  const bool picturesApart =
      line.Snapshot.empty() || std::adjacent_find(picturePaths.begin(), picturePaths.end()) == picturePaths.end();
  // Several recordings at once: folders claimed now, in the order given.
  if (line.Jobs > 1 && recordings.size() > 1 && picturesApart) {
    std::vector<JobOptions> batch;
    std::vector<Snapshots> pictures;
    for (const std::string& recording : recordings) {
      JobOptions options = JobOptionsOf(line, recording);
      if (const std::string name = ClaimFolderName(options, claims); !name.empty()) options.FolderName = name;
      batch.push_back(options);
      pictures.push_back(SnapshotsOf(line, recording));
    }
    const auto decode = [&pictures](const JobOptions& options, size_t index) {
      return DecodeWithSnapshots(options, pictures[index]);
    };
    status = RunBatch(batch, line.Jobs, !line.Quiet && StandardErrorIsTerminal(), decode);
    if (!StandardOutputFlushed(stdoutReported)) status = kExitFailed;
    return ExitStatus(status);
  }
#endif
  for (const std::string& recording : recordings) {
    JobOptions options = JobOptionsOf(line, recording);
    options.Claims = &claims;
    // No window and no picture: nothing is drawn at all.
    const JobResult job = DecodeWithSnapshots(options, SnapshotsOf(line, recording));
    std::fputs(job.Summary.c_str(), stderr);
    status = WorseExitStatus(status, ExitStatusOf(job));
    if (job.Status == JobStatus::Stopped) break;
    if (!StandardOutputFlushed(stdoutReported)) status = kExitFailed;
  }
  return ExitStatus(status);
}

}  // namespace

int RunCommandLine(int argc, char** argv, const WindowShellBackend* desktop) {
  const CommandLine line = ParseCommandLine(argc, argv, desktop != nullptr);
  switch (line.Asks) {
    case CommandLine::Request::Help:
      PrintUsage(stdout);
      return 0;
    case CommandLine::Request::HelpSettings:
      std::fputs((SettingsHelpText() + CanvasLayoutHelpText()).c_str(), stdout);
      return 0;
    case CommandLine::Request::Version:
      PrintVersion();
      return 0;
    case CommandLine::Request::UsageError:
      return UsageError(line.Error);
    case CommandLine::Request::Run:
      break;
  }
  return line.NoWindow ? RunWithoutWindow(line) : RunInWindow(line, desktop);
}
