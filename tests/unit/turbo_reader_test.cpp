// The reader of any timing: blocks at the ROM's and at other timings read
// with their measured timings, the verdicts it may give, and the merge into
// a plain tape with the raw signal no reader decodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "core/session.h"
#include "core/tape.h"
#include "recovery/trust.h"
#include "recovery/turbo_reader.h"
#include "support/signal_gen.h"
#include "support/sound_tape.h"

namespace {

using Timing = SignalBuilder::Timing;

const Timing kRom{2168, 667, 735, 855, 1710, 3223};
// Other loaders: faster bits, other pilots and syncs, other zero/one ratios.
const Timing kSchemes[] = {
    kRom,
    {2168, 667, 735, 570, 1140, 3223},   // 1.5 times the ROM's speed
    {1800, 500, 600, 428, 855, 2000},    // twice
    {1000, 300, 350, 285, 570, 1500},    // three times, a short pilot
    {2500, 800, 900, 600, 1500, 800},    // a ratio of 2.5
    {600, 400, 450, 400, 640, 4000},     // a ratio of 1.6, a pilot of 600
};

std::vector<uint8_t> Counting(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 73 + 5);
  return data;
}

bool Near(int32_t measured, double truth) { return std::fabs(measured - truth) <= 0.02 * truth; }

TEST(AnyTiming, ReadsEverySchemeWithItsTimings) {
  for (const Timing& scheme : kSchemes) {
    for (bool noisy : {false, true}) {
      const std::vector<uint8_t> bytes = TapeBlock(0xFF, Counting(300));
      SignalBuilder signal;
      signal.Silence(24000).TimedBlock(bytes, scheme).Silence(24000);
      if (noisy) AddNoise(signal.samples, 6000, 12345u);
      MemoryArchive archive(signal.samples);
      const AnyTimingReading reading = ReadAnyTiming(archive);
      const std::string label = "zero " + std::to_string(scheme.zero) + (noisy ? ", noisy" : "");
      ASSERT_EQ(reading.Blocks.size(), 1u) << label;
      const DataBlock& block = reading.Blocks[0];
      EXPECT_EQ(block.Bytes, bytes) << label;
      EXPECT_TRUE(block.ChecksumOk()) << label;
      const BlockTiming& t = block.Timing;
      EXPECT_TRUE(Near(t.PilotPulse, scheme.pilot)) << label << ": pilot " << t.PilotPulse;
      EXPECT_NEAR(t.PilotPulses, scheme.pilotPulses, 0.02 * scheme.pilotPulses) << label;
      EXPECT_TRUE(Near(t.ZeroPulse, scheme.zero)) << label << ": zero " << t.ZeroPulse;
      EXPECT_TRUE(Near(t.OnePulse, scheme.one)) << label << ": one " << t.OnePulse;
      // A sync is one pulse: measured to a sample.
      ASSERT_EQ(t.Sync.size(), 2u) << label;
      EXPECT_NEAR(t.Sync[0], scheme.sync1, Rom::TStatesPerSample) << label;
      EXPECT_NEAR(t.Sync[1], scheme.sync2, Rom::TStatesPerSample) << label;
      EXPECT_EQ(IsRomTiming(t), &scheme == &kSchemes[0]) << label;
    }
  }
}

// A last byte of 3 bits: its timings say so, its verdict is unknown (an XOR
// over a part of a byte proves nothing), and every bit of its bytes has its doubt.
TEST(AnyTiming, ALastByteOfSomeBits) {
  const Timing& scheme = kSchemes[2];
  SignalBuilder signal;
  signal.Silence(24000).TimedBlock(TapeBlock(0xFF, Counting(50)), scheme);
  for (int bit : {1, 0, 1}) signal.Pulse((bit ? scheme.one : scheme.zero) * 48000 / 3500000).Pulse((bit ? scheme.one : scheme.zero) * 48000 / 3500000);
  signal.Silence(24000);
  MemoryArchive archive(signal.samples);
  const AnyTimingReading reading = ReadAnyTiming(archive);
  ASSERT_EQ(reading.Blocks.size(), 1u);
  const DataBlock& block = reading.Blocks[0];
  EXPECT_EQ(block.Bytes.size(), 53u);
  EXPECT_EQ(block.Bytes.back(), 0xA0);
  EXPECT_EQ(block.Timing.UsedBits, 3);
  EXPECT_TRUE(block.ChecksumUnknown);
  EXPECT_EQ(block.Doubtful.size(), block.Bytes.size() * 8);
}

// Bits whose halves differ (a short pulse, then a zero's or a one's) are no
// pulse pairs of two lengths: no block, and the stretch is signal to keep raw.
TEST(AnyTiming, BitsOfUnequalHalvesAreNoBlock) {
  const double sample = 48000.0 / 3500000;
  SignalBuilder signal;
  signal.Silence(24000);
  for (int i = 0; i < 512; ++i) signal.Pulse((i % 2 ? 700 : 1100) * sample);
  signal.Pulse(3000 * sample);
  for (uint8_t byte : TapeBlock(0xFF, Counting(200)))
    for (int bit = 7; bit >= 0; --bit) signal.Pulse(400 * sample).Pulse(((byte >> bit) & 1 ? 1400 : 700) * sample);
  signal.Silence(24000);
  MemoryArchive archive(signal.samples);
  const AnyTimingReading reading = ReadAnyTiming(archive);
  EXPECT_TRUE(reading.Blocks.empty());
  ASSERT_EQ(reading.Signal.size(), 1u);
  EXPECT_NEAR(reading.Signal[0].From, 24000, 48);
}

