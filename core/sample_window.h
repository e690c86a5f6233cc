// Sample window: a sliding stretch of the recording held as float samples,
// filled from the session's sample source in large fills, and the signal's
// polarity. The correlator reads around `ReadCursor`; the detector checks
// `DataEnd`.
#pragma once

#include <cstdint>

struct Session;

constexpr int32_t SampleBufferLength = 262144;
constexpr int32_t HeadMargin = 4000;
constexpr int32_t RefillMark = SampleBufferLength - 4000;
// Zeroed floats after the buffer's end, so batched reads never leave the allocation.
constexpr int32_t SampleBufferPadding = 16;

struct SampleWindowState {
  float* SampleBuffer = nullptr;  // SampleBufferLength + SampleBufferPadding floats, owned by the session
  int32_t ReadCursor = HeadMargin;
  int32_t DataEnd = HeadMargin;
  int32_t BufferFileOffset = -2 * HeadMargin;  // byte offset of index 0, always even
  int16_t Polarity = 1;
  bool FileEnded = false;  // an earlier fill met the end of the recording
  uint32_t Generation = 0; // changes whenever held samples move or change sign
};

// Zeroes the head margin of a fresh window; does not read.
void ResetSampleWindow(Session& s);

// Fills the buffer from index `first` to its end or until the recording ends.
void ReadSamples(Session& s, int32_t first);

// Slides and refills once ReadCursor has reached RefillMark.
void RefillIfNeeded(Session& s);

// Negates every held sample and Polarity.
void InvertPolarity(Session& s);

// A computed position truncated as a cast would, but held inside int32_t
// (NaN gives 0): settings far from a tape's can send estimates anywhere.
inline int32_t TruncatedPosition(double position) {
  if (!(position > -2147483648.0)) return position < 0 ? INT32_MIN : 0;
  if (position >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(position);
}

inline int32_t PositionOfIndex(const SampleWindowState& w, int32_t index) { return index + w.BufferFileOffset / 2; }
inline int32_t IndexOfPosition(const SampleWindowState& w, int32_t position) { return position - w.BufferFileOffset / 2; }
