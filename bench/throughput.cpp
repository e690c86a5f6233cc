// Whole-run throughput: decodes generated recordings of several tapes with
// DecodeRecording, in this process and as separate processes of the program,
// and reports seconds per run, times real time and peak resident memory.
//
//   throughput [--repetitions N] [--minutes M] [--long-minutes L] [--batch-recordings B] [--program PATH]
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/job.h"
#include "bench_tape.h"
#include "display/canvas_observer.h"

namespace {

// ParseOptions keeps both counts at 1 or more, which Summarise needs because it reads the first
// element of its list. The two lengths are in minutes and are turned into seconds in Run.
struct Options {
  int repetitions = 5;
  double minutes = 5.0;
  double longMinutes = 20.0;
  int batchRecordings = 70;
  std::string program = MORVANE_PROGRAM;
};

// The seconds are the requested length and the numerator of the real-time figures. GenerateInChild
// fills in the summary, whose block count is what CheckDecoded later expects to find in the log.
struct Recording {
  std::string label;
  std::string path;
  double seconds;
  RecordingSummary summary;
};

struct Timings {
  double best;
  double median;
};

using Clock = std::chrono::steady_clock;

// The steady clock only moves forward, so a change of the system time during a run cannot distort
// the result.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its own copy because it sorts. The list must not be empty. With an even count the median
// is the upper of the two middle values: 4 runs give index 2, the third fastest, and 5 runs give
// the true middle.
Timings Summarise(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return {seconds.front(), seconds[seconds.size() / 2]};
}

// Takes kibibytes because that is the unit of ru_maxrss on Linux.
double Mebibytes(long kibibytes) { return kibibytes / 1024.0; }

// The recordings are generated in a child process, so that the samples held
// while rendering a block never count towards this process's peak memory.
bool GenerateInChild(Recording& recording, bool degraded) {
  // After the fork the child fills in its own copy of memory, so the summary has to travel back
  // through this pipe. It goes as raw bytes, which works only while RecordingSummary holds plain
  // values and no pointers or strings.
  int channel[2];
  if (pipe(channel) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    RecordingSummary summary;
    const bool ok = WriteTapeRecording(recording.path, recording.seconds, degraded, summary);
    const ssize_t written = write(channel[1], &summary, sizeof summary);
    // _exit leaves out the stdio flush, so report lines still buffered when the process forked are
    // not printed a second time by the child.
    _exit(ok && written == static_cast<ssize_t>(sizeof summary) ? 0 : 1);
  }
  // The parent must give up its write end before reading. Otherwise a child that dies without
  // writing would leave read waiting for an end of file that cannot come.
  close(channel[1]);
  const ssize_t got = child > 0 ? read(channel[0], &recording.summary, sizeof recording.summary) : -1;
  close(channel[0]);
  int status = 1;
  if (child > 0) waitpid(child, &status, 0);
  return got == static_cast<ssize_t>(sizeof recording.summary) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folder is named after the file without its extension: base "/tmp/x/out" and
// "/tmp/x/clean.wav" give "/tmp/x/out/clean". Recordings that share a base therefore need
// different file names.
std::string OutputFolder(const std::string& base, const Recording& recording) {
  return base + "/" + std::filesystem::path(recording.path).stem().string();
}

// Blocks whose checksum the log reports as good: every block of the
// recording must be there, or the timing is of a decoder that went wrong.
int GoodBlocksInLog(const std::string& folder) {
  // A log that cannot be opened yields no lines, so the count is 0 and CheckDecoded fails for a
  // recording that has blocks.
  std::ifstream log(folder + "/Log.txt");
  int good = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find("Checksum: OK") != std::string::npos) ++good;
  return good;
}

bool CheckDecoded(const std::string& folder, const Recording& recording) {
  const int good = GoodBlocksInLog(folder);
  // The counts must be equal, so extra good blocks fail the check as well as lost ones.
  if (good == recording.summary.blocks) return true;
  std::fprintf(stderr, "%s: %d of %d blocks decoded\n", recording.label.c_str(), good, recording.summary.blocks);
  return false;
}

// Times DecodeRecording in this process, with the canvas observer drawing
// on a fresh canvas or headless without one; false when a run fails or loses
// blocks.
bool TimeInProcess(const Recording& recording, bool drawCanvas, const Options& options, const std::string& outputBase) {
  Canvas canvas;
  CanvasObserver view(canvas);
  JobOptions job;
  job.Recording = recording.path;
  job.OutputBase = outputBase;
  // A null view is what makes the run headless; the canvas and its observer exist in both cases,
  // outside the timed part.
  job.View = drawCanvas ? &view : nullptr;
  job.PrepareCanvas = drawCanvas;
  std::vector<double> seconds;
  for (int i = 0; i < options.repetitions; ++i) {
    // Removing the old folder first keeps a log from an earlier run from passing the check, and
    // doing it before the clock starts keeps the deletion out of the timing.
    std::filesystem::remove_all(OutputFolder(outputBase, recording));
    const Clock::time_point start = Clock::now();
    const JobStatus status = DecodeRecording(job).Status;
    // The time is taken before the log is read back, so the check costs nothing in the figures.
    seconds.push_back(SecondsSince(start));
    if (status != JobStatus::Succeeded || !CheckDecoded(OutputFolder(outputBase, recording), recording)) return false;
  }
  const Timings t = Summarise(seconds);
  // The last two columns divide the recording's length by the time: 300 s of audio decoded in 0.5
  // s prints as 600x.
  std::printf("%-28s %-8s %8.3f %8.3f %9.0fx %9.0fx\n", recording.label.c_str(), drawCanvas ? "yes" : "no", t.best,
              t.median, recording.seconds / t.best, recording.seconds / t.median);
  return true;
}

struct ProcessRun {
  double seconds;
  long peakKibibytes;
};

// Runs the program with `args`; its peak memory comes from the child's own
// resource usage, as wait4 reports it. False unless it exits with 0.
bool RunArgs(const Options& options, const std::vector<std::string>& args, ProcessRun& run) {
  // The pointers refer to the strings in options and args, which outlive the fork; execv needs the
  // null pointer at the end and does not modify the text.
  std::vector<char*> argv{const_cast<char*>(options.program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // The program's output goes to /dev/null so that it does not mix with the report.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(options.program.c_str(), argv.data());
    // Reached only when execv fails. The parent then sees exit code 127 and reports the run as
    // failed.
    _exit(127);
  }
  if (child < 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return false;
  // The time covers the fork, loading the program, its work and its exit, not just the decoding.
  run.seconds = SecondsSince(start);
  run.peakKibibytes = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", options.program.c_str(), status);
    return false;
  }
  return true;
}

// Runs `morvane --no-window` on the recording and checks what it wrote.
bool RunProgram(const Options& options, const Recording& recording, const std::string& outputBase, ProcessRun& run) {
  std::filesystem::remove_all(OutputFolder(outputBase, recording));
  if (!RunArgs(options, {"--no-window", "--output-dir", outputBase, recording.path}, run)) return false;
  return CheckDecoded(OutputFolder(outputBase, recording), recording);
}

// The fixed cost of a process: --version, and a recording of one second.
bool TimeFixedCost(const Options& options, const std::string& scratch) {
  const std::string second = scratch + "/second.raw";
  // Two bytes a sample at 48000 samples make 96000 zero bytes: one second of 16-bit mono silence,
  // written without a header. It holds no blocks, so these runs are judged by exit code alone.
  std::vector<char> silence(48000 * 2, 0);
  FILE* file = std::fopen(second.c_str(), "wb");
  if (file == nullptr || std::fwrite(silence.data(), 1, silence.size(), file) != silence.size()) return false;
  std::fclose(file);
  std::printf("\nfixed cost of a process, %d runs each\n", 4 * options.repetitions);
  for (const auto& [label, args] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"--version", {"--version"}}, {"1 s recording", {"--no-window", "--output-dir", scratch + "/out", second}}}) {
    std::vector<double> seconds;
    long peak = 0;
    // These runs are short, so they are repeated four times as often: 20 runs for the default of
    // 5.
    for (int i = 0; i < 4 * options.repetitions; ++i) {
      ProcessRun run;
      if (!RunArgs(options, args, run)) return false;
      seconds.push_back(run.seconds);
      peak = std::max(peak, run.peakKibibytes);
    }
    const Timings t = Summarise(seconds);
    std::printf("%-28s best %6.1f ms, median %6.1f ms, peak RSS %5.1f MiB\n", label.c_str(), 1000 * t.best,
                1000 * t.median, Mebibytes(peak));
  }
  return true;
}

