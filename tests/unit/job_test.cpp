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

}  // namespace
