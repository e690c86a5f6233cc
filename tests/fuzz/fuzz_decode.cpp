// Fuzz target: an input as a recording, decoded by a session. Its first bytes
// choose up to 7 settings, each within its accepted range; the rest are the
// samples (16-bit little-endian).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/session.h"
#include "support/memory_ports.h"

namespace {

constexpr size_t kMaxSamples = 1 << 20;

// Reads the settings prefix; returns the bytes it took.
size_t ChooseSettings(const uint8_t* data, size_t size, DecoderSettings& settings) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecoderSettings settings;
  const size_t used = ChooseSettings(data, size, settings);
  std::vector<int16_t> samples;
  for (size_t i = used; i + 1 < size && samples.size() < kMaxSamples; i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(data[i] | (data[i + 1] << 8))));
  MemorySource source(samples);
  MemorySink sink;
  Session session(settings, source, sink);
  session.Run();
  for (const CopiedBlock& block : sink.blocks)
    if (block.info.Length != static_cast<int32_t>(block.bytes.size())) __builtin_trap();
  return 0;
}
