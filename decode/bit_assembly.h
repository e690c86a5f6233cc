// Bit and byte assembly: packs decided bits into the block buffer, most
// significant first, and places the zeros of a zero run by the spacing of its
// paired zero events, re-estimating the zero-bit cycle from their positions.
#pragma once

#include <cstdint>

constexpr int32_t BlockBufferLength = 131072;
constexpr int32_t MaxBlockBits = 8 * BlockBufferLength;

struct BitAssemblyState {
  uint8_t* BlockBuffer = nullptr;  // BlockBufferLength bytes, owned by the run driver
  int32_t BitCount = 0;
  double RunTimeRing[256] = {};
  uint8_t RunTimeIndex = 0;
  int32_t RunBitCount = 0;   // zeros appended by the current zero run
  float MaxZeroSize = 0.0f;  // largest zero-run event length, in window lengths
  int32_t RestZeroCount = 0; // zeros appended without an event of their own
};

extern BitAssemblyState BitAssembly;

void ResetBitAssembly(uint8_t* blockBuffer);

void AppendBit(int bit);
void StartZeroRun(int32_t position);
void FillZeroGap();
