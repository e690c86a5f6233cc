// Schemes beyond bits of two equal pulses, read by the reader by pulses:
// symbols of two pulses decoded with their table where they are clear, and
// bits of two equal pulses, misheard or not, left to the reader's bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/rom_timing.h"
#include "core/tape.h"
#include "recovery/symbol_decoding.h"
#include "recovery/turbo_reader.h"
#include "support/signal_gen.h"

namespace {

constexpr double kSample = Rom::SamplesPerTState;

struct Scheme {
  std::string name;
  std::vector<std::vector<double>> symbols;  // T-states of each value's pulses
  int bits;
};

const Scheme kUnequalHalves{"unequal halves", {{300, 700}, {600, 1400}}, 1};
const Scheme kFourSymbols{"four symbols", {{300, 500}, {500, 700}, {700, 900}, {900, 1100}}, 2};
const Scheme kThreeSymbols{"three equal-half symbols", {{400, 400}, {700, 700}, {1000, 1000}}, 2};

// A pilot of 2000 pulses of 1500 T, a sync of 500 and 600 T, then the
// symbols of `values` (each < the scheme's symbol count).
SignalBuilder& Lead(SignalBuilder& signal) {
  for (int i = 0; i < 2000; ++i) signal.Pulse(1500 * kSample);
  return signal.Pulse(500 * kSample).Pulse(600 * kSample);
}

void Symbols(SignalBuilder& signal, const Scheme& scheme, const std::vector<int>& values) {
  for (int value : values)
    for (double pulse : scheme.symbols[value]) signal.Pulse(pulse * kSample);
}

// The symbol values of `bytes`, most significant bits first.
std::vector<int> ValuesOf(const std::vector<uint8_t>& bytes, int bits) {
  std::vector<int> values;
  for (uint8_t byte : bytes)
    for (int shift = 8 - bits; shift >= 0; shift -= bits) values.push_back(byte >> shift & ((1 << bits) - 1));
  return values;
}

// Bytes whose two-bit groups are all below 3.
std::vector<uint8_t> ThreeValued(size_t length) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < length; ++i) {
    uint8_t byte = 0;
    for (int k = 0; k < 4; ++k) byte = static_cast<uint8_t>(byte << 2 | (i * 7 + k * 5) % 3);
    bytes.push_back(byte);
  }
  return bytes;
}

std::vector<uint8_t> Counting(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 73 + 5);
  return data;
}

AnyTimingReading Read(SignalBuilder& signal, bool noisy) {
  signal.Silence(24000);
  if (noisy) AddNoise(signal.samples, 6000, 987u);
  MemoryArchive archive(signal.samples);
  return ReadAnyTiming(archive);
}

TEST(SymbolDecoding, ClearSchemesBecomeGeneralizedBlocksWithTheirTable) {
  struct Case {
    const Scheme& scheme;
    std::vector<uint8_t> bytes;
    bool checksumOk;
  } cases[] = {
      {kUnequalHalves, TapeBlock(0xFF, Counting(300)), true},
      {kFourSymbols, TapeBlock(0xFF, Counting(300)), true},
      {kThreeSymbols, ThreeValued(300), false},  // no flag of the ROM's: unknown
  };
  for (const Case& c : cases) {
    for (bool noisy : {false, true}) {
      const std::string label = c.scheme.name + (noisy ? ", noisy" : "");
      SignalBuilder signal;
      signal.Silence(24000);
      Symbols(Lead(signal), c.scheme, ValuesOf(c.bytes, c.scheme.bits));
      const AnyTimingReading reading = Read(signal, noisy);
      ASSERT_EQ(reading.Blocks.size(), 1u) << label;
      const DataBlock& block = reading.Blocks[0];
      ASSERT_TRUE(block.Generalized()) << label;
      EXPECT_TRUE(block.Timed) << label;
      EXPECT_EQ(block.Bytes, c.bytes) << label;
      EXPECT_EQ(block.ChecksumOk(), c.checksumOk) << label;
      EXPECT_EQ(block.ChecksumUnknown, !c.checksumOk) << label;
      EXPECT_FALSE(IsRomTiming(block.Timing)) << label;
      EXPECT_EQ(block.Timing.UsedBits, 8) << label;
      EXPECT_NEAR(block.Timing.PilotPulse, 1500, 30) << label;
      EXPECT_TRUE(block.Symbols.Pilot.empty()) << label;  // a pilot of one length
      ASSERT_EQ(block.Timing.Sync.size(), 2u) << label;
      EXPECT_NEAR(block.Timing.Sync[0], 500, Rom::TStatesPerSample) << label;
      EXPECT_NEAR(block.Timing.Sync[1], 600, Rom::TStatesPerSample) << label;
      EXPECT_EQ(block.Symbols.Bits, c.scheme.bits) << label;
      ASSERT_EQ(block.Symbols.Pulses.size(), c.scheme.symbols.size()) << label;
      for (size_t v = 0; v < c.scheme.symbols.size(); ++v)
        for (size_t p = 0; p < 2; ++p)
          EXPECT_NEAR(block.Symbols.Pulses[v][p], c.scheme.symbols[v][p], Rom::TStatesPerSample)
              << label << ": symbol " << v << " pulse " << p;
    }
  }
}

