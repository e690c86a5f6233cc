// Sample window: fills, refills, positions and polarity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/session.h"
#include "input/raw_source.h"
#include "support/core_fixture.h"
#include "support/memory_ports.h"

namespace {

// Loads byte images through the fixture and looks at samples by file position, so a check holds
// wherever a refill has moved them in the buffer.
class SampleWindowTest : public CoreFixture {
 protected:
  // Samples whose value is their position modulo 30000.
  static std::vector<uint8_t> Ramp(size_t samples) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < samples; ++i) {
      // Staying below 30000 keeps each value inside the positive 16-bit range; position 30000 is 0
      // again. The low byte goes first.
      const uint16_t value = static_cast<uint16_t>(i % 30000);
      bytes.push_back(value & 0xFF);
      bytes.push_back(value >> 8);
    }
    return bytes;
  }
  // Ask only for positions the window holds at that moment, since a refill slides old ones out.
  float SampleAtPosition(int32_t position) {
    return S().SampleWindow.SampleBuffer[IndexOfPosition(S().SampleWindow, position)];
  }
};

TEST_F(SampleWindowTest, ShortAndOddFilesGiveWholeSamplesOnly) {
  struct Case {
    std::vector<uint8_t> bytes;
    // Whole samples expected: of 34 12 99 the first two bytes make 0x1234 and the odd third is
    // dropped.
    int32_t samples;
  } cases[] = {{{}, 0}, {{0x12}, 0}, {{0x34, 0x12, 0x99}, 1}, {{0x00, 0x80, 0xFF, 0x7F}, 2}};
  for (const Case& c : cases) {
    LoadBytes(c.bytes);
    EXPECT_EQ(S().SampleWindow.DataEnd - HeadMargin, c.samples);
    EXPECT_EQ(S().SampleWindow.ReadCursor, HeadMargin);
    EXPECT_EQ(PositionOfIndex(S().SampleWindow, S().SampleWindow.ReadCursor), 0);
    CloseFiles();
  }
  // Loaded again because the loop closed its files; 00 80 and FF 7F are the two ends of the 16-bit
  // range.
  LoadBytes({0x00, 0x80, 0xFF, 0x7F});
  EXPECT_EQ(SampleAtPosition(0), -32768.0f);
  EXPECT_EQ(SampleAtPosition(1), 32767.0f);
  // The slot just past the last sample holds silence.
  EXPECT_EQ(S().SampleWindow.SampleBuffer[HeadMargin + 2], 0.0f);
}

TEST_F(SampleWindowTest, RefillKeepsPositionsAndTheSamplesBeforeTheCursor) {
  LoadBytes(Ramp(600000));
  ASSERT_EQ(S().SampleWindow.DataEnd, SampleBufferLength);
  // A cursor somewhat past the mark, so the slide has to follow the cursor and not the mark.
  S().SampleWindow.ReadCursor = RefillMark + 17;
  // Taken before the refill, which changes the cursor's index but must not change its position.
  const int32_t position = PositionOfIndex(S().SampleWindow, S().SampleWindow.ReadCursor);
  RefillIfNeeded(S());
  EXPECT_EQ(S().SampleWindow.ReadCursor, HeadMargin);
  EXPECT_EQ(PositionOfIndex(S().SampleWindow, S().SampleWindow.ReadCursor), position);
  // The first position lies behind the cursor, in the margin the refill has to keep; the last lies
  // beyond the first load, so the refill must have read it.
  for (int32_t p : {position - 4000, position, position + 3000, position + 250000})
    EXPECT_EQ(SampleAtPosition(p), static_cast<float>(p % 30000)) << p;
  // Samples are two bytes, so an odd offset would pair the bytes of neighbouring samples.
  EXPECT_EQ(S().SampleWindow.BufferFileOffset % 2, 0);
}

// A file that exactly fills the first load: the first refill reads nothing
// and only slides; the freed slots are zero.
TEST_F(SampleWindowTest, RefillAtTheFileEndOnlySlides) {
  LoadBytes(Ramp(258144));
  ASSERT_EQ(S().SampleWindow.DataEnd, SampleBufferLength);
  S().SampleWindow.ReadCursor = RefillMark;
  RefillIfNeeded(S());
  // With nothing read, the end of the data moves down by exactly the distance of the slide.
  EXPECT_EQ(S().SampleWindow.DataEnd, SampleBufferLength - (RefillMark - HeadMargin));
  EXPECT_EQ(S().SampleWindow.SampleBuffer[S().SampleWindow.DataEnd], 0.0f);
  EXPECT_EQ(S().SampleWindow.SampleBuffer[SampleBufferLength - 1], 0.0f);
  // The file's last sample, 18143, is still found under its old position.
  EXPECT_EQ(SampleAtPosition(258143), static_cast<float>(258143 % 30000));
}

