// In-memory ports for sessions in tests: samples from a vector, finished
// blocks and pauses into vectors. No file, no canvas.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/ports.h"

// The samples of a vector, which must not change while they are read.
class MemorySource : public MemorySampleSource {
 public:
  explicit MemorySource(const std::vector<int16_t>& samples) : MemorySampleSource(samples.data(), samples.size()) {}
};

// A finished block with its bytes copied, comparable as a whole.
struct CopiedBlock {
  FinishedBlock info;
  std::vector<uint8_t> bytes;
  bool operator==(const CopiedBlock& other) const {
    return bytes == other.bytes && Fields() == other.Fields();
  }
  struct Numbers {
    int32_t start, end, length, over, rest0, float0, mid0, mid1, pause;
    int speedFrom, speedTo;
    uint8_t checksum;
    bool header;
    bool operator==(const Numbers&) const = default;
  };
  Numbers Fields() const {
    Numbers n{};
    n = {info.StartPos,      info.EndPos,       info.Length,       info.OverLength,
         info.RestZeroCount, info.FloatZeroCount, info.MidZeroCount, info.MidOneCount,
         info.PauseBefore,   info.SpeedFromPercent, info.SpeedToPercent, info.Checksum,
         info.IsHeader};
    return n;
  }
};

class MemorySink : public BlockSink {
 public:
  struct Pause {
    int32_t from, to;
    bool operator==(const Pause&) const = default;
  };
  void OnPause(int32_t fromPos, int32_t toPos) override { pauses.push_back({fromPos, toPos}); }
  void OnBlock(const FinishedBlock& block) override {
    CopiedBlock kept{block, std::vector<uint8_t>(block.Bytes, block.Bytes + block.Length)};
    kept.info.Bytes = nullptr;
    blocks.push_back(kept);
  }
  std::vector<Pause> pauses;
  std::vector<CopiedBlock> blocks;
};