// A flag and a checksum that fails are no Error: a scheme of symbols need
// have no XOR of the ROM's; nor is a last byte of some bits.
TEST(SymbolDecoding, AVerdictOnlyWhereTheFlagAndChecksumHold) {
  std::vector<uint8_t> bad = TapeBlock(0xFF, Counting(100));
  bad[7] ^= 0x04;
  std::vector<int> partial = ValuesOf(TapeBlock(0xFF, Counting(100)), 2);
  partial.push_back(1);  // two bits more
  for (const std::vector<int>& values : {ValuesOf(bad, 2), partial}) {
    SignalBuilder signal;
    signal.Silence(24000);
    Symbols(Lead(signal), kFourSymbols, values);
    const AnyTimingReading reading = Read(signal, false);
    ASSERT_EQ(reading.Blocks.size(), 1u);
    EXPECT_TRUE(reading.Blocks[0].Generalized());
    EXPECT_FALSE(reading.Blocks[0].ChecksumOk());
    EXPECT_TRUE(reading.Blocks[0].ChecksumUnknown);
  }
}

// Bits of two equal pulses are the reader's bits, not symbols: clean, and
// with one bit in 25 misheard as a pulse of each length, which makes pairs
// of the same two lengths in every order.
TEST(SymbolDecoding, BitsOfTwoEqualPulsesStayBits) {
  const std::vector<uint8_t> bytes = TapeBlock(0xFF, Counting(300));
  for (bool misheard : {false, true}) {
    SignalBuilder signal;
    signal.Silence(24000);
    Lead(signal);
    size_t index = 0;
    for (uint8_t byte : bytes)
      for (int bit = 7; bit >= 0; --bit, ++index) {
        const double pulse = (byte >> bit & 1 ? 1140 : 570) * kSample;
        const bool odd = misheard && index % 25 == 0;
        signal.Pulse(pulse).Pulse(odd ? (byte >> bit & 1 ? 570 : 1140) * kSample : pulse);
      }
    const AnyTimingReading reading = Read(signal, false);
    ASSERT_EQ(reading.Blocks.size(), 1u) << misheard;
    EXPECT_FALSE(reading.Blocks[0].Generalized()) << misheard;
    EXPECT_NEAR(reading.Blocks[0].Timing.ZeroPulse, 570, 60) << misheard;
    if (!misheard) EXPECT_EQ(reading.Blocks[0].Bytes, bytes);
  }
}

// A stretch as the reader by pulses hands it over, in samples: `pilotPulses`
// pulses of a pilot of 1500 T (none: the sync or the data first), the
// sync pulses, then the symbols of `values`.
SymbolStretch StretchOf(int pilotPulses, const std::vector<double>& sync, const Scheme& scheme,
                        const std::vector<int>& values) {
  SymbolStretch stretch;
  stretch.Start = 1000;
  stretch.PilotPulses = pilotPulses;
  stretch.PilotPulse = stretch.PilotFirst = stretch.PilotSecond = 1500 * kSample;
  for (double pulse : sync) stretch.Lengths.push_back(pulse * kSample);
  for (int value : values)
    for (double pulse : scheme.symbols[value]) stretch.Lengths.push_back(pulse * kSample);
  stretch.End = stretch.Start + pilotPulses * stretch.PilotPulse;
  for (double length : stretch.Lengths) stretch.End += length;
  return stretch;
}

