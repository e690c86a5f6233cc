// Sample window: fills, refills and polarity of the held samples.
#include "input/sample_window.h"

#include <cstring>

#include "display/markers.h"

// Turns little-endian 16-bit samples into floats in a sliding buffer. ResetSampleWindow comes
// first, then ReadSamples fills from a given index; later RefillIfNeeded moves the tail to the
// front and has ReadSamples fill the space behind it. Bytes pass through one static chunk, so one
// recording is read at a time.
SampleWindowState SampleWindow;

namespace {

// Bytes are fetched in chunks; a sample may straddle two chunks.
constexpr size_t kChunkBytes = 65536;
unsigned char g_chunk[kChunkBytes];
size_t g_chunkFill = 0;
size_t g_chunkPos = 0;

// Next byte of the file, or -1 at its end (or on a read error, which is noted).
int NextByte() {
  if (SampleWindow.BytesRead >= SampleWindow.ByteLimit) {
    // Bytes left in the chunk already prove that the file goes on; only with the chunk used up is
    // one more byte probed.
    if (!SampleWindow.StoppedAtLimit && SampleWindow.WaveFile != nullptr && g_chunkPos == g_chunkFill)
      SampleWindow.StoppedAtLimit = std::fgetc(SampleWindow.WaveFile) != EOF;
    else if (g_chunkPos < g_chunkFill)
      SampleWindow.StoppedAtLimit = true;
    return -1;
  }
  if (g_chunkPos == g_chunkFill) {
    if (SampleWindow.WaveFile == nullptr) return -1;
    g_chunkFill = std::fread(g_chunk, 1, kChunkBytes, SampleWindow.WaveFile);
    g_chunkPos = 0;
    if (g_chunkFill == 0) {
      if (std::ferror(SampleWindow.WaveFile)) SampleWindow.ReadFailed = true;
      return -1;
    }
  }
  ++SampleWindow.BytesRead;
  return g_chunk[g_chunkPos++];
}

}  // namespace

void ResetSampleWindow(float* buffer, FILE* file) {
  SampleWindow = SampleWindowState{};
  SampleWindow.SampleBuffer = buffer;
  SampleWindow.WaveFile = file;
  // Bytes left over from the previous file would otherwise be served as the start of this one.
  g_chunkFill = 0;
  g_chunkPos = 0;
  std::memset(buffer, 0, sizeof(float) * HeadMargin);
}

void ReadSamples(int32_t first) {
  float* buffer = SampleWindow.SampleBuffer;
  int32_t i = first;
  if (!SampleWindow.FileEnded) {
    const int polarity = SampleWindow.Polarity;
    for (; i < SampleBufferLength; ++i) {
      int low = NextByte();
      if (low < 0) { SampleWindow.FileEnded = true; break; }
      int high = NextByte();
      if (high < 0) { SampleWindow.FileEnded = true; break; }  // a lone last byte forms no sample
      int16_t value = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
      // The sign matches samples InvertPolarity has already flipped. The product is an int, so
      // -32768 inverted gives 32768 without wrapping.
      buffer[i] = static_cast<float>(value * polarity);
    }
  }
  SampleWindow.DataEnd = i;
  std::memset(buffer + i, 0, sizeof(float) * (SampleBufferLength - i));
  ++SampleWindow.Generation;
}

void RefillIfNeeded() {
  const int32_t k = SampleWindow.ReadCursor;
  if (k < RefillMark) return;
  float* buffer = SampleWindow.SampleBuffer;
  const int32_t oldEnd = SampleWindow.DataEnd;
  // Keeps HeadMargin samples before the cursor: with k = 258144 and oldEnd = 262144, 8000 floats
  // move to the front and reading resumes at index 8000.
  std::memmove(buffer, buffer + (k - HeadMargin), sizeof(float) * (oldEnd - k + HeadMargin));
  ReadSamples(oldEnd - k + HeadMargin);
  // Two bytes per sample dropped, so the cursor's position in the recording is unchanged by the
  // slide.
  SampleWindow.BufferFileOffset += 2 * (k - HeadMargin);
  SampleWindow.ReadCursor = HeadMargin;
  DrawRefillMarker();
}

void InvertPolarity() {
  float* buffer = SampleWindow.SampleBuffer;
  for (int32_t i = 0; i < SampleBufferLength; ++i) buffer[i] = -buffer[i];
  // Later fills multiply by this, so new samples continue with the same sign as those just
  // negated.
  SampleWindow.Polarity = static_cast<int16_t>(-SampleWindow.Polarity);
  ++SampleWindow.Generation;
}