// A sync of three pulses (a pilot tone and a pulse sequence before pure
// data) is measured whole, in either polarity, and is not the ROM's.
TEST(AnyTiming, ASyncOfThreePulses) {
  const double sample = Rom::SamplesPerTState;
  const std::vector<uint8_t> bytes = TapeBlock(0xFF, Counting(200));
  const std::vector<int32_t> sync = {450, 650, 900};
  for (bool inverted : {false, true}) {
    SignalBuilder signal;
    signal.Silence(24000);
    signal.high = !inverted;
    for (int i = 0; i < 2500; ++i) signal.Pulse(1700 * sample);
    for (int32_t pulse : sync) signal.Pulse(pulse * sample);
    for (uint8_t byte : bytes)
      for (int bit = 7; bit >= 0; --bit) {
        const double pulse = ((byte >> bit) & 1 ? 1000 : 500) * sample;
        signal.Pulse(pulse).Pulse(pulse);
      }
    signal.Silence(24000);
    MemoryArchive archive(signal.samples);
    const AnyTimingReading reading = ReadAnyTiming(archive);
    ASSERT_EQ(reading.Blocks.size(), 1u) << "inverted " << inverted;
    const DataBlock& block = reading.Blocks[0];
    EXPECT_EQ(block.Bytes, bytes) << "inverted " << inverted;
    const BlockTiming& t = block.Timing;
    ASSERT_EQ(t.Sync.size(), sync.size()) << "inverted " << inverted;
    for (size_t i = 0; i < sync.size(); ++i) EXPECT_NEAR(t.Sync[i], sync[i], Rom::TStatesPerSample) << i;
    EXPECT_TRUE(Near(t.PilotPulse, 1700));
    EXPECT_NEAR(t.PilotPulses, 2500, 50);
    EXPECT_FALSE(IsRomTiming(t));
  }
}

// Only a flag byte of the ROM's and its XOR checksum make a verdict: a
// block of another length after a 0x00 flag, whose XOR holds, is not OK.
TEST(AnyTiming, AVerdictOnlyWhereTheFlagAndChecksumHold) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok, unknown;
  } cases[] = {
      {TapeBlock(0xFF, Counting(40)), true, false},
      {HeaderBlock(3, "game", 6912, 16384), true, false},
      {[] {
         std::vector<uint8_t> even(40, 0x5A);
         even.front() = even.back() = 0x00;
         return even;
       }(),
       false, true},  // no header is 40 bytes long
      {TapeBlock(0x42, Counting(40)), false, true},   // a loader's own flag
      {[] {
         std::vector<uint8_t> bad = TapeBlock(0xFF, Counting(40));
         bad[5] ^= 0x10;
         return bad;
       }(),
       false, false},
  };
  for (const Case& c : cases) {
    SignalBuilder signal;
    signal.Silence(24000).TimedBlock(c.bytes, kSchemes[2]).Silence(24000);
    MemoryArchive archive(signal.samples);
    const AnyTimingReading reading = ReadAnyTiming(archive);
    ASSERT_EQ(reading.Blocks.size(), 1u);
    EXPECT_EQ(reading.Blocks[0].ChecksumOk(), c.ok) << int(c.bytes[0]);
    EXPECT_EQ(reading.Blocks[0].ChecksumUnknown, c.unknown) << int(c.bytes[0]);
  }
}

// Blocks chained with no pause: each ends where the next one's pilot
// begins, whether that pilot is unlike both bit lengths (known as it runs)
// or like one of them (known by the sync after it), and each comes out with
// its own timings, noisy or not. A block whose data holds long runs of zeros
// and of ones is one block all the same.
TEST(AnyTiming, ABlockEndsWhereTheNextOnesPilotBegins) {
  const Timing pilot1300{1300, 480, 520, 427, 855, 2000};
  const Timing pilot1800{1800, 500, 600, 428, 855, 2000};   // the ROM's one is 1710
  const Timing pilot2000{2000, 550, 650, 500, 1000, 1200};  // like the one of pilot1800's data
  const Timing pilot1320{1320, 411, 450, 611, 1221, 1500};  // like its own one
  std::vector<uint8_t> runs = Counting(400);
  std::fill(runs.begin() + 20, runs.begin() + 60, 0x00);
  std::fill(runs.begin() + 100, runs.begin() + 140, 0xFF);
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<const Timing*> timings;
  } cases[] = {
      {"a header into its block", {HeaderBlock(3, "chained", 900, 32768), TapeBlock(0xFF, Counting(900))}, {&kRom, &kRom}},
      {"the ROM's into an unlike pilot, and back",
       {TapeBlock(0xFF, Counting(196)), TapeBlock(0xFF, Counting(300)), HeaderBlock(3, "next", 100, 32768)},
       {&kRom, &pilot1300, &kRom}},
      {"the ROM's into a pilot like its one", {TapeBlock(0xFF, Counting(902)), TapeBlock(0xFF, Counting(300))}, {&kRom, &pilot1800}},
      {"two turbo blocks",
       {TapeBlock(0xFF, Counting(300)), TapeBlock(0xFF, Counting(349)), TapeBlock(0xFF, Counting(120))},
       {&pilot1800, &pilot1300, &pilot2000}},
      {"into a pilot like its own one", {TapeBlock(0xFF, Counting(300)), TapeBlock(0xFF, Counting(351))}, {&pilot1800, &pilot1320}},
      {"runs of zeros and ones", {TapeBlock(0xFF, runs)}, {&kRom}},
  };
  for (const Case& c : cases) {
    for (bool noisy : {false, true}) {
      SignalBuilder signal;
      signal.Silence(24000);
      for (size_t i = 0; i < c.blocks.size(); ++i) signal.TimedBlock(c.blocks[i], *c.timings[i]);
      // The noise ends with the last block: how a block ends in noise is not the chain's.
      if (noisy) AddNoise(signal.samples, 6000, 12345u);
      signal.Silence(24000);
      MemoryArchive archive(signal.samples);
      const AnyTimingReading reading = ReadAnyTiming(archive);
      const std::string label = std::string(c.name) + (noisy ? ", noisy" : "");
      ASSERT_EQ(reading.Blocks.size(), c.blocks.size()) << label;
      for (size_t i = 0; i < c.blocks.size(); ++i) {
        const DataBlock& block = reading.Blocks[i];
        EXPECT_EQ(block.Bytes, c.blocks[i]) << label << ", block " << i;
        EXPECT_TRUE(block.ChecksumOk()) << label << ", block " << i;
        EXPECT_TRUE(Near(block.Timing.PilotPulse, c.timings[i]->pilot)) << label << ", block " << i;
        EXPECT_TRUE(Near(block.Timing.OnePulse, c.timings[i]->one)) << label << ", block " << i;
        if (i > 0) EXPECT_LE(reading.Blocks[i - 1].Info.EndPos, block.Info.StartPos) << label << ", block " << i;
      }
    }
  }
}

