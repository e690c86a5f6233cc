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
#include <optional>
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
#include "app/copies.h"
#include "app/image_check.h"
#include "recovery/pipeline.h"
#include "recovery/trust.h"

namespace {

// A fatal start-up problem in the system's own words; on the command line
// the file and the cause follow them, a window shows its box unchanged.
JobResult FatalError(const JobOptions& options, const std::string& text, const std::string& detail = "") {
  const std::string shown = options.Shell == &HeadlessShell && !detail.empty() ? text + " (" + detail + ")" : text;
  options.Shell->ShowFatalError(shown.c_str());
  return JobResult(JobStatus::Failed);
}

bool WantsRecovery(const JobOptions& options, const Recording& recording) {
  // Beyond the plain decoding, the signal no reader decoded is named even with every pass left out.
  return !options.Plain || options.Repair || options.Turbo || !options.Takes.empty() ||
         (options.Channel.All && recording.ChannelCount() > 1);
}

// Every copy decoded (each take, each channel of it when all are asked for),
// then recovered into `tape`; the first copy's plain reading goes to
// `stream` as it is read. The notes for the log go into `notes`; the first
// copy's samples stay in `samples`. Returns how the run ended.
JobStatus RecoverTape(const JobOptions& options, Recording& first, TapeSink& stream, std::string& notes, Tape& tape,
                      SignalMeasure& measure, std::vector<SampleSpan>& leftOut,
                      std::unique_ptr<SampleArchive>& samples, std::optional<WeakestLoss>& weakest) {
  DecodedCopies decoded = DecodeCopies(options, first, stream, notes, measure);
  if (decoded.Copies.empty()) return decoded.Status;
  RecoveryPlan plan;
  plan.Repair = options.Repair;
  plan.Takes = decoded.Takes;
  plan.OtherTimings = options.Turbo;
  plan.KeepRaw = options.KeepRaw;
  plan.NameUndecoded = !options.Plain;
  plan.RecordedTimings = !options.Plain;  // the plain reading's blocks stay at the ROM's timings
  plan.OneDamagedCopy = plan.FigureLosses = !options.Plain;
  plan.Questioning = !options.Plain || options.Repair;  // what repair reads again, questioned under --plain too
  plan.Threads = UsableThreads(options.Threads);
  plan.Settings = options.Settings;
  plan.FindLevel = !options.PilotLevelGiven;
  plan.ShowStage = [&options](const std::string& stage) { ShowStage(options, stage); };
  if (decoded.Stopped) {
    // Stopped: the first copy as it stands, repaired if it was read to its end.
    plan.Repair = plan.Repair && decoded.FirstFinished;
    plan.Takes = 1;
    plan.OtherTimings = plan.NameUndecoded = false;
    decoded.Copies.resize(1);
  }
  Recovered recovered = Recover(std::move(decoded.Copies), plan);
  samples = std::move(decoded.Archives.front());
  for (const std::string& warning : recovered.Warnings) {
    std::fprintf(stderr, "morvane: %s\n", warning.c_str());
    notes += "Warning: " + warning + "\n";
  }
  for (const std::string& note : recovered.Notes) notes += "Note: " + note + "\n";
  tape = std::move(recovered.Items);
  leftOut = std::move(recovered.LeftOut);
  weakest = recovered.Weakest;
  return decoded.Stopped ? JobStatus::Stopped : decoded.Status;
}

// The recovery of a recording, written in place of its plain reading: the
// first copy goes to the TAP files and the log as it is read, so that a kill
// or a crash loses at most the block in hand; the recovered tape then takes
// the place of those files and of the plain reading's lines in the log.
JobStatus RecoverInPlaceOfPlainReading(const JobOptions& options, Recording& recording, WriterSet& writers,
                                       SignalMeasure& measure, std::unique_ptr<SampleArchive>& samples,
                                       std::optional<WeakestLoss>& weakest) {
  std::string notes;
  Tape tape;
  std::vector<SampleSpan> leftOut;
  TapeSink& plain = writers.BeginPlainReading();
  JobStatus status = RecoverTape(options, recording, plain, notes, tape, measure, leftOut, samples, weakest);
  for (const SampleSpan& signal : leftOut) writers.LeaveOut(signal.From, signal.To);
  if (!writers.ReplacePlainReading(notes, tape)) status = JobStatus::Failed;  // said again when the writers finish
  return status;
}

// The image written checks itself against the recording's samples, in the
// log; the summary's words of it.
std::string CheckTheImage(WriterSet& writers, SampleArchive* samples, LogFile& log) {
  const WrittenImage* image = writers.FinishImages();
  if (image == nullptr || samples == nullptr) return "";
  std::string error;
  const PlaybackCheck check = CheckImage(*image, *samples, error);
  if (!check.Done) {
    std::fprintf(stderr, "morvane: the %s was not checked: %s\n", image->Kind(), error.c_str());
    return "";
  }
  log.Write(PlaybackText(check, image->Kind()));
  return PlayedBackSummary(check, image->Kind());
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
  if (failure == OpenFailure::NotAudio) return FatalError(options, "Unknown file format!", error);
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
  plan.Csw = options.WriteCsw;
  plan.Screens = options.WriteScreens;
  plan.Json = options.WriteJson;
  plan.Pictures = &PicturesModulePng();
  plan.Files = &files;
  plan.Log = &log;
  plan.IsFragment = &IsFragment;
  WriterSet writers(plan);
  JobStatus status = JobStatus::Succeeded;
  const bool image = options.WriteTzx || options.WriteCsw;
  std::unique_ptr<SampleArchive> samples;  // the recording again, for the image's self-check
  std::optional<WeakestLoss> weakest;      // of the blocks left bad, for the summary
  try {
    if (WantsRecovery(options, *recording)) {
      status = RecoverInPlaceOfPlainReading(options, *recording, writers, measure, samples, weakest);
    } else {
      // The tape streamed to the writers as it is read: nothing is kept.
      if (UsableThreads(options.Threads) > 1) recording->ReadAhead();  // a thread to spare decodes the file
      ProgressSource progress(*recording, options.Recording, options.ShowProgress, &measure, "", options.ShareRead);
      TapeRecorder tape;
      tape.ForwardTo(&writers);
      std::unique_ptr<SpillArchive> spill;
      std::unique_ptr<SpillingSource> spilling;
      SampleSource* source = &progress;
      if (image && recording->CanSeek()) {
        samples = std::make_unique<RecordingArchive>(options.Recording, options.Channel);
      } else if (image) {
        spill = std::make_unique<SpillArchive>();
        spilling = std::make_unique<SpillingSource>(progress, *spill);
        source = spilling.get();
      }
      Session session(options.Settings, *source, tape, options.View);
      session.StopSignal = options.StopSignal;
      if (session.Run() == SessionEnd::Stopped) {
        status = JobStatus::Stopped;
      } else if (const std::string problem = recording->Problem(); !problem.empty()) {
        std::fprintf(stderr, "morvane: %s\n", problem.c_str());
        status = JobStatus::Failed;
      }
      if (auto* byPosition = dynamic_cast<RecordingArchive*>(samples.get())) byPosition->SetSize(progress.Position());
      if (spill != nullptr && spill->Flush()) samples = std::move(spill);
    }
  } catch (const std::bad_alloc&) {
    // Standard output carries the log's lines alone; -q silences the cry.
    if (options.EchoLog) std::fputs("Not enought memory!\n", stderr);
    std::fprintf(stderr, "morvane: %s: out of memory; the blocks read so far are kept in %s\n",
                 RecordingName(options.Recording).c_str(), folder.c_str());
    status = JobStatus::Failed;
  }
  // Said in the log when a signal cut the run short (the window's Exit ends it as it stands).
  if (status == JobStatus::Stopped && options.StopSignal != nullptr && options.StopSignal->load())
    log.Write(StoppedLine(measure));
  const std::string played = status == JobStatus::Stopped ? "" : CheckTheImage(writers, samples.get(), log);
  if (!writers.AllMade() && status == JobStatus::Succeeded) status = JobStatus::Failed;
  if (!writers.Finish()) status = JobStatus::Failed;
  const std::string earlier = EarlierRunText(files);
  // Last: until the log's lock is released a second run into the folder
  // waits, and so never takes this run's files for an earlier run's.
  if (!writers.CloseLog()) status = JobStatus::Failed;
  result.Status = status;
  const WrittenCounts& counts = writers.Counts();
  result.Blocks = counts.Blocks;
  result.Failed = counts.Failed;
  result.Fragments = counts.Fragments;
  result.Undecoded = counts.Raw.Count + counts.LeftOut.Count;
  const std::string shown = ShownFolder(options, base, folder);
  if (options.Summary && status != JobStatus::Stopped)
    result.Summary = (options.Plain ? SummaryLine(RecordingName(options.Recording), counts.Blocks, counts.Failed, measure,
                                                  shown, options.Settings, played)
                                    : SummaryLine(RecordingName(options.Recording), counts, measure, shown,
                                                  options.Settings, played, weakest)) +
                     earlier + "\n";
  else if (!earlier.empty())
    std::fprintf(stderr, "morvane: %s%s\n", folder.c_str(), earlier.c_str());
  return result;
}

