// Bit and byte assembly: packs decided bits into the block buffer, most
// significant first, and places the zeros of a zero run by the spacing of its
// paired zero events, re-estimating the zero-bit cycle from their positions.
#pragma once

#include <cstdint>

struct Session;

constexpr int32_t BlockBufferLength = 131072;
constexpr int32_t MaxBlockBits = 8 * BlockBufferLength;

struct BitAssemblyState {
  uint8_t* BlockBuffer = nullptr;  // BlockBufferLength bytes, owned by the session
  int32_t BitCount = 0;
  double RunTimeRing[256] = {};
  uint8_t RunTimeIndex = 0;
  int32_t RunBitCount = 0;   // zeros appended by the current zero run
  float MaxZeroSize = 0.0f;  // largest zero-run event length, in window lengths
  int32_t RestZeroCount = 0; // zeros appended without an event of their own
};

void AppendBit(Session& s, int bit);
// Opens a zero run at the paired zero event at `position`: its first zero.
void StartZeroRun(Session& s, int32_t position);
// Places the zeros between the run's last zero and the current paired event.
void FillZeroGap(Session& s);
