// Screens sink: every loading screen of a recording as a 256 x 192 PNG in
// its output folder, named after the TAP file and record the screen went
// into ("000_game-3.png"). A screen is the 6912-byte data block after a
// Screen$ header, or any headerless block of that size (loaders often keep
// their screens so).
#pragma once

#include <cstdint>
#include <string>

#include "core/ports.h"
#include "output/tap_log_sink.h"

class ScreenSink : public BlockSink {
 public:
  // `directory` ends with a separator; `tap` tells where each block went and
  // sees every block first. `files`: the run's files (an earlier run's
  // picture of a name is set aside), or none.
  ScreenSink(const std::string& directory, const TapLogSink& tap, RunFiles* files = nullptr)
      : directory_(directory), tap_(tap), files_(files) {}

  void OnPause(int32_t /*fromPos*/, int32_t /*toPos*/) override {}
  void OnBlock(const FinishedBlock& block) override;
  // False when some picture could not be written (each said so on standard error).
  bool Close() const { return !failed_; }

 private:
  std::string directory_;
  const TapLogSink& tap_;
  RunFiles* files_;
  bool afterScreenHeader_ = false;
  bool afterHeader_ = false;
  int unsaved_ = 0;
  bool failed_ = false;
};
