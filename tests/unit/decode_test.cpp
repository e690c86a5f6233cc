// Whole-block decoding on generated tape signals: bit patterns, polarity,
// speed, blocks that follow each other without a pause, the zero count of a
// closed interval, and the exact pause threshold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session.h"
#include "support/core_fixture.h"
#include "support/signal_gen.h"

namespace {

class DecodeTest : public CoreFixture {
 protected:
  // The TAP records of every output file, in file-name order.
  std::vector<std::vector<uint8_t>> TapRecords() {
    std::vector<std::vector<uint8_t>> records;
    for (const std::string& name : OutputFiles()) {
      const std::vector<uint8_t> bytes = ReadOutputFile(name);
      for (size_t at = 0; at + 2 <= bytes.size();) {
        const size_t length = bytes[at] | (bytes[at + 1] << 8);
        records.emplace_back(bytes.begin() + at + 2, bytes.begin() + at + 2 + length);
        at += 2 + length;
      }
    }
    return records;
  }
};

const std::vector<uint8_t> kPatterns = {0x00, 0xFF, 0x55, 0xAA, 0x80, 0x01, 0x00, 0x00, 0x10, 0xEF, 0x33, 0xCC, 0x7E};

TEST_F(DecodeTest, BlocksComeBackByteForByte) {
  struct Case {
    const char* name;
    double speed;
    bool inverted;
  } cases[] = {{"standard", 1.0, false}, {"inverted", 1.0, true}, {"8% slow", 0.92, false}, {"8% fast", 1.08, false}};
  const std::vector<uint8_t> header = HeaderBlock(3, "bits", kPatterns.size(), 32768);
  const std::vector<uint8_t> data = TapeBlock(0xFF, kPatterns);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalBuilder signal;
    signal.Silence(2000).StandardBlock(header, c.speed).Silence(30000).StandardBlock(data, c.speed).Silence(30000);
    if (c.inverted)
      for (int16_t& sample : signal.samples) sample = static_cast<int16_t>(-sample);
    Load(signal.samples);
    DecodeAll();
    const auto records = TapRecords();
    ASSERT_EQ(records.size(), 2u) << LogText();
    EXPECT_EQ(records[0], header);
    EXPECT_EQ(records[1], data);
    EXPECT_NE(LogText().find(" Code: bits          Start: 32768, Len: 00013, Speed: "), std::string::npos) << LogText();
    TearDown();
    SetUp();
  }
}

// The next block's pilot tone ends a data phase that has no pause after it
// (a gap far shorter than the detector's search span). The bits decoded from
// the pilot are taken back, up to the zeros of the gap before it, which the
// length announced by the header then cuts off.
TEST_F(DecodeTest, NextPilotEndsABlockWithoutPause) {
  const std::vector<uint8_t> header = HeaderBlock(3, "first", 5, 40000);
  const std::vector<uint8_t> data = TapeBlock(0xFF, {1, 2, 3, 4, 5});
  const std::vector<uint8_t> next = HeaderBlock(0, "next", 100, 10);
  SignalBuilder signal;
  signal.Silence(2000).StandardBlock(header).Silence(30000).StandardBlock(data).Silence(200);
  signal.StandardBlock(next).Silence(30000);
  Load(signal.samples);
  DecodeAll();
  const auto records = TapRecords();
  ASSERT_EQ(records.size(), 3u) << LogText();
  EXPECT_EQ(records[0], header);
  EXPECT_EQ(records[1], data);
  EXPECT_EQ(records[2], next);
  EXPECT_NE(LogText().find("Len: 00007, Speed: 099-100%, Checksum: OK, OverLen: 001"), std::string::npos) << LogText();
}

TEST_F(DecodeTest, RecordingWithoutBlocksEndsWithAnEmptyLog) {
  Load(std::vector<int16_t>(100000, 0));
  DecodeAll();
  EXPECT_EQ(LogText(), "");
  EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(DecodeTest, ZerosOfAClosedInterval) {
  LoadBytes({});  // the count reads only the session's settings
  struct Case {
    double extra;
    int32_t zeros;
    bool ambiguous;
  } cases[] = {{2.25, 2, false}, {2.5, 3, true}, {2.75, 3, false}, {0.5, 1, true}, {1.0, 1, false}, {-1.6, -1, false}};
  for (const Case& c : cases) {
    const IntervalZeros gap = ZerosOfInterval(S(), c.extra + 2);
    EXPECT_EQ(gap.zeros, c.zeros) << c.extra;
    EXPECT_EQ(gap.ambiguous, c.ambiguous) << c.extra;
  }
}

// Two blocks separated by silence; returns the gap that the report measured
// before the second block and whether the log holds a pause line.
struct GapResult {
  int32_t gap;
  bool pauseLine;
};

class PauseTest : public DecodeTest {
 protected:
  GapResult DecodeWithSilence(int32_t silence) {
    SignalBuilder signal;
    signal.Silence(2000).StandardBlock(TapeBlock(0xFF, {1, 2})).Silence(silence);
    signal.StandardBlock(TapeBlock(0xFF, {3, 4})).Silence(30000);
    Load(signal.samples);
    GapResult result{0, false};
    int reports = 0;
    Session& s = S();
    do {
      s.StartBlock();
      s.LastDetectorResult = LockOn(s);
      if (s.LastDetectorResult != -1) s.LastDetectorResult = ReadDataBits(s);
      if (s.Decoder.Phase == DataPhase && ++reports == 2) result.gap = s.Report.BlockStartPos - s.Report.LastBlockEndPos;
      JudgeBlock(s);
    } while (s.LastDetectorResult != -1);
    result.pauseLine = LogText().find("*** Pause - ") != std::string::npos;
    CloseFiles();
    return result;
  }
};

TEST_F(PauseTest, GapOf192000SamplesHasNoPauseLineAnd192001Has) {
  const int32_t trial = 190000;
  const int32_t measured = DecodeWithSilence(trial).gap;
  ASSERT_GT(measured, 0);
  const int32_t exact = trial + (192000 - measured);
  const GapResult atThreshold = DecodeWithSilence(exact);
  EXPECT_EQ(atThreshold.gap, 192000);
  EXPECT_FALSE(atThreshold.pauseLine) << LogText();
  const GapResult beyond = DecodeWithSilence(exact + 1);
  EXPECT_EQ(beyond.gap, 192001);
  EXPECT_TRUE(beyond.pauseLine);
}

}  // namespace
