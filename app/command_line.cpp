// Command line of the program.
#include "app/command_line.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef MORVANE_HAVE_BATCH
#include "app/batch.h"
#include <thread>
#endif
#include "app/desktop.h"
#include "app/job.h"
#include "platform/stop_signals.h"
#include "app/window_shell.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/canvas_layout.h"
#include "display/canvas_observer.h"
#include "output/log_file.h"
#ifdef MORVANE_HAVE_PNG
#include "display/png_snapshot.h"
#endif

namespace {

constexpr int kExitUsage = 2;

// The further outputs this build can write (each needs its library).
bool OutputAvailable([[maybe_unused]] const std::string& option) {
#ifdef MORVANE_HAVE_TZX
  if (option == "--tzx") return true;
#endif
#ifdef MORVANE_HAVE_PNG
  if (option == "--screens") return true;
#endif
#ifdef MORVANE_HAVE_JSON
  if (option == "--json") return true;
#endif
  return false;
}

std::string MissingOutputsText() {
  std::string missing;
  for (const char* option : {"--tzx", "--screens", "--json"})
    if (!OutputAvailable(option)) missing += missing.empty() ? option : std::string(", ") + option;
  return missing.empty() ? "" : "                      (" + missing + ": not in this build; the Linux program has them)\n";
}

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: morvane [--no-window] [--output-dir DIR] [--channel N|mix|all] [--name NAME]\n"
               "               [--repair] [--turbo [--no-raw]] [--merge] [--jobs N] [--tzx] [--screens]\n"
               "               [--json] [-q]\n"
               "               [--set NAME=VALUE]... [--] [RECORDING...]\n"
               "\n"
               "Without --no-window, opens the window and decodes the RECORDINGs, or asks for one.\n"
               "Recovers the blocks of ZX Spectrum tapes from recordings: WAV, AIFF, FLAC, Ogg\n"
               "and more, of any rate, depth and channel count, or raw 48 kHz mono 16-bit dumps.\n"
               "Each RECORDING is decoded into a folder named after it (its file name without\n"
               "the extension), holding Log.txt and the TAP files of the blocks found.\n"
               "A RECORDING of - is standard input (raw, or a WAV stream); its folder is stdin.\n"
               "\n"
               "  --no-window         decode without a window; log lines go to standard output\n"
               "                      (== RECORDING == before each one's, when there are several)\n"
               "                      and a summary of each recording to standard error\n"
               "  -q, --quiet         no log lines and no summaries; errors still show\n"
               "  --output-dir DIR    make the output folders inside DIR (default: current folder)\n"
               "  --channel N|mix|all decode channel N (1 = left), the mean of all, or every channel\n"
               "                      on its own, each block taken from a channel that read it\n"
               "                      whole (all: the default; the desktop window reads channel 1)\n"
               "  --repair            read the damaged stretches again: doubtful bits the checksum\n"
               "                      singles out, level-normalised, bit by bit\n"
               "  --turbo             also read blocks at other timings than the ROM's (other\n"
               "                      loaders' pilots, syncs and bit lengths), each with its\n"
               "                      measured timings; with --tzx, the signal that no reader\n"
               "                      decodes is kept too, as a direct recording\n"
               "  --no-raw            with --turbo, leave that signal out\n"
               "  --merge             the RECORDINGs are takes of one tape: one folder, named\n"
               "                      after the first, each block from a take that read it whole\n"
               "  --name NAME         name the output folder NAME instead (default: the file name\n"
#ifdef _WIN32
               "                      without its extension; stdin for -)\n"
#else
               "                      without its extension; stdin for -; a pipe or device\n"
               "                      without extension, such as /dev/stdin or <(...), by its\n"
               "                      whole file name: stdin, 63, ...)\n"
#endif
               "  --jobs N            decode N recordings at once (default: one per processor);\n"
               "                      each folder as a serial run makes it, the log lines on\n"
               "                      standard output in the order the recordings were given\n"
#ifndef MORVANE_HAVE_BATCH
               "                      (this build decodes them one at a time)\n"
#endif
               "  --set NAME=VALUE    change one decoder setting, for example TapNamingMode=3\n"
               "  --tzx               also write <folder name>.tzx: every block with its pause\n"
               "  --screens           also write every loading screen as a PNG\n"
               "  --json              also write Blocks.json: every block, for scripts\n"
               "%s"
               "  --snapshot FILE.png write the canvas as a picture when a recording is done\n"
               "                      (several recordings: FILE-<folder name>.png)\n"
               "  --snapshot-every N  also write FILE-NNNNNN.png at every N-th sweep of the canvas\n"
               "                      (one sweep is 800 samples)\n"
               "  --help              show this text\n"
               "  --help-settings     list the settings of --set: meaning, default, type, range\n"
               "  -V, --version       show the version and the licence\n"
               "\n"
               "An option's value may follow it as --output-dir=DIR, --set=NAME=VALUE, ...;\n"
               "-- ends the options (a RECORDING after it may begin with -).\n"
               "\n"
               "Exit status: 0 success, 1 a recording could not be decoded, 2 usage error,\n"
#ifdef _WIN32
               "130 stopped by Ctrl-C, 149 by Ctrl-Break.\n",
#else
               "128 + N stopped by signal N (interrupt, terminate, hang-up).\n",
#endif
               MissingOutputsText().c_str());
}

