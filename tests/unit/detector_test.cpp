// Pulse event detector: run-length classes, gates, event positions on square
// waves, pairing, window adaptation, silence and the end of the data; every
// correlator path and stride of steps against the plain step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/session.h"
#include "support/core_fixture.h"
#include "support/memory_ports.h"
#include "support/signal_gen.h"

namespace {

// Sets the zero limit equal to the zero floor, which leaves the zero class empty: a run is a one
// when it is longer than 0.2 N and at most 2 N. With N = 30 that accepts 7 to 60 samples.
void UseSearchThresholds(DetectorState& d) {
  d.ZeroRunFloor = d.ZeroRunLimit = d.MidZeroLimit = d.MidOneLimit = 0.2f;
  d.OneRunLimit = 2.0f;
}

// Keeps the outer bounds of 0.2 N and 2 N but lifts the zero limit, so 0.7 N now divides zeros
// from ones. With N = 23 the divide is 16.1: a run of 16 is a zero and 17 is a one.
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
    // Either helper writes all five thresholds, so nothing carries over from the case before.
    c.data ? UseDataThresholds(S().Detector) : UseSearchThresholds(S().Detector);
    S().Correlator.WindowLength = c.n;
    // Zero references keep the amplitude gate open, and the peak of 50 passed below clears both
    // peak gates, so the run length alone decides the class.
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
  // A run of 12 lies in the zero range for N = 24 (4.8 to 16.8) and needs a peak of at least 46. A
  // run of 20 is in the one range and needs 40. Both bounds are inclusive.
  EXPECT_EQ(ClassifyRun(S(), 12, 46.0f), RunClass::Zero);
  EXPECT_EQ(ClassifyRun(S(), 12, 45.99f), RunClass::Rejected);
  EXPECT_EQ(ClassifyRun(S(), 20, 40.0f), RunClass::One);
  EXPECT_EQ(ClassifyRun(S(), 20, 39.99f), RunClass::Rejected);
  // Just under 0.2 * 1000. The peaks of 50 below pass for both classes, so the rejections can come
  // from the amplitude gate alone.
  S().Detector.RunAmplitude = 199.99f;
  EXPECT_EQ(ClassifyRun(S(), 12, 50.0f), RunClass::Rejected);
  EXPECT_EQ(ClassifyRun(S(), 20, 50.0f), RunClass::Rejected);
}

// Square waves with N = 24 in the data phase: 24-sample cycles are kind-0
// events one sample before each high-to-low edge, paired with each other;
// 48-sample cycles are kind-1 events at the edge.
TEST_F(DetectorTest, EventPositionsOnSquareWaves) {
  SignalBuilder signal;
  // The short cycles fill samples 1000 to 1479 and the long ones 1480 to 1959.
  signal.Silence(1000).Cycles(20, 12, 12).Cycles(10, 24, 24).Silence(2000);
  Load(signal.samples);
  UseDataThresholds(S().Detector);
  S().Decoder.Phase = DataPhase;
  S().Decoder.BitPeriod = 24.0f;
  S().Correlator.WindowLength = 24;
  // The first call returns the record of the cleared ring, not a pulse, because the detector works
  // one event ahead. Its result is dropped so that events[0] is a real event.
  NextPulseEvent(S());
  std::vector<PulseEvent> events;
  // Negative codes other than the end of the data carry no event, so they are skipped without
  // ending the loop. The current event must be copied before the next call moves on.
  for (int code; (code = NextPulseEvent(S())) != CodeEndOfData;)
    if (code >= 0) events.push_back(CurrentEvent(S().Detector));
  // The signal has 30 cycles. The assertion also guards the fixed indexes used in the next loop.
  ASSERT_GE(events.size(), 28u);
  // Falling edges lie at 1012, 1036, ... (the first low sample).
  for (int i = 1; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].Kind, 0);
    EXPECT_EQ(events[i].RunLength, 12);
    // For i = 1 this is 1035, one sample before the falling edge at 1036.
    EXPECT_EQ(events[i].Position, 1012 + 24 * i - 1);
    EXPECT_EQ(events[i].Paired, 1);
  }
  // The long cycles start at 1480 and stay high for 24 samples, so the first falls at 1504.
  const int32_t firstLongEdge = 1000 + 20 * 24 + 24;
  int ones = 0;
  for (const PulseEvent& event : events) {
    // Events before 1552 are left out, since the change from short to long cycles lies close to
    // them.
    if (event.Kind != 1 || event.Position < firstLongEdge + 48) continue;
    EXPECT_EQ(event.RunLength, 22);
    EXPECT_EQ((event.Position - firstLongEdge) % 48, 0) << event.Position;
    ++ones;
  }
  // Edges 1552 to 1936 leave nine candidates. The count keeps the loop from passing with nothing
  // to check.
  EXPECT_GE(ones, 7);
}