// Tape signal is a run of pulses at a tape's lengths: a pilot however short
// and the bits of a scheme no reader decodes, noisy or not. Noise, clicks
// between silences and the few pulses at the edge of a dropout are none.
TEST(AnyTiming, TapeSignalIsARunOfPulsesAtATapesLengths) {
  constexpr double kSample = 48000.0 / 3500000;
  struct Case {
    const char* name;
    void (*make)(SignalBuilder&);
    bool tape;
  } cases[] = {
      {"noise", [](SignalBuilder& s) { s.Silence(48000); }, false},
      {"clicks",
       [](SignalBuilder& s) {
         for (int i = 0; i < 40; ++i) s.Pulse(8).Pulse(8).Pulse(8).Silence(1000);
       },
       false},
      {"a dropout's edge",
       [](SignalBuilder& s) {
         for (int i = 0; i < 6; ++i) s.Pulse((i % 4 < 2 ? 855 : 1710) * kSample);
       },
       false},
      {"a short pilot",
       [](SignalBuilder& s) {
         for (int i = 0; i < 200; ++i) s.Pulse(1000 * kSample);
       },
       true},
      {"bits of unequal halves",
       [](SignalBuilder& s) {
         for (uint8_t byte : Counting(40))
           for (int bit = 7; bit >= 0; --bit) s.Pulse(400 * kSample).Pulse(((byte >> bit) & 1 ? 1400 : 700) * kSample);
       },
       true},
  };
  for (const Case& c : cases) {
    // Noise alone is loud; on a signal it is as loud as the reader of blocks bears.
    for (const int noise : {0, c.tape ? 6000 : 3000}) {
      SignalBuilder signal;
      signal.Silence(4800);
      c.make(signal);
      signal.Silence(4800);
      if (noise > 0) AddNoise(signal.samples, noise, 12345u);
      MemoryArchive archive(signal.samples);
      const std::optional<bool> tape = HoldsTapeSignal(archive, 2400, archive.Size());
      ASSERT_TRUE(tape.has_value());
      EXPECT_EQ(*tape, c.tape) << c.name << (noise > 0 ? ", noisy" : "");
    }
  }
}

// A dropout in a header's pilot, its pulses there read by the pulses as a
// byte: that is the pilot of a block the plain decoding read, and the
// reading by the pulses adds no fragment of it.
TEST(AnyTiming, APilotBrokenByADropoutAddsNoFragment) {
  const double pilot = Rom::PilotPulse * Rom::SamplesPerTState;
  const std::vector<uint8_t> header = HeaderBlock(3, "broken", 500, 32768);
  SignalBuilder signal;
  signal.Silence(24000);
  for (int i = 0; i < 500; ++i) signal.Pulse(pilot);
  signal.Silence(200).Pulse(pilot);  // the dropout, then a second sync pulse and a byte
  for (int i = 0; i < 16; ++i) signal.Pulse(i % 4 < 2 ? pilot : 89);
  signal.Silence(200).StandardBlock(header).Silence(24000);
  MemoryArchive archive(signal.samples);
  const AnyTimingReading reading = ReadAnyTiming(archive);
  ASSERT_EQ(reading.Blocks.size(), 2u);
  ASSERT_TRUE(IsFragment(reading.Blocks[0])) << "the fixture reads no fragment in the pilot";

  MemorySampleSource source(signal.samples.data(), signal.samples.size());
  TapeRecorder recorder;
  DecoderSettings settings;
  Session session(settings, source, recorder);
  session.Run();
  const Tape tape = WithOtherTimings(recorder.Recorded(), archive, true, settings);
  const DataBlock* last = nullptr;
  for (const TapeItem& item : tape) {
    EXPECT_FALSE(item.IsRaw()) << item.From();
    if (!item.IsBlock()) continue;
    EXPECT_NE(item.Block().Source.Reading, Reader::Pulses) << item.From();
    last = &item.Block();
  }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Bytes, header);
}

// A pilot cut by a dropout, and pulses there taken for a sync: the pilot
// after them reads as zero bits as long as the pilot pulse, which start no
// block, and the block whose pilot it is is read after it (also where the
// pilot is like the block's one bit, 600 and 640).
TEST(AnyTiming, APilotGoingOnAfterADropoutIsNoBlock) {
  for (const Timing& timing : kSchemes) {
    const double pilot = timing.pilot * Rom::SamplesPerTState;
    const std::vector<uint8_t> block = TapeBlock(0xFF, Counting(40));
    SignalBuilder signal;
    signal.Silence(24000);
    for (int i = 0; i < 600; ++i) signal.Pulse(pilot);
    // The dropout, a glitch, and a pulse merged across a short fade: they
    // read as a sync of three pulses, the last giving bits their two lengths.
    signal.Pulse(4 * pilot).Pulse(12).Pulse(3 * pilot);
    for (int i = 0; i < 52; ++i) signal.Pulse(pilot);  // three bytes and two bits of zeros
    signal.Silence(200);  // the next dropout
    for (int i = 0; i < 600; ++i) signal.Pulse(pilot);
    signal.TimedBlock(block, timing).Silence(24000);
    MemoryArchive archive(signal.samples);
    const AnyTimingReading reading = ReadAnyTiming(archive);
    ASSERT_EQ(reading.Blocks.size(), 1u) << timing.pilot;
    EXPECT_EQ(reading.Blocks[0].Bytes, block) << timing.pilot;
  }
}

