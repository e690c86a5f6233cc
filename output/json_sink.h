// JSON sink: Blocks.json, for scripts: the recording, what it was converted
// from, and one object per block with what its log line says and where it
// went (the TAP sink's file and record). Written whole when the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/ports.h"
#include "output/tap_log_sink.h"

class JsonSink : public BlockSink {
 public:
  // `tap` tells where each block went; it sees every block first. `files`:
  // the run's files, for WriteWholeFile.
  JsonSink(const std::string& path, const std::string& recording, const std::string& conversion, const TapLogSink& tap,
           RunFiles* files = nullptr);

  void OnPause(int32_t /*fromPos*/, int32_t /*toPos*/) override {}
  void OnBlock(const FinishedBlock& block) override;
  void OnRawSignal(int32_t fromPos, int32_t toPos, const std::vector<uint8_t>& levels) override;
  // Writes the file; false with a message on standard error when it cannot.
  bool Close();

 private:
  std::string path_, recording_, conversion_;
  const TapLogSink& tap_;
  RunFiles* files_;
  std::vector<std::string> blocks_;  // each block's object, as text
  std::vector<std::pair<int32_t, int32_t>> rawSignal_;  // stretches of raw signal
  bool closed_ = false;
};
