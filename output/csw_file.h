// CSW files (version 2.0, run-length encoded): a tape as the lengths of its
// pulses, each a whole number of samples at kCswRate, the first at the low
// level. The lengths are given in T-states of the 3.5 MHz clock and
// rounded as they add up, so that no length drifts from where the tape
// holds it; a pause is a pulse as long as the pause.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kCswRate = 48000;

class CswPulses {
 public:
  // The next pulse, `tstates` long.
  void Add(uint64_t tstates);
  // How many pulses the file holds so far: a pulse shorter than half a
  // sample makes none, and the pulses either side of it make one.
  uint32_t Count() const { return count_ + (pending_ > 0 ? 1 : 0); }
  // The CSW file of the pulses added.
  std::vector<uint8_t> File() const;

 private:
  static void Put(std::vector<uint8_t>& runs, uint64_t samples);

  std::vector<uint8_t> runs_;  // the run-length data but for the last pulse
  uint64_t pending_ = 0;       // the last pulse, in samples, which the next may join
  bool joins_ = false;         // the next pulse joins it
  uint64_t tstates_ = 0;       // the tape's time so far
  uint64_t samples_ = 0;       // the file's, in samples
  uint32_t count_ = 0;         // the pulses in runs_
};
