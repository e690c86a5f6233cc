// One damaged copy of a lost block: of the bad readings within the time the
// block a trusted header announced can take, the best alone stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/lost_copies.h"
#include "tests/support/signal_gen.h"
#include "tests/support/sound_tape.h"

namespace {

constexpr int32_t kSecond = 48000;

// A block of `bytes` read over [from, to) seconds, every bit without doubt.
TapeItem Read(const std::vector<uint8_t>& bytes, double from, double to) {
  DataBlock block;
  block.Bytes = bytes;
  block.Rejudge();
  block.Info.StartPos = static_cast<int32_t>(from * kSecond);
  block.Info.EndPos = static_cast<int32_t>(to * kSecond);
  return block;
}

std::vector<uint8_t> Data(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  return TapeBlock(0xFF, data);
}

// A damaged reading of `length` bytes (its checksum wrong), with `doubts` counted.
TapeItem Damaged(size_t length, double from, double to, int32_t doubts = 0) {
  std::vector<uint8_t> bytes = Data(length - 2);
  bytes.back() ^= 0x01;
  TapeItem item = Read(bytes, from, to);
  item.Block().Info.MidZeroCount = doubts;
  return item;
}

TapeItem Header(uint16_t length, double from) { return Read(HeaderBlock(3, "lost", length, 32768), from, from + 1); }

// The lengths of the tape's blocks, "h" for a header, and what recovery says of each.
std::string Lengths(const Tape& tape) {
  std::string text;
  for (const TapeItem& item : tape) {
    if (!item.IsBlock()) continue;
    const DataBlock& block = item.Block();
    text += (text.empty() ? "" : " ") + (block.Info.IsHeader ? std::string("h") : std::to_string(block.Length()));
    if (!block.Recovery.empty()) text += " (" + block.Recovery + ")";
  }
  return text;
}

}  // namespace

TEST(OneDamagedCopy, OnlyTheBestCopyOfALostBlockStays) {
  struct Case {
    const char* what;
    Tape tape;
    const char* kept;
  };
  const Case cases[] = {
      {"a lone damaged copy stays", {Header(500, 0), Damaged(502, 2, 6)}, "h 502"},
      {"the longest of three pieces stays",
       {Header(500, 0), Damaged(40, 2, 3), Damaged(300, 3.5, 5), Damaged(90, 5.5, 6)},
       "h 300 (2 other damaged readings of it dropped)"},
      {"of two as long, the less doubtful",
       {Header(500, 0), Damaged(200, 2, 4, 9), Damaged(200, 4.5, 6.5, 2)},
       "h 200 (1 other damaged reading of it dropped)"},
      {"a good reading of the announced length: the block is not lost",
       {Header(500, 0), Damaged(40, 2, 3), Read(Data(500), 3, 8), Damaged(40, 9, 10)}, "h 40 502 40"},
      {"the next header begins another block",
       {Header(500, 0), Damaged(40, 2, 3), Header(100, 4), Damaged(60, 6, 7)}, "h 40 h 60"},
      {"past the longest the block can take, a reading is another's",
       {Header(20, 0), Damaged(10, 2, 2.5), Damaged(12, 20, 21)}, "h 10 12"},
      {"without a trusted header nothing says whose they are", {Damaged(40, 2, 3), Damaged(60, 3.5, 5)}, "40 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tape tape = c.tape;
    KeepOneDamagedCopy(tape, nullptr, 1);
    EXPECT_EQ(Lengths(tape), c.kept);
    EXPECT_TRUE(IsSoundTape(tape));
  }
}

// A dropped copy's signal is kept raw where the recording can give it again,
// and two pauses left side by side by a copy dropped become one.
TEST(OneDamagedCopy, DroppedCopiesLeaveTheirSignalOrOnePause) {
  MemoryArchive samples(std::vector<int16_t>(8 * kSecond, 0));
  Tape kept = {Header(500, 0), Damaged(40, 2, 3), Damaged(300, 3.5, 5)};
  KeepOneDamagedCopy(kept, &samples, 1);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(kept[1].IsRaw());
  EXPECT_EQ(kept[1].From(), 2 * kSecond);
  EXPECT_EQ(kept[1].To(), 3 * kSecond);

  Tape paused = {Header(500, 0), Pause{kSecond, 2 * kSecond}, Damaged(40, 2, 3), Pause{3 * kSecond, 7 * kSecond / 2},
                 Damaged(300, 3.5, 5)};
  KeepOneDamagedCopy(paused, nullptr, 1);
  ASSERT_EQ(paused.size(), 3u);
  ASSERT_TRUE(paused[1].IsPause());
  EXPECT_EQ(paused[1].From(), kSecond);
  EXPECT_EQ(paused[1].To(), 7 * kSecond / 2);
  EXPECT_TRUE(IsSoundTape(paused));
}