// --jobs over a set of recordings of 20 to 250 s (every third one worn)
// against the same serially; every block of every recording must be found.
bool TimeBatch(const Options& options, const std::string& scratch) {
  // The fixed seed gives the same lengths on each run with the same standard library, so results
  // can be compared between runs.
  std::mt19937 random(2026);
  std::uniform_real_distribution<double> length(20.0, 250.0);
  std::vector<Recording> recordings;
  double audio = 0;
  for (int i = 0; i < options.batchRecordings; ++i) {
    Recording r{"batch " + std::to_string(i), scratch + "/set" + std::to_string(i) + ".wav", std::round(length(random)), {}};
    // Indices 0, 3, 6 and so on are worn, which makes 24 of the default 70.
    if (!GenerateInChild(r, i % 3 == 0)) return false;
    audio += r.seconds;
    recordings.push_back(r);
  }
  const std::string outputBase = scratch + "/batch";
  std::vector<std::string> args{"--no-window", "--output-dir", outputBase};
  for (const Recording& r : recordings) args.push_back(r.path);
  // hardware_concurrency may return 0 when the number is unknown; one job is used then.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  std::printf("\n--jobs over %d recordings of 20 to 250 s (%.0f s of audio), %d runs each\n", options.batchRecordings,
              audio, options.repetitions);
  double serial = 0;
  long serialPeak = 0;
  // The run with one job must come first, because it sets the serial time and peak that the later
  // line is compared with. On a machine with one processor both passes use one job.
  for (const unsigned jobs : {1u, processors}) {
    std::vector<std::string> withJobs = args;
    withJobs.insert(withJobs.begin(), {"--jobs", std::to_string(jobs)});
    std::vector<double> seconds;
    long peak = 0;
    for (int i = 0; i < options.repetitions; ++i) {
      // Clears the output of the whole set, so each check below reads a log written by this run.
      std::filesystem::remove_all(outputBase);
      ProcessRun run;
      if (!RunArgs(options, withJobs, run)) return false;
      for (const Recording& r : recordings)
        if (!CheckDecoded(OutputFolder(outputBase, r), r)) return false;
      seconds.push_back(run.seconds);
      peak = std::max(peak, run.peakKibibytes);
    }
    const Timings t = Summarise(seconds);
    if (jobs == 1) serial = t.median, serialPeak = peak;
    // With a serial median of 40 s, a median of 5 s prints as 8.00x. The memory above the serial
    // peak is divided by the number of jobs: 80 MiB more with 8 jobs is +10.00 MiB per job. The
    // serial line itself shows 1.00x and +0.00.
    std::printf("--jobs %-3u median %7.3f s %7.0fx real time %6.2fx serial, peak RSS %5.1f MiB (%+.2f MiB per job)\n",
                jobs, t.median, audio / t.median, serial / t.median, Mebibytes(peak),
                Mebibytes(peak - serialPeak) / jobs);
  }
  return true;
}