void ExpectPulses(const std::vector<int32_t>& decoded, const std::vector<double>& truth, const std::string& label) {
  ASSERT_EQ(decoded.size(), truth.size()) << label;
  for (size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(decoded[i], truth[i], 1) << label << ": pulse " << i;
}

// However many pulses the sync has, also one or none, the data begin where
// they pair into the scheme with their flag and XOR (a sync pair like a
// symbol included); without a checksum, at the first pair near a symbol. A
// pulse left over at the end is no symbol's: the block ends before it.
TEST(SymbolDecoding, TheSyncEndsWhereTheSchemeBegins) {
  struct Case {
    int pilotPulses;
    std::vector<double> sync;
    const Scheme& scheme;
    bool withChecksum;
    bool pulseLeftOver;
  } cases[] = {
      {2000, {3000}, kUnequalHalves, true, false},
      {2000, {500, 600, 900}, kFourSymbols, true, false},
      {2000, {500, 600, 900, 450}, kUnequalHalves, true, false},
      {2000, {500, 600, 300, 700}, kUnequalHalves, true, false},  // its last pair is symbol 0's
      {2000, {450, 650, 900, 1200, 550}, kFourSymbols, true, false},
      {2000, {500, 600, 900, 450}, kThreeSymbols, false, false},
      {2000, {500, 600}, kUnequalHalves, true, true},
      {0, {}, kUnequalHalves, true, false},
      {0, {2000, 450, 1200, 550}, kFourSymbols, true, false},
  };
  for (const Case& c : cases) {
    const std::string label = c.scheme.name + ", " + std::to_string(c.sync.size()) + " sync pulses" +
                              (c.pilotPulses == 0 ? ", no pilot" : "") + (c.pulseLeftOver ? ", a pulse left over" : "");
    const std::vector<uint8_t> bytes = c.withChecksum ? TapeBlock(0xFF, Counting(200)) : ThreeValued(200);
    SymbolStretch stretch = StretchOf(c.pilotPulses, c.sync, c.scheme, ValuesOf(bytes, c.scheme.bits));
    const double end = stretch.End;
    if (c.pulseLeftOver) {
      stretch.Lengths.push_back(500 * kSample);
      stretch.End += 500 * kSample;
    }
    const std::optional<DataBlock> block = DecodeSymbols(stretch, Origin{});
    ASSERT_TRUE(block.has_value()) << label;
    EXPECT_EQ(block->Bytes, bytes) << label;
    EXPECT_EQ(block->ChecksumOk(), c.withChecksum) << label;
    EXPECT_TRUE(block->Doubtful.empty()) << label;
    EXPECT_EQ(block->Timing.PilotPulses, c.pilotPulses) << label;
    ExpectPulses(block->Timing.Sync, c.sync, label);
    EXPECT_EQ(block->Symbols.Pulses.size(), c.scheme.symbols.size()) << label;
    EXPECT_EQ(block->Info.EndPos, static_cast<int32_t>(std::ceil(end))) << label;
  }
}

// Symbol values are those under which the block's flag and XOR hold,
// whatever the order of the symbols' lengths; without a flag, the shortest
// is 0. (Of four symbols the XOR holds in several orders that give the
// flag's symbol its value: here the one nearest the order of lengths.)
TEST(SymbolDecoding, SymbolValuesAreThoseThatMakeTheChecksumHold) {
  const Scheme longFirst{"the longer symbol 0", {{600, 1400}, {300, 700}}, 1};
  const Scheme scrambled{"the flag's symbol not the longest", {{300, 500}, {500, 700}, {900, 1100}, {700, 900}}, 2};
  for (const Scheme* scheme : {&longFirst, &scrambled}) {
    for (bool flag : {true, false}) {
      const std::string label = scheme->name + (flag ? "" : ", no flag");
      const std::vector<uint8_t> bytes = flag ? TapeBlock(0xFF, Counting(200)) : Counting(200);
      const std::optional<DataBlock> block =
          DecodeSymbols(StretchOf(2000, {500, 600}, *scheme, ValuesOf(bytes, scheme->bits)), Origin{});
      ASSERT_TRUE(block.has_value()) << label;
      EXPECT_EQ(block->ChecksumOk(), flag) << label;
      // By the symbols' lengths: the values that each symbol of the scheme gets.
      std::vector<size_t> byLength(scheme->symbols.size());
      for (size_t v = 0; v < byLength.size(); ++v)
        for (const auto& other : scheme->symbols)
          byLength[v] += other[0] + other[1] < scheme->symbols[v][0] + scheme->symbols[v][1];
      std::vector<int> values = ValuesOf(bytes, scheme->bits);
      if (!flag)
        for (int& value : values) value = static_cast<int>(byLength[value]);
      EXPECT_EQ(ValuesOf(block->Bytes, scheme->bits), values) << label;
      for (size_t v = 0; v < scheme->symbols.size(); ++v)
        ExpectPulses(block->Symbols.Pulses[flag ? v : byLength[v]], scheme->symbols[v], label + ", symbol " + std::to_string(v));
    }
  }
}

// A leader of two pulse lengths that no one length plays back, one sync
// pulse, then bits of a fixed pulse and one of two: the leader is its
// two-pulse symbol repeated, the sync one pulse. A leader of an odd count
// of pulses hands its last to the sync.
TEST(SymbolDecoding, ALeaderOfTwoLengthsIsATwoPulseSymbol) {
  const Scheme leaderBits{"a fixed pulse and one of two", {{400, 700}, {400, 1400}}, 1};
  const std::vector<uint8_t> bytes = TapeBlock(0xFF, Counting(300));
  for (bool noisy : {false, true}) {
    SignalBuilder signal;
    signal.Silence(24000);
    // 15 and 10 samples (1094 and 729 T): at 1100 and 700 T the pulses
    // heard to whole samples swing as far as a sync pulse from the pilot's.
    for (int i = 0; i < 256; ++i) signal.Pulse(15).Pulse(10);
    signal.Pulse(3000 * kSample);
    Symbols(signal, leaderBits, ValuesOf(bytes, 1));
    signal.Pulse(48);  // a player's level falls 1 ms into the pause: no symbol's
    const AnyTimingReading reading = Read(signal, noisy);
    ASSERT_EQ(reading.Blocks.size(), 1u) << noisy;
    const DataBlock& block = reading.Blocks[0];
    EXPECT_EQ(block.Bytes, bytes) << noisy;
    EXPECT_TRUE(block.ChecksumOk()) << noisy;
    ASSERT_EQ(block.Timing.Sync.size(), 1u) << noisy;
    EXPECT_NEAR(block.Timing.Sync[0], 3000, 2 * Rom::TStatesPerSample) << noisy;
    EXPECT_EQ(block.Timing.PilotPulses % 2, 0) << noisy;
    EXPECT_GE(block.Timing.PilotPulses, 400) << noisy;
    ASSERT_EQ(block.Symbols.Pilot.size(), 2u) << noisy;
    // The leader's first pulse after the silence may be lost: either comes first.
    const auto [longer, shorter] = std::minmax(block.Symbols.Pilot[0], block.Symbols.Pilot[1],
                                               [](int32_t a, int32_t b) { return a > b; });
    EXPECT_NEAR(longer, 15 * Rom::TStatesPerSample, Rom::TStatesPerSample) << noisy;
    EXPECT_NEAR(shorter, 10 * Rom::TStatesPerSample, Rom::TStatesPerSample) << noisy;
  }

  SymbolStretch odd = StretchOf(511, {3000}, leaderBits, ValuesOf(bytes, 1));
  odd.PilotFirst = 1100 * kSample;
  odd.PilotSecond = 700 * kSample;
  odd.PilotPulse = (256 * odd.PilotFirst + 255 * odd.PilotSecond) / 511;
  const std::optional<DataBlock> block = DecodeSymbols(odd, Origin{});
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->Bytes, bytes);
  EXPECT_EQ(block->Timing.PilotPulses, 510);
  ExpectPulses(block->Symbols.Pilot, {1100, 700}, "the leader's cycle");
  ExpectPulses(block->Timing.Sync, {1100, 3000}, "the sync");
}

// Pulses of no few clear lengths (noise after a lead) make no symbols.
TEST(SymbolDecoding, PulsesOfEveryLengthAreNoScheme) {
  SignalBuilder signal;
  signal.Silence(24000);
  Lead(signal);
  uint32_t state = 4321;
  for (int i = 0; i < 2000; ++i) {
    state = state * 1103515245u + 12345u;
    signal.Pulse((300 + (state >> 16) % 1200) * kSample);
  }
  const AnyTimingReading reading = Read(signal, false);
  for (const DataBlock& block : reading.Blocks) EXPECT_FALSE(block.Generalized());
}

}  // namespace
