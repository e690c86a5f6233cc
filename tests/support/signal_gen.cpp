// Test signals.
#include "support/signal_gen.h"

#include <algorithm>

#include <cmath>
#include <cstdio>

#include "core/rom_timing.h"

namespace {

// The ROM's pulse lengths in samples.
constexpr double kPilotPulse = Rom::PilotPulse * Rom::SamplesPerTState;
constexpr double kSync1 = Rom::Sync1Pulse * Rom::SamplesPerTState;
constexpr double kSync2 = Rom::Sync2Pulse * Rom::SamplesPerTState;
constexpr double kZeroPulse = Rom::ZeroPulse * Rom::SamplesPerTState;
constexpr double kOnePulse = Rom::OnePulse * Rom::SamplesPerTState;

}  // namespace

// Samples are added up to the rounded running end time, not the rounded length, so fractions never
// build up into drift. From zero, two pulses of 2.5 give 3 samples and then 2, ending at 5.
SignalBuilder& SignalBuilder::Pulse(double length) {
  clock += length;
  const int16_t level = high ? amplitude : static_cast<int16_t>(-amplitude);
  while (static_cast<double>(samples.size()) < std::round(clock)) samples.push_back(level);
  high = !high;
  return *this;
}

// Two flips leave the level high again, whatever it was before.
SignalBuilder& SignalBuilder::Cycle(int highHalf, int lowHalf) {
  high = true;
  Pulse(highHalf);
  return Pulse(lowHalf);
}

SignalBuilder& SignalBuilder::Cycles(int count, int highHalf, int lowHalf) {
  for (int i = 0; i < count; ++i) Cycle(highHalf, lowHalf);
  return *this;
}

SignalBuilder& SignalBuilder::Silence(int length) {
  samples.insert(samples.end(), length, 0);
  // Pulse fills up to clock, so it must move past the silence. After 100 samples and 50 of
  // silence, a clock left at 100 would make a 20-sample pulse add nothing.
  clock = static_cast<double>(samples.size());
  high = true;
  return *this;
}

SignalBuilder& SignalBuilder::TimedBlock(const std::vector<uint8_t>& bytes, const Timing& timing) {
  high = true;
  // Each pulse flips the level, so an odd pilot count makes the first sync pulse low and an even
  // count makes it high.
  for (int i = 0; i < timing.pilotPulses; ++i) Pulse(timing.pilot * Rom::SamplesPerTState);
  Pulse(timing.sync1 * Rom::SamplesPerTState);
  Pulse(timing.sync2 * Rom::SamplesPerTState);
  for (uint8_t byte : bytes)
    for (int bit = 7; bit >= 0; --bit) {
      const double pulse = ((byte >> bit) & 1 ? timing.one : timing.zero) * Rom::SamplesPerTState;
      Pulse(pulse);
      Pulse(pulse);
    }
  return *this;
}

SignalBuilder& SignalBuilder::StandardBlock(const std::vector<uint8_t>& bytes, double speed) {
  // No bit index reaches SIZE_MAX, so no bit is worn and the 0 is never used.
  return Block(bytes, speed, SIZE_MAX, 0);
}

// Bit 10 is mask 0x20 of the second byte. An index past the last bit leaves the block unworn.
SignalBuilder& SignalBuilder::StandardBlockWithWornBit(const std::vector<uint8_t>& bytes, size_t bit, double pulse) {
  return Block(bytes, 1.0, bit, pulse);
}

SignalBuilder& SignalBuilder::Block(const std::vector<uint8_t>& bytes, double speed, size_t wornBit, double wornPulse) {
  // Faster means shorter pulses: speed 1.25 scales lengths by 0.8. Speed must not be zero.
  const double scale = 1.0 / speed;
  // The first byte picks the pilot: 0x00 gets the header count, 0xFF the data count. Empty input
  // gets the data count and no bits.
  const int pilotPulses = !bytes.empty() && bytes[0] < 0x80 ? Rom::HeaderPilotPulses : Rom::DataPilotPulses;
  high = true;
  for (int i = 0; i < pilotPulses; ++i) Pulse(kPilotPulse * scale);
  Pulse(kSync1 * scale);
  Pulse(kSync2 * scale);
  size_t index = 0;
  for (uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit, ++index) {
      // The worn length is already in samples, so speed does not scale it.
      const double pulse = index == wornBit ? wornPulse : ((byte >> bit) & 1 ? kOnePulse : kZeroPulse) * scale;
      Pulse(pulse);
      Pulse(pulse);
    }
  }
  return *this;
}

void SignalBuilder::WriteRaw(const std::string& path) const {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  for (int16_t sample : samples) {
    const uint16_t bits = static_cast<uint16_t>(sample);
    std::fputc(bits & 0xFF, file);
    std::fputc(bits >> 8, file);
  }
  std::fclose(file);
}

std::vector<uint8_t> TapeBlock(uint8_t flag, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> block{flag};
  block.insert(block.end(), data.begin(), data.end());
  uint8_t checksum = 0;
  // The flag is included: FF 01 02 gives FC, and the XOR of the whole finished block is zero.
  for (uint8_t byte : block) checksum ^= byte;
  block.push_back(checksum);
  return block;
}

std::vector<uint8_t> HeaderBlock(uint8_t type, const std::string& name, uint16_t length, uint16_t param1,
                                 uint16_t param2) {
  std::vector<uint8_t> data{type};
  // Short names are padded with spaces and long ones cut at ten, which keeps the block at 19
  // bytes.
  for (size_t i = 0; i < 10; ++i) data.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : ' ');
  for (uint16_t word : {length, param1, param2}) {
    data.push_back(word & 0xFF);
    data.push_back(word >> 8);
  }
  return TapeBlock(0x00, data);
}

void AddNoise(std::vector<int16_t>& samples, int level, uint32_t seed, size_t from) {
  uint32_t state = seed;
  for (size_t i = from; i < samples.size(); ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same noise on every platform.
    state = state * 1103515245u + 12345u;
    // Level 3 takes the remainder by 7, 0 to 6, and shifts it to -3 to 3. The upper bits are used
    // because the low bits of such a generator repeat quickly.
    const int noise = static_cast<int>((state >> 16) % (2 * level + 1)) - level;
    // Without the clamp, a loud sample could wrap to the opposite sign.
    samples[i] = static_cast<int16_t>(std::clamp(samples[i] + noise, -32768, 32767));
  }
}
