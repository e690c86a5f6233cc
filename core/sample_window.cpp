// Sample window: fills, refills and polarity of the held samples.
#include "core/sample_window.h"

#include <cstring>

#include "core/session.h"

namespace {

// Samples are fetched from the source in chunks and converted a chunk at a time.
constexpr int32_t kChunkSamples = 16384;

}  // namespace

// The pointer is carried across the reset because a default state holds null, while the allocation
// stays with the session. Only the head margin is zeroed here; a ReadSamples from HeadMargin then
// writes all the rest.
void ResetSampleWindow(Session& s) {
  float* buffer = s.SampleWindow.SampleBuffer;
  s.SampleWindow = SampleWindowState{};
  s.SampleWindow.SampleBuffer = buffer;
  std::memset(buffer, 0, sizeof(float) * HeadMargin);
}

void ReadSamples(Session& s, int32_t first) {
  SampleWindowState& w = s.SampleWindow;
  float* buffer = w.SampleBuffer;
  int32_t i = first;
  // Refills go on with the sign chosen by InvertPolarity, so new samples match those already held.
  const int polarity = w.Polarity;
  int16_t chunk[kChunkSamples];
  while (!w.FileEnded && i < SampleBufferLength) {
    const int32_t wanted = SampleBufferLength - i < kChunkSamples ? SampleBufferLength - i : kChunkSamples;
    const int32_t got = static_cast<int32_t>(s.Source.Read(chunk, static_cast<size_t>(wanted)));
    // Either sign in a loop of its own, which the compiler vectorises.
    if (polarity > 0)
      for (int32_t k = 0; k < got; ++k) buffer[i + k] = static_cast<float>(chunk[k]);
    else
      for (int32_t k = 0; k < got; ++k) buffer[i + k] = static_cast<float>(-static_cast<int32_t>(chunk[k]));
    i += got;
    // A short read marks the end of the recording, and the source is not asked again.
    if (got < wanted) w.FileEnded = true;
  }
  w.DataEnd = i;
  // Clears what an earlier fill left beyond the new end.
  std::memset(buffer + i, 0, sizeof(float) * (SampleBufferLength - i));
  ++w.Generation;
}

void RefillIfNeeded(Session& s) {
  SampleWindowState& w = s.SampleWindow;
  const int32_t k = w.ReadCursor;
  if (k < RefillMark) return;
  float* buffer = w.SampleBuffer;
  const int32_t oldEnd = w.DataEnd;
  // Keeps HeadMargin samples before the cursor, for reads behind it. With k = 258144, index 258144
  // moves to 4000 and a full buffer keeps 8000 samples, so reading resumes at index 8000.
  std::memmove(buffer, buffer + (k - HeadMargin), sizeof(float) * (oldEnd - k + HeadMargin));
  ReadSamples(s, oldEnd - k + HeadMargin);
  // Two bytes a sample: the offset grows by as much as the samples moved, so PositionOfIndex gives
  // a sample the same position before and after the slide.
  w.BufferFileOffset += 2 * (k - HeadMargin);
  w.ReadCursor = HeadMargin;
  if (s.View != nullptr) s.View->OnRefill(s);
}

void InvertPolarity(Session& s) {
  float* buffer = s.SampleWindow.SampleBuffer;
  for (int32_t i = 0; i < SampleBufferLength; ++i) buffer[i] = -buffer[i];
  s.SampleWindow.Polarity = static_cast<int16_t>(-s.SampleWindow.Polarity);
  ++s.SampleWindow.Generation;
}
