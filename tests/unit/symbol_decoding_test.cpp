// Schemes beyond bits of two equal pulses, read by the reader by pulses:
// symbols of two pulses decoded with their table where they are clear, and
// bits of two equal pulses, misheard or not, left to the reader's bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/rom_timing.h"
#include "core/tape.h"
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
