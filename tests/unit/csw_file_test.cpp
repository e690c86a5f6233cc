// CSW files of pulses: lengths in T-states rounded as they add up, so that
// no pulse drifts; two changes of level within a sample are none; a pulse of
// 256 samples or more (a pause) is written whole. The file goes out in
// bounded pieces, the count set at the end, and a file read back a slice at
// a time plays as the whole file does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/csw_file.h"
#ifdef MORVANE_HAVE_TZX
#include "output/tzx_file.h"
#endif

namespace {

constexpr size_t kHeader = kCswHeaderBytes;

// The file of `tstates` pulses, made in memory.
std::vector<uint8_t> FileOf(const std::vector<uint64_t>& tstates) {
  CswInMemory csw;
  CswPulses pulses(csw);
  for (uint64_t length : tstates) pulses.Add(length);
  EXPECT_TRUE(pulses.Finish());
  return csw.File;
}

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
  // 855 T-states are 42.75 samples at 175 kHz: 43, 43, 42, 43, ... never drifting.
  std::vector<uint64_t> lengths(100, 855);
  lengths.push_back(3500000);  // a second's pause
  lengths.push_back(2168);
  const std::vector<uint8_t> file = FileOf(lengths);
  ASSERT_GE(file.size(), kHeader);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 23), "Compressed Square Wave\x1a");
  EXPECT_EQ(file[23], 2);
  EXPECT_EQ(Little(file, 25), kCswRate);
  EXPECT_EQ(Little(file, 29), 103u);
  EXPECT_EQ(file[33], 1);  // run-length encoded
  const std::vector<uint32_t> runs = Runs(file);
  ASSERT_EQ(runs.size(), 103u);
  uint64_t sum = 0;
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(runs[i] == 42 || runs[i] == 43) << i;
    sum += runs[i];
  }
  // Each pulse ends where the tape's time so far, rounded, falls.
  const auto end = [](uint64_t tstates) { return (tstates * kCswRate + 1750000) / 3500000; };
  EXPECT_EQ(sum, end(100 * 855));
  EXPECT_EQ(runs[100], kCswRate);
  EXPECT_EQ(runs[101], end(100 * 855 + 3500000 + 2168) - end(100 * 855 + 3500000));
  // A run after the last pulse ends it: Fuse changes the level as a run
  // begins and stops the tape at the last one's start.
  EXPECT_EQ(runs[102], kCswClosingSamples);
  EXPECT_EQ(FileOf({}).size(), kHeader);  // no pulses, no closing run
}

TEST(CswFile, TwoChangesInOneSampleAreNone) {
  CswInMemory csw;
  CswPulses pulses(csw);
  pulses.Add(1000);  // 50 samples
  pulses.Add(5);     // within the same sample as the change before
  pulses.Add(1000);
  pulses.Add(1000);
  EXPECT_EQ(pulses.Count(), 2u);
  ASSERT_TRUE(pulses.Finish());
  const std::vector<uint32_t> runs = Runs(csw.File);
  // The first and third pulses join: the levels after them stay as they were.
  ASSERT_EQ(runs.size(), 3u);  // and the closing run
  EXPECT_EQ(runs[0] + runs[1], (uint64_t{3005} * kCswRate + 1750000) / 3500000);
  EXPECT_EQ(Little(csw.File, 29), 3u);
}

// A sink that keeps the file as it is given, and how much it was given at
// most at once; it fails from a size on, if given one.
class PiecesSink : public CswSink {
 public:
  bool Append(const uint8_t* bytes, size_t size) override {
    largest = std::max(largest, size);
    if (failFrom > 0 && file.File.size() + size > failFrom) return false;
    return file.Append(bytes, size);
  }
  bool Overwrite(size_t at, const uint8_t* bytes, size_t size) override {
    ++overwrites;
    return file.Overwrite(at, bytes, size);
  }
  CswInMemory file;
  size_t largest = 0, failFrom = 0;
  int overwrites = 0;
};

