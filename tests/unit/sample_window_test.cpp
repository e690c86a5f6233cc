// Sample window: fills, refills, positions and polarity.
#include <gtest/gtest.h>

#include <vector>

#include "app/run_driver.h"
#include "input/sample_window.h"
#include "support/core_fixture.h"

namespace {

class SampleWindowTest : public CoreFixture {
 protected:
  // Samples whose value is their position modulo 30000.
  static std::vector<uint8_t> Ramp(size_t samples) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < samples; ++i) {
      const uint16_t value = static_cast<uint16_t>(i % 30000);
      bytes.push_back(value & 0xFF);
      bytes.push_back(value >> 8);
    }
    return bytes;
  }
  float SampleAtPosition(int32_t position) const { return SampleWindow.SampleBuffer[IndexOfPosition(position)]; }
};

TEST_F(SampleWindowTest, ShortAndOddFilesGiveWholeSamplesOnly) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t samples;
  } cases[] = {{{}, 0}, {{0x12}, 0}, {{0x34, 0x12, 0x99}, 1}, {{0x00, 0x80, 0xFF, 0x7F}, 2}};
  for (const Case& c : cases) {
    LoadBytes(c.bytes);
    EXPECT_EQ(SampleWindow.DataEnd - HeadMargin, c.samples);
    EXPECT_EQ(SampleWindow.ReadCursor, HeadMargin);
    EXPECT_EQ(PositionOfIndex(SampleWindow.ReadCursor), 0);
    CloseRunFiles();
  }
  LoadBytes({0x00, 0x80, 0xFF, 0x7F});
  EXPECT_EQ(SampleAtPosition(0), -32768.0f);
  EXPECT_EQ(SampleAtPosition(1), 32767.0f);
  EXPECT_EQ(SampleWindow.SampleBuffer[HeadMargin + 2], 0.0f);
}

TEST_F(SampleWindowTest, RefillKeepsPositionsAndTheSamplesBeforeTheCursor) {
  LoadBytes(Ramp(600000));
  ASSERT_EQ(SampleWindow.DataEnd, SampleBufferLength);
  SampleWindow.ReadCursor = RefillMark + 17;
  const int32_t position = PositionOfIndex(SampleWindow.ReadCursor);
  RefillIfNeeded();
  EXPECT_EQ(SampleWindow.ReadCursor, HeadMargin);
  EXPECT_EQ(PositionOfIndex(SampleWindow.ReadCursor), position);
  for (int32_t p : {position - 4000, position, position + 3000, position + 250000})
    EXPECT_EQ(SampleAtPosition(p), static_cast<float>(p % 30000)) << p;
  EXPECT_EQ(SampleWindow.BufferFileOffset % 2, 0);
}

// A file that exactly fills the first load: the first refill reads nothing
// and only slides; the freed slots are zero.
TEST_F(SampleWindowTest, RefillAtTheFileEndOnlySlides) {
  LoadBytes(Ramp(258144));
  ASSERT_EQ(SampleWindow.DataEnd, SampleBufferLength);
  SampleWindow.ReadCursor = RefillMark;
  RefillIfNeeded();
  EXPECT_EQ(SampleWindow.DataEnd, SampleBufferLength - (RefillMark - HeadMargin));
  EXPECT_EQ(SampleWindow.SampleBuffer[SampleWindow.DataEnd], 0.0f);
  EXPECT_EQ(SampleWindow.SampleBuffer[SampleBufferLength - 1], 0.0f);
  EXPECT_EQ(SampleAtPosition(258143), static_cast<float>(258143 % 30000));
}

TEST_F(SampleWindowTest, PolarityTurnsHeldAndLaterSamples) {
  std::vector<uint8_t> bytes = Ramp(300000);
  bytes[2 * 290000] = 0x00;  // position 290000 holds -32768
  bytes[2 * 290000 + 1] = 0x80;
  LoadBytes(bytes);
  const float before = SampleAtPosition(1234);
  InvertPolarity();
  EXPECT_EQ(SampleAtPosition(1234), -before);
  SampleWindow.ReadCursor = RefillMark;
  RefillIfNeeded();  // read with Polarity -1
  EXPECT_EQ(SampleAtPosition(290000), 32768.0f);
  EXPECT_EQ(SampleAtPosition(290001), -static_cast<float>(290001 % 30000));
  InvertPolarity();
  EXPECT_EQ(SampleAtPosition(290000), -32768.0f);
  EXPECT_EQ(SampleWindow.Polarity, 1);
}

}  // namespace

namespace {

// Positions are 32-bit: a file longer than the byte limit is read up to it,
// and the run says that the rest was left out.
TEST_F(SampleWindowTest, ReadingStopsAtTheByteLimit) {
  struct Case {
    size_t samples;
    int32_t held;
    bool stopped;
  } cases[] = {{1000, 500, true}, {500, 500, false}, {400, 400, false}};  // the limit is 500 samples
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Ramp(c.samples);
    const std::string path = folder_ + "limit.raw";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    ResetSampleWindow(samples_.get(), std::fopen(path.c_str(), "rb"));
    SampleWindow.ByteLimit = 1000;
    ReadSamples(HeadMargin);
    EXPECT_EQ(SampleWindow.DataEnd - HeadMargin, c.held) << c.samples;
    EXPECT_EQ(SampleWindow.StoppedAtLimit, c.stopped) << c.samples;
    std::fclose(SampleWindow.WaveFile);
    SampleWindow.WaveFile = nullptr;
  }
}

}  // namespace
