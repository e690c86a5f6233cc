// TZX sink: every block of a recording, in order, into one TZX file written
// with libspectrum when the run ends: a standard speed data block (ID 0x10)
// with the measured pause after it, a turbo speed block (ID 0x11) at the
// ROM's timings for a block too long for that, a text description (ID 0x30)
// before a block whose checksum failed, and an archive info block (ID 0x32)
// that names the recording.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ports.h"

class TzxSink : public BlockSink {
 public:
  // `path` is the TZX file; `recording` is named in its archive info.
  TzxSink(const std::string& path, const std::string& recording);

  void OnPause(int32_t /*fromPos*/, int32_t /*toPos*/) override {}
  void OnBlock(const FinishedBlock& block) override;
  // Writes the file; false with a message on standard error when it cannot.
  bool Close();

 private:
  struct Kept {
    std::vector<uint8_t> bytes;
    int32_t startPos, endPos;
    bool checksumOk;
  };
  std::string path_, recording_;
  std::vector<Kept> blocks_;
  bool closed_ = false;
};

// The pause between two blocks as a TZX block gives it: milliseconds,
// rounded, at most 65535.
uint32_t PauseMilliseconds(int32_t samples);
