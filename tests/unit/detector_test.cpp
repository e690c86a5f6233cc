// Pulse event detector: run-length classes, gates, event positions on square
// waves, pairing, window adaptation, silence and the end of the data.
#include <gtest/gtest.h>

#include "app/run_driver.h"
#include "app/settings.h"
#include "decode/lock_on.h"
#include "detect/correlator.h"
#include "detect/pulse_detector.h"
#include "input/sample_window.h"
#include "support/core_fixture.h"
#include "support/signal_gen.h"

namespace {

void UseSearchThresholds() {
  Detector.ZeroRunFloor = Detector.ZeroRunLimit = Detector.MidZeroLimit = Detector.MidOneLimit = 0.2f;
  Detector.OneRunLimit = 2.0f;
}

void UseDataThresholds() {
  UseSearchThresholds();
  Detector.ZeroRunLimit = 0.7f;
  Detector.MidZeroLimit = 0.65f;
  Detector.MidOneLimit = 0.75f;
}

char ClassLetter(RunClass c) { return c == RunClass::Zero ? '0' : c == RunClass::One ? '1' : '-'; }

class DetectorTest : public CoreFixture {};

TEST_F(DetectorTest, RunLengthClasses) {
  struct Case {
    bool data;
    int32_t n;
    int32_t length;
    char expected;
  } cases[] = {
      {false, 30, 6, '-'}, {false, 30, 7, '1'},  {false, 30, 60, '1'}, {false, 30, 61, '-'},
      {false, 47, 9, '-'}, {false, 47, 10, '1'}, {false, 47, 94, '1'}, {false, 47, 95, '-'},
      {true, 23, 4, '-'},  {true, 23, 5, '0'},   {true, 23, 16, '0'},  {true, 23, 17, '1'},
      {true, 23, 46, '1'}, {true, 23, 47, '-'},  {true, 24, 16, '0'},  {true, 24, 17, '1'},
      {true, 24, 48, '1'}, {true, 24, 49, '-'},
  };
  for (const Case& c : cases) {
    c.data ? UseDataThresholds() : UseSearchThresholds();
    Correlator.WindowLength = c.n;
    Detector.ZeroAmplitudeRef = Detector.LastEventAmplitude = 0.0f;
    Detector.RunAmplitude = 1000.0f;
    EXPECT_EQ(ClassLetter(ClassifyRun(c.length, 50.0f)), c.expected)
        << (c.data ? "data" : "lock-on") << " N=" << c.n << " run=" << c.length;
  }
}

TEST_F(DetectorTest, PeakAndAmplitudeGates) {
  UseDataThresholds();
  Correlator.WindowLength = 24;
  Detector.RunAmplitude = 200.0f;
  Detector.ZeroAmplitudeRef = Detector.LastEventAmplitude = 1000.0f;  // r = 0.2: 200 just passes
  EXPECT_EQ(ClassifyRun(12, 46.0f), RunClass::Zero);
  EXPECT_EQ(ClassifyRun(12, 45.99f), RunClass::Rejected);
  EXPECT_EQ(ClassifyRun(20, 40.0f), RunClass::One);
  EXPECT_EQ(ClassifyRun(20, 39.99f), RunClass::Rejected);
  Detector.RunAmplitude = 199.99f;
  EXPECT_EQ(ClassifyRun(12, 50.0f), RunClass::Rejected);
  EXPECT_EQ(ClassifyRun(20, 50.0f), RunClass::Rejected);
}

// Square waves with N = 24 in the data phase: 24-sample cycles are kind-0
// events one sample before each high-to-low edge, paired with each other;
// 48-sample cycles are kind-1 events at the edge.
TEST_F(DetectorTest, EventPositionsOnSquareWaves) {
  SignalBuilder signal;
  signal.Silence(1000).Cycles(20, 12, 12).Cycles(10, 24, 24).Silence(2000);
  Load(signal.samples);
  UseDataThresholds();
  Decoder.Phase = DataPhase;
  Decoder.BitPeriod = 24.0f;
  Correlator.WindowLength = 24;
  NextPulseEvent();
  std::vector<PulseEvent> events;
  for (int code; (code = NextPulseEvent()) != CodeEndOfData;)
    if (code >= 0) events.push_back(CurrentEvent());
  ASSERT_GE(events.size(), 28u);
  // Falling edges lie at 1012, 1036, ... (the first low sample).
  for (int i = 1; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].Kind, 0);
    EXPECT_EQ(events[i].RunLength, 12);
    EXPECT_EQ(events[i].Position, 1012 + 24 * i - 1);
    EXPECT_EQ(events[i].Paired, 1);
  }
  const int32_t firstLongEdge = 1000 + 20 * 24 + 24;
  int ones = 0;
  for (const PulseEvent& event : events) {
    if (event.Kind != 1 || event.Position < firstLongEdge + 48) continue;
    EXPECT_EQ(event.RunLength, 22);
    EXPECT_EQ((event.Position - firstLongEdge) % 48, 0) << event.Position;
    ++ones;
  }
  EXPECT_GE(ones, 7);
}

TEST_F(DetectorTest, WindowLengthWalksTowardsTheBitPeriod) {
  struct Case {
    float bitPeriod;
    std::vector<int32_t> lengths;
  } cases[] = {{23.4528f, {29, 28, 27, 26, 25, 24, 23, 23, 23}}, {23.5f, {29, 28, 27, 26, 25, 24, 24, 24, 24}}};
  for (const Case& c : cases) {
    SignalBuilder signal;
    signal.Cycles(200, 30, 30);
    Load(signal.samples);
    UseSearchThresholds();
    Decoder.BitPeriod = c.bitPeriod;
    Correlator.WindowLength = 30;
    std::vector<int32_t> lengths;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      NextPulseEvent();
      lengths.push_back(Correlator.WindowLength);
    }
    EXPECT_EQ(lengths, c.lengths) << "BitPeriod " << c.bitPeriod;
    CloseRunFiles();
  }
}

TEST_F(DetectorTest, SilenceGivesNoEventMarksAndThenTheEndOfData) {
  Load(std::vector<int16_t>(5000, 0));
  UseSearchThresholds();
  Correlator.WindowLength = 30;
  const int32_t start = SampleWindow.ReadCursor;
  EXPECT_EQ(NextPulseEvent(), 0);  // the cleared ring's record
  EXPECT_EQ(LookAheadEvent().Kind, KindNoEvent);
  EXPECT_EQ(SampleWindow.ReadCursor, start + 900);
  EXPECT_EQ(NextPulseEvent(), CodeNoEvent);
  EXPECT_EQ(Correlator.WindowLength, 30);
  int code = 0;
  int calls = 0;
  while ((code = NextPulseEvent()) == CodeNoEvent) ++calls;
  EXPECT_EQ(code, CodeEndOfData);
  EXPECT_LE(calls, 5);
  EXPECT_EQ(NextPulseEvent(), CodeEndOfData);
  EXPECT_EQ(SampleWindow.ReadCursor, SampleWindow.DataEnd);
}

}  // namespace
