// The block sink of the original outputs: Log.txt and the TAP files (with
// their naming modes and long-block raw files), built together so that a
// "Filename:" line always comes before the line of its first block.
#pragma once

#include <cstdint>
#include <string>

#include "core/ports.h"
#include "output/log_file.h"
#include "output/tap_writer.h"

class TapLogSink : public BlockSink {
 public:
  // `directory`: the output folder with a trailing separator. `log` must be
  // open (or is left closed to write no log). `files`: as for TapWriter.
  TapLogSink(const std::string& directory, LogFile& log, int8_t tapNamingMode, RunFiles* files = nullptr);

  void OnPause(int32_t fromPos, int32_t toPos) override;
  void OnBlock(const FinishedBlock& block) override;
  // Signal no reader decodes: a line in the log, nothing in the TAP files.
  void OnRawSignal(int32_t fromPos, int32_t toPos, const std::vector<uint8_t>& levels) override;
  // Closes the TAP file; false if some record could not be written.
  bool Close() { return tap_.Close(); }

  const TapWriter& Tap() const { return tap_; }

 private:
  LogFile& log_;
  TapWriter tap_;
  int8_t namingMode_;
};