// After a dropout in a block's data, a run of one of its symbols and the
// next symbol read like a pilot and its sync, and the data after them like a
// block whose flag and XOR hold: that is the block's data going on, no block,
// for bits of two equal pulses and for a symbol of two unequal ones. A real
// pilot like one of its own bits, after a silence, stays a pilot.
TEST(AnyTiming, ARunOfADataSymbolAfterADropoutIsNoLead) {
  constexpr double kSample = 48000.0 / 3500000;
  struct Case {
    const char* name;
    double zero[2], one[2];
  } cases[] = {
      {"bits", {427, 427}, {855, 855}},
      {"unequal halves", {350, 650}, {650, 1350}},
  };
  const std::vector<uint8_t> passedOff = TapeBlock(0xFF, Counting(60));
  const Timing likeItsOne{600, 400, 450, 400, 640, 4000};
  for (const Case& c : cases) {
    SignalBuilder signal;
    const auto bit = [&](bool one) {
      for (double pulse : one ? c.one : c.zero) signal.Pulse(pulse * kSample);
    };
    const auto bytes = [&](const std::vector<uint8_t>& data) {
      for (uint8_t byte : data)
        for (int i = 7; i >= 0; --i) bit((byte >> i) & 1);
    };
    signal.Silence(24000);
    for (int i = 0; i < 2000; ++i) signal.Pulse(1500 * kSample);
    signal.Pulse(500 * kSample).Pulse(600 * kSample);
    bytes(TapeBlock(0xFF, Counting(100)));
    signal.Silence(200);  // the dropout
    for (int i = 0; i < 80; ++i) bit(false);
    bit(true);
    bytes(passedOff);
    const double dataEnd = static_cast<double>(signal.samples.size());
    signal.Silence(24000).TimedBlock(TapeBlock(0xFF, Counting(50)), likeItsOne).Silence(24000);
    MemoryArchive archive(signal.samples);
    const AnyTimingReading reading = ReadAnyTiming(archive);
    ASSERT_EQ(reading.Blocks.size(), 2u) << c.name;
    EXPECT_NEAR(reading.Blocks[0].Info.StartPos, 24000, 48) << c.name;
    EXPECT_EQ(reading.Blocks[1].Bytes, TapeBlock(0xFF, Counting(50))) << c.name;
    EXPECT_TRUE(Near(reading.Blocks[1].Timing.PilotPulse, likeItsOne.pilot)) << c.name;
    // The data after the dropout stays signal, kept raw where no block covers it.
    ASSERT_FALSE(reading.Signal.empty()) << c.name;
    EXPECT_NEAR(reading.Signal[0].To, dataEnd, 48) << c.name;
  }
}

// A stretch read alone: the block inside it comes back as the whole
// reading gives it; one that runs on past the stretch's end is not read, and
// its lead, from where its pilot began, is the pilot at the end.
TEST(AnyTiming, StretchReadsItsBlocksAndLeavesTheOneCutAtItsEnd) {
  const std::vector<uint8_t> bytes = TapeBlock(0xFF, Counting(300));
  SignalBuilder signal;
  signal.Silence(24000).TimedBlock(bytes, kSchemes[2]).Silence(24000);
  const size_t pilotFrom = signal.samples.size();
  signal.TimedBlock(bytes, kSchemes[3]).Silence(24000);
  MemoryArchive archive(signal.samples);
  const AnyTimingReading whole = ReadAnyTiming(archive);
  ASSERT_EQ(whole.Blocks.size(), 2u);
  const int32_t cut = whole.Blocks[1].Info.StartPos + 3000;  // in its pilot
  for (const int32_t end : {cut, whole.Blocks[1].Info.EndPos - 500}) {
    const AnyTimingReading part = ReadAnyTiming(archive, 12000, end);
    ASSERT_EQ(part.Blocks.size(), 1u) << end;
    EXPECT_EQ(part.Blocks[0].Bytes, whole.Blocks[0].Bytes);
    EXPECT_EQ(part.Blocks[0].Info.StartPos, whole.Blocks[0].Info.StartPos);
    EXPECT_EQ(part.Blocks[0].Info.EndPos, whole.Blocks[0].Info.EndPos);
    EXPECT_NEAR(part.PilotAtEnd.From, static_cast<double>(pilotFrom), 48) << end;
    EXPECT_EQ(part.PilotAtEnd.To, end);
  }
  // Read to the recording's end, the last block is read, and no pilot is left.
  const AnyTimingReading toEnd = ReadAnyTiming(archive, whole.Blocks[0].Info.EndPos + 100, archive.Size());
  ASSERT_EQ(toEnd.Blocks.size(), 1u);
  EXPECT_EQ(toEnd.Blocks[0].Bytes, whole.Blocks[1].Bytes);
  EXPECT_EQ(toEnd.PilotAtEnd.To, toEnd.PilotAtEnd.From);
}

