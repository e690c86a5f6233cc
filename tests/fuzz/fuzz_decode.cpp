// Fuzz target: an input as a recording, decoded by a session. Its first bytes
// choose up to 7 settings, each within its accepted range; the rest are the
// samples (16-bit little-endian): see fuzz_input.h.
#include <cstdint>
#include <vector>

#include "core/session.h"
#include "fuzz/fuzz_input.h"
#include "support/memory_ports.h"

namespace {

constexpr size_t kMaxSamples = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input = ReadFuzzInput(data, size, kMaxSamples);
  MemorySource source(input.Samples);
  MemorySink sink;
  Session session(input.Settings, source, sink);
  session.Run();
  for (const CopiedBlock& block : sink.blocks)
    if (block.info.Length != static_cast<int32_t>(block.bytes.size())) __builtin_trap();
  return 0;
}
