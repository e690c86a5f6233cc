// Job: the recording, the output folder, the log and the writers, the
// session, and the shutdown.
#include "app/job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#ifdef MORVANE_HAVE_BATCH
#include <thread>
#endif
#include <vector>

#include "app/output_folder.h"
#include "app/progress.h"
#include "app/summary.h"
#include "core/session.h"
#include "core/tape.h"
#include "display/canvas.h"
#include "display/canvas_observer.h"
#include "display/png_snapshot.h"
#include "output/log_file.h"
#include "output/writer_set.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "input/recording.h"
#include "platform/run_files.h"
#include "input/sample_archive.h"
#include "recovery/merge.h"
#include "recovery/repair.h"
#include "recovery/turbo_reader.h"

namespace {

// The channels that every channel's decoding takes on: a stereo recording's
// two. Channels decoded at the same time share one reading of the file; one
// decoded after another reads it again.
constexpr int kMostChannelsCombined = 2;

// A fatal start-up problem in the system's own words; on the command line
// the file and the cause follow them, a window shows its box unchanged.
JobResult FatalError(const JobOptions& options, const std::string& text, const std::string& detail = "") {
  const std::string shown = options.Shell == &HeadlessShell && !detail.empty() ? text + " (" + detail + ")" : text;
  options.Shell->ShowFatalError(shown.c_str());
  return JobResult(JobStatus::Failed);
}

bool WantsRecovery(const JobOptions& options, const Recording& recording) {
  return options.Repair || options.Turbo || !options.Takes.empty() || (options.Channel.All && recording.ChannelCount() > 1);
}

// Decodes one copy (take and channel `origin`, opened from `path` with
// `channel`) plainly, repairing it if asked, into `copy`; its samples can be
// read again from `archive`: the file by position where it can seek, else a
// spill of what was read (none when the spill could not be written: the
// copy then stays as read, and the run fails). False when the run was stopped.
// With `stream`, the plain reading also goes there as it is read.
bool DecodeCopy(const JobOptions& options, Recording& recording, const std::string& path, const ChannelChoice& channel,
                Origin origin, bool showView, TapeSink* stream, Tape& copy, std::unique_ptr<SampleArchive>& archive,
                SignalMeasure* measure, JobStatus& status, const std::string& stage) {
  ProgressSource progress(recording, options.Recording, options.ShowProgress, measure, stage, options.ShareRead);
  std::unique_ptr<RecordingArchive> byPosition;
  std::unique_ptr<SpillArchive> spill;
  std::unique_ptr<SpillingSource> spilling;
  SampleSource* samples = &progress;
  if (recording.CanSeek()) {
    byPosition = std::make_unique<RecordingArchive>(path, channel);
  } else {
    spill = std::make_unique<SpillArchive>();
    spilling = std::make_unique<SpillingSource>(progress, *spill);
    samples = spilling.get();
  }
  TapeRecorder recorder(origin);
  recorder.CopyTo(stream);
  Session session(options.Settings, *samples, recorder, showView ? options.View : nullptr);
  session.StopSignal = options.StopSignal;
  const SessionEnd end = session.Run();
  recording.DoneReading();
  progress.EndLine();
  copy = recorder.Recorded();
  if (byPosition != nullptr) byPosition->SetSize(progress.Position());
  // The recovery asked for cannot be done: what was read is written as it
  // stands, and the run fails.
  if (spill != nullptr && !spill->Flush()) {
    std::fprintf(stderr, "morvane: %s: can't keep its samples in a temporary file (%s): its blocks are not read again\n",
                 RecordingName(path).c_str(), spill->Error().c_str());
    status = JobStatus::Failed;
    spill.reset();
  }
  if (byPosition != nullptr)
    archive = std::move(byPosition);
  else
    archive = std::move(spill);
  if (end == SessionEnd::Stopped) return false;
  if (const std::string problem = recording.Problem(); !problem.empty()) {
    std::fprintf(stderr, "morvane: %s\n", problem.c_str());
    status = JobStatus::Failed;
  }
  if (options.Repair && archive != nullptr) {
    ShowStage(options, "repairing the stretches in doubt");
    copy = RepairTape(copy, *archive, options.Settings, origin);
  }
  return true;
}

// A further take, or a further channel, of the recording; nothing (said on
// standard error, the run marked failed) when it cannot be opened.
std::unique_ptr<Recording> OpenCopy(const std::string& path, const ChannelChoice& choice, const std::string& label,
                                    JobStatus& status) {
  OpenFailure failure = OpenFailure::None;
  std::string error;
  std::unique_ptr<Recording> recording = OpenRecording(path, choice, failure, error);
  if (recording == nullptr) {
    if (failure == OpenFailure::NotFound) error = label + ": " + error;
    std::fprintf(stderr, "morvane: %s\n", error.c_str());
    status = JobStatus::Failed;
  }
  return recording;
}

// One channel of a take as it was decoded.
struct ChannelCopy {
  std::unique_ptr<Recording> Opened;  // the channel's own opening (channels after the first)
  Origin Of;
  Tape Copy;
  std::unique_ptr<SampleArchive> Archive;
  SignalMeasure Measure;
  JobStatus Status = JobStatus::Succeeded;
  bool Decoded = false, Finished = false;
};

// How many threads a run that may use `threads` uses at once, for the
// channels of a recording and the decoding of its file (a build without
// threads: one).
int UsableThreads(int threads) {
#ifdef MORVANE_HAVE_BATCH
  return std::max(1, threads);
#else
  (void)threads;
  return 1;
#endif
}

// Calls decode(1) to decode(channels): the first on this thread, the others
// up to UsableThreads(threads) at the same time on threads of their own, the
// rest one by one.
template <typename Decode>
void ForEachChannel(int channels, int threads, const Decode& decode) {
  int next = 2;
#ifdef MORVANE_HAVE_BATCH
  std::vector<std::thread> helpers;
  for (; next <= channels && next <= UsableThreads(threads); ++next) helpers.emplace_back(decode, next);
  decode(1);
  for (std::thread& helper : helpers) helper.join();
#else
  (void)threads;
  decode(1);
#endif
  for (; next <= channels; ++next) decode(next);
}

// Every copy decoded (each take, each channel of it when all are asked for),
// then combined into `tape`; the first copy's plain reading goes to `stream`
// as it is read. The notes for the log go into `notes`. Returns how the run
// ended.
JobStatus RecoverTape(const JobOptions& options, Recording& first, TapeSink& stream, std::string& notes, Tape& tape,
                      SignalMeasure& measure) {
  JobStatus status = JobStatus::Succeeded;
  std::vector<std::string> takes{options.Recording};
  takes.insert(takes.end(), options.Takes.begin(), options.Takes.end());
  std::vector<CopyOfTape> copies;
  std::vector<std::unique_ptr<SampleArchive>> archives;  // each copy's, for reading blocks again
  for (size_t t = 0; t < takes.size(); ++t) {
    std::unique_ptr<Recording> opened;
    Recording* recording = &first;
    if (t > 0) {
      opened = OpenCopy(takes[t], options.Channel, takes[t], status);
      if (opened == nullptr) continue;
      recording = opened.get();
    }
    const int channels = options.Channel.All ? std::min(recording->ChannelCount(), kMostChannelsCombined) : 1;
    if (options.Channel.All && recording->ChannelCount() > kMostChannelsCombined) {
      const std::string note = takes[t] + " has " + std::to_string(recording->ChannelCount()) +
                               " channels: only the first " + std::to_string(kMostChannelsCombined) +
                               " are combined (--channel N decodes another)";
      std::fprintf(stderr, "morvane: %s\n", note.c_str());
      notes += "Note: " + note + "\n";
    }
    // The channels of a take, each decoded on a thread of its own while the
    // run may use more than one; each copy is what a serial run gives.
    std::vector<ChannelCopy> decoded(static_cast<size_t>(channels));
    // The channels decoded at the same time share one reading of the file.
    const int atOnce = UsableThreads(options.Threads);
    for (int c = 2; c <= channels && c <= atOnce; ++c)
      decoded[static_cast<size_t>(c - 1)].Opened = recording->OtherChannel(c);
    // A thread to spare decodes the file for them.
    if (atOnce > channels) recording->ReadAhead();
    const bool firstTake = copies.empty();
    const auto decodeChannel = [&](int c) {
      ChannelCopy& mine = decoded[static_cast<size_t>(c - 1)];
      ChannelChoice choice = options.Channel;
      Recording* source = recording;
      if (c > 1) {
        choice.Channel = c;
        choice.All = false;
        if (mine.Opened == nullptr)
          mine.Opened = OpenCopy(takes[t], choice, takes[t] + ", channel " + std::to_string(c), mine.Status);
        if (mine.Opened == nullptr) return;
        source = mine.Opened.get();
      }
      mine.Of = {static_cast<int>(t) + 1, channels > 1 ? c : 0, Reader::Plain};
      const bool firstCopy = firstTake && c == 1;
      JobOptions own = options;
      // One progress line, and one share read for a batch: the first channel's.
      own.ShowProgress = options.ShowProgress && (c == 1 || c > atOnce);
      own.ShareRead = firstCopy ? options.ShareRead : nullptr;
      std::string stage = takes.size() > 1 ? "take " + std::to_string(t + 1) + " of " + std::to_string(takes.size()) : "";
      if (channels > 1) {
        const std::string these = c > atOnce          ? "channel " + std::to_string(c) + " of " + std::to_string(channels)
                                  : atOnce >= channels ? std::to_string(channels) + " channels at once"
                                                       : "channels 1 to " + std::to_string(atOnce) + " at once";
        stage += (stage.empty() ? "" : ", ") + these;
      }
      mine.Finished = DecodeCopy(own, *source, takes[t], choice, mine.Of, firstCopy, firstCopy ? &stream : nullptr,
                                 mine.Copy, mine.Archive, t == 0 ? &mine.Measure : nullptr, mine.Status, stage);
      mine.Decoded = true;
    };
    ForEachChannel(channels, options.Threads, decodeChannel);
    for (int c = 1; c <= channels; ++c) {
      ChannelCopy& mine = decoded[static_cast<size_t>(c - 1)];
      if (mine.Status == JobStatus::Failed) status = JobStatus::Failed;
      measure.Samples = std::max(measure.Samples, mine.Measure.Samples);
      measure.Peak = std::max(measure.Peak, mine.Measure.Peak);
      if (!mine.Decoded) continue;
      archives.push_back(std::move(mine.Archive));
      std::string label = takes.size() > 1 ? "take " + std::to_string(t + 1) : "";
      if (channels > 1) label += (label.empty() ? "channel " : ", channel ") + std::to_string(c);
      copies.push_back({std::move(mine.Copy), label, archives.back().get(), mine.Of});
      if (!mine.Finished) {
        tape = copies.front().Items;
        return JobStatus::Stopped;
      }
    }
  }
  if (copies.empty()) return status;
  if (copies.size() == 1) {
    tape = copies.front().Items;
  } else {
    ShowStage(options, takes.size() > 1 ? "combining " + std::to_string(copies.size()) + " copies of " +
                                              std::to_string(takes.size()) + " takes"
                                        : "combining the " + std::to_string(copies.size()) + " channels");
    const CombineResult combined =
        CombineCopies(copies, takes.size() == 1, takes.size() > 1 ? "takes" : "channels", &options.Settings);
    if (!combined.Warning.empty()) {
      std::fprintf(stderr, "morvane: %s\n", combined.Warning.c_str());
      notes += "Warning: " + combined.Warning + "\n";
    }
    tape = combined.Items;
  }
  // Blocks at other timings, read from the first copy's samples.
  if (options.Turbo && copies.front().Samples != nullptr) {
    ShowStage(options, "reading blocks at other timings");
    tape = WithOtherTimings(tape, *copies.front().Samples, options.KeepRaw, options.Settings, copies.front().Of);
  }
  return status;
}

// The recovery of a recording, written in place of its plain reading: the
// first copy goes to the TAP files and the log as it is read, so that a kill
// or a crash loses at most the block in hand; the recovered tape then takes
// the place of those files and of the plain reading's lines in the log.
JobStatus RecoverInPlaceOfPlainReading(const JobOptions& options, Recording& recording, WriterSet& writers,
                                       SignalMeasure& measure) {
  std::string notes;
  Tape tape;
  TapeSink& plain = writers.BeginPlainReading();
  JobStatus status = RecoverTape(options, recording, plain, notes, tape, measure);
  if (!writers.ReplacePlainReading(notes, tape)) status = JobStatus::Failed;  // said again when the writers finish
  return status;
}

}  // namespace

