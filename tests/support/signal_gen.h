// Test signals: square-wave tape pulses at exact sample lengths, silence, and
// the standard tape timing, as 16-bit samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SignalBuilder {
  std::vector<int16_t> samples;
  int16_t amplitude = 20000;
  bool high = true;   // level of the next pulse
  double clock = 0;   // exact end time of the pulses so far, in samples

  // One pulse of `length` samples (may be fractional); the level then flips.
  SignalBuilder& Pulse(double length);
  // A full cycle: a high half then a low half (exact samples).
  SignalBuilder& Cycle(int highHalf, int lowHalf);
  SignalBuilder& Cycles(int count, int highHalf, int lowHalf);
  SignalBuilder& Silence(int length);

  // A standard tape block at 48 kHz: pilot, sync, bits (most significant
  // first), two pulses per bit. `speed` scales every pulse (1.0 standard).
  SignalBuilder& StandardBlock(const std::vector<uint8_t>& bytes, double speed = 1.0);
  // The same with both pulses of bit `bit` (counted from the flag's first)
  // `pulse` samples long: a worn bit, read one way or the other.
  SignalBuilder& StandardBlockWithWornBit(const std::vector<uint8_t>& bytes, size_t bit, double pulse);

  // A block at other timings, in T-states of a 3.5 MHz clock: a pilot of
  // `pilotPulses` pulses, two sync pulses, two pulses a bit.
  struct Timing {
    double pilot, sync1, sync2, zero, one;
    int pilotPulses;
  };
  SignalBuilder& TimedBlock(const std::vector<uint8_t>& bytes, const Timing& timing);

  // Writes the samples as raw little-endian 16-bit, no header.
  void WriteRaw(const std::string& path) const;

 private:
  SignalBuilder& Block(const std::vector<uint8_t>& bytes, double speed, size_t wornBit, double wornPulse);
};

// Adds noise of at most `level` to samples [from, end), from the fixed
// sequence that `seed` starts.
void AddNoise(std::vector<int16_t>& samples, int level, uint32_t seed, size_t from = 0);

// A tape block: flag, data, XOR checksum.
std::vector<uint8_t> TapeBlock(uint8_t flag, const std::vector<uint8_t>& data);
// A standard 19-byte header block.
std::vector<uint8_t> HeaderBlock(uint8_t type, const std::string& name, uint16_t length, uint16_t param1,
                                 uint16_t param2 = 32768);