// A long silence at one level, after a block: however long it lasts, once
// the follower has settled on it, the block after it reads alike, shifted
// by the silence alone, its levels high from its pilot's first pulse. The
// longer silence runs across a chunk of the reading.
TEST(AnyTiming, ASettledSilenceMovesTheNextBlockAndNothingElse) {
  struct Levels {
    int16_t silence, high, low;
  } cases[] = {
      {-32768, 32512, -32768},  // square waves from the low rail, as rendered tapes have them
      {9000, 29000, -11000},    // an offset
  };
  const std::vector<uint8_t> bytes = TapeBlock(0xFF, Counting(100));
  for (const Levels& levels : cases) {
    const auto leveled = [&levels](const SignalBuilder& signal) {
      std::vector<int16_t> out;
      for (int16_t s : signal.samples) out.push_back(s == 0 ? levels.silence : s > 0 ? levels.high : levels.low);
      return out;
    };
    SignalBuilder first, next;
    first.Silence(24000).TimedBlock(bytes, kSchemes[2]);
    next.TimedBlock(bytes, kSchemes[3]).Silence(24000);
    std::vector<AnyTimingReading> readings;
    std::vector<std::vector<uint8_t>> levelsAtPilot;
    std::vector<int32_t> pilotFrom;
    for (const int32_t silence : {100000, 1100000}) {
      std::vector<int16_t> samples = leveled(first);
      samples.insert(samples.end(), silence, levels.silence);
      pilotFrom.push_back(static_cast<int32_t>(samples.size()));
      const std::vector<int16_t> tail = leveled(next);
      samples.insert(samples.end(), tail.begin(), tail.end());
      MemoryArchive archive(samples);
      readings.push_back(ReadAnyTiming(archive));
      levelsAtPilot.push_back(SignalLevels(archive, pilotFrom.back() - 2000, pilotFrom.back() + 2000).value());
    }
    const std::string label = "silence at " + std::to_string(levels.silence);
    ASSERT_EQ(readings[0].Blocks.size(), 2u) << label;
    ASSERT_EQ(readings[1].Blocks.size(), 2u) << label;
    const DataBlock &shorter = readings[0].Blocks[1], &longer = readings[1].Blocks[1];
    EXPECT_EQ(shorter.Bytes, longer.Bytes) << label;
    EXPECT_EQ(shorter.Doubtful, longer.Doubtful) << label;
    EXPECT_EQ(longer.Info.StartPos - shorter.Info.StartPos, pilotFrom[1] - pilotFrom[0]) << label;
    EXPECT_EQ(longer.Info.EndPos - shorter.Info.EndPos, pilotFrom[1] - pilotFrom[0]) << label;
    const BlockTiming &a = shorter.Timing, &b = longer.Timing;
    EXPECT_EQ(std::vector({a.PilotPulse, a.PilotPulses, a.ZeroPulse, a.OnePulse}),
              std::vector({b.PilotPulse, b.PilotPulses, b.ZeroPulse, b.OnePulse}))
        << label;
    EXPECT_EQ(a.Sync, b.Sync) << label;
    // Low through the silence, high from the pilot's first pulse.
    EXPECT_EQ(levelsAtPilot[0], levelsAtPilot[1]) << label;
    EXPECT_EQ(levelsAtPilot[0][2000 / 8 - 1], 0) << label;
    EXPECT_EQ(levelsAtPilot[0][2000 / 8], 0xFF) << label;
  }
}

// A tape of a ROM block, a block at twice the speed and a stretch of
// irregular pulses no reader decodes, then noise: the plain decoding's
// reading of the ROM block stays, the fast block comes in at its timings,
// the pulses are kept raw, the noise is not.
TEST(AnyTiming, WithOtherTimingsAddsBlocksAndRawSignal) {
  const std::vector<uint8_t> header = HeaderBlock(3, "fast", 500, 32768);
  const std::vector<uint8_t> data = TapeBlock(0xFF, Counting(500));
  SignalBuilder signal;
  signal.Silence(24000).StandardBlock(header).Silence(48000).TimedBlock(data, kSchemes[2]).Silence(48000);
  const size_t clicksFrom = signal.samples.size();
  for (int i = 0; i < 200; ++i) signal.Pulse(4 + (i * 37) % 41);
  const size_t clicksTo = signal.samples.size();
  signal.Silence(48000);
  // Then noise, which is no signal.
  const size_t noiseFrom = signal.samples.size();
  signal.Silence(24000);
  AddNoise(signal.samples, 3000, 12345u, noiseFrom);
  signal.Silence(48000);

  MemorySampleSource source(signal.samples.data(), signal.samples.size());
  TapeRecorder recorder;
  DecoderSettings settings;
  Session session(settings, source, recorder);
  session.Run();
  MemoryArchive archive(signal.samples);
  const Tape tape = WithOtherTimings(recorder.Recorded(), archive, true, settings);

  std::vector<const TapeItem*> blocks, raw;
  for (const TapeItem& item : tape) {
    if (item.IsBlock()) blocks.push_back(&item);
    if (item.IsRaw()) raw.push_back(&item);
  }
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]->Block().Bytes, header);
  EXPECT_EQ(blocks[0]->Block().Source.Reading, Reader::Plain);
  EXPECT_FALSE(blocks[0]->Block().Timed);
  EXPECT_EQ(blocks[1]->Block().Bytes, data);
  EXPECT_TRUE(blocks[1]->Block().Timed);
  EXPECT_TRUE(blocks[1]->Block().ChecksumOk());
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_NEAR(raw[0]->From(), static_cast<double>(clicksFrom), 48);
  EXPECT_NEAR(raw[0]->To(), static_cast<double>(clicksTo), 48);
  EXPECT_EQ(raw[0]->AsRaw().Levels.size(), static_cast<size_t>((raw[0]->To() - raw[0]->From() + 7) / 8));
  EXPECT_TRUE(IsSoundTape(tape));
}

}  // namespace

