// Sample chunks: where the samples of a WAV (its data chunk) or an AIFF /
// AIFF-C (its SSND chunk) lie, what follows them, and the header's sizes set
// anew when they announce fewer samples than there are (a recorder that
// stopped before it wrote its sizes leaves 0 there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A 32-bit field of a file's header read as another value.
struct HeaderPatch {
  int64_t Offset;
  uint32_t Value;
  bool BigEndian = false;
};

struct SampleChunk {
  bool BigEndian = false;        // AIFF's fields
  int64_t DataOffset = -1;       // the first byte of the samples
  int64_t DataBytes = 0;         // how many bytes of samples the header announces
  int64_t SizeField = 0;         // the chunk's size, which counts DataBytes and SizeExtra
  int64_t SizeExtra = 0;         // SSND: its offset and block size fields
  int64_t FrameCountField = -1;  // AIFF: the COMM chunk's frame count
  int64_t FrameBytes = 0;        // bytes of a frame; 0 where the encoding does not say (compressed)
  // A writer to a pipe cannot know the length and announces about the
  // largest it can: such a size says nothing.
  bool LengthKnown = true;

  int64_t AnnouncedEnd() const { return DataOffset + DataBytes; }
  // Where a chunk after the samples starts: chunks are padded to even sizes.
  int64_t NextChunk() const { return AnnouncedEnd() + (DataBytes & 1); }
};

// The longest chunk taken to follow the samples where the file's end is not
// known (a stream), and the most of a file's end that is looked through for
// the chunks that end it.
constexpr int64_t kLongestChunkAfterSamples = 1 << 20;
constexpr int64_t kTrailingChunkBytes = 1 << 16;

// The sample chunk of a WAV (RIFF) or an AIFF / AIFF-C (FORM) from the first
// `size` bytes of the file. False when they are neither, or do not reach the
// chunk (an AIFF: with its COMM chunk before it).
bool FindSampleChunk(const uint8_t* bytes, size_t size, SampleChunk& chunk);

// Whether the 8 bytes at `bytes` start a chunk: a tag of four printable
// characters, and a length (set in `length`) that fits in `room`, the bytes
// from the tag to the file's end; where that end is not known (`room` < 0), a
// length of at most kLongestChunkAfterSamples.
bool StartsChunk(const uint8_t* bytes, bool bigEndian, int64_t room, int64_t& length);

// Of the last `size` bytes of a file, which start at its byte `at` (none
// before the samples), where the chunks that end the file begin: whole
// chunks, one after another, up to the file's last byte (the last one's pad
// byte may be missing). `size` when none ends it.
size_t TrailingChunks(const uint8_t* tail, size_t size, int64_t at, bool bigEndian);

// How many bytes of samples the header is to announce of `available` from
// its first sample: whole frames, as many as its fields can hold.
int64_t AnnouncedBytes(const SampleChunk& chunk, int64_t available);

// The header's fields set to announce `dataBytes` of samples (from
// AnnouncedBytes) in a file of `fileBytes` (-1: a stream, as long as can be):
// the chunk's size, the file's (RIFF or FORM) and an AIFF's frame count.
std::vector<HeaderPatch> LengthPatches(const SampleChunk& chunk, int64_t dataBytes, int64_t fileBytes);

// The `count` bytes of a file from its byte `at`, with `patches` applied.
inline void ApplyPatches(const std::vector<HeaderPatch>& patches, int64_t at, uint8_t* bytes, size_t count) {
  for (const HeaderPatch& patch : patches)
    for (int64_t i = 0; i < 4; ++i) {
      const int64_t place = patch.Offset + i - at;
      const int shift = 8 * static_cast<int>(patch.BigEndian ? 3 - i : i);
      if (place >= 0 && place < static_cast<int64_t>(count)) bytes[place] = static_cast<uint8_t>(patch.Value >> shift);
    }
}
