// Audio files through libsndfile and libsoxr: one channel picked (or all
// mixed), resampled to 48 kHz when it is not, and rounded to 16 bits, read
// in blocks so that memory stays flat however long the recording is. This is
// the audio module (morvane-audio.so): the program reaches it through
// AudioModule.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/recording.h"

// A 32-bit little-endian field of a file's header read as another value: a
// length that the header gives short (a recorder that stopped before it
// wrote the header's sizes leaves 0 there).
struct HeaderPatch {
  int64_t Offset;
  uint32_t Value;
};

// Opens `path` with libsndfile; for standard input (`stream`, with `head`
// the bytes already taken from it) the file is read as a stream. `patches`
// (a file's only) are applied to what libsndfile reads. Nothing, with a
// message, when libsndfile cannot open it or it cannot be converted.
std::unique_ptr<Recording> OpenAudioFile(const std::string& path, FILE* stream, const std::vector<uint8_t>& head,
                                         const ChannelChoice& channel, const std::vector<HeaderPatch>& patches,
                                         std::string& error);

// The table of the audio module.
struct AudioModule {
  decltype(&OpenAudioFile) Open;
};
constexpr const char* kAudioModuleFile = "morvane-audio.so";
constexpr const char* kAudioModuleEntry = "MorvaneAudio";
