// Micro-benchmarks of the conversion of audio files: the polyphase resampler
// from the usual rates to 48 kHz over noise, in pieces of a libsndfile block,
// on each vector path the processor runs (0 portable, 1 AVX2, 2 AVX-512).
// Items per second are input samples per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "input/resampler.h"

namespace {

void Resample(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  std::mt19937 random(5);
  std::uniform_int_distribution<int> noise(-16384, 16383);
  std::vector<int16_t> input(static_cast<size_t>(rate) * 10);
  for (int16_t& sample : input) sample = static_cast<int16_t>(noise(random));
  const auto path = static_cast<PolyphaseResampler::Path>(state.range(1));
  auto resampler = PolyphaseResampler::For(rate, 48000, path);
  if (resampler == nullptr) {
    state.SkipWithError("this processor does not run the path");
    return;
  }
  constexpr size_t kPiece = 16384;
  std::vector<int16_t> out(resampler->MostOutputs(kPiece));
  for (auto _ : state) {
    resampler->Clear();
    for (size_t at = 0; at < input.size(); at += kPiece)
      benchmark::DoNotOptimize(resampler->Process(input.data() + at, std::min(kPiece, input.size() - at), out.data()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

}  // namespace

BENCHMARK(Resample)->ArgNames({"rate", "path"})->ArgsProduct({{44100, 22050, 96000}, {0, 1, 2}});

BENCHMARK_MAIN();
