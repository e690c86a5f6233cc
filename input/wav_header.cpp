// WAV header: a walk over the RIFF chunks up to the data chunk.
#include "input/wav_header.h"

namespace {

// Steps through the chunks of a RIFF WAVE header held in memory and fills the caller's header with
// the sample layout and the place of the data chunk. The walk begins after the 12-byte RIFF
// preamble and ends at the data chunk or when no whole chunk header is left. The other two
// functions work only from the filled header.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint32_t Le32(const uint8_t* p) {
  // The top byte is widened before its shift, as 0x80 << 24 does not fit a signed 32-bit int.
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool Tag(const uint8_t* p, const char* tag) {
  return p[0] == tag[0] && p[1] == tag[1] && p[2] == tag[2] && p[3] == tag[3];
}

}  // namespace

bool ParseWavHeader(const uint8_t* bytes, size_t size, WavHeader& header) {
  header = WavHeader{};
  if (size < 12 || !Tag(bytes, "RIFF") || !Tag(bytes + 8, "WAVE")) return false;
  bool haveFormat = false;
  for (uint64_t at = 12; at + 8 <= size;) {  // 64 bits: a chunk's length does not wrap it
    const uint32_t length = Le32(bytes + at + 4);
    const uint8_t* body = bytes + at + 8;
    // All 16 bytes read below must lie within the buffer; a format chunk cut off earlier is
    // stepped over.
    if (Tag(bytes + at, "fmt ") && length >= 16 && at + 8 + 16 <= size) {
      header.FormatTag = Le16(body);
      header.Channels = Le16(body + 2);
      header.SampleRate = Le32(body + 4);
      header.BitsPerSample = Le16(body + 14);
      if (header.FormatTag == kFormatExtensible && length >= 26 && at + 8 + 26 <= size)
        header.FormatTag = Le16(body + 24);  // the sub-format GUID's first two bytes
      haveFormat = true;
    } else if (Tag(bytes + at, "data")) {
      header.DataOffset = static_cast<int64_t>(at + 8);
      header.DataBytes = length;
      break;
    }
    // A length of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + uint64_t{length} + (length & 1);  // chunks are padded to even sizes
  }
  // Also false when the data chunk precedes the format chunk, because the walk stops there;
  // DataOffset is then already set.
  return haveFormat;
}

bool IsPlain48kMono16(const WavHeader& header) {
  return header.FormatTag == kFormatPcm && header.Channels == 1 && header.SampleRate == 48000 &&
         header.BitsPerSample == 16;
}

std::string DescribeWav(const WavHeader& header) {
  std::string kind;
  switch (header.FormatTag) {
    case kFormatPcm: kind = std::to_string(header.BitsPerSample) + "-bit PCM"; break;
    case kFormatFloat: kind = std::to_string(header.BitsPerSample) + "-bit float"; break;
    default: kind = "format " + std::to_string(header.FormatTag); break;
  }
  return std::to_string(header.SampleRate) + " Hz, " + std::to_string(header.Channels) +
         (header.Channels == 1 ? " channel, " : " channels, ") + kind;
}