// Three million pulses (3 MB of runs) go out in pieces of a bounded size,
// the header's count set once at the end; a sink that fails makes Finish
// fail, however early.
TEST(CswFile, GoesOutInBoundedPiecesTheCountLast) {
  PiecesSink sink;
  CswPulses pulses(sink);
  for (int i = 0; i < 3000000; ++i) pulses.Add(855);
  EXPECT_EQ(sink.overwrites, 0);
  ASSERT_TRUE(pulses.Finish());
  EXPECT_EQ(sink.overwrites, 1);
  EXPECT_LE(sink.largest, size_t{64 * 1024});
  EXPECT_EQ(sink.file.File.size(), kHeader + 3000000 + 5);  // the closing run in five bytes
  EXPECT_EQ(Little(sink.file.File, 29), 3000001u);
  EXPECT_EQ(Runs(sink.file.File).size(), 3000001u);

  for (size_t failFrom : {size_t{10}, size_t{1000000}}) {
    PiecesSink failing;
    failing.failFrom = failFrom;
    CswPulses broken(failing);
    for (int i = 0; i < 3000000; ++i) broken.Add(855);
    EXPECT_FALSE(broken.Finish()) << failFrom;
    EXPECT_EQ(failing.overwrites, 0) << failFrom;
  }
}

TEST(CswFile, WholeRunsAreNeverCutInAPause) {
  const uint8_t data[] = {12, 11, 0, 0x80, 0xBB, 0, 0, 12};
  EXPECT_EQ(CswWholeRuns(data, 8), 8u);
  EXPECT_EQ(CswWholeRuns(data, 7), 7u);  // 12, 11, the pause, 12
  EXPECT_EQ(CswWholeRuns(data, 6), 2u);  // the pause cut: before it
  EXPECT_EQ(CswWholeRuns(data, 2), 2u);
  EXPECT_EQ(CswWholeRuns(data, 0), 0u);
}

#ifdef MORVANE_HAVE_TZX

std::vector<uint64_t> Played(ImagePlayer* player) {
  std::vector<uint64_t> lengths;
  uint64_t length = 0;
  int block = 0;
  while (NextPulse(player, length, block)) lengths.push_back(length);
  ClosePlayer(player);
  return lengths;
}

// A CSW of a megabyte read back from its file in slices: pauses (runs of
// five bytes) lie across the slices' ends, and it plays pulse for pulse as
// libspectrum plays the file whole.
TEST(CswFile, ReadInSlicesPlaysAsTheWholeFile) {
  std::vector<uint64_t> lengths;
  for (int i = 0; i < 200000; ++i) {
    lengths.push_back(855 + i % 7);
    lengths.push_back(350000 + i % 11);  // 100 ms: a run of five bytes
  }
  const std::vector<uint8_t> file = FileOf(lengths);
  const std::string path = ::testing::TempDir() + "csw_slices_test.csw";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
  ASSERT_EQ(std::fclose(out), 0);

  std::string error;
  ImagePlayer* whole = OpenPlayer(file, error);
  ASSERT_NE(whole, nullptr) << error;
  const std::vector<uint64_t> expected = Played(whole);
  ASSERT_EQ(expected.size(), lengths.size() + 1);
  ImagePlayer* sliced = OpenCswPlayer(path, error);
  ASSERT_NE(sliced, nullptr) << error;
  EXPECT_EQ(Played(sliced), expected);

  // A file that is not of that kind, or not there, is said so.
  EXPECT_EQ(OpenCswPlayer(path + ".none", error), nullptr);
  EXPECT_NE(error.find("could not be read back"), std::string::npos) << error;
  out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(file.data(), 1, 30, out), 30u);
  ASSERT_EQ(std::fclose(out), 0);
  EXPECT_EQ(OpenCswPlayer(path, error), nullptr);
  std::remove(path.c_str());
}

#endif

}  // namespace