TEST_F(DetectorTest, WindowLengthWalksTowardsTheBitPeriod) {
  struct Case {
    float bitPeriod;
    // N moves by one sample a call and stops at the rounded bit period: 23.4528 gives 23, reached
    // on the seventh call, while 23.5 rounds up to 24, reached on the sixth.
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
  // With N = 30 and no pulse found, one call gives up after 900 samples.
  EXPECT_EQ(S().SampleWindow.ReadCursor, start + 900);
  EXPECT_EQ(NextPulseEvent(S()), CodeNoEvent);
  // A call that finds no event leaves the window length alone.
  EXPECT_EQ(S().Correlator.WindowLength, 30);
  int code = 0;
  int calls = 0;
  while ((code = NextPulseEvent(S())) == CodeNoEvent) ++calls;
  EXPECT_EQ(code, CodeEndOfData);
  // At 900 samples a call, 5000 samples run out after a few calls, so a detector that stops
  // advancing fails here.
  EXPECT_LE(calls, 5);
  // The end of the data is a lasting state: another call reports it again and the cursor stays at
  // DataEnd.
  EXPECT_EQ(NextPulseEvent(S()), CodeEndOfData);
  EXPECT_EQ(S().SampleWindow.ReadCursor, S().SampleWindow.DataEnd);
}


// ---- Every path of the correlator and every stride of the steps -------------

// The events and pair marks a session shows, in order, and the steps in
// strides of at most `budget`.
class EventLog : public Observer {
 public:
  explicit EventLog(int32_t budget) : budget_(budget) {}
  int32_t StepBudget(const Session&) const override { return budget_; }
  bool OnSteps(const Session& s, int32_t count) override {
    steps += count;
    // Where the strides end and the outputs there: with a budget of 1, every
    // position's outputs.
    cursorSum += s.SampleWindow.ReadCursor;
    uint32_t bits[2];
    std::memcpy(&bits[0], &s.Correlator.CorrelationScore, sizeof bits[0]);
    std::memcpy(&bits[1], &s.Correlator.MeanAbsDeviation, sizeof bits[1]);
    // The multiplication makes the hash depend on the order of the outputs, and hashing raw bits
    // tells apart values that compare equal, such as 0.0 and -0.0. The score goes into the low 32
    // bits and the deviation into the high ones; unsigned overflow simply wraps.
    outputsHash = (outputsHash * 1000003u) ^ bits[0] ^ (static_cast<uint64_t>(bits[1]) << 32);
    return true;
  }
  void OnEvent(const Session& s, const PulseEvent& e, bool mid) override {
    // The window length and scaled amplitude come from the session at the moment of the event, so
    // a run whose detector state has drifted differs even where the pulse itself agrees.
    events.push_back({e.Kind, e.Period, e.Position, e.RunLength, e.Amplitude, mid, s.Correlator.WindowLength,
                      s.Detector.ScaledRunAmplitude});
  }
  void OnPair(const Session&, int32_t later, int32_t earlier) override { pairs.push_back({later, earlier}); }
  void OnDip(const Session&, int32_t later, int32_t earlier, float dip) override {
    dips.push_back({later, earlier, dip});
  }
  struct Event {
    uint8_t kind;
    float period;
    int32_t position, runLength;
    float amplitude;
    bool mid;
    int32_t windowLength;
    float scaledAmplitude;
    bool operator==(const Event&) const = default;
  };
  struct Dip {
    int32_t later, earlier;
    float dip;
    bool operator==(const Dip&) const = default;
  };
  std::vector<Event> events;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  std::vector<Dip> dips;
  int64_t steps = 0, cursorSum = 0;
  uint64_t outputsHash = 0;

 private:
  int32_t budget_;
};

// A worn tape: blocks at several speeds, one upside down, rounded edges,
// noise, a dropout, wow, then a stretch of random samples.
std::vector<int16_t> WornTape() {
  SignalBuilder b;
  b.Silence(4000);
  // The fixed seed gives the same tape on every run. All later draws share this generator, so
  // adding or moving one changes everything after it.
  std::mt19937 random(99);
  std::uniform_int_distribution<int> byte(0, 255);
  const double speeds[] = {1.0, 0.94, 1.07};
  for (int block = 0; block < 3; ++block) {
    std::vector<uint8_t> data(60 + 40 * block);
    for (uint8_t& d : data) d = static_cast<uint8_t>(byte(random));
    b.StandardBlock(TapeBlock(0xFF, data), speeds[block]);
    b.Silence(9000);
  }
  std::vector<int16_t> flipped;
  {
    // Built apart from the main signal so that only this block is negated.
    SignalBuilder inverted;
    inverted.StandardBlock(TapeBlock(0x00, {1, 2, 3, 4, 5}));
    for (int16_t v : inverted.samples) flipped.push_back(static_cast<int16_t>(-v));
  }
  b.samples.insert(b.samples.end(), flipped.begin(), flipped.end());
  std::normal_distribution<double> noise(0.0, 1500.0);
  std::vector<int16_t> worn(b.samples.size());
  double level = 0.0;
  for (size_t i = 0; i < b.samples.size(); ++i) {
    // Scales the amplitude, not the timing: between 0.9 and 1.1, over about 18,850 samples a
    // cycle.
    const double wow = 1.0 + 0.1 * std::sin(static_cast<double>(i) / 3000.0);
    // Moves 35% of the way to the input at each sample: a step from 0 to 1000 gives 350, then
    // 577.5. The level keeps following the signal through the dropout, so the signal resumes in
    // step afterwards.
    level += 0.35 * (b.samples[i] * wow - level);  // a low-pass
    const bool dropout = i > 60000 && i < 60400;
    const double v = dropout ? noise(random) * 0.05 : level + noise(random);
    // Noise can push the value past 16 bits, and converting an out-of-range double to an integer
    // is undefined, hence the clamp first.
    worn[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (int i = 0; i < 60000; ++i) worn.push_back(static_cast<int16_t>(any(random)));
  return worn;
}

// The batched correlator and the detector's strides must give exactly what
// the plain step one position at a time gives: every event, every pair and
// dip, every block and pause, and the same number of steps.
TEST(DetectorPaths, EveryPathAndStrideGivesThePlainStepsEvents) {
  const std::vector<int16_t> tape = WornTape();
  struct Run {
    CorrelatorPath path;
    int32_t budget;
  };
  const Run plain{CorrelatorPath::Plain, 1};
  const Run runs[] = {{CorrelatorPath::Plain, INT32_MAX}, {CorrelatorPath::Portable, 1},
                      {CorrelatorPath::Portable, 7},      {CorrelatorPath::Portable, INT32_MAX},
                      {CorrelatorPath::Avx2, 1},          {CorrelatorPath::Avx2, 800},
                      {CorrelatorPath::Avx2, INT32_MAX},  {CorrelatorPath::Avx512, 1},
                      {CorrelatorPath::Avx512, 800},      {CorrelatorPath::Avx512, INT32_MAX}};
  auto decode = [&](const Run& run, EventLog& log, MemorySink& sink) {
    MemorySource source(tape);
    Session s(DecoderSettings{}, source, sink, &log);
    // The path has to be chosen before Run, which decodes the whole tape. Source and session are
    // new for every run, so no state passes between them.
    s.Correlator.Path = run.path;
    s.Run();
  };
  EventLog expected(plain.budget);
  MemorySink expectedSink;
  decode(plain, expected, expectedSink);
  // Without these minimums, two empty logs would count as equal.
  ASSERT_GE(expectedSink.blocks.size(), 3u);
  ASSERT_GT(expected.events.size(), 1000u);
  for (const Run& run : runs) {
    if (!CorrelatorPathRuns(run.path)) continue;
    EventLog log(run.budget);
    MemorySink sink;
    decode(run, log, sink);
    const std::string label = "path " + std::to_string(static_cast<int>(run.path)) + " budget " +
                              std::to_string(run.budget);
    EXPECT_TRUE(log.events == expected.events) << label;
    EXPECT_EQ(log.pairs, expected.pairs) << label;
    EXPECT_TRUE(log.dips == expected.dips) << label;
    EXPECT_EQ(log.steps, expected.steps) << label;
    // The observer sees the cursor and outputs only where a stride ends, so these sums are
    // comparable at a budget of 1 alone. Positions 1, 2 and 3 add up to 6 step by step, but a
    // single stride of three adds just 3.
    if (run.budget == 1) {
      EXPECT_EQ(log.cursorSum, expected.cursorSum) << label;
      EXPECT_EQ(log.outputsHash, expected.outputsHash) << label;
    }
    EXPECT_TRUE(sink.blocks == expectedSink.blocks) << label;
    EXPECT_EQ(sink.pauses, expectedSink.pauses) << label;
  }
}

}  // namespace
