// Micro-benchmarks of the decoding core: the correlator step (fast path and
// plain reference) and the pulse detector in the data phase and in lock-on,
// over generated tape signals. Items per second are samples per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "app/settings.h"
#include "bench_tape.h"
#include "decode/bit_assembly.h"
#include "decode/bit_clock.h"
#include "decode/lock_on.h"
#include "detect/correlator.h"
#include "detect/pulse_detector.h"
#include "display/canvas.h"
#include "input/sample_window.h"
#include "output/block_report.h"

namespace {

// One worn tape: headers, a BASIC loader, a Screen$ and a code block.
const std::vector<int16_t>& WornTapeSamples() {
  static const std::vector<int16_t> samples = [] {
    std::mt19937 random(99);
    Degrader degrader(5);
    return RenderPieces(MakeTape(random, 1), &degrader);
  }();
  return samples;
}

// ---------------------------------------------------------------- correlator

// Fills the sample window with tape signal, as the correlator tests set it up.
class CorrelatorWindow {
 public:
  CorrelatorWindow() : buffer_(new float[SampleBufferLength + SampleBufferPadding]()) {
    ResetSampleWindow(buffer_.get(), nullptr);
    SampleWindow.DataEnd = SampleBufferLength;
    const std::vector<int16_t>& tape = WornTapeSamples();
    // Start near the end of the first pilot, so the window holds sync and data.
    const size_t offset = 200000;
    for (int32_t i = 0; i < SampleBufferLength; ++i) buffer_[i] = tape[(offset + i) % tape.size()];
    ++SampleWindow.Generation;  // samples were written directly
    ResetCorrelator();
  }

 private:
  std::unique_ptr<float[]> buffer_;
};

// Steps the cursor through the window, wrapping before the window would leave it.
template <void (*StepFunction)()>
void StepThroughWindow(benchmark::State& state) {
  CorrelatorWindow window;
  Correlator.WindowLength = static_cast<int32_t>(state.range(0));
  const int32_t first = HeadMargin;
  const int32_t last = SampleBufferLength - MaxWindowLength;
  SampleWindow.ReadCursor = first;
  for (auto _ : state) {
    if (SampleWindow.ReadCursor >= last) SampleWindow.ReadCursor = first;
    StepFunction();
    benchmark::DoNotOptimize(Correlator.CorrelationScore);
  }
  state.SetItemsProcessed(state.iterations());
}

void CorrelatorStepFast(benchmark::State& state) { StepThroughWindow<CorrelatorStep>(state); }
void CorrelatorStepPlain(benchmark::State& state) { StepThroughWindow<CorrelatorStepReference>(state); }

BENCHMARK(CorrelatorStepFast)->Name("CorrelatorStep")->ArgName("N")->Arg(23)->Arg(30)->Arg(100);
BENCHMARK(CorrelatorStepPlain)->Name("CorrelatorStepReference")->ArgName("N")->Arg(23)->Arg(30)->Arg(100);

// ------------------------------------------------------------------ detector

// A recording decoded in-process, headless, with a temporary output folder:
// the run driver's steps without its block loop, so a benchmark can time
// single detector calls.
class InProcessTape {
 public:
  explicit InProcessTape(const std::vector<int16_t>& samples)
      : samples_(new float[SampleBufferLength + SampleBufferPadding]()), block_(new uint8_t[BlockBufferLength]()) {
    char pattern[] = "/tmp/morvane-bench-XXXXXX";
    folder_ = mkdtemp(pattern) ? pattern : "/tmp";
    path_ = folder_ + "/recording.raw";
    WriteRaw(samples);
    Settings = DecoderSettings{};
    CreateCanvas(false);
    Restart();
  }
  ~InProcessTape() {
    CloseRunFiles();
    if (folder_ != "/tmp") std::filesystem::remove_all(folder_);
  }

  // Starts again from the recording's first sample.
  void Restart() {
    CloseRunFiles();
    StartDecoding(samples_.get(), block_.get(), std::fopen(path_.c_str(), "rb"), folder_ + "/");
  }

  // Locks on to the next block, from the start again after the last one; the
  // detector is then in the data phase.
  void LockNextBlock() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      BlockStart();
      if (LockOn() != CodeEndOfData) return;
      Restart();
    }
    std::fputs("no block to lock on to\n", stderr);
    std::abort();
  }

 private:
  void WriteRaw(const std::vector<int16_t>& samples) const {
    FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr || std::fwrite(samples.data(), 2, samples.size(), file) != samples.size()) std::abort();
    std::fclose(file);  // little-endian host: int16 samples are the file's bytes
  }

  std::unique_ptr<float[]> samples_;
  std::unique_ptr<uint8_t[]> block_;
  std::string folder_;
  std::string path_;
};

int64_t CursorPosition() { return PositionOfIndex(SampleWindow.ReadCursor); }

// Detector calls in the data phase; a block's end (no event, or the end of
// the data) leads to an untimed lock-on to the next block.
void NextPulseEventDataPhase(benchmark::State& state) {
  InProcessTape tape(WornTapeSamples());
  tape.LockNextBlock();
  int64_t samples = 0;
  for (auto _ : state) {
    const int64_t before = CursorPosition();
    const int code = NextPulseEvent();
    samples += CursorPosition() - before;
    if (code == CodeNoEvent || code == CodeEndOfData) {
      state.PauseTiming();
      tape.LockNextBlock();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(samples);
}
BENCHMARK(NextPulseEventDataPhase);

// Lock-on of one block: the detector calls of the pilot search and tracking
// up to the sync, pauses included. The block's data is read untimed.
void NextPulseEventLockOn(benchmark::State& state) {
  InProcessTape tape(WornTapeSamples());
  int64_t samples = 0;
  for (auto _ : state) {
    const int64_t before = CursorPosition();
    BlockStart();
    const int code = LockOn();
    samples += CursorPosition() - before;
    state.PauseTiming();
    if (code == CodeEndOfData || ReadDataBits() == CodeEndOfData)
      tape.Restart();
    else
      BlockReport();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(samples);
}
BENCHMARK(NextPulseEventLockOn);

}  // namespace

BENCHMARK_MAIN();
