// Signal no reader decodes kept at its pulses where they are regular: a tone
// and a short pulse sequence, clean or noisy, after a pause; pulses of any
// length, or too many for a sequence, stay raw. And what counts as signal:
// pulses of any lengths at a tape's one level are signal, however
// irregular; noise, however loud, is not.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/rom_timing.h"
#include "core/tape.h"
#include "recovery/regular_signal.h"
#include "recovery/turbo_reader.h"
#include "support/signal_gen.h"

namespace {

constexpr double kSample = 48000.0 / 3500000;

std::optional<TapeItem> Regular(const std::vector<double>& tstates, bool noisy) {
  SignalBuilder signal;
  signal.Silence(24000);
  for (double length : tstates) signal.Pulse(length * kSample);
  signal.Silence(24000);
  if (noisy) AddNoise(signal.samples, 3000, 4321u);
  MemoryArchive archive(signal.samples);
  return RegularSignal(archive, 23000, archive.Size() - 23000);
}

TEST(RegularSignal, ATonesAndASequencesPulsesAreKept) {
  std::vector<double> tone(2000, 1000.0);
  std::vector<double> sequence;
  for (int i = 0; i < 60; ++i) sequence.insert(sequence.end(), {600, 1200, 900});
  for (const bool noisy : {false, true}) {
    SCOPED_TRACE(noisy ? "noisy" : "clean");
    const std::optional<TapeItem> asTone = Regular(tone, noisy);
    ASSERT_TRUE(asTone.has_value() && asTone->IsTone());
    EXPECT_NEAR(asTone->AsTone().Length, 1000, 15);
    EXPECT_NEAR(asTone->AsTone().Pulses, 2000, 2);
    EXPECT_NEAR(asTone->From(), 24000, 2);
    const std::optional<TapeItem> asSequence = Regular(sequence, noisy);
    ASSERT_TRUE(asSequence.has_value() && asSequence->IsPulseSequence());
    const std::vector<int32_t>& lengths = asSequence->AsPulseSequence().Lengths;
    ASSERT_NEAR(static_cast<double>(lengths.size()), 180, 1);
    // Each pulse at its length's mean: within a sample of the tape's.
    for (size_t i = 0; i < lengths.size(); ++i)
      EXPECT_NEAR(lengths[i], sequence[i + 180 - lengths.size()], Rom::TStatesPerSample) << i;
  }
}

TEST(RegularSignal, IrregularOrLongSignalStaysRaw) {
  std::vector<double> irregular, bits;
  for (int i = 0; i < 400; ++i) irregular.push_back(300 + (i * 397) % 3000);
  // The bits of a scheme no reader decodes: two lengths, too many for a sequence.
  for (int i = 0; i < 1000; ++i) bits.push_back((i * 7) % 5 < 2 ? 855 : 1710);
  for (const bool noisy : {false, true}) {
    EXPECT_FALSE(Regular(irregular, noisy).has_value()) << noisy;
    EXPECT_FALSE(Regular(bits, noisy).has_value()) << noisy;
  }
}

TEST(RegularSignal, PulsesAtOneLevelAreSignalAndNoiseIsNot) {
  SignalBuilder irregular;
  irregular.Silence(4800);
  for (int i = 0; i < 2000; ++i) irregular.Pulse((250 + (i * 397) % 3150) * kSample);
  irregular.Silence(4800);
  // Loud noise: as loud as the pulses' level, alone.
  SignalBuilder noise;
  noise.Silence(60000);
  AddNoise(noise.samples, 12000, 4321u);
  for (SignalBuilder* signal : {&irregular, &noise}) {
    MemoryArchive archive(signal->samples);
    const std::optional<bool> tape = HoldsTapeSignal(archive, 2400, archive.Size());
    ASSERT_TRUE(tape.has_value());
    EXPECT_EQ(*tape, signal == &irregular);
  }
}

}  // namespace
