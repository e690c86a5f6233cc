// Sessions over in-memory ports: whole decodings with no file and no canvas,
// several sessions at once on threads, and a stop asked by the observer.
#include "core/session.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/memory_ports.h"
#include "support/signal_gen.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A header, its data block, 5 s of silence and a headerless block, at three
// speeds and both polarities, so that sessions of one run differ in every state.
std::vector<int16_t> Tape(double speed, bool inverted) {
  SignalBuilder b;
  b.Silence(4800);
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  b.StandardBlock(HeaderBlock(3, "session", 300, 32768), speed).Silence(48000);
  b.StandardBlock(TapeBlock(0xFF, data), speed).Silence(5 * 48000);
  b.StandardBlock(TapeBlock(0x42, {1, 2, 3, 4, 5, 6, 7, 8}), speed).Silence(48000);
  if (inverted)
    for (int16_t& sample : b.samples) sample = static_cast<int16_t>(-sample);
  return b.samples;
}

MemorySink Decode(const std::vector<int16_t>& samples, Observer* view = nullptr, SessionEnd* end = nullptr) {
  MemorySource source(samples);
  MemorySink sink;
  Session session(DecoderSettings{}, source, sink, view);
  const SessionEnd result = session.Run();
  if (end != nullptr) *end = result;
  return sink;
}

TEST(Session, DecodesInMemoryWithoutFilesOrCanvas) {
  const MemorySink sink = Decode(Tape(1.0, false));
  ASSERT_EQ(sink.blocks.size(), 3u);
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  EXPECT_EQ(sink.blocks[0].bytes, HeaderBlock(3, "session", 300, 32768));
  EXPECT_TRUE(sink.blocks[0].info.IsHeader);
  EXPECT_EQ(sink.blocks[1].bytes, TapeBlock(0xFF, data));
  EXPECT_EQ(sink.blocks[2].bytes, TapeBlock(0x42, {1, 2, 3, 4, 5, 6, 7, 8}));
  for (const CopiedBlock& block : sink.blocks) {
    EXPECT_TRUE(block.info.ChecksumOk());
    EXPECT_LE(block.info.SpeedFromPercent, block.info.SpeedToPercent);
    EXPECT_NEAR(block.info.SpeedFromPercent, 100, 5);
  }
  // The 5 s gap is the one pause above the 4 s threshold, reported before the block after it.
  ASSERT_EQ(sink.pauses.size(), 1u);
  EXPECT_EQ(sink.pauses[0].to, sink.blocks[2].info.StartPos);
  EXPECT_GT(sink.blocks[2].info.PauseBefore, 5 * 48000 - 4800);
}

TEST(Session, SessionsOnThreadsGiveWhatOneSessionGives) {
  const std::vector<std::vector<int16_t>> tapes = {Tape(1.0, false), Tape(0.93, true), Tape(1.07, false),
                                                   Tape(1.0, true)};
  std::vector<MemorySink> alone;
  for (const auto& tape : tapes) alone.push_back(Decode(tape));

  constexpr int kThreads = 8;
  std::vector<MemorySink> together(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { together[t] = Decode(tapes[t % tapes.size()]); });
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    const MemorySink& expected = alone[t % tapes.size()];
    ASSERT_EQ(expected.blocks.size(), 3u);
    EXPECT_TRUE(together[t].blocks == expected.blocks) << "thread " << t;
    EXPECT_TRUE(together[t].pauses == expected.pauses) << "thread " << t;
  }
}

// Stops the run once a given number of bits of the block at hand is decoded.
class StopAfterBits : public Observer {
 public:
  explicit StopAfterBits(int blocksBefore) : blocksBefore_(blocksBefore) {}
  bool OnSteps(const Session& s, int32_t) override {
    return !(blocks_ == blocksBefore_ && s.Decoder.Phase == DataPhase && s.BitAssembly.BitCount > 40);
  }
  void OnBlock(const Session&, const FinishedBlock&) override { ++blocks_; }

 private:
  int blocksBefore_;
  int blocks_ = 0;
};

TEST(Session, StopAskedByTheObserverDropsTheBlockInHandAndReportsNothingMore) {
  const std::vector<int16_t> tape = Tape(1.0, false);
  for (int blocksBefore : {1, 2}) {
    StopAfterBits stopper(blocksBefore);
    SessionEnd end = SessionEnd::Finished;
    const MemorySink sink = Decode(tape, &stopper, &end);
    EXPECT_EQ(end, SessionEnd::Stopped);
    EXPECT_EQ(sink.blocks.size(), static_cast<size_t>(blocksBefore));
    EXPECT_TRUE(sink.pauses.empty()) << "the pause before block 3 belongs to a block never finished";
  }
  SessionEnd end = SessionEnd::Stopped;
  EXPECT_EQ(Decode(tape, nullptr, &end).blocks.size(), 3u);
  EXPECT_EQ(end, SessionEnd::Finished);
}

}  // namespace
