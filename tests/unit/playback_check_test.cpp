// The self-check of a tape image: an image that plays the recording's pulses
// plays it back whole, and a block at the wrong timings, or signal the image
// leaves out, is named where it lies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/rom_timing.h"
#include "recovery/playback_check.h"
#include "support/signal_gen.h"

namespace {

using Timing = SignalBuilder::Timing;

const Timing kRom{2168, 667, 735, 855, 1710, 3223};
const Timing kFaster{2168 / 1.5, 667 / 1.5, 735 / 1.5, 570, 1140, 3223};  // the ROM's proportions at 1.5 times its speed

std::vector<uint8_t> Counting(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 73 + 5);
  return data;
}

// A block's pulses in T-states, as an image plays them.
std::vector<double> PulsesOf(const std::vector<uint8_t>& bytes, const Timing& t) {
  std::vector<double> pulses(static_cast<size_t>(t.pilotPulses), t.pilot);
  pulses.push_back(t.sync1);
  pulses.push_back(t.sync2);
  for (uint8_t byte : bytes)
    for (int bit = 7; bit >= 0; --bit) pulses.insert(pulses.end(), 2, (byte >> bit) & 1 ? t.one : t.zero);
  return pulses;
}

// An image that plays the pulses it is given, each stretch's after a pause.
class ScriptedImage : public ImagePulses {
 public:
  void Play(int stretch, const std::vector<double>& tstates) {
    pulses_.push_back({Rom::ClockHz / 2 * Rom::SamplesPerTState, stretch - 1});  // half a second of pause
    for (double t : tstates) pulses_.push_back({t * Rom::SamplesPerTState, stretch});
  }
  bool Next(ImagePulse& pulse) override {
    if (next_ == pulses_.size()) return false;
    pulse = pulses_[next_++];
    return true;
  }

 private:
  std::vector<ImagePulse> pulses_;
  size_t next_ = 0;
};

struct Recorded {
  std::vector<int16_t> samples;
  std::vector<SampleSpan> blocks;  // where each block lies
};

// The blocks in turn, a second of silence around each.
Recorded Recording(const std::vector<std::pair<std::vector<uint8_t>, Timing>>& blocks) {
  SignalBuilder signal;
  Recorded recorded;
  signal.Silence(48000);
  for (const auto& [bytes, timing] : blocks) {
    const int32_t from = static_cast<int32_t>(signal.clock);
    signal.TimedBlock(bytes, timing);
    recorded.blocks.push_back({from, static_cast<int32_t>(std::ceil(signal.clock))});
    signal.Silence(48000);
  }
  recorded.samples = std::move(signal.samples);
  return recorded;
}

TEST(PlaybackCheck, AnImageOfTheRecordingsPulsesPlaysItAllBack) {
  const std::vector<uint8_t> header = HeaderBlock(3, "check", 300, 32768), data = TapeBlock(0xFF, Counting(300));
  const Recorded recorded = Recording({{header, kRom}, {data, kFaster}});
  MemoryArchive archive(recorded.samples);
  ScriptedImage image;
  image.Play(0, PulsesOf(header, kRom));
  image.Play(1, PulsesOf(data, kFaster));
  const PlaybackCheck check = CheckPlayback(archive, recorded.blocks, image);
  ASSERT_TRUE(check.Done);
  EXPECT_TRUE(check.Differences.empty()) << check.Differences.size() << " stretches named, the first at "
                                         << check.Differences.front().From;
  EXPECT_EQ(check.Unplayed, 0);
  EXPECT_EQ(check.PlayedShare(), 1.0);
}

// A reader places a block where it locked onto its pilot, after the pilot
// began: the image plays the whole pilot from there, longer than the rest of
// the recording's, and that pilot's lead-in before the stretch is the
// image's pilot too.
TEST(PlaybackCheck, APilotLongerInTheImageStillPlaysBack) {
  const std::vector<uint8_t> data = TapeBlock(0xFF, Counting(200));
  Recorded recorded = Recording({{data, kRom}});
  recorded.blocks[0].From += static_cast<int32_t>(1000 * kRom.pilot * Rom::SamplesPerTState);
  MemoryArchive archive(recorded.samples);
  ScriptedImage image;
  image.Play(0, PulsesOf(data, kRom));
  const PlaybackCheck check = CheckPlayback(archive, recorded.blocks, image);
  EXPECT_TRUE(check.Differences.empty());
  EXPECT_EQ(check.Unplayed, 0);
}

