// The pause a TZX block gets from the samples between two blocks.
#include <gtest/gtest.h>

#ifdef MORVANE_HAVE_TZX
#include "io/tzx_sink.h"

TEST(TzxPause, MillisecondsRoundedAndCapped) {
  struct Case {
    int32_t samples;
    uint32_t milliseconds;
  };
  const Case cases[] = {
      {-480, 0},          // blocks that touch (or a start before the end)
      {0, 0},             //
      {23, 0},            // under half a millisecond
      {24, 1},            // half a millisecond rounds up
      {48000, 1000},      //
      {3145656, 65535},   // 65534.5 ms
      {3145680, 65535},   // exactly the most a block holds
      {48000 * 600, 65535},  // ten minutes of silence
  };
  for (const Case& c : cases) EXPECT_EQ(PauseMilliseconds(c.samples), c.milliseconds) << c.samples << " samples";
}
#else
TEST(TzxPause, NotInThisBuild) { GTEST_SKIP() << "built without libspectrum"; }
#endif
