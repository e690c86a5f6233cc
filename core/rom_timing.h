// The ROM's loader timings: its pulse lengths in T-states of the 3.5 MHz
// clock, its pilot lengths, and the conversions between T-states and the
// samples of a 48 kHz recording. Every reader, rule and writer that speaks
// of the ROM's timings takes them from here.
#pragma once

#include <cmath>
#include <cstdint>

namespace Rom {

constexpr int32_t PilotPulse = 2168;
constexpr int32_t Sync1Pulse = 667, Sync2Pulse = 735;
constexpr int32_t ZeroPulse = 855, OnePulse = 1710;
constexpr int32_t HeaderPilotPulses = 8063, DataPilotPulses = 3223;
// The pilot the ROM saves before a block whose flag byte is `flag`: a
// header's below 0x80, else a data block's.
constexpr int32_t PilotPulsesBefore(uint8_t flag) { return flag < 0x80 ? HeaderPilotPulses : DataPilotPulses; }

constexpr double ClockHz = 3500000.0;
constexpr double SampleRate = 48000.0;
constexpr double TStatesPerSample = ClockHz / SampleRate;
constexpr double SamplesPerTState = SampleRate / ClockHz;
// T-states per sample in whole numbers (72.9 rounded), for images that hold
// the signal sample by sample.
constexpr int32_t WholeTStatesPerSample = static_cast<int32_t>(TStatesPerSample + 0.5);
static_assert(WholeTStatesPerSample == 73);
// A length in samples of a 48 kHz recording as whole T-states.
inline int32_t TStatesOf(double samples) { return static_cast<int32_t>(std::lround(samples * TStatesPerSample)); }

// What counts as the ROM's timings when a tape plays them: a length within
// SpeedTolerance of the ROM's. A deck plays a tape within about 3 % of its
// speed (its motor's tolerance and the tape's stretch), and the session's
// speed meter reads exact renderings 2-3 % low; 6 % covers both, and the
// ROM's edge loop (59 T-states a pass) loads its blocks far beyond that
// (bits of 75-130 % of their length), so a block within it loads and plays
// back as a standard one. A loader of its own runs 10 % off the ROM's speed
// or more, which must then be written at its measured timings. A sync is a
// single pulse, measured to a sample (73 T-states, 11 % of the ROM's first)
// and bent by the filter at the pilot's end: SyncTolerance.
constexpr double SpeedTolerance = 0.06;
constexpr double SyncTolerance = 0.25;

// Whether a measured length is `rom`'s within `tolerance` of it.
constexpr bool NearLength(double measured, double rom, double tolerance = SpeedTolerance) {
  const double off = measured - rom;
  return (off < 0 ? -off : off) <= tolerance * rom;
}
// Whether a speed in percent of the ROM's is the ROM's.
constexpr bool AtSpeed(int percent) { return NearLength(percent, 100); }

}  // namespace Rom
