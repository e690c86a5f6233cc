// CSW files of pulses: lengths in T-states rounded as they add up, so that
// no pulse drifts; two changes of level within a sample are none; a pulse of
// 256 samples or more (a pause) is written whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "output/csw_file.h"

namespace {

constexpr size_t kHeader = 52;

// The run lengths of a CSW file's data, in samples.
std::vector<uint32_t> Runs(const std::vector<uint8_t>& file) {
  std::vector<uint32_t> runs;
  for (size_t at = kHeader; at < file.size();) {
    if (file[at] != 0) {
      runs.push_back(file[at++]);
      continue;
    }
    runs.push_back(file[at + 1] | file[at + 2] << 8 | file[at + 3] << 16 | static_cast<uint32_t>(file[at + 4]) << 24);
    at += 5;
  }
  return runs;
}

uint32_t Little(const std::vector<uint8_t>& file, size_t at) {
  return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

TEST(CswFile, PulsesAsTheyAddUpAndPausesWhole) {
  CswPulses pulses;
  // 855 T-states are 11.73 samples at 48 kHz: 12, 12, 11, 12, ... never drifting.
  for (int i = 0; i < 100; ++i) pulses.Add(855);
  pulses.Add(3500000);  // a second's pause
  pulses.Add(2168);
  const std::vector<uint8_t> file = pulses.File();
  ASSERT_GE(file.size(), kHeader);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 23), "Compressed Square Wave\x1a");
  EXPECT_EQ(file[23], 2);
  EXPECT_EQ(Little(file, 25), 48000u);
  EXPECT_EQ(Little(file, 29), 102u);
  EXPECT_EQ(file[33], 1);  // run-length encoded
  const std::vector<uint32_t> runs = Runs(file);
  ASSERT_EQ(runs.size(), 102u);
  uint64_t sum = 0;
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(runs[i] == 11 || runs[i] == 12) << i;
    sum += runs[i];
  }
  // Each pulse ends where the tape's time so far, rounded, falls.
  const auto end = [](uint64_t tstates) { return (tstates * 48000 + 1750000) / 3500000; };
  EXPECT_EQ(sum, end(100 * 855));
  EXPECT_EQ(runs[100], 48000u);
  EXPECT_EQ(runs[101], end(100 * 855 + 3500000 + 2168) - end(100 * 855 + 3500000));
}

TEST(CswFile, TwoChangesInOneSampleAreNone) {
  CswPulses pulses;
  pulses.Add(1000);  // 13.7 samples
  pulses.Add(10);    // within the same sample as the change before
  pulses.Add(1000);
  pulses.Add(1000);
  const std::vector<uint32_t> runs = Runs(pulses.File());
  // The first and third pulses join: the levels after them stay as they were.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0] + runs[1], (uint64_t{3010} * 48000 + 1750000) / 3500000);
  EXPECT_EQ(pulses.Count(), 2u);
}

}  // namespace