// The options that take a value, as "--option VALUE" or "--option=VALUE".
bool TakesValue(const std::string& option) {
  for (const char* name : {"--output-dir", "--set", "--snapshot", "--snapshot-every", "--channel", "--name", "--jobs"})
    if (option == name) return true;
  return false;
}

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
JobStatus DecodeWithSnapshots(JobOptions options, const Snapshots& snapshots) {
  if (snapshots.path.empty()) return DecodeRecording(options);
  Canvas canvas;
  WrapSnapshots wraps(canvas, snapshots.path, snapshots.every);
  CanvasObserver view(canvas, snapshots.layout, [&wraps] { return wraps.OnWrap(); });
  options.View = &view;
  options.PrepareCanvas = true;
  JobStatus result = DecodeRecording(options);
#ifdef MORVANE_HAVE_PNG
  std::string error;
  if (result != JobStatus::Stopped && !WriteCanvasPng(canvas, snapshots.path, error)) {
    const std::string message = "morvane: " + error + "\n";
    if (options.SummaryBuffer != nullptr)
      *options.SummaryBuffer += message;
    else
      std::fputs(message.c_str(), stderr);
    result = JobStatus::Failed;
  }
#endif
  return result;
}

// A whole number in [low, high], and nothing else.
bool ParseWholeNumber(const std::string& text, long low, long high, int& number) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  number = static_cast<int>(value);
  return true;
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

bool ParseChannel(const std::string& text, ChannelChoice& channel) {
  channel.All = text == "all";
  channel.Mix = text == "mix";
  if (channel.All || channel.Mix) {
    channel.Channel = 1;
    return true;
  }
  return ParseWholeNumber(text, 1, 1024, channel.Channel);
}

}  // namespace