JobResult DecodeRecording(const JobOptions& options) {
  // A batch stopped before this recording began: no folder, no files.
  if (options.StopSignal != nullptr && options.StopSignal->load()) return JobResult(JobStatus::Stopped);
  if (options.PrepareCanvas && options.View != nullptr) {
    Canvas& canvas = options.View->DrawnCanvas();
    canvas.Reset(true);
    canvas.FillBox(CanvasHeight - 1, 0, 0, CanvasWidth - 1, BackgroundColour);
  }

  OpenFailure failure = OpenFailure::None;
  std::string error;
  std::unique_ptr<Recording> recording = OpenRecording(options.Recording, options.Channel, failure, error);
  if (failure == OpenFailure::NotFound) return FatalError(options, "Файл не найден!", options.Recording + ": " + error);
  if (recording == nullptr) return FatalError(options, error);

  const std::string base = OutputBaseFolder(options);
  std::string failedFolder;
  if (const int failure = MakeFolders(base, failedFolder); failure != 0)
    return FatalError(options, "Can't create Log File!", failedFolder + ": " + std::strerror(failure));
  std::string folder, detail;
  if (!PlannedFolder(options, base, folder, error, detail)) return FatalError(options, error, detail);
  if (options.Claims != nullptr) folder = ClaimWithMessage(*options.Claims, options.Recording, folder);
  // A folder that cannot be made fails the recording: its files in the base
  // folder would be overwritten by the next recording's.
  if (const int folderFailure = MakeFolder(folder); folderFailure != 0)
    return FatalError(options, "Can't create Log File!", folder + ": " + FolderFailureText(folderFailure));
  const std::string prefix = folder + kFolderSeparator;
  JobResult result;
  LogFile log;
  if (!log.Open(prefix + "Log.txt"))
    return FatalError(options, "Can't create Log File!", prefix + "Log.txt: " + OutputErrorText(errno));
  log.EchoToStdout(options.EchoLog);
  log.EchoInto(options.KeepEcho ? &result.Echo : nullptr);
  if (options.EchoLog && !options.EchoHeading.empty()) {
    // Sections apart as head(1) sets them; the batch puts its own line between them.
    if (!options.KeepEcho && StandardOutputWritten()) log.Echo("\n");
    log.Echo("== " + options.EchoHeading + " ==\n");
  }
  if (const std::string conversion = recording->Conversion(); !conversion.empty()) {
    log.Write(conversion + "\n");
    if (options.EchoLog)
      std::fprintf(stderr, "morvane: %s: %s\n", RecordingName(options.Recording).c_str(), conversion.c_str());
  }

  RunFiles files(prefix);
  SignalMeasure measure;
  WriterPlan plan;
  plan.Folder = folder;
  plan.Recording = options.Recording;
  plan.Conversion = recording->Conversion();
  plan.TapNamingMode = options.Settings.TapNamingMode;
  plan.Tzx = options.WriteTzx;
  plan.Screens = options.WriteScreens;
  plan.Json = options.WriteJson;
  plan.Pictures = &PicturesModulePng();
  plan.Files = &files;
  plan.Log = &log;
  WriterSet writers(plan);
  JobStatus status = JobStatus::Succeeded;
  try {
    if (WantsRecovery(options, *recording)) {
      status = RecoverInPlaceOfPlainReading(options, *recording, writers, measure);
    } else {
      // The tape streamed to the writers as it is read: nothing is kept.
      if (UsableThreads(options.Threads) > 1) recording->ReadAhead();  // a thread to spare decodes the file
      ProgressSource progress(*recording, options.Recording, options.ShowProgress, &measure, "", options.ShareRead);
      TapeRecorder tape;
      tape.ForwardTo(&writers);
      Session session(options.Settings, progress, tape, options.View);
      session.StopSignal = options.StopSignal;
      if (session.Run() == SessionEnd::Stopped) {
        status = JobStatus::Stopped;
      } else if (const std::string problem = recording->Problem(); !problem.empty()) {
        std::fprintf(stderr, "morvane: %s\n", problem.c_str());
        status = JobStatus::Failed;
      }
    }
  } catch (const std::bad_alloc&) {
    std::fputs("Not enought memory!\n", stdout);
    std::fprintf(stderr, "morvane: %s: out of memory; the blocks read so far are kept in %s\n",
                 RecordingName(options.Recording).c_str(), folder.c_str());
    status = JobStatus::Failed;
  }
  // Said in the log when a signal cut the run short (the window's Exit ends it as it stands).
  if (status == JobStatus::Stopped && options.StopSignal != nullptr && options.StopSignal->load())
    log.Write(StoppedLine(measure));
  if (!writers.AllMade() && status == JobStatus::Succeeded) status = JobStatus::Failed;
  if (!writers.Finish()) status = JobStatus::Failed;
  const std::string earlier = EarlierRunText(files);
  result.Status = status;
  result.Blocks = writers.Blocks();
  result.Failed = writers.Failed();
  if (options.Summary && status != JobStatus::Stopped)
    result.Summary = SummaryLine(RecordingName(options.Recording), writers.Blocks(), writers.Failed(), measure,
                                 ShownFolder(options, base, folder), options.Settings) + earlier + "\n";
  else if (!earlier.empty())
    std::fprintf(stderr, "morvane: %s%s\n", folder.c_str(), earlier.c_str());
  return result;
}

