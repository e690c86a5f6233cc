// The ROM's loader timings: its pulse lengths in T-states of the 3.5 MHz
// clock, its pilot lengths, and the conversions between T-states and the
// samples of a 48 kHz recording. Every reader, rule and writer that speaks
// of the ROM's timings takes them from here.
#pragma once

#include <cstdint>

namespace Rom {

constexpr int32_t PilotPulse = 2168;
constexpr int32_t Sync1Pulse = 667, Sync2Pulse = 735;
constexpr int32_t ZeroPulse = 855, OnePulse = 1710;
constexpr int32_t HeaderPilotPulses = 8063, DataPilotPulses = 3223;

constexpr double ClockHz = 3500000.0;
constexpr double SampleRate = 48000.0;
constexpr double TStatesPerSample = ClockHz / SampleRate;
constexpr double SamplesPerTState = SampleRate / ClockHz;
// T-states per sample in whole numbers (72.9 rounded), for images that hold
// the signal sample by sample.
constexpr int32_t WholeTStatesPerSample = static_cast<int32_t>(TStatesPerSample + 0.5);
static_assert(WholeTStatesPerSample == 73);

}  // namespace Rom
