// CSW files (version 2.0, run-length encoded): a tape as the lengths of its
// pulses, each a whole number of samples at kCswRate, the first at the low
// level. The lengths are given in T-states of the 3.5 MHz clock and
// rounded as they add up, so that no length drifts from where the tape
// holds it; a pause is a pulse as long as the pause. The file goes out as
// its pulses come, a bounded buffer at a time, so that a tape of any length
// takes the same memory; the header's pulse count is set at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A rate whose sample is a whole number of T-states (20): libspectrum plays
// a sample as the whole T-states of 3.5 MHz over the rate, so that at 48 kHz
// (72 of 72.9) every pulse came out 1.3 % short and a loader of four pulse
// lengths misread symbols. A pulse of a tape's data (up to 1.4 ms) is still
// one byte.
constexpr uint32_t kCswRate = 175000;
constexpr size_t kCswHeaderBytes = 52;  // with no extension
constexpr size_t kCswCountAt = 29;      // where the header's pulse count lies
// The run after the last pulse, which ends it: a player changes the level as
// a run begins, and libspectrum stops the tape at the last run's start. As
// long as 5 ms, it is a silence to a loader, not a pulse.
constexpr uint32_t kCswClosingSamples = kCswRate / 200;

// Where a CSW file's bytes go: appended in order, and the header's pulse
// count written over its place at the end. False when they cannot be.
class CswSink {
 public:
  virtual ~CswSink() = default;
  virtual bool Append(const uint8_t* bytes, size_t size) = 0;
  // `size` bytes at `at` from the file's start, over those appended there.
  virtual bool Overwrite(size_t at, const uint8_t* bytes, size_t size) = 0;
};

// A CSW file in memory.
class CswInMemory : public CswSink {
 public:
  bool Append(const uint8_t* bytes, size_t size) override;
  bool Overwrite(size_t at, const uint8_t* bytes, size_t size) override;
  std::vector<uint8_t> File;
};

class CswPulses {
 public:
  // The header goes to `sink` at once, its count to be set by Finish.
  explicit CswPulses(CswSink& sink);
  // The next pulse, `tstates` long.
  void Add(uint64_t tstates);
  // How many pulses the file holds so far: a pulse shorter than half a
  // sample makes none, and the pulses either side of it make one.
  uint32_t Count() const { return count_ + (pending_ > 0 ? 1 : 0); }
  // The last pulse, the closing run after it and what is buffered to the
  // sink, and the header's count; false when the sink failed at any point.
  bool Finish();

 private:
  static constexpr size_t kBufferBytes = 64 * 1024;
  void Put(uint64_t samples);
  void Flush();

  CswSink& sink_;
  bool failed_ = false;
  std::vector<uint8_t> buffer_;  // run-length data not yet in the sink
  uint64_t pending_ = 0;         // the last pulse, in samples, which the next may join
  bool joins_ = false;           // the next pulse joins it
  uint64_t tstates_ = 0;         // the tape's time so far
  uint64_t samples_ = 0;         // the file's, in samples
  uint32_t count_ = 0;           // the pulses put, the pending one aside
};

// Where the file's run-length data `data` (of `size` bytes, from the first
// byte of a run) can be cut so that no run is split: the bytes of its whole
// runs.
size_t CswWholeRuns(const uint8_t* data, size_t size);
