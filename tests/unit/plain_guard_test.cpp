// The guard of recovery: a trusted block of the plain reading that the
// passes lost is put back, said on it; what the trust rules do not believe
// is left as the passes left it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/plain_guard.h"

namespace {

// A block of `bytes` (a checksum byte added that holds, unless `good` is
// false) over [from, to), as `reader` read it.
DataBlock BlockOf(std::vector<uint8_t> bytes, int32_t from, int32_t to, Reader reader = Reader::Plain, bool good = true) {
  uint8_t sum = 0;
  for (uint8_t byte : bytes) sum ^= byte;
  bytes.push_back(static_cast<uint8_t>(sum ^ (good ? 0 : 1)));
  DataBlock block;
  block.Bytes = std::move(bytes);
  block.Rejudge();
  block.Info.StartPos = from;
  block.Info.EndPos = to;
  block.Source.Reading = reader;
  return block;
}

// A header of a code block of `length` bytes.
DataBlock HeaderOf(uint16_t length, int32_t from, int32_t to) {
  std::vector<uint8_t> bytes = {0x00, 0x03, 'c', 'o', 'd', 'e', ' ', ' ', ' ', ' ', ' ', ' '};
  bytes.insert(bytes.end(), {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0, 0x80, 0, 0x80});
  return BlockOf(bytes, from, to);
}

DataBlock Data(int32_t from, int32_t to, uint8_t seed = 1, Reader reader = Reader::Plain, bool good = true) {
  return BlockOf({0xFF, seed, 0x34, 0x56}, from, to, reader, good);
}

// The tape as text: "b1000-2000 ok note", "p0-1000", one item a line.
std::string Shown(const Tape& tape) {
  std::string text;
  for (const TapeItem& item : tape) {
    text += (item.IsBlock() ? "b" : item.IsPause() ? "p" : "r") + std::to_string(item.From()) + "-" + std::to_string(item.To());
    if (item.IsBlock()) {
      text += item.Block().ChecksumOk() ? " ok" : " bad";
      if (!item.Block().Recovery.empty()) text += " " + item.Block().Recovery;
    }
    text += "\n";
  }
  return text;
}

TEST(PlainGuard, PutsBackTheTrustedPlainBlocksThatRecoveryLost) {
  const Tape plain = {Pause{0, 1000}, Data(1000, 2000), Pause{2000, 3000}, Data(3000, 4000, 2), Pause{4000, 5000}};
  struct Case {
    const char* what;
    Tape recovered;
    std::string expected;
  };
  const Case cases[] = {
      {"both kept as read", plain, Shown(plain)},
      {"one replaced by another trusted reading of its stretch",
       {Pause{0, 900}, Data(900, 2100, 7, Reader::BitByBit), Pause{2100, 3000}, Data(3000, 4000, 2), Pause{4000, 5000}},
       "p0-900\nb900-2100 ok\np2100-3000\nb3000-4000 ok\np4000-5000\n"},
      {"one lost without a word: put back, the pause there cut around it",
       {Pause{0, 3000}, Data(3000, 4000, 2), Pause{4000, 5000}},
       "p0-1000\nb1000-2000 ok kept as first read, which recovery had lost\np2000-3000\nb3000-4000 ok\np4000-5000\n"},
      {"one in place of an untrusted reading of its stretch: that one goes",
       {Pause{0, 1000}, Data(1000, 2000, 9, Reader::BitByBit, false), Pause{2000, 3000}, Data(3000, 4000, 2),
        Pause{4000, 5000}},
       "p0-1000\nb1000-2000 ok kept as first read in place of 1 other reading\np2000-3000\nb3000-4000 ok\np4000-5000\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(WithTrustedPlainBlocks(plain, c.recovered)), c.expected) << c.what;
}

TEST(PlainGuard, ABlockThatEndsWhereItStartsIsKeptOnce) {
  // The session puts some recordings' last block's end at its start.
  const Tape plain = {Data(1000, 2000), Pause{2000, 3000}, Data(3000, 3000, 2)};
  EXPECT_EQ(Shown(WithTrustedPlainBlocks(plain, plain)), Shown(plain));
}

TEST(PlainGuard, LeavesWhatTheTrustRulesDoNotBelieve) {
  DataBlock zeros = BlockOf(std::vector<uint8_t>(18, 0), 1000, 2000);  // a dropout's zero "header"
  zeros.Info.RestZeroCount = 150;
  const struct {
    const char* what;
    Tape plain;
  } cases[] = {
      {"a bad block", {Data(1000, 2000, 1, Reader::Plain, false)}},
      {"a fragment", {BlockOf({0xFF}, 1000, 2000)}},
      {"zeros read from a dropout", {zeros}},
      {"data of another length than its header announced", {HeaderOf(20, 0, 500), Data(1000, 2000)}},
  };
  const Tape recovered = {HeaderOf(20, 0, 500), Pause{500, 3000}};
  for (const auto& c : cases)
    EXPECT_EQ(Shown(WithTrustedPlainBlocks(c.plain, recovered)), Shown(recovered)) << c.what;
}

}  // namespace
