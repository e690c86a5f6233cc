// TAP writer: puts blocks into TAP files (records of a 2-byte little-endian
// length and the block's bytes) named "NNN_<base name>" in the output folder.
// A new base name closes the current file; the next block opens a new one.
// Blocks too long for a record are kept whole in "long_NNN_<base>.raw". What
// it does with files ("Filename:" lines, failures) goes into the log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "io/log_file.h"

constexpr int32_t MaxTapRecordLength = 65535;

class TapWriter {
 public:
  // `directory` is the output folder with a trailing separator, or empty.
  TapWriter(const std::string& directory, LogFile& log);
  TapWriter(const TapWriter&) = delete;
  TapWriter& operator=(const TapWriter&) = delete;
  ~TapWriter() { Close(); }

  // The base name from `n` raw name characters; closes the current file.
  void SetName(int n, const uint8_t* name);
  void WriteBlock(int32_t n, const uint8_t* bytes);
  // Closes the current file; false if some record could not be written.
  bool Close();

  const char* BaseName() const { return baseName_; }
  int32_t FileNumber() const { return fileNumber_; }

 private:
  void WriteBytes(FILE* file, const uint8_t* bytes, size_t count);
  void ReportCreateFailure(const std::string& name);
  void SaveLongBlock(int32_t n, const uint8_t* bytes);

  std::string directory_;
  LogFile& log_;
  char baseName_[256] = {};  // at most 10 name characters and ".tap"
  FILE* file_ = nullptr;
  int32_t fileNumber_ = 0;
  int32_t longBlockNumber_ = 0;
  bool writeFailed_ = false;
};
