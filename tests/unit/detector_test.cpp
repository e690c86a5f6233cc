// Pulse event detector: run-length classes, gates, event positions on square
// waves, pairing, window adaptation, silence and the end of the data.
#include <gtest/gtest.h>

#include "core/session.h"
#include "support/core_fixture.h"
#include "support/signal_gen.h"

namespace {

void UseSearchThresholds(DetectorState& d) {
  d.ZeroRunFloor = d.ZeroRunLimit = d.MidZeroLimit = d.MidOneLimit = 0.2f;
  d.OneRunLimit = 2.0f;
}

void UseDataThresholds(DetectorState& d) {
  UseSearchThresholds(d);
  d.ZeroRunLimit = 0.7f;
  d.MidZeroLimit = 0.65f;
  d.MidOneLimit = 0.75f;
}

char ClassLetter(RunClass c) { return c == RunClass::Zero ? '0' : c == RunClass::One ? '1' : '-'; }

class DetectorTest : public CoreFixture {};

TEST_F(DetectorTest, RunLengthClasses) {
  LoadBytes({});  // classification reads only the session's state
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
    c.data ? UseDataThresholds(S().Detector) : UseSearchThresholds(S().Detector);
    S().Correlator.WindowLength = c.n;
    S().Detector.ZeroAmplitudeRef = S().Detector.LastEventAmplitude = 0.0f;
    S().Detector.RunAmplitude = 1000.0f;
    EXPECT_EQ(ClassLetter(ClassifyRun(S(), c.length, 50.0f)), c.expected)
        << (c.data ? "data" : "lock-on") << " N=" << c.n << " run=" << c.length;
  }
}

TEST_F(DetectorTest, PeakAndAmplitudeGates) {
  LoadBytes({});
  UseDataThresholds(S().Detector);
  S().Correlator.WindowLength = 24;
  S().Detector.RunAmplitude = 200.0f;
  S().Detector.ZeroAmplitudeRef = S().Detector.LastEventAmplitude = 1000.0f;  // r = 0.2: 200 just passes
  EXPECT_EQ(ClassifyRun(S(), 12, 46.0f), RunClass::Zero);
  EXPECT_EQ(ClassifyRun(S(), 12, 45.99f), RunClass::Rejected);
  EXPECT_EQ(ClassifyRun(S(), 20, 40.0f), RunClass::One);
  EXPECT_EQ(ClassifyRun(S(), 20, 39.99f), RunClass::Rejected);
  S().Detector.RunAmplitude = 199.99f;
  EXPECT_EQ(ClassifyRun(S(), 12, 50.0f), RunClass::Rejected);
  EXPECT_EQ(ClassifyRun(S(), 20, 50.0f), RunClass::Rejected);
}

// Square waves with N = 24 in the data phase: 24-sample cycles are kind-0
// events one sample before each high-to-low edge, paired with each other;
// 48-sample cycles are kind-1 events at the edge.
TEST_F(DetectorTest, EventPositionsOnSquareWaves) {
  SignalBuilder signal;
  signal.Silence(1000).Cycles(20, 12, 12).Cycles(10, 24, 24).Silence(2000);
  Load(signal.samples);
  UseDataThresholds(S().Detector);
  S().Decoder.Phase = DataPhase;
  S().Decoder.BitPeriod = 24.0f;
  S().Correlator.WindowLength = 24;
  NextPulseEvent(S());
  std::vector<PulseEvent> events;
  for (int code; (code = NextPulseEvent(S())) != CodeEndOfData;)
    if (code >= 0) events.push_back(CurrentEvent(S().Detector));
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
    UseSearchThresholds(S().Detector);
    S().Decoder.BitPeriod = c.bitPeriod;
    S().Correlator.WindowLength = 30;
    std::vector<int32_t> lengths;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      NextPulseEvent(S());
      lengths.push_back(S().Correlator.WindowLength);
    }
    EXPECT_EQ(lengths, c.lengths) << "BitPeriod " << c.bitPeriod;
    CloseFiles();
  }
}

TEST_F(DetectorTest, SilenceGivesNoEventMarksAndThenTheEndOfData) {
  Load(std::vector<int16_t>(5000, 0));
  UseSearchThresholds(S().Detector);
  S().Correlator.WindowLength = 30;
  const int32_t start = S().SampleWindow.ReadCursor;
  EXPECT_EQ(NextPulseEvent(S()), 0);  // the cleared ring's record
  EXPECT_EQ(LookAheadEvent(S().Detector).Kind, KindNoEvent);
  EXPECT_EQ(S().SampleWindow.ReadCursor, start + 900);
  EXPECT_EQ(NextPulseEvent(S()), CodeNoEvent);
  EXPECT_EQ(S().Correlator.WindowLength, 30);
  int code = 0;
  int calls = 0;
  while ((code = NextPulseEvent(S())) == CodeNoEvent) ++calls;
  EXPECT_EQ(code, CodeEndOfData);
  EXPECT_LE(calls, 5);
  EXPECT_EQ(NextPulseEvent(S()), CodeEndOfData);
  EXPECT_EQ(S().SampleWindow.ReadCursor, S().SampleWindow.DataEnd);
}

}  // namespace
