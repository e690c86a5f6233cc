// Sample chunks: the WAV side from the WAV header, the AIFF side from a walk
// over the FORM chunks up to SSND.
#include "input/sample_chunk.h"

#include <algorithm>
#include <cstring>

#include "input/wav_header.h"

namespace {

constexpr int64_t kLargestField = 0xFFFFFFFF;

uint32_t Field32(const uint8_t* p, bool bigEndian) {
  if (bigEndian) return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

bool Tag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Bytes of an AIFF-C frame by its compression type: 0 for the compressed
// ones, whose frames are not whole bytes.
int64_t AiffFrameBytes(const uint8_t* compression, int64_t channels, int64_t bits) {
  for (const char* pcm : {"NONE", "twos", "sowt", "in24", "in32", "ni32", "raw "})
    if (Tag(compression, pcm)) return channels * ((bits + 7) / 8);
  for (const char* float32 : {"fl32", "FL32"})
    if (Tag(compression, float32)) return channels * 4;
  for (const char* float64 : {"fl64", "FL64"})
    if (Tag(compression, float64)) return channels * 8;
  for (const char* law : {"ulaw", "ULAW", "alaw", "ALAW"})
    if (Tag(compression, law)) return channels;
  return 0;
}

bool FindAiffSamples(const uint8_t* bytes, size_t size, SampleChunk& chunk) {
  if (size < 12 || !Tag(bytes, "FORM") || !(Tag(bytes + 8, "AIFF") || Tag(bytes + 8, "AIFC"))) return false;
  const bool compressed = Tag(bytes + 8, "AIFC");
  bool haveFormat = false;
  for (uint64_t at = 12; at + 8 <= size;) {  // 64 bits: a chunk's length does not wrap it
    const uint32_t length = Field32(bytes + at + 4, true);
    const uint8_t* body = bytes + at + 8;
    if (Tag(bytes + at, "COMM") && length >= 18 && at + 8 + 18 <= size) {
      const bool typed = compressed && length >= 22 && at + 8 + 22 <= size;
      chunk.FrameBytes = AiffFrameBytes(typed ? body + 18 : reinterpret_cast<const uint8_t*>("NONE"), Be16(body),
                                        Be16(body + 6));
      chunk.FrameCountField = static_cast<int64_t>(at + 8 + 2);
      haveFormat = true;
    } else if (Tag(bytes + at, "SSND")) {
      if (!haveFormat || at + 16 > size) return false;
      chunk.BigEndian = true;
      chunk.SizeField = static_cast<int64_t>(at + 4);
      chunk.SizeExtra = 8;
      // Where libsndfile starts the samples (it reads past the offset field).
      chunk.DataOffset = static_cast<int64_t>(at + 16);
      chunk.DataBytes = length >= 8 ? length - 8 : 0;
      // A writer to a pipe announces a little under 0x7F000000 bytes.
      chunk.LengthKnown = chunk.DataBytes < 0x7EFF0000;
      return true;
    }
    at += 8 + uint64_t{length} + (length & 1);
  }
  return false;
}

}  // namespace

bool FindSampleChunk(const uint8_t* bytes, size_t size, SampleChunk& chunk) {
  chunk = SampleChunk{};
  WavHeader wav;
  if (ParseWavHeader(bytes, size, wav)) {
    if (wav.DataOffset < 0) return false;
    chunk.DataOffset = wav.DataOffset;
    chunk.DataBytes = wav.DataBytes;
    chunk.SizeField = wav.DataOffset - 4;
    chunk.FrameBytes = std::max<int64_t>(1, int64_t{wav.Channels} * ((wav.BitsPerSample + 7) / 8));
    chunk.LengthKnown = wav.LengthKnown();
    return true;
  }
  return FindAiffSamples(bytes, size, chunk);
}

bool StartsChunk(const uint8_t* bytes, bool bigEndian, int64_t room, int64_t& length) {
  for (int i = 0; i < 4; ++i)
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
  length = Field32(bytes + 4, bigEndian);
  return room >= 0 ? 8 + length <= room : length <= kLongestChunkAfterSamples;
}

size_t TrailingChunks(const uint8_t* tail, size_t size, int64_t at, bool bigEndian) {
  // From the end back: a chunk at i counts when it ends the file or is
  // followed by one that counts. The first that counts starts them.
  std::vector<bool> counts(size + 1, false);
  size_t first = size;
  for (size_t i = size < 8 ? 0 : size - 8 + 1; i-- > 0;) {
    int64_t length = 0;
    const bool even = (at + static_cast<int64_t>(i)) % 2 == 0;
    if (!even || !StartsChunk(tail + i, bigEndian, static_cast<int64_t>(size - i), length)) continue;
    const size_t end = i + 8 + static_cast<size_t>(length);
    const size_t padded = end + (length & 1);
    if (end == size || padded == size || (padded < size && counts[padded])) {
      counts[i] = true;
      first = i;
    }
  }
  return first;
}

int64_t AnnouncedBytes(const SampleChunk& chunk, int64_t available) {
  int64_t bytes = std::min(available, kLargestField - chunk.DataOffset);
  if (chunk.FrameBytes > 0) bytes -= bytes % chunk.FrameBytes;
  return std::max<int64_t>(0, bytes);
}

std::vector<HeaderPatch> LengthPatches(const SampleChunk& chunk, int64_t dataBytes, int64_t fileBytes) {
  const bool big = chunk.BigEndian;
  const int64_t fileSize = std::min(fileBytes < 0 ? chunk.DataOffset + dataBytes : fileBytes, kLargestField + 8) - 8;
  std::vector<HeaderPatch> patches{{chunk.SizeField, static_cast<uint32_t>(dataBytes + chunk.SizeExtra), big},
                                   {4, static_cast<uint32_t>(fileSize), big}};
  if (chunk.FrameCountField >= 0 && chunk.FrameBytes > 0)
    patches.push_back({chunk.FrameCountField, static_cast<uint32_t>(dataBytes / chunk.FrameBytes), big});
  return patches;
}
