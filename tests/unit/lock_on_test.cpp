// Lock-on: the first interval's limit, the pilot length needed for a data
// phase and the speed window, on exact square-wave pilots.
#include <gtest/gtest.h>

#include "core/session.h"
#include "support/core_fixture.h"
#include "support/signal_gen.h"

namespace {

class LockOnTest : public CoreFixture {
 protected:
  // Locks on to the signal; returns LockOn's code.
  int LockOnTo(const SignalBuilder& signal) {
    Load(signal.samples);
    S().StartBlock();
    return LockOn(S());
  }
};

// A pilot of exact cycles ended by a short sync-like cycle and silence.
SignalBuilder Pilot(int cycles, int cycle) {
  SignalBuilder signal;
  signal.Silence(500).Cycles(cycles, cycle / 2, cycle - cycle / 2).Cycle(12, 12).Silence(6000);
  return signal;
}

TEST_F(LockOnTest, FirstIntervalOfHundredSamplesLocksAndOfHundredAndOneDoesNot) {
  // A 100-sample pilot locks in the search (the bit period becomes a mean
  // pilot cycle over 1.268) but fails the speed window while tracked.
  EXPECT_EQ(LockOnTo(Pilot(80, 100)), CodeEndOfData);
  EXPECT_FLOAT_EQ(S().Decoder.BitPeriod, static_cast<float>(100.0 / 1.268f));
  CloseFiles();
  EXPECT_EQ(LockOnTo(Pilot(80, 101)), CodeEndOfData);
  EXPECT_EQ(S().Decoder.BitPeriod, 30.0f);
}

TEST_F(LockOnTest, PilotNeedsFiftyIntervals) {
  // C edges give C - 1 intervals, of which the first is not counted.
  EXPECT_EQ(LockOnTo(Pilot(51, 60)), CodeEndOfData);
  EXPECT_NE(S().Decoder.Phase, DataPhase);
  CloseFiles();
  EXPECT_EQ(LockOnTo(Pilot(52, 60)), CodeNoEvent);
  EXPECT_EQ(S().Decoder.Phase, DataPhase);
  EXPECT_NEAR(S().Decoder.BitPeriod, 60.0 / 1.268 * 0.5, 0.1);
  EXPECT_EQ(S().Correlator.WindowLength, 24);
}

TEST_F(LockOnTest, SpeedWindowAdmitsIntervalsFrom34To99) {
  struct Case {
    int cycle;
    bool dataPhase;
  } cases[] = {{33, false}, {34, true}, {99, true}, {100, false}};
  for (const Case& c : cases) {
    const int code = LockOnTo(Pilot(200, c.cycle));
    EXPECT_EQ(code != CodeEndOfData, c.dataPhase) << "cycle " << c.cycle;
    EXPECT_EQ(S().Decoder.Phase == DataPhase, c.dataPhase) << "cycle " << c.cycle;
    CloseFiles();
  }
}

}  // namespace