// The faults the check is there to show, each named where it lies and only there.
TEST(PlaybackCheck, NamesWhatTheImageDoesNotPlayBack) {
  const std::vector<uint8_t> first = TapeBlock(0xFF, Counting(100)), second = TapeBlock(0xFF, Counting(150));
  const Recorded recorded = Recording({{first, kRom}, {second, kFaster}});
  MemoryArchive archive(recorded.samples);
  const SampleSpan faster = recorded.blocks[1];

  {  // The faster block written at the ROM's timings: every bit's pulses differ.
    ScriptedImage image;
    image.Play(0, PulsesOf(first, kRom));
    image.Play(1, PulsesOf(second, kRom));
    const PlaybackCheck check = CheckPlayback(archive, recorded.blocks, image);
    ASSERT_EQ(check.Differences.size(), 1u);
    const PlaybackDifference& d = check.Differences[0];
    EXPECT_FALSE(d.InGap);
    EXPECT_EQ(d.From, faster.From);
    EXPECT_GT(d.Differing, d.Pulses / 2);
    EXPECT_GE(d.FirstAt, faster.From);
    EXPECT_NEAR(d.TapeTStates, kFaster.pilot, 0.05 * kFaster.pilot);
    EXPECT_EQ(d.ImageTStates, kRom.pilot);
    EXPECT_GT(check.Unplayed, (faster.To - faster.From) / 2);
    EXPECT_LT(check.PlayedShare(), 1.0);
  }
  {  // The faster block left out of the image: signal it plays as silence.
    ScriptedImage image;
    image.Play(0, PulsesOf(first, kRom));
    const PlaybackCheck check = CheckPlayback(archive, {recorded.blocks[0]}, image);
    ASSERT_EQ(check.Differences.size(), 1u);
    const PlaybackDifference& d = check.Differences[0];
    EXPECT_TRUE(d.InGap);
    EXPECT_NEAR(d.From, faster.From, 2);
    EXPECT_NEAR(d.To, faster.To, 2);
    EXPECT_EQ(check.Unplayed, d.To - d.From);
  }
}

// Every length of a scheme `scale` times as long.
Timing Scaled(const Timing& timing, double scale) {
  return {timing.pilot * scale, timing.sync1 * scale, timing.sync2 * scale,
          timing.zero * scale, timing.one * scale, timing.pilotPulses};
}

// Within the tolerance a pulse plays back, beyond it not: the first of two
// blocks played at other lengths, the second as recorded (each stretch is
// set against the image pulse by pulse, and aligned afresh at its start).
// Within, by a margin: the follower hears a block's last pulse, before the
// silence, a few per cent long.
TEST(PlaybackCheck, PulsesWithinTheTolerancePlayBack) {
  const std::vector<uint8_t> data = TapeBlock(0xFF, Counting(100));
  const Recorded recorded = Recording({{data, kRom}, {data, kRom}});
  MemoryArchive archive(recorded.samples);
  for (const double scale : {0.92, 1.08, 0.8, 1.25}) {
    ScriptedImage image;
    image.Play(0, PulsesOf(data, Scaled(kRom, scale)));
    image.Play(1, PulsesOf(data, kRom));
    const PlaybackCheck check = CheckPlayback(archive, recorded.blocks, image);
    if (std::fabs(scale - 1) < kPulseShare) {
      EXPECT_TRUE(check.Differences.empty()) << scale;
      EXPECT_EQ(check.Unplayed, 0) << scale;
    } else {
      ASSERT_EQ(check.Differences.size(), 1u) << scale;
      EXPECT_EQ(check.Differences[0].From, recorded.blocks[0].From) << scale;
      EXPECT_GT(check.Differences[0].Differing, check.Differences[0].Pulses / 2) << scale;
    }
  }
}

}  // namespace