// Reports the highest peak over the repetitions, while the times are the best and the median.
// Stops at the first run that fails or loses blocks.
bool TimeProgram(const Options& options, const Recording& recording, const std::string& outputBase) {
  std::vector<double> seconds;
  long peak = 0;
  for (int i = 0; i < options.repetitions; ++i) {
    ProcessRun run;
    if (!RunProgram(options, recording, outputBase, run)) return false;
    seconds.push_back(run.seconds);
    peak = std::max(peak, run.peakKibibytes);
  }
  const Timings t = Summarise(seconds);
  std::printf("%-28s %8.3f %8.3f %9.0fx %9.1f MiB\n", recording.label.c_str(), t.best, t.median,
              recording.seconds / t.best, Mebibytes(peak));
  return true;
}

// Options come in pairs of name and value, so a name without a value, or an unknown one, fails and
// main prints the usage. Text that is not a number reads as 0: the counts are then raised to 1.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--repetitions")
      options.repetitions = std::max(1, std::atoi(value));
    else if (arg == "--minutes")
      options.minutes = std::atof(value);
    else if (arg == "--long-minutes")
      options.longMinutes = std::atof(value);
    else if (arg == "--batch-recordings")
      options.batchRecordings = std::max(1, std::atoi(value));
    else if (arg == "--program")
      options.program = value;
    else
      return false;
  }
  // Lengths are rejected rather than raised, so "--minutes abc", which reads as 0, ends in the
  // usage message.
  return options.minutes > 0 && options.longMinutes > 0;
}

