// Jobs: a recording that shrinks while it is read is a failure, said on
// standard error, not a success.
#include "app/job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/canvas_observer.h"
#include "support/core_fixture.h"

namespace {

TEST(JobTest, RecordingCutShortWhileReadFails) {
  struct Case {
    bool cut;
    JobStatus status;
  } cases[] = {{false, JobStatus::Succeeded}, {true, JobStatus::Failed}};
  for (const Case& c : cases) {
    const std::string folder = MakeTempFolder();
    const std::string recording = folder + "rec.wav";
    FILE* file = std::fopen(recording.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::vector<char> silence(4 << 20, 0);
    std::fwrite(silence.data(), 1, silence.size(), file);
    std::fclose(file);

    // At the first sweep the first fill (512 KiB) is in; the file then ends at 1 MiB.
    bool done = false;
    CanvasObserver view([&] {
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
    const JobStatus status = DecodeRecording(options);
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

}  // namespace
