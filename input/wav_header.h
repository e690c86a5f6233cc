// WAV header: the RIFF chunks at the start of a file, read far enough to say
// how its samples are stored and how many bytes of them the header announces.
// Used where no audio library is at hand (the Windows program) to tell a
// 48 kHz mono 16-bit WAV from one that needs converting, and everywhere to
// notice a header that announces more samples than the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WavHeader {
  uint16_t FormatTag = 0;  // 1 PCM, 3 float; WAVE_FORMAT_EXTENSIBLE gives its sub-format's tag
  uint16_t Channels = 0;
  uint32_t SampleRate = 0;
  uint16_t BitsPerSample = 0;
  int64_t DataOffset = -1;  // where the samples start, -1 when no data chunk was seen
  int64_t DataBytes = 0;    // what the data chunk's header announces
  // A streamed WAV (written to a pipe) cannot know its length and announces
  // the largest size it can; such a size says nothing.
  bool LengthKnown() const { return DataOffset >= 0 && DataBytes < 0x7FFF0000; }
};

// Reads the header from the first `size` bytes of a file. False when they do
// not start a RIFF WAVE file or hold no format chunk.
bool ParseWavHeader(const uint8_t* bytes, size_t size, WavHeader& header);

// True for a WAV that is read raw: 48000 Hz, one channel, 16-bit PCM.
bool IsPlain48kMono16(const WavHeader& header);

// "44100 Hz, 2 channels, 16-bit PCM" (the format's own words for others).
std::string DescribeWav(const WavHeader& header);
