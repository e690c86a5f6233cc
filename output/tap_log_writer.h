// The writer of the original outputs: Log.txt and the TAP files (with their
// naming modes and long-block raw files), written together so that a
// "Filename:" line always comes before the line of its first block. It comes
// first in a writer set: where it puts a block is what the others are told.
#pragma once

#include <cstdint>
#include <string>

#include "output/log_file.h"
#include "output/tap_writer.h"
#include "output/writer.h"

class TapLogWriter : public Writer {
 public:
  // `directory`: the output folder with a trailing separator. `log` must be
  // open (or is left closed to write no log). `files`: as for TapWriter.
  TapLogWriter(const std::string& directory, LogFile& log, int8_t tapNamingMode, RunFiles* files = nullptr);

  // Writes the item: a block's record and its line, a pause's line, the line
  // of signal no reader decodes (nothing in the TAP files); where a block went.
  Placement Put(const TapeItem& item);
  void Write(const TapeItem& item, const Placement& /*where*/) override { Put(item); }
  // Closes the TAP file; false if some record could not be written.
  bool Finish() override { return tap_.Close(); }

  const TapWriter& Tap() const { return tap_; }

 private:
  void PutBlock(const DataBlock& block);

  LogFile& log_;
  TapWriter tap_;
  int8_t namingMode_;
};