int RunCommandLine(int argc, char** argv, const WindowShellBackend* desktop) {
  bool noWindow = false;
  DecoderSettings settings;
  CanvasLayout layout;
  std::string outputDir;
  std::string folderName;
  ChannelChoice channel;
  bool channelGiven = false, repair = false, merge = false, turbo = false, keepRaw = true;
#ifdef MORVANE_HAVE_BATCH
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#else
  int jobs = 1;  // parsed, but this build decodes one recording at a time
#endif
  bool writeTzx = false, writeScreens = false, writeJson = false;
  std::string snapshot;
  int snapshotEvery = 0;
  std::vector<std::string> recordings;
  bool optionsEnded = false, quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      recordings.push_back(arg);
      continue;
    }
    // --option=VALUE
    std::string inlineValue;
    const size_t equals = arg.find('=');
    const bool valueInline = arg.rfind("--", 0) == 0 && equals != std::string::npos;
    if (valueInline) {
      inlineValue = arg.substr(equals + 1);
      arg.resize(equals);
      if (!TakesValue(arg)) return UsageError(arg + " takes no value");
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--help-settings") {
      std::fputs((SettingsHelpText() + CanvasLayoutHelpText()).c_str(), stdout);
      return 0;
    } else if (arg == "-q" || arg == "--quiet") {
      quiet = true;
    } else if (arg == "-V" || arg == "--version") {
      std::printf("morvane %s\n"
                  "License GPL-2.0-or-later: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.\n"
                  "This is free software: you are free to change and redistribute it. There is NO WARRANTY.\n",
                  MORVANE_VERSION);
      return 0;
    } else if (arg == "--no-window") {
      noWindow = true;
    } else if (arg == "--repair") {
      repair = true;
    } else if (arg == "--turbo") {
      turbo = true;
    } else if (arg == "--no-raw") {
      keepRaw = false;
    } else if (arg == "--merge") {
      merge = true;
    } else if (arg == "--tzx" || arg == "--screens" || arg == "--json") {
      if (!OutputAvailable(arg)) return UsageError(arg + " is not in this build of the program");
      (arg == "--tzx" ? writeTzx : arg == "--screens" ? writeScreens : writeJson) = true;
    } else if (TakesValue(arg)) {
      if (!valueInline && i + 1 >= argc) return UsageError(arg + " needs a value");
      const std::string value = valueInline ? inlineValue : argv[++i];
      if (arg == "--output-dir") {
        outputDir = value;
      } else if (arg == "--name") {
        folderName = value;
      } else if (arg == "--jobs") {
        if (!ParseWholeNumber(value, 1, 1024, jobs))
          return UsageError("--jobs needs a whole number from 1 to 1024, got \"" + value + "\"");
      } else if (arg == "--channel") {
        if (!ParseChannel(value, channel))
          return UsageError("--channel needs a channel number (1, 2, ...), mix or all, got \"" + value + "\"");
        channelGiven = true;
      } else if (arg == "--snapshot") {
        snapshot = value;
      } else if (arg == "--snapshot-every") {
        if (!ParseWholeNumber(value, 1, 1000000000, snapshotEvery))
          return UsageError("--snapshot-every needs a whole number of at least 1, got \"" + value + "\"");
      } else {
        const size_t equals = value.find('=');
        if (equals == std::string::npos) return UsageError("--set needs NAME=VALUE, got \"" + value + "\"");
        const std::string name = value.substr(0, equals), setting = value.substr(equals + 1);
        std::string error;
        const bool set = IsCanvasLayoutSetting(name) ? SetCanvasLayoutByName(layout, name, setting, error)
                                                     : SetSettingByName(settings, name, setting, error);
        if (!set) return UsageError(error);
      }
    } else {
      return UsageError("unknown option " + arg);
    }
  }

  if (snapshotEvery > 0 && snapshot.empty()) return UsageError("--snapshot-every needs --snapshot FILE.png");
#ifndef MORVANE_HAVE_PNG
  if (!snapshot.empty()) return UsageError("this build cannot write pictures (no PNG support)");
