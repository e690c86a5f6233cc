// Sweep refresh, status panel and screen preview. AdvanceSweep runs after
// every correlator step; at each wrap the window is refreshed, one window
// message is served and the status panel redrawn.
#pragma once

#include <cstdint>

struct SweepState {
  int32_t SweepX = 0;      // canvas column of the sweep
  // Four times the sample position shown at column 0; wider than a position,
  // which four times over would overflow in recordings beyond 3 hours.
  int64_t ViewOrigin = 0;
};

extern SweepState Sweep;

void ResetSweep();
void AdvanceSweep();
void PlotPreviewBit(int bit, int32_t index);

// Canvas column of a sample position.
inline int32_t ColumnOfPosition(int32_t position) { return static_cast<int32_t>(position - Sweep.ViewOrigin / 4); }

// The sample position shown at column 0.
inline int32_t ViewPosition() { return static_cast<int32_t>(Sweep.ViewOrigin / 4); }

// "%02d:%02d" of a sample position into `text` (at least 16 bytes).
void FormatTimeText(char* text, int32_t position);
