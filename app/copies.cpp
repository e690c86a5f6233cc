// The copies of a tape decoded, the channels of a take on threads.
#include "app/copies.h"

#include <algorithm>
#include <cstdio>
#ifdef MORVANE_HAVE_BATCH
#include <thread>
#endif

#include "app/progress.h"
#include "core/session.h"
#include "core/tape.h"
#include "display/canvas_observer.h"
#include "platform/path_names.h"

namespace {

// The channels that every channel's decoding takes on: a stereo recording's
// two. Channels decoded at the same time share one reading of the file; one
// decoded after another reads it again.
constexpr int kMostChannelsCombined = 2;

// Decodes one copy (take and channel `origin`, opened from `path` with
// `channel`) plainly into `copy`; its samples can be read again from
// `archive`: the file by position where it can seek, else a spill of what
// was read (none when the spill could not be written: the copy then stays
// as read, and the run fails). What cut the recording short goes into
// `problem`, for the caller to say once for all its channels. False when
// the run was stopped.
// With `stream`, the plain reading also goes there as it is read.
bool DecodeCopy(const JobOptions& options, Recording& recording, const std::string& path, const ChannelChoice& channel,
                Origin origin, bool showView, TapeSink* stream, Tape& copy, std::unique_ptr<SampleArchive>& archive,
                SignalMeasure* measure, JobStatus& status, std::string& problem, const std::string& stage) {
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
  copy = std::move(recorder.Recorded());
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
  problem = recording.Problem();
  if (!problem.empty()) status = JobStatus::Failed;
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
  std::string Problem;  // what cut the recording short, if anything
  bool Decoded = false, Finished = false;
};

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

// What cut a take short, on standard error: the channels of one file share
// its problems (its length, a read error), said once for the recording.
void SayProblemsOnce(const std::vector<ChannelCopy>& channels) {
  std::vector<std::string> said;
  for (const ChannelCopy& channel : channels) {
    if (channel.Problem.empty() || std::find(said.begin(), said.end(), channel.Problem) != said.end()) continue;
    std::fprintf(stderr, "morvane: %s\n", channel.Problem.c_str());
    said.push_back(channel.Problem);
  }
}

}  // namespace

int UsableThreads(int threads) {
#ifdef MORVANE_HAVE_BATCH
  return std::max(1, threads);
#else
  (void)threads;
  return 1;
#endif
}


DecodedCopies DecodeCopies(const JobOptions& options, Recording& first, TapeSink& stream, std::string& notes,
                           SignalMeasure& measure) {
  DecodedCopies result;
  JobStatus& status = result.Status;
  std::vector<std::string> takes{options.Recording};
  takes.insert(takes.end(), options.Takes.begin(), options.Takes.end());
  result.Takes = static_cast<int>(takes.size());
  std::vector<CopyOfTape>& copies = result.Copies;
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
    // A stream is read once: its channels all at the same time.
    const bool readOnce = takes[t] == "-" || IsPipeOrDevice(takes[t]);
    const int threads = readOnce ? channels : options.Threads;
    const int atOnce = UsableThreads(threads);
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
                                 mine.Copy, mine.Archive, &mine.Measure, mine.Status, mine.Problem, stage);
      mine.Decoded = true;
    };
    ForEachChannel(channels, threads, decodeChannel);
    SayProblemsOnce(decoded);
    for (int c = 1; c <= channels; ++c) {
      ChannelCopy& mine = decoded[static_cast<size_t>(c - 1)];
      if (mine.Status == JobStatus::Failed) status = JobStatus::Failed;
      if (t == 0) {
        measure.Samples = std::max(measure.Samples, mine.Measure.Samples);
        measure.Peak = std::max(measure.Peak, mine.Measure.Peak);
      }
      if (!mine.Decoded) continue;
      result.Archives.push_back(std::move(mine.Archive));
      std::string label = takes.size() > 1 ? "take " + std::to_string(t + 1) : "";
      if (channels > 1) label += (label.empty() ? "channel " : ", channel ") + std::to_string(c);
      copies.push_back({std::move(mine.Copy), label, result.Archives.back().get(), mine.Of, mine.Measure.Peak});
      if (!mine.Finished) {
        result.Stopped = true;
        result.FirstFinished = copies.size() > 1;
        return result;
      }
    }
  }
  return result;
}
