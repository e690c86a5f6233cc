// TAP writer: puts blocks into TAP files (records of a 2-byte little-endian
// length and the block's bytes) named "NNN_<base name>" in the output folder.
// A new base name closes the current file; the next block opens a new one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int32_t MaxTapRecordLength = 65535;

struct TapWriterState {
  std::string Directory;       // the output folder, with a trailing separator, or empty
  char TapBaseName[256] = {};  // at most 10 name characters and ".tap"
  FILE* TapFile = nullptr;
  int32_t TapFileNumber = 0;
  int32_t LongBlockNumber = 0;  // blocks too long for a TAP record, saved whole
  bool WriteFailed = false;
};

extern TapWriterState TapWriter;

void ResetTapWriter(const std::string& directory);
void SetTapName(int n, const uint8_t* name);
void WriteTapBlock(int32_t n, const uint8_t* bytes);
// Closes the current file; false if some record could not be written.
bool CloseTapFile();
