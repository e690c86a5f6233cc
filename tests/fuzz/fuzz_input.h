// What the fuzz targets make of an input: its first byte says how many
// settings follow (its low three bits: up to 7, each three bytes: which
// setting, and where in its accepted range) and leaves its upper five bits
// to the target; the rest are the samples (16-bit little-endian). A first
// byte of 0 chooses no settings and the targets' plainest run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/settings.h"

struct FuzzInput {
  DecoderSettings Settings;
  uint8_t Choices = 0;  // the first byte's upper five bits, for the target
  std::vector<int16_t> Samples;
};

// Reads the settings prefix into `settings`; returns the bytes it took.
inline size_t ChooseSettings(const uint8_t* data, size_t size, DecoderSettings& settings) {
  static const std::vector<SettingRange> ranges = SettingRanges();
  if (size == 0) return 0;
  const size_t count = data[0] % 8;
  size_t used = 1;
  for (size_t k = 0; k < count && used + 3 <= size; ++k, used += 3) {
    const SettingRange& range = ranges[data[used] % ranges.size()];
    const double fraction = (data[used + 1] | (data[used + 2] << 8)) / 65535.0;
    double value = range.min + fraction * (range.max - range.min);
    if (range.whole) value = std::round(value);
    char text[64];
    std::snprintf(text, sizeof text, range.whole ? "%.0f" : "%.9g", value);
    std::string error;
    SetSettingByName(settings, range.name, text, error);  // a value just outside a range is refused: fine
  }
  return used;
}

// The settings and at most `maxSamples` samples of an input.
inline FuzzInput ReadFuzzInput(const uint8_t* data, size_t size, size_t maxSamples) {
  FuzzInput input;
  const size_t used = ChooseSettings(data, size, input.Settings);
  if (size > 0) input.Choices = static_cast<uint8_t>(data[0] >> 3);
  input.Samples.reserve(std::min(maxSamples, (size - used) / 2));
  for (size_t i = used; i + 1 < size && input.Samples.size() < maxSamples; i += 2)
    input.Samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(data[i] | (data[i + 1] << 8))));
  return input;
}
