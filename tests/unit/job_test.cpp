// Jobs: a recording that shrinks while it is read is a failure, said on
// standard error, not a success.
#include "app/job.h"
#include "app/summary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "display/canvas_observer.h"
#include "support/core_fixture.h"
#include "support/signal_gen.h"

namespace {

TEST(JobTest, RecordingCutShortWhileReadFails) {
  struct Case {
    bool cut;
    JobStatus status;
  } cases[] = {{false, JobStatus::Succeeded}, {true, JobStatus::Failed}};
  for (const Case& c : cases) {
    const std::string folder = MakeTempFolder();
    const std::string recording = folder + "rec.raw";
    FILE* file = std::fopen(recording.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::vector<char> silence(4 << 20, 0);
    std::fwrite(silence.data(), 1, silence.size(), file);
    std::fclose(file);

    // At the first sweep the first fill (512 KiB) is in; the file then ends at 1 MiB.
    bool done = false;
    Canvas canvas;
    CanvasObserver view(canvas, {}, [&] {
      if (c.cut && !done) {
        EXPECT_EQ(truncate(recording.c_str(), 1 << 20), 0);
      }
      done = true;
      return true;
    });
    JobOptions options;
    options.Recording = recording;
    options.OutputBase = folder + "out";
    options.View = &view;
    options.PrepareCanvas = true;
    testing::internal::CaptureStderr();
    const JobStatus status = DecodeRecording(options).Status;
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << messages;
    EXPECT_EQ(messages.find("was cut short while it was read: only 1048576 of its 4194304 bytes") != std::string::npos,
              c.cut)
        << messages;
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
  }
}

// The summary line: counts and length when blocks were found; else what the
// recording looked like, and a pilot amplitude only where the peak is below
// what the current setting needs.
TEST(JobTest, SummaryLineSaysWhatWasFoundOrWhatMayHelp) {
  DecoderSettings lowered;
  lowered.PilotMinAmplitude = 50.0f;
  struct Case {
    int blocks, failed;
    int64_t samples;
    int peak;
    const DecoderSettings settings;
    const char* line;
  } cases[] = {
      {4, 0, 65 * 48000 + 47999, 20000, {}, "r.wav: 4 blocks, 4 OK, 0 failed, 1:05 of audio -> out/r/"},
      {1, 1, 48000 * 3600, 20000, {}, "r.wav: 1 block, 0 OK, 1 failed, 60:00 of audio -> out/r/"},
      {0, 0, 0, 0, {}, "r.wav: no blocks found: the recording is empty -> out/r/"},
      {0, 0, 480000, 0, {}, "r.wav: no blocks found in 0:10 of audio (silent: every sample is 0) -> out/r/"},
      {0, 0, 480000, 164, {},
       "r.wav: no blocks found in 0:10 of audio (peak -46.0 dBFS: a recording this quiet may need "
       "--set PilotMinAmplitude=82) -> out/r/"},
      {0, 0, 480000, 1, {},
       "r.wav: no blocks found in 0:10 of audio (peak -90.3 dBFS: a recording this quiet may need "
       "--set PilotMinAmplitude=1) -> out/r/"},
      {0, 0, 480000, 164, lowered,
       "r.wav: no blocks found in 0:10 of audio (peak -46.0 dBFS, no tape signal recognised) -> out/r/"},
      {0, 0, 480000, 32768, {},
       "r.wav: no blocks found in 0:10 of audio (peak 0.0 dBFS, no tape signal recognised) -> out/r/"},
  };
  for (const Case& c : cases) {
    SignalMeasure signal;
    signal.Samples = c.samples;
    signal.Peak = c.peak;
    EXPECT_EQ(SummaryLine("r.wav", c.blocks, c.failed, signal, "out/r/", c.settings), c.line);
  }
}

// The best reading's summary gives the longest stretch under the noise of a
// failed block, where one was measured, and the good blocks left unconfirmed.
TEST(JobTest, SummaryLineGivesTheWeakestLossAndTheUnconfirmed) {
  WrittenCounts counts;
  counts.Blocks = 4;
  counts.Failed = 1;
  SignalMeasure signal;
  signal.Samples = 65 * 48000;
  const WeakestLoss weakest{{0, 1920, 12.2, false, 53}, 34 * 48000};
  EXPECT_EQ(SummaryLine("r.wav", counts, signal, "out/r/", {}, "", weakest),
            "r.wav: 4 blocks, 3 OK, 1 failed, 1:05 of audio; the weakest failed block, at 00:34: 12 dB below the "
            "noise for 40 ms, about 53 bits -> out/r/");
  EXPECT_EQ(SummaryLine("r.wav", counts, signal, "out/r/", {}), "r.wav: 4 blocks, 3 OK, 1 failed, 1:05 of audio -> out/r/");
  // Good blocks that nothing but their checksum vouches for are not passed
  // off as OK without a word.
  counts.Unconfirmed = 2;
  EXPECT_EQ(SummaryLine("r.wav", counts, signal, "out/r/", {}),
            "r.wav: 4 blocks, 3 OK, 1 failed, 1:05 of audio; 2 of the OK ones unconfirmed (see the log) -> out/r/");
}

}  // namespace

// ---- Recovery in a job ------------------------------------------------------

namespace {

// What a job wrote: the log and every TAP file's bytes, in name order.
struct JobOutput {
  std::string Log;
  std::vector<std::vector<uint8_t>> Taps;
  std::vector<std::string> Files;  // every file's name
};

// Decodes `signal` (written as a raw recording) with --repair or not,
// shown on a canvas or not, `runs` times into one folder.
JobOutput RunJob(const SignalBuilder& signal, bool repair, bool view, int runs = 1) {
  const std::string folder = MakeTempFolder();
  signal.WriteRaw(folder + "rec.raw");
  Canvas picture;
  CanvasObserver canvas(picture, {}, [] { return true; });
  JobOptions options;
  options.Recording = folder + "rec.raw";
  options.OutputBase = folder + "out";
  options.Repair = repair;
  options.View = view ? &canvas : nullptr;
  options.PrepareCanvas = view;
  for (int run = 0; run < runs; ++run) EXPECT_EQ(DecodeRecording(options).Status, JobStatus::Succeeded);
  JobOutput output;
  const std::string out = folder + "out/rec/";
  const std::vector<uint8_t> log = ReadFileBytes(out + "Log.txt");
  output.Log.assign(log.begin(), log.end());
  output.Files = FileNamesIn(out);
  for (const std::string& name : output.Files)
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tap") == 0) output.Taps.push_back(ReadFileBytes(out + name));
  EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
  return output;
}

std::vector<uint8_t> Counting(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 73 + 5);
  return data;
}

// The pause lines of a log.
std::vector<std::string> PauseLines(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find("Pause", at)) != std::string::npos; at += 5)
    lines.push_back(log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1));
  return lines;
}

}  // namespace

