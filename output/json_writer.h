// JSON writer: Blocks.json, for scripts: the recording, what it was converted
// from, and one object per block with what its log line says and where it
// went (its TAP file and record). Written whole when the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "output/writer.h"

class RunFiles;

class JsonWriter : public Writer {
 public:
  // `files`: the run's files, for WriteWholeFile.
  JsonWriter(const std::string& path, const std::string& recording, const std::string& conversion,
             RunFiles* files = nullptr)
      : path_(path), recording_(recording), conversion_(conversion), files_(files) {}

  void Write(const TapeItem& item, const Placement& where) override;
  // Writes the file; false with a message on standard error when it cannot.
  bool Finish() override;

 private:
  void WriteBlock(const DataBlock& block, const Placement& where);

  std::string path_, recording_, conversion_;
  RunFiles* files_;
  std::vector<std::string> blocks_;  // each block's object, as text
  std::vector<std::pair<int32_t, int32_t>> rawSignal_;  // stretches of raw signal
  bool finished_ = false;
};
