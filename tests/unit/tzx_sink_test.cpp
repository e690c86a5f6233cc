// The pause a TZX block gets from the samples between two blocks.
#include <gtest/gtest.h>

#ifdef MORVANE_HAVE_TZX
#include "output/tzx_file.h"
#include "output/tzx_writer.h"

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

// A TZX text holds at most 255 bytes: a long recording name is cut there, at
// a character's start, not wrapped to its length modulo 256.
TEST(TzxArchiveInfo, LongNamesAreCutAt255Bytes) {
  std::string accented(121, 'a');
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";  // two-byte characters across the cut
  for (const std::string& recording : {std::string(300, 'n'), accented}) {
    std::vector<uint8_t> tzx;
    std::string error;
    ASSERT_TRUE(MakeTzx(recording, {}, tzx, error)) << error;
    ASSERT_GT(tzx.size(), 16u);
    ASSERT_EQ(tzx[10], 0x32);  // the archive info, after the 10-byte signature
    const size_t length = tzx[15];
    const std::string full = "Recovered from " + recording + " by Morvane 2.0";
    const std::string text(tzx.begin() + 16, tzx.begin() + 16 + static_cast<long>(length));
    EXPECT_GE(length, 254u);
    EXPECT_EQ(text, full.substr(0, length));
    EXPECT_NE(static_cast<unsigned char>(full[length]) & 0xC0, 0x80) << "cut inside a character";
  }
}
#else
TEST(TzxPause, NotInThisBuild) { GTEST_SKIP() << "built without libspectrum"; }
#endif