// %g drops needless zeros: 5.0 becomes "5 min" and 2.5 stays "2.5 min".
std::string MinutesLabel(double minutes) {
  char text[32];
  std::snprintf(text, sizeof text, "%g min", minutes);
  return text;
}

// Generates the recordings first, since the later steps need their files and block counts. Returns
// the exit code for main, 1 as soon as a step fails.
int Run(const Options& options, const std::string& scratch) {
  Recording clean{MinutesLabel(options.minutes) + " clean", scratch + "/clean.wav", options.minutes * 60, {}};
  Recording worn{MinutesLabel(options.minutes) + " worn copy", scratch + "/worn.wav", options.minutes * 60, {}};
  Recording longer{MinutesLabel(options.longMinutes) + " clean", scratch + "/long.wav", options.longMinutes * 60, {}};
  if (!GenerateInChild(clean, false) || !GenerateInChild(worn, true) || !GenerateInChild(longer, false)) {
    std::fprintf(stderr, "could not write the recordings into %s\n", scratch.c_str());
    return 1;
  }
  for (const Recording* r : {&clean, &worn, &longer})
    std::printf("%-28s %d blocks, %d tapes, %.0f s\n", r->label.c_str(), r->summary.blocks, r->summary.tapes,
                r->seconds);

  const std::string outputBase = scratch + "/out";
  std::filesystem::create_directory(outputBase);

  std::printf("\nDecodeRecording in this process, %d runs each (seconds per run; xRT: times real time)\n",
              options.repetitions);
  std::printf("%-28s %-8s %8s %8s %10s %10s\n", "recording", "drawing", "best s", "median s", "best xRT", "median xRT");
  for (const Recording* r : {&clean, &worn}) {
    for (bool draw : {false, true})
      if (!TimeInProcess(*r, draw, options, outputBase)) return 1;
  }
  // Read before the separate processes start. RUSAGE_SELF leaves out child processes, so
  // generating the recordings is not in this figure.
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("peak resident memory of this process: %.1f MiB\n", Mebibytes(self.ru_maxrss));

  std::printf("\n%s --no-window as a separate process, %d runs each\n", options.program.c_str(), options.repetitions);
  std::printf("%-28s %8s %8s %10s %13s\n", "recording", "best s", "median s", "best xRT", "peak RSS");
  // The clean recordings of both lengths are run, so their peaks show whether memory grows with
  // the length.
  for (const Recording* r : {&clean, &longer})
    if (!TimeProgram(options, *r, outputBase)) return 1;
  if (!TimeFixedCost(options, scratch) || !TimeBatch(options, scratch)) return 1;

  // The clean recording as a sound card makes it: 44.1 kHz stereo 16-bit,
  // decoded, picked and resampled to 48 kHz on the way in.
  Recording converted{MinutesLabel(options.minutes) + " 44.1 kHz stereo", scratch + "/clean44.wav",
                      options.minutes * 60, clean.summary};
  // The conversion keeps the content, so the clean recording's length and block count still apply.
  // -D turns dithering off and the volume is halved.
  const std::string sox = "sox -D '" + clean.path + "' -r 44100 -c 2 -b 16 '" + converted.path + "' vol 0.5";
  if (std::system(sox.c_str()) != 0) {
    std::printf("(no sox: the converted recording is left out)\n");
    return 0;
  }
  if (!TimeProgram(options, converted, outputBase)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: throughput [--repetitions N] [--minutes M] [--long-minutes L] [--batch-recordings B] [--program PATH]\n");
    return 2;
  }
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a string
  // literal.
  char pattern[] = "/tmp/morvane-throughput-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string scratch = pattern;
  // Run returns its failures as a status instead of exiting, so the scratch folder is removed
  // after them too.
  const int status = Run(options, scratch);
  std::filesystem::remove_all(scratch);
  return status;
}