// Blocks too short for a checksum to vouch for them, and blocks after a
// pilot of a few pulses: read where their lead and bits are clear, each
// with its timings, and no fragment.
TEST(AnyTiming, ShortBlocksWithAClearLeadAreBlocks) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Timing timing;
    int usedBits;
  };
  const Case cases[] = {
      {"a flag alone at the ROM's timings", {0xAA}, kRom, 8},
      {"a flag alone of one bit length", {0xFF}, kRom, 8},
      {"a flag and its checksum", {0x12, 0x12}, {1800, 500, 600, 428, 855, 2000}, 8},
      {"a pilot of five pulses", TapeBlock(0xFF, Counting(4)), {1000, 123, 456, 400, 789, 5}, 8},
      {"a pilot of five pulses, a last byte of 4 bits", {0x00, 0xFF, 0x55, 0xA0}, {1000, 123, 456, 400, 789, 5}, 4},
      {"a pilot of twenty pulses before a long block", TapeBlock(0xFF, Counting(300)), {2000, 600, 700, 600, 1200, 20}, 8},
  };
  for (const Case& c : cases) {
    SignalBuilder signal;
    signal.Silence(24000);
    std::vector<uint8_t> whole = c.bytes;
    if (c.usedBits < 8) whole.pop_back();
    signal.TimedBlock(whole, c.timing);
    const double sample = Rom::SamplesPerTState;
    for (int bit = 7; bit >= 8 - c.usedBits && c.usedBits < 8; --bit) {
      const double pulse = ((c.bytes.back() >> bit) & 1 ? c.timing.one : c.timing.zero) * sample;
      signal.Pulse(pulse).Pulse(pulse);
    }
    signal.Silence(24000);
    MemoryArchive archive(signal.samples);
    const AnyTimingReading reading = ReadAnyTiming(archive);
    ASSERT_EQ(reading.Blocks.size(), 1u) << c.what;
    const DataBlock& block = reading.Blocks[0];
    EXPECT_EQ(block.Bytes, c.bytes) << c.what;
    EXPECT_EQ(block.Timing.UsedBits, c.usedBits) << c.what;
    EXPECT_NEAR(block.Timing.PilotPulses, c.timing.pilotPulses, 0.02 * c.timing.pilotPulses + 1) << c.what;
    EXPECT_TRUE(Near(block.Timing.ZeroPulse, c.timing.zero)) << c.what << ": zero " << block.Timing.ZeroPulse;
    EXPECT_FALSE(IsFragment(block)) << c.what;
  }
}

// What makes no short block: a lead of data (a run of one bit length and a
// bit of the other, as in the tail of a damaged block), a short pilot whose
// sync is a bit's pulse, noise after a short pilot, a pilot broken by a
// click, and a flag and checksum that disagree.
TEST(AnyTiming, NoShortBlockFromDataNoiseOrAClick) {
  const double sample = Rom::SamplesPerTState;
  const auto bits = [sample](SignalBuilder& signal, const std::vector<uint8_t>& bytes, double zero, double one) {
    for (uint8_t byte : bytes)
      for (int bit = 7; bit >= 0; --bit) {
        const double pulse = ((byte >> bit) & 1 ? one : zero) * sample;
        signal.Pulse(pulse).Pulse(pulse);
      }
  };
  struct Case {
    const char* what;
    void (*make)(SignalBuilder&, const decltype(bits)&);
    bool fragmentAllowed;  // a block may be read, as long as it is a fragment
  };
  const Case cases[] = {
      {"the tail of a block: zeros, then bits",
       [](SignalBuilder& s, const decltype(bits)& b) { b(s, {0x00, 0x00, 0x9C, 0x31, 0x7E}, 855, 1710); }, false},
      {"a short pilot of a bit's length",
       [](SignalBuilder& s, const decltype(bits)& b) {
         for (int i = 0; i < 6; ++i) s.Pulse(855 * Rom::SamplesPerTState);
         s.Pulse(300 * Rom::SamplesPerTState).Pulse(400 * Rom::SamplesPerTState);
         b(s, {0x9C, 0x9C}, 855, 1710);  // its checksum holds
       },
       false},
      {"noise after a short pilot",
       [](SignalBuilder& s, const decltype(bits)&) {
         for (int i = 0; i < 6; ++i) s.Pulse(1000 * Rom::SamplesPerTState);
         s.Pulse(200 * Rom::SamplesPerTState).Pulse(400 * Rom::SamplesPerTState);
         uint32_t x = 12345u;
         for (int i = 0; i < 64; ++i) {
           x = x * 1103515245u + 12345u;
           s.Pulse((300 + (x >> 16) % 1500) * Rom::SamplesPerTState);
         }
       },
       false},
      {"a flag and a checksum that disagree",
       [](SignalBuilder& s, const decltype(bits)&) {
         s.TimedBlock({0x12, 0x34}, {1800, 500, 600, 428, 855, 2000});
       },
       true},
  };
  for (const Case& c : cases) {
    SignalBuilder signal;
    signal.Silence(24000);
    c.make(signal, bits);
    signal.Silence(24000);
    MemoryArchive archive(signal.samples);
    const AnyTimingReading reading = ReadAnyTiming(archive);
    if (!c.fragmentAllowed) EXPECT_TRUE(reading.Blocks.empty()) << c.what;
    for (const DataBlock& block : reading.Blocks) EXPECT_TRUE(IsFragment(block)) << c.what;
  }

  // A click in a pilot: the block after it alone, whole, and nothing from the pilot.
  const std::vector<uint8_t> bytes = TapeBlock(0xFF, Counting(100));
  SignalBuilder signal;
  signal.Silence(24000);
  for (int i = 0; i < 40; ++i) signal.Pulse(Rom::PilotPulse * sample);
  signal.Pulse(3).Pulse(Rom::PilotPulse * sample - 3);
  signal.StandardBlock(bytes).Silence(24000);
  MemoryArchive archive(signal.samples);
  const AnyTimingReading reading = ReadAnyTiming(archive);
  ASSERT_EQ(reading.Blocks.size(), 1u);
  EXPECT_EQ(reading.Blocks[0].Bytes, bytes);
}