// A one bit worn to an in-between length is read as a zero, and marked
// doubtful: the checksum puts it right. The canvas watching the decoding
// must not change what the recovery knows of the doubtful bits.
TEST(JobRecovery, SameOutputWithAndWithoutAWindow) {
  const std::vector<uint8_t> data = Counting(100);
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(HeaderBlock(3, "worn", static_cast<uint16_t>(data.size()), 32768));
  signal.Silence(48000).StandardBlockWithWornBit(TapeBlock(0xFF, data), 333, 17.0).Silence(24000);
  const JobOutput headless = RunJob(signal, true, false);
  ASSERT_NE(headless.Log.find("Recovery: repaired 1 bit"), std::string::npos) << headless.Log;
  const JobOutput shown = RunJob(signal, true, true);
  EXPECT_EQ(shown.Log, headless.Log);
  EXPECT_EQ(shown.Taps, headless.Taps);
}

namespace {

// A header, its data block with a worn bit that repair mends, short bursts
// a dropout left of pilots (1.5 s apart over 7.5 s: fragments), another
// header and `trailingSeconds` of silence.
SignalBuilder WornBlockAndFragments(int trailingSeconds) {
  const std::vector<uint8_t> data = Counting(100);
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(HeaderBlock(3, "worn", static_cast<uint16_t>(data.size()), 32768));
  signal.Silence(48000).StandardBlockWithWornBit(TapeBlock(0xFF, data), 333, 16.0);
  for (int burst = 0; burst < 5; ++burst) signal.Silence(60000).StandardBlock({0xFF, 0x12});
  signal.Silence(48000).StandardBlock(HeaderBlock(3, "next", 20, 32768)).Silence(48000 * trailingSeconds);
  return signal;
}

}  // namespace