TEST_F(SampleWindowTest, PolarityTurnsHeldAndLaterSamples) {
  std::vector<uint8_t> bytes = Ramp(300000);
  // Beyond the first load, so this sample enters the window only with the refill, after the
  // polarity has been turned.
  bytes[2 * 290000] = 0x00;  // position 290000 holds -32768
  bytes[2 * 290000 + 1] = 0x80;
  LoadBytes(bytes);
  const float before = SampleAtPosition(1234);
  InvertPolarity(S());
  EXPECT_EQ(SampleAtPosition(1234), -before);
  S().SampleWindow.ReadCursor = RefillMark;
  RefillIfNeeded(S());  // read with Polarity -1
  // 32768 does not fit in 16 bits, so the sign has to be turned on the float.
  EXPECT_EQ(SampleAtPosition(290000), 32768.0f);
  EXPECT_EQ(SampleAtPosition(290001), -static_cast<float>(290001 % 30000));
  InvertPolarity(S());
  EXPECT_EQ(SampleAtPosition(290000), -32768.0f);
  EXPECT_EQ(S().SampleWindow.Polarity, 1);
}

}  // namespace

namespace {
// Positions are 32-bit: a file longer than the byte limit is read up to it,
// and the source says that the rest was left out.
TEST_F(SampleWindowTest, ReadingStopsAtTheByteLimit) {
  struct Case {
    size_t samples;
    int32_t held;
    // Exactly 500 samples reach the limit but leave nothing out, so the status stays Ok.
    SourceStatus status;
  } cases[] = {{1000, 500, SourceStatus::StoppedAtLimit},
               {500, 500, SourceStatus::Ok},
               {400, 400, SourceStatus::Ok}};  // the limit is 500 samples
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Ramp(c.samples);
    const std::string path = folder_ + "limit.raw";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The limit counts bytes: 1000 bytes are 500 samples.
    RawSampleSource source(file, 1000);
    MemorySink sink;
    Session s(settings_, source, sink);
    s.Start();
    EXPECT_EQ(s.SampleWindow.DataEnd - HeadMargin, c.held) << c.samples;
    EXPECT_EQ(source.Status(), c.status) << c.samples;
    std::fclose(file);
  }
}

// A stream that gives `bytes` and then fails every read.
struct FailingStream {
  std::vector<uint8_t> bytes;
  size_t next = 0;
  // Follows the fopencookie contract: a byte count, 0 at the end of the file, or -1 with errno
  // set.
  static ssize_t Read(void* cookie, char* out, size_t size) {
    FailingStream& stream = *static_cast<FailingStream*>(cookie);
    // Where an ordinary stream would return 0, this one fails, so stdio sees an error and not an
    // end of file.
    if (stream.next == stream.bytes.size()) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min(size, stream.bytes.size() - stream.next);
    std::copy_n(stream.bytes.data() + stream.next, n, out);
    stream.next += n;
    return static_cast<ssize_t>(n);
  }
};

// A read error ends the recording early: the samples before it are held and
// the source reports the failure.
TEST_F(SampleWindowTest, ReadErrorEndsTheRecordingAndIsReported) {
  FailingStream stream{Ramp(300)};
  // The FILE keeps a pointer to the local stream, which must outlive it.
  FILE* file = fopencookie(&stream, "rb", {FailingStream::Read, nullptr, nullptr, nullptr});
  ASSERT_NE(file, nullptr);
  RawSampleSource source(file);
  MemorySink sink;
  Session s(settings_, source, sink);
  s.Start();
  EXPECT_EQ(s.SampleWindow.DataEnd - HeadMargin, 300);
  EXPECT_EQ(s.SampleWindow.SampleBuffer[HeadMargin + 299], 299.0f);
  EXPECT_EQ(source.Status(), SourceStatus::ReadFailed);
  std::fclose(file);
}

}  // namespace