#endif
  if (!noWindow) {
    if (desktop == nullptr)
      return UsageError("this build has no desktop window; use --no-window RECORDING... to decode");
    if (!snapshot.empty()) return UsageError("--snapshot works with --no-window");
    if (merge) return UsageError("--merge works with --no-window");
    JobOptions common;
    common.Repair = repair;
    common.OutputBase = outputDir;
    common.Channel = channel;
    // The desktop program reads one channel, as it always has, unless told otherwise.
    if (!channelGiven) common.Channel.All = false;
    common.FolderName = folderName;
    common.Settings = settings;
    return RunDesktop(desktop, recordings, common, layout);
  }
  if (recordings.empty()) return UsageError("--no-window needs at least one RECORDING");
  if (merge && recordings.size() < 2) return UsageError("--merge needs two or more takes of one tape");
  // Standard input is read once: a second "-" would read what the first left, or share it with another job.
  if (std::count(recordings.begin(), recordings.end(), std::string("-")) > 1)
    return UsageError("standard input (-) can be given once");
  // The takes of --merge make one job, named after the first.
  std::vector<std::string> takes;
  if (merge) {
    takes.assign(recordings.begin() + 1, recordings.end());
    recordings.resize(1);
  }

  CatchStopSignals();
  const bool severalSections = recordings.size() > 1;
  FolderClaims claims;
  bool stdoutReported = false;
  int status = 0;
  const auto jobOptions = [&](const std::string& recording) {
    JobOptions options;
    options.Claims = &claims;
    options.StopSignal = &StopSignalFlag();
    options.Recording = recording;
    options.OutputBase = outputDir;
    options.Channel = channel;
    // A stream cannot be read again for its other channels.
    if (recording == "-" || IsPipeOrDevice(recording)) options.Channel.All = false;
    options.Repair = repair;
    // The processors a batch leaves over go to the channels of a recording.
    options.Threads = std::max(1, jobs / static_cast<int>(recordings.size()));
    options.Turbo = turbo;
    options.KeepRaw = keepRaw;
    options.Takes = takes;
    options.FolderName = folderName;
    options.WriteTzx = writeTzx;
    options.WriteScreens = writeScreens;
    options.WriteJson = writeJson;
    options.Settings = settings;
    options.EchoLog = !quiet;
    options.Summary = !quiet;
    if (severalSections) options.EchoHeading = RecordingName(recording);
    options.ShowProgress = !quiet && StandardErrorIsTerminal();
    return options;
  };
  // A recording's pictures: FILE.png, or with several FILE-<recording's name>.png.
  const auto snapshotsOf = [&](const std::string& recording) {
    Snapshots snapshots;
    snapshots.every = snapshotEvery;
    snapshots.layout = layout;
    if (snapshot.empty() || recordings.size() == 1) {
      snapshots.path = snapshot;
    } else {
      std::string tag(1, '-');
      tag += WithoutExtension(FileNamePart(recording));
      snapshots.path = PathWithTag(snapshot, tag);
    }
    return snapshots;
  };
#ifdef MORVANE_HAVE_BATCH
  // Recordings of the same name would write the same pictures: one after the
  // other, the later one's stay, as a serial run leaves them.
  std::vector<std::string> picturePaths;
  for (const std::string& recording : recordings) picturePaths.push_back(snapshotsOf(recording).path);
  std::sort(picturePaths.begin(), picturePaths.end());
  const bool picturesApart =
      snapshot.empty() || std::adjacent_find(picturePaths.begin(), picturePaths.end()) == picturePaths.end();
  // Several recordings at once: folders claimed now, in the order given.
  if (jobs > 1 && recordings.size() > 1 && picturesApart) {
    std::vector<JobOptions> batch;
    std::vector<Snapshots> pictures;
    for (const std::string& recording : recordings) {
      JobOptions options = jobOptions(recording);
      if (const std::string name = ClaimFolderName(options, claims); !name.empty()) options.FolderName = name;
      options.Claims = nullptr;
      batch.push_back(options);
      pictures.push_back(snapshotsOf(recording));
    }
    const auto decode = [&pictures](const JobOptions& options, size_t index) {
      return DecodeWithSnapshots(options, pictures[index]);
    };
    status = RunBatch(batch, jobs, !quiet && StandardErrorIsTerminal(), decode);
    if (!StandardOutputFlushed(stdoutReported)) status = 1;
    return ExitStatus(status);
  }
#endif
  for (const std::string& recording : recordings) {
    // No window and no picture: nothing is drawn at all.
    const JobStatus result = DecodeWithSnapshots(jobOptions(recording), snapshotsOf(recording));
    if (result != JobStatus::Succeeded) status = 1;
    if (result == JobStatus::Stopped) break;
    if (!StandardOutputFlushed(stdoutReported)) status = 1;
  }
  return ExitStatus(status);
}