// Repair keeps the pauses the session measured: none where fragments filled
// the gap (a dropout that broke pilots), none for the silence at the end.
TEST(JobRecovery, RepairWritesNoPauseThePlainRunDoesNot) {
  const SignalBuilder signal = WornBlockAndFragments(10);
  const JobOutput plain = RunJob(signal, false, false);
  const JobOutput repaired = RunJob(signal, true, false);
  ASSERT_NE(repaired.Log.find("5 fragments"), std::string::npos) << repaired.Log;
  EXPECT_EQ(PauseLines(repaired.Log), PauseLines(plain.Log)) << "plain:\n" << plain.Log << "repaired:\n" << repaired.Log;
}

// A recovery run writes its plain reading as it comes, then puts the
// recovered files and log lines in its place: what stays is the recovered
// output alone, and a second run appends its lines and replaces the files
// with the same bytes, keeping no backup.
TEST(JobRecovery, TheRecoveredOutputTakesThePlainReadingsPlace) {
  const SignalBuilder signal = WornBlockAndFragments(1);
  const JobOutput plain = RunJob(signal, false, false);
  const JobOutput once = RunJob(signal, true, false);
  // The plain reading writes the fragments as blocks; the recovered output does not.
  ASSERT_NE(plain.Taps, once.Taps);
  ASSERT_NE(once.Log.find("5 fragments"), std::string::npos) << once.Log;
  const JobOutput twice = RunJob(signal, true, false, 2);
  EXPECT_EQ(twice.Log, once.Log + once.Log);
  EXPECT_EQ(twice.Files, once.Files);
  EXPECT_EQ(twice.Taps, once.Taps);
}

// Memory running out midway keeps what was read: the blocks already written
// are the ones the summary counts (a recovery run's plain reading too), and
// the cry goes to standard error, silenced as the log's echo is.
TEST(JobRecovery, OutOfMemoryKeepsAndCountsTheBlocksRead) {
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(HeaderBlock(3, "first", 20, 32768));
  signal.Silence(24000).StandardBlock(TapeBlock(0xFF, Counting(20))).Silence(48000 * 30);
  struct Case {
    bool plain, repair, echo;
  } cases[] = {{true, false, true}, {false, false, true}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "plain " << c.plain << ", repair " << c.repair << ", echo " << c.echo);
    const std::string folder = MakeTempFolder();
    signal.WriteRaw(folder + "rec.raw");
    // The sweep wraps some 55 times a second: the 1200th is 10 s after both blocks.
    int sweeps = 0;
    Canvas picture;
    CanvasObserver canvas(picture, {}, [&] {
      if (++sweeps == 1200) throw std::bad_alloc();
      return true;
    });
    JobOptions options;
    options.Recording = folder + "rec.raw";
    options.OutputBase = folder + "out";
    options.Plain = c.plain;
    options.Repair = c.repair;
    options.View = &canvas;
    options.EchoLog = c.echo;
    options.Summary = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const JobResult result = DecodeRecording(options);
    const std::string shown = testing::internal::GetCapturedStdout();
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.Status, JobStatus::Failed);
    EXPECT_EQ(shown.find("Not enought memory!"), std::string::npos) << shown;
    EXPECT_EQ(messages.find("Not enought memory!") != std::string::npos, c.echo) << messages;
    EXPECT_NE(messages.find("out of memory; the blocks read so far are kept"), std::string::npos) << messages;
    EXPECT_EQ(result.Blocks, 2);
    EXPECT_NE(result.Summary.find(": 2 blocks, 2 OK, 0 failed"), std::string::npos) << result.Summary;
    EXPECT_EQ(FileNamesIn(folder + "out/rec/").size(), 2u);  // the log and the TAP file of both blocks
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
  }
}
