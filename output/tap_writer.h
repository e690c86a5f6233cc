// TAP writer: puts blocks into TAP files (records of a 2-byte little-endian
// length and the block's bytes) named "NNN_<base name>" in the output folder.
// A new base name closes the current file; the next block opens a new one.
// Blocks too long for a record are kept whole in "long_NNN_<base>.raw". What
// it does with files ("Filename:" lines, failures) goes into the log.
// Every record reaches the disk as it is written; a record that cannot be
// written whole (a full disk) is cut off again, so a file only ever holds
// whole records, and a raw file that cannot be written whole is removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/log_file.h"
#include "output/writer.h"
#include "platform/run_files.h"

constexpr int32_t MaxTapRecordLength = 65535;

class TapWriter {
 public:
  // `directory` is the output folder with a trailing separator, or empty.
  // With `files`, the files are made through it (an earlier run's set
  // aside, a second writing put in place whole); else opened directly.
  TapWriter(const std::string& directory, LogFile& log, RunFiles* files = nullptr);
  TapWriter(const TapWriter&) = delete;
  TapWriter& operator=(const TapWriter&) = delete;
  ~TapWriter() { Close(); }

  // The base name from `n` raw name characters; closes the current file.
  void SetName(int n, const uint8_t* name);
  void WriteBlock(int32_t n, const uint8_t* bytes);
  // Closes the current file; false if some block of the run could not be
  // saved (a file not created or a record not written).
  bool Close();

  const char* BaseName() const { return baseName_; }
  // Where the last block written went.
  const Placement& LastPlace() const { return lastPlace_; }
  int32_t FileNumber() const { return fileNumber_; }

 private:
  void ReportCreateFailure(const std::string& name, int error);
  void ReportWriteFailure(const std::string& name, int error);
  void SaveLongBlock(int32_t n, const uint8_t* bytes);
  bool WriteRecord(int32_t n, const uint8_t* bytes);
  FILE* CreateFile(const std::string& name);
  bool FinishFile(const std::string& name, bool whole);

  std::string directory_;
  LogFile& log_;
  RunFiles* files_;
  char baseName_[256] = {};  // at most 10 name characters and ".tap"
  FILE* file_ = nullptr;
  std::string fileName_;    // of file_
  bool fileWhole_ = true;   // every record of file_ was written
  long wholeRecordsEnd_ = 0;  // bytes of file_ that hold whole records
  std::vector<uint8_t> record_;  // the record being written: its length, then its bytes
  int recordsInFile_ = 0;
  Placement lastPlace_;
  int32_t fileNumber_ = 0;
  int32_t longBlockNumber_ = 0;
  bool writeFailed_ = false;
};
