// Settings and signals that once broke the decoder: the correlator window
// stays inside its weight table, every run ends with its blocks moving
// forward, and a block longer than the first block buffer is kept whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/session.h"
#include "support/core_fixture.h"
#include "support/memory_ports.h"
#include "support/signal_gen.h"

namespace {

// Watches every step: the window lengths seen, and a step budget after which
// it stops the session (a run that would never end).
class Watchdog : public Observer {
 public:
  explicit Watchdog(int64_t maxSteps) : maxSteps_(maxSteps) {}
  int32_t StepBudget(const Session&) const override { return 1; }
  bool OnSteps(const Session& s, int32_t count) override {
    minWindow = std::min(minWindow, s.Correlator.WindowLength);
    maxWindow = std::max(maxWindow, s.Correlator.WindowLength);
    return (steps_ += count) < maxSteps_;
  }
  int32_t minWindow = MaxWindowLength, maxWindow = MinWindowLength;

 private:
  int64_t maxSteps_;
  int64_t steps_ = 0;
};

std::vector<int16_t> TwoBlockTape() {
  SignalBuilder b;
  b.Silence(2000);
  b.StandardBlock(HeaderBlock(3, "hostile", 40, 32768)).Silence(20000);
  b.StandardBlock(TapeBlock(0xFF, std::vector<uint8_t>(40, 0x5A))).Silence(20000);
  return b.samples;
}

TEST(HostileSettings, WindowStaysInItsTableAndEveryRunEnds) {
  const std::vector<int16_t> tape = TwoBlockTape();
  struct Case {
    std::vector<std::string> settings;
    const std::vector<int16_t>* samples;
  } cases[] = {
      {{"PilotToOneRatio=0.01", "SpeedRatioMin=0"}, &tape},  // window far above the table
      {{"PilotToOneRatio=0.25", "NominalZeroCycle=100"}, &tape},
      {{"PilotToOneRatio=100", "SpeedRatioMax=100"}, &tape},  // far below it
      {{"SyncOffsetRatio=-100"}, &tape},                      // re-scan before the pilot
      {{"PilotLockCount=1", "PilotMinCycles=0", "PilotEndCount=1", "SyncOffsetRatio=-5"}, &tape},
  };
  for (const Case& c : cases) {
    std::string name;
    DecoderSettings settings;
    for (const std::string& setting : c.settings) {
      const size_t equals = setting.find('=');
      std::string error;
      ASSERT_TRUE(SetSettingByName(settings, setting.substr(0, equals), setting.substr(equals + 1), error)) << error;
      name += setting + " ";
    }
    SCOPED_TRACE(name + std::to_string(c.samples->size()) + " samples");
    MemorySource source(*c.samples);
    MemorySink sink;
    Watchdog watchdog(20 * static_cast<int64_t>(c.samples->size()) + 100000);
    Session session(settings, source, sink, &watchdog);
    EXPECT_EQ(session.Run(), SessionEnd::Finished) << "the run did not end";
    EXPECT_GE(watchdog.minWindow, MinWindowLength);
    EXPECT_LE(watchdog.maxWindow, MaxWindowLength);
    for (size_t i = 1; i < sink.blocks.size(); ++i)
      EXPECT_GT(sink.blocks[i].info.StartPos, sink.blocks[i - 1].info.StartPos) << "block " << i;
  }
}

class LongBlockTest : public CoreFixture {};

// More bytes than the first buffer holds: every byte reaches the raw file and
// the checksum covers them all.
TEST_F(LongBlockTest, BlockBeyondTheFirstBufferIsKeptWhole) {
  attachView_ = false;
  std::vector<uint8_t> data(140000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + i / 251);
  const std::vector<uint8_t> block = TapeBlock(0xFF, data);
  SignalBuilder signal;
  signal.Silence(2000).StandardBlock(block).Silence(20000);
  Load(signal.samples);
  DecodeAll();
  const std::vector<std::string> files = OutputFiles();
  ASSERT_NE(std::find(files.begin(), files.end(), "long_000_Noname.raw"), files.end()) << LogText();
  EXPECT_TRUE(ReadOutputFile("long_000_Noname.raw") == block);
  EXPECT_NE(LogText().find("Len: 140002, Speed: "), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("Checksum: OK"), std::string::npos) << LogText();
}

}  // namespace
