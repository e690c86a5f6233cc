// Micro-benchmarks of the decoding core: the correlator step (fast path and
// plain reference), the correlator's stretches ahead on each batch path, and
// the pulse detector in the data phase and in lock-on, over generated tape
// signals. Items per second are samples per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench_tape.h"
#include "core/bit_clock.h"
#include "core/block_judge.h"
#include "core/correlator.h"
#include "core/lock_on.h"
#include "core/pulse_detector.h"
#include "core/sample_window.h"
#include "core/session.h"
#include "core/settings.h"
#include "support/memory_ports.h"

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

// Finished blocks and pauses go nowhere.
class DiscardSink : public BlockSink {
 public:
  void OnPause(int32_t, int32_t) override {}
  void OnBlock(const FinishedBlock&) override {}
};

const DecoderSettings kSettings{};

// ---------------------------------------------------------------- correlator

// A session whose sample window holds tape signal, written straight into it
// as the correlator tests set it up; nothing is read from the source.
class CorrelatorWindow {
 public:
  CorrelatorWindow() : source_(none_), session_(kSettings, source_, sink_) {
    SampleWindowState& w = session_.SampleWindow;
    w.DataEnd = SampleBufferLength;
    const std::vector<int16_t>& tape = WornTapeSamples();
    // Start near the end of the first pilot, so the window holds sync and data.
    const size_t offset = 200000;
    for (int32_t i = 0; i < SampleBufferLength; ++i) w.SampleBuffer[i] = tape[(offset + i) % tape.size()];
    ++w.Generation;  // samples were written directly
  }
  Session& S() { return session_; }

 private:
  const std::vector<int16_t> none_;
  MemorySource source_;
  DiscardSink sink_;
  Session session_;
};

// Steps the cursor through the window, wrapping before the window would leave it.
template <void (*StepFunction)(Session&)>
void StepThroughWindow(benchmark::State& state, CorrelatorPath path = FastestCorrelatorPath()) {
  CorrelatorWindow window;
  Session& s = window.S();
  s.Correlator.Path = path;
  s.Correlator.WindowLength = static_cast<int32_t>(state.range(0));
  const int32_t first = HeadMargin;
  const int32_t last = SampleBufferLength - MaxWindowLength;
  s.SampleWindow.ReadCursor = first;
  for (auto _ : state) {
    if (s.SampleWindow.ReadCursor >= last) s.SampleWindow.ReadCursor = first;
    StepFunction(s);
    benchmark::DoNotOptimize(s.Correlator.CorrelationScore);
  }
  state.SetItemsProcessed(state.iterations());
}

void CorrelatorStepFast(benchmark::State& state) { StepThroughWindow<CorrelatorStep>(state); }
void CorrelatorStepPortable(benchmark::State& state) {
  StepThroughWindow<CorrelatorStep>(state, CorrelatorPath::Portable);
}
void CorrelatorStepPlain(benchmark::State& state) { StepThroughWindow<CorrelatorStepReference>(state); }

// The detector's way through the window: the outputs of a stretch of
// positions ahead, then a skip over all of them.
void CorrelatorStretches(benchmark::State& state, CorrelatorPath path) {
  CorrelatorWindow window;
  Session& s = window.S();
  s.Correlator.Path = path;
  s.Correlator.WindowLength = static_cast<int32_t>(state.range(0));
  const int32_t first = HeadMargin;
  const int32_t last = SampleBufferLength - MaxWindowLength - CorrelatorBatch;
  s.SampleWindow.ReadCursor = first;
  int64_t positions = 0;
  for (auto _ : state) {
    if (s.SampleWindow.ReadCursor >= last) s.SampleWindow.ReadCursor = first;
    const CorrelatorStretch stretch = CorrelatorOutputsAhead(s);
    benchmark::DoNotOptimize(stretch.score[stretch.count - 1]);
    CorrelatorSkip(s, stretch.count);
    positions += stretch.count;
  }
  state.SetItemsProcessed(positions);
}
BENCHMARK_CAPTURE(CorrelatorStretches, Avx512, CorrelatorPath::Avx512)->ArgName("N")->Arg(23)->Arg(47)->Arg(100);
BENCHMARK_CAPTURE(CorrelatorStretches, Avx2, CorrelatorPath::Avx2)->ArgName("N")->Arg(23)->Arg(47)->Arg(100);
BENCHMARK_CAPTURE(CorrelatorStretches, Portable, CorrelatorPath::Portable)->ArgName("N")->Arg(23)->Arg(47)->Arg(100);

BENCHMARK(CorrelatorStepFast)->Name("CorrelatorStep")->ArgName("N")->Arg(23)->Arg(30)->Arg(100);
BENCHMARK(CorrelatorStepPortable)->Name("CorrelatorStepPortable")->ArgName("N")->Arg(23)->Arg(30)->Arg(100);
BENCHMARK(CorrelatorStepPlain)->Name("CorrelatorStepReference")->ArgName("N")->Arg(23)->Arg(30)->Arg(100);

// ------------------------------------------------------------------ detector

// A headless session over a recording in memory, driven step by step
// without its block loop, so a benchmark can time single detector calls.
class InProcessTape {
 public:
  explicit InProcessTape(const std::vector<int16_t>& samples) : samples_(samples) { Restart(); }

  Session& S() { return *session_; }

  // Starts again from the recording's first sample.
  void Restart() {
    session_.reset();
    source_ = std::make_unique<MemorySource>(samples_);
    session_ = std::make_unique<Session>(kSettings, *source_, sink_);
    session_->Start();
  }

  // Locks on to the next block, from the start again after the last one; the
  // detector is then in the data phase.
  void LockNextBlock() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      S().StartBlock();
      if (LockOn(S()) != CodeEndOfData) return;
      Restart();
    }
    std::fputs("no block to lock on to\n", stderr);
    std::abort();
  }

 private:
  const std::vector<int16_t>& samples_;
  std::unique_ptr<MemorySource> source_;
  DiscardSink sink_;
  std::unique_ptr<Session> session_;
};

int64_t CursorPosition(const Session& s) { return PositionOfIndex(s.SampleWindow, s.SampleWindow.ReadCursor); }

// Detector calls in the data phase; a block's end (no event, or the end of
// the data) leads to an untimed lock-on to the next block.
void NextPulseEventDataPhase(benchmark::State& state) {
  InProcessTape tape(WornTapeSamples());
  tape.LockNextBlock();
  int64_t samples = 0;
  for (auto _ : state) {
    Session& s = tape.S();
    const int64_t before = CursorPosition(s);
    const int code = NextPulseEvent(s);
    samples += CursorPosition(s) - before;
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
    Session& s = tape.S();
    const int64_t before = CursorPosition(s);
    s.StartBlock();
    const int code = LockOn(s);
    samples += CursorPosition(s) - before;
    state.PauseTiming();
    if (code == CodeEndOfData || ReadDataBits(s) == CodeEndOfData)
      tape.Restart();
    else
      JudgeBlock(s);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(samples);
}
BENCHMARK(NextPulseEventLockOn);

}  // namespace

BENCHMARK_MAIN();