// A block after a pilot of five pulses that leaves a level held still (a
// rendered pause), as from the low rail: the follower, settled on that
// level, would hear the pilot, the sync and the first bits as one pulse.
// Its island is read again from where it left the level. Which length is a
// zero, the pulses alone do not tell: the shorter, unless only the other
// way round the ROM's flag and the XOR checksum hold.
TEST(AnyTiming, AShortPilotAfterAHeldLevel) {
  const double sample = Rom::SamplesPerTState;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int usedBits;
    std::vector<uint8_t> read;  // the bytes as read
    double zero, one;           // the bit lengths as read
    bool ok;
  };
  const std::vector<uint8_t> checked = TapeBlock(0xFF, Counting(3));  // five bytes
  const Case cases[] = {
      {"no checksum: read with the shorter length as zero", {0x00, 0xFF, 0x55, 0xA0}, 4, {0xFF, 0x00, 0xAA, 0x50}, 400,
       789, false},
      {"the flag and checksum hold with the longer as zero", checked, 8, checked, 789, 400, true},
  };
  for (const Case& c : cases) {
    SignalBuilder signal;
    signal.Silence(24000);
    for (int i = 0; i < 5; ++i) signal.Pulse(1000 * sample);
    signal.Pulse(123 * sample).Pulse(456 * sample);
    // The zero is the longer length.
    for (size_t bit = 0; bit < 8 * (c.bytes.size() - 1) + c.usedBits; ++bit) {
      const double pulse = ((c.bytes[bit / 8] >> (7 - bit % 8)) & 1 ? 400 : 789) * sample;
      signal.Pulse(pulse).Pulse(pulse);
    }
    signal.Silence(24000);
    std::vector<int16_t> samples;
    for (int16_t s : signal.samples) samples.push_back(s > 0 ? 32512 : -32768);
    MemoryArchive archive(samples);
    const AnyTimingReading reading = ReadAnyTiming(archive);
    ASSERT_EQ(reading.Blocks.size(), 1u) << c.what;
    const DataBlock& block = reading.Blocks[0];
    EXPECT_EQ(block.Bytes, c.read) << c.what;
    EXPECT_EQ(block.Timing.UsedBits, c.usedBits) << c.what;
    EXPECT_EQ(block.ChecksumOk(), c.ok) << c.what;
    EXPECT_EQ(block.Timing.PilotPulses, 5) << c.what;
    EXPECT_NEAR(block.Timing.PilotPulse, 1000, Rom::TStatesPerSample) << c.what;
    EXPECT_TRUE(Near(block.Timing.ZeroPulse, c.zero)) << c.what << ": zero " << block.Timing.ZeroPulse;
    EXPECT_TRUE(Near(block.Timing.OnePulse, c.one)) << c.what << ": one " << block.Timing.OnePulse;
    EXPECT_NEAR(block.Info.StartPos, 24000, 2) << c.what;
  }
}

