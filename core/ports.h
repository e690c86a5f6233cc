// The session's ports: where samples come from (SampleSource), where finished
// blocks go (BlockSink) and who watches the decoding (Observer). Each is a
// small interface; io/ and display/ implement them, app/ plugs them together.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Session;
struct PulseEvent;

// ---- Samples in -------------------------------------------------------------

enum class SourceStatus {
  Ok,              // every sample read, up to the end of the recording
  ReadFailed,      // the recording ended early through a read error
  StoppedAtLimit,  // the recording goes on beyond what sample positions can address
};

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Up to `count` 48 kHz signed 16-bit samples into `out`, in order; fewer
  // only at the end of the recording, after which it returns 0.
  virtual size_t Read(int16_t* out, size_t count) = 0;
  virtual SourceStatus Status() const { return SourceStatus::Ok; }
};

// Samples held in memory (a stretch read again, a test's signal), handed out
// one after the other; they must outlive the source.
class MemorySampleSource : public SampleSource {
 public:
  MemorySampleSource(const int16_t* first, size_t count) : next_(first), left_(count) {}
  size_t Read(int16_t* out, size_t count) override {
    const size_t n = std::min(count, left_);
    std::copy_n(next_, n, out);
    next_ += n;
    left_ -= n;
    return n;
  }

 private:
  const int16_t* next_;
  size_t left_;
};

// Stretches of a recording read again by position, for the passes that look
// at them a second time; what the first reading had, whatever the source
// (the file read again where it can seek, else a copy spilled to disk).
class SampleArchive {
 public:
  virtual ~SampleArchive() = default;
  // samples[from, to), clamped to the recording; empty on a read error.
  virtual std::vector<int16_t> Slice(int32_t from, int32_t to) = 0;
  // How many samples the recording has (known once it has been read).
  virtual int32_t Size() const = 0;
};

// An archive of samples held in memory: a test's signal, a stretch.
class MemoryArchive : public SampleArchive {
 public:
  explicit MemoryArchive(std::vector<int16_t> samples) : samples_(std::move(samples)) {}
  std::vector<int16_t> Slice(int32_t from, int32_t to) override {
    from = std::clamp(from, 0, Size());
    to = std::clamp(to, from, Size());
    return {samples_.begin() + from, samples_.begin() + to};
  }
  int32_t Size() const override { return static_cast<int32_t>(samples_.size()); }

 private:
  std::vector<int16_t> samples_;
};

// ---- Blocks out -------------------------------------------------------------

// One block as the session finished it: what its log line and the files
// need of the decoding.
struct FinishedBlock {
  int32_t StartPos = 0;         // sample position of the block's first pilot event
  int32_t EndPos = 0;           // the turn's end position
  const uint8_t* Bytes = nullptr;
  // One entry per bit of Bytes, most significant bit of byte 0 first: true
  // where the decision was doubtful. Null or empty when unknown.
  const std::vector<bool>* Doubtful = nullptr;
  int32_t Length = 0;           // bytes kept, after the length trim
  int32_t OverLength = 0;       // bytes cut after the announced length
  int32_t LeftoverBits = 0;     // bits read after the last whole byte, dropped
  uint8_t Checksum = 0;         // XOR of the kept bytes: 0 when the block is good
  bool IsHeader = false;        // a 19-byte header of type 0..3
  int SpeedFromPercent = 0;     // speed range measured over the block
  int SpeedToPercent = 0;
  int32_t RestZeroCount = 0;    // the doubt counters
  int32_t FloatZeroCount = 0;
  int32_t MidZeroCount = 0;
  int32_t MidOneCount = 0;
  int32_t PauseBefore = 0;      // samples from the end of the turn before to StartPos

  bool ChecksumOk() const { return Checksum == 0; }
};

class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // A gap longer than PauseLogThreshold, from `fromPos` to `toPos`, before
  // the next block (or before the end of the recording).
  virtual void OnPause(int32_t fromPos, int32_t toPos) = 0;
  virtual void OnBlock(const FinishedBlock& block) = 0;
  // Signal that no reader decodes, from `fromPos` to `toPos`: its level at
  // every sample, 1 bit a sample, the first in the top bit of levels[0].
  virtual void OnRawSignal(int32_t /*fromPos*/, int32_t /*toPos*/, const std::vector<uint8_t>& /*levels*/) {}
};

// ---- Watching ---------------------------------------------------------------

// One call for each place the decoding can be shown, in the decoder's order.
// Every call gets the session, read-only, for whatever else it shows; each
// does nothing unless overridden.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void OnStart(const Session& /*s*/) {}
  // The correlator steps that may pass before OnSteps hears of them: the
  // detector takes steps in runs of at most this many (at least 1).
  virtual int32_t StepBudget(const Session& /*s*/) const { return INT32_MAX; }
  // After `count` correlator steps, the read cursor past the last of them.
  // False asks the session to stop: it ends the run within the next two
  // detector calls, reporting nothing more.
  virtual bool OnSteps(const Session& /*s*/, int32_t /*count*/) { return true; }
  virtual void OnRefill(const Session& /*s*/) {}
  // A pulse event entered the ring (s.Detector's look-ahead record); `mid`
  // when its run length was in between.
  virtual void OnEvent(const Session& /*s*/, const PulseEvent& /*event*/, bool /*mid*/) {}
  virtual void OnPair(const Session& /*s*/, int32_t /*laterPos*/, int32_t /*earlierPos*/) {}
  virtual void OnDip(const Session& /*s*/, int32_t /*laterPos*/, int32_t /*earlierPos*/, float /*dip*/) {}
  virtual void OnPilotCycle(const Session& /*s*/, int32_t /*pos*/, bool /*tracking*/) {}
  // The read cursor went back to the block's first data bit at `firstPos`.
  virtual void OnRescan(const Session& /*s*/, int32_t /*firstPos*/) {}
  virtual void OnDataStart(const Session& /*s*/, int32_t /*firstPos*/) {}
  virtual void OnZeroRunStart(const Session& /*s*/, int32_t /*boundaryPos*/, int32_t /*firstZeroPos*/) {}
  // A one event closed a gap: `shownZeros` is the zero count it held.
  virtual void OnGapClosed(const Session& /*s*/, int32_t /*onePos*/, int32_t /*lastZeroPos*/, double /*shownZeros*/, bool /*ambiguous*/) {}
  virtual void OnInsertedZero(const Session& /*s*/, double /*pos*/) {}
  virtual void OnBit(const Session& /*s*/, int /*bit*/, int32_t /*index*/) {}
  virtual void OnBlock(const Session& /*s*/, const FinishedBlock& /*block*/) {}
};
