// Sample window: a sliding stretch of the recording held as float samples,
// read once front to back in large fills, and the signal's polarity.
// The correlator reads around `ReadCursor`; the detector checks `DataEnd`.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t SampleBufferLength = 262144;
constexpr int32_t HeadMargin = 4000;
constexpr int32_t RefillMark = SampleBufferLength - 4000;
// Zeroed floats after the buffer's end, so batched reads never leave the allocation.
constexpr int32_t SampleBufferPadding = 16;

struct SampleWindowState {
  float* SampleBuffer = nullptr;  // SampleBufferLength + SampleBufferPadding floats, owned by the run driver
  int32_t ReadCursor = HeadMargin;
  int32_t DataEnd = HeadMargin;
  int32_t BufferFileOffset = -2 * HeadMargin;  // byte offset of index 0, always even
  int16_t Polarity = 1;
  FILE* WaveFile = nullptr;
  bool FileEnded = false;  // an earlier fill met the end of the file
  bool ReadFailed = false; // the file ended early through a read error
  // Sample positions are 32-bit: reading stops after this many bytes.
  int64_t ByteLimit = 2147483646;
  int64_t BytesRead = 0;
  bool StoppedAtLimit = false;  // the file goes on beyond ByteLimit
  uint32_t Generation = 0; // changes whenever held samples move or change sign
};

extern SampleWindowState SampleWindow;

// Resets the window for a new recording read from `file`; the buffer is
// `SampleBufferLength` floats. Zeroes the head margin; does not read.
void ResetSampleWindow(float* buffer, FILE* file);

// Fills the buffer from index `first` to its end or until the file ends.
void ReadSamples(int32_t first);

// Slides and refills once ReadCursor has reached RefillMark.
void RefillIfNeeded();

// Negates every held sample and Polarity.
void InvertPolarity();

inline int32_t PositionOfIndex(int32_t index) { return index + SampleWindow.BufferFileOffset / 2; }
inline int32_t IndexOfPosition(int32_t position) { return position - SampleWindow.BufferFileOffset / 2; }