namespace {

// A block's pulses: a pilot of `pilotPulses` pulses, the sync, then each bit
// as the two pulses of its symbol, in T-states.
struct SymbolScheme {
  const char* name;
  double pilot;
  int pilotPulses;
  std::vector<double> sync;
  double zero[2], one[2];
};

void AddSymbolBlock(SignalBuilder& signal, const std::vector<uint8_t>& bytes, const SymbolScheme& scheme) {
  const double sample = Rom::SamplesPerTState;
  for (int i = 0; i < scheme.pilotPulses; ++i) signal.Pulse(scheme.pilot * sample);
  for (double pulse : scheme.sync) signal.Pulse(pulse * sample);
  for (uint8_t byte : bytes)
    for (int bit = 7; bit >= 0; --bit) {
      const double* pulses = (byte >> bit) & 1 ? scheme.one : scheme.zero;
      signal.Pulse(pulses[0] * sample).Pulse(pulses[1] * sample);
    }
}

// `samples` [from, from + length) at `share` of their level.
void Dropout(std::vector<int16_t>& samples, size_t from, size_t length, double share) {
  for (size_t i = from; i < from + length && i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(std::lround(samples[i] * share));
}

// `data` in `scheme` between silences, under noise, with dropouts at `share`
// of the level, each where a share of the data has passed and so many
// samples long; and the sample where the block ends.
struct DroppedOutBlock {
  std::vector<int16_t> Samples;
  size_t End;
};
DroppedOutBlock DroppedOut(const std::vector<uint8_t>& data, const SymbolScheme& scheme, double share,
                           std::initializer_list<std::pair<double, size_t>> dropouts) {
  SignalBuilder signal;
  signal.amplitude = 8000;
  signal.Silence(24000);
  const size_t start = signal.samples.size();
  AddSymbolBlock(signal, data, scheme);
  const size_t end = signal.samples.size();
  signal.Silence(48000);
  for (const auto& [at, length] : dropouts)
    Dropout(signal.samples, start + static_cast<size_t>(at * static_cast<double>(end - start)), length, share);
  AddNoise(signal.samples, 600, 4321u);
  return {std::move(signal.samples), end};
}

}  // namespace

// A fast block with dropouts in its data (a few ms at 15 % of the level,
// under noise) breaks where the follower loses the level, and the rest of
// its signal stays raw; read again bit by bit at the block's own timings,
// level-normalised, it comes back whole, for bits of two equal pulses and
// for bits of two unequal ones, after a sync of an even or an odd count of
// pulses. Where a dropout took the signal away, no reading of it passes for
// good.
TEST(AnyTiming, ABlockBrokenByDropoutsIsReadAgainBitByBit) {
  const SymbolScheme schemes[] = {
      {"twice the ROM's speed", 1300, 2000, {480, 520}, {427, 427}, {855, 855}},
      {"unequal pulses, a sync of four", 1500, 2000, {500, 800, 1200, 650}, {300, 700}, {600, 1400}},
      {"a sync of three", 1700, 2500, {450, 650, 900}, {500, 500}, {1000, 1000}},
  };
  const std::vector<uint8_t> data = TapeBlock(0xFF, Counting(3000));
  for (const SymbolScheme& scheme : schemes)
    for (double share : {0.15, 0.0}) {
      const std::string label = std::string(scheme.name) + (share > 0 ? "" : ", the signal gone");
      // Dropouts of 3 and 5 ms, a third and two thirds into the data.
      const auto [samples, end] = DroppedOut(data, scheme, share, {{1.0 / 3, 144}, {2.0 / 3, 240}});
      MemoryArchive archive(samples);
      // The reading by the pulses alone breaks at the first dropout.
      const AnyTimingReading pulses = ReadAnyTiming(archive);
      ASSERT_FALSE(pulses.Blocks.empty()) << label;
      EXPECT_LT(pulses.Blocks[0].Length(), static_cast<int32_t>(data.size())) << label;

      DecoderSettings settings;
      const Tape tape = WithOtherTimings(Tape{}, archive, true, settings);
      std::vector<const DataBlock*> blocks;
      for (const TapeItem& item : tape)
        if (item.IsBlock()) blocks.push_back(&item.Block());
      for (const DataBlock* block : blocks)
        EXPECT_TRUE(!block->ChecksumOk() || block->Bytes == data) << label << ": a wrong block passes for good";
      if (share == 0) continue;
      ASSERT_EQ(blocks.size(), 1u) << label;
      const DataBlock& block = *blocks[0];
      EXPECT_EQ(block.Bytes, data) << label;
      EXPECT_TRUE(block.ChecksumOk()) << label;
      EXPECT_TRUE(block.Timed) << label;
      EXPECT_EQ(block.Generalized(), scheme.zero[0] != scheme.zero[1]) << label;
      EXPECT_NE(block.Recovery.find("read again bit by bit"), std::string::npos) << label << ": " << block.Recovery;
      EXPECT_NEAR(block.Info.EndPos, static_cast<double>(end), 480) << label;
      // The block covers its signal: none of it is kept raw.
      for (const TapeItem& item : tape) EXPECT_FALSE(item.IsRaw()) << label;
    }
}

// A lead whose one bit is as long as its pilot pulse: most often a ROM
// pilot broken by a dropout and read as data. The bit-by-bit reader tells a
// pilot from bits by their lengths, so such a block is not read again
// through its dropouts, which could pass the pilot off as a good block.
TEST(AnyTiming, BitsAsLongAsTheirPilotAreNotReadAgainBitByBit) {
  const SymbolScheme scheme{"a one as long as the pilot", 2168, 2000, {667, 735}, {1084, 1084}, {2168, 2168}};
  const std::vector<uint8_t> data = TapeBlock(0xFF, Counting(600));
  MemoryArchive archive(DroppedOut(data, scheme, 0.15, {{0.5, 240}}).Samples);
  DecoderSettings settings;
  const Tape tape = WithOtherTimings(Tape{}, archive, true, settings);
  for (const TapeItem& item : tape)
    if (item.IsBlock()) EXPECT_EQ(item.Block().Recovery.find("read again bit by bit"), std::string::npos);
}

// A run of pulses is judged as it comes, however long: the pulses held stay
// few, and the verdict is that of the whole run, a clustered window found
// far into it, the share of windows at one level counted over all of it.
TEST(AnyTiming, ALongRunIsJudgedWithFewPulsesHeld) {
  uint32_t seed = 12345u;
  const auto uniform = [&seed](double from, double to) {
    seed = seed * 1664525u + 1013904223u;
    return from + (to - from) * (seed >> 8) / double(1 << 24);
  };
  double at = 0;
  const auto pulse = [&at](double length, double peak) {
    const HeardPulse p{at, length, peak};
    at += length;
    return p;
  };
  const auto noise = [&] { return pulse(uniform(2, 90), uniform(100, 10000)); };
  // Pulses of every length at one level, spread so that no window clusters.
  int spread = 0;
  const auto even = [&] { return pulse(3 + (++spread * 37) % 88, 5000); };
  struct Case {
    const char* name;
    int evenPulses, noisePulses, pilotPulses;
    bool tape;
  } cases[] = {
      {"noise", 0, 1000000, 0, false},
      {"a pilot after long noise", 0, 100003, 200, true},
      {"mostly at one level", 26000, 24000, 0, true},
      {"mostly noise", 24000, 26000, 0, false},
  };
  for (const Case& c : cases) {
    TapeRunJudge run;
    size_t mostHeld = 0;
    const auto add = [&](const HeardPulse& p) {
      run.Add(p);
      mostHeld = std::max(mostHeld, run.HeldPulses());
    };
    for (int i = 0; i < c.evenPulses; ++i) add(even());
    for (int i = 0; i < c.noisePulses; ++i) add(noise());
    for (int i = 0; i < c.pilotPulses; ++i) add(pulse(30, 5000));
    EXPECT_EQ(run.LooksLikeTape(), c.tape) << c.name;
    EXPECT_LE(mostHeld, 8192u) << c.name;
  }
}
