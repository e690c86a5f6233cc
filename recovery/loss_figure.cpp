// How far below the noise a block left bad lay: window powers against the
// power of the recording's quiet.
#include "recovery/loss_figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/rom_timing.h"
#include "recovery/trust.h"
#include "recovery/turbo_reader.h"

namespace {

constexpr int32_t kWindow = 96;           // samples: 2 ms, a few bits
constexpr int32_t kPiece = 48000;         // samples read at a time
constexpr int kShortestRun = 2;           // windows: a stretch of a few bits at least
constexpr size_t kQuietRun = 50;          // windows: 100 ms of quiet measure the noise
constexpr size_t kQuietTries = 40;        // of the quietest runs, those asked whether they hold tape signal
constexpr int32_t kQuietReach = 5 * 48000;  // samples: how far the quiet around a run is measured
// The relative spread of a window's power over noise alone: sqrt(2 / kWindow).
const double kWindowPowerSpread = std::sqrt(2.0 / kWindow);
// A noise power below this (under 2 in amplitude) is no noise: digital silence.
constexpr double kLeastNoisePower = 4;

// Each whole window of samples [from, to), its power about its mean (a
// level held through a pause is no signal), to `onWindow` in order, the
// archive read a piece at a time.
template <typename OnWindow>
void ForEachWindowPower(SampleArchive& archive, int32_t from, int32_t to, const OnWindow& onWindow) {
  for (int32_t start = from; start + kWindow <= to; start += kPiece) {
    const int32_t end = std::min(to, start + kPiece);
    const std::vector<int16_t> piece = archive.Slice(start, end);
    for (size_t at = 0; at + kWindow <= piece.size(); at += kWindow) {
      double sum = 0, squares = 0;
      for (size_t i = at; i < at + kWindow; ++i) sum += piece[i], squares += static_cast<double>(piece[i]) * piece[i];
      const double mean = sum / kWindow;
      onWindow(squares / kWindow - mean * mean);
    }
    if (static_cast<int32_t>(piece.size()) < end - start) break;  // past the recording's end
  }
}

std::vector<double> WindowPowers(SampleArchive& archive, int32_t from, int32_t to) {
  std::vector<double> powers;
  ForEachWindowPower(archive, from, to, [&powers](double power) { powers.push_back(power); });
  return powers;
}

// A run of kQuietRun windows: its mean power and its first sample.
struct QuietRun {
  double Power = 0;
  int32_t From = 0;
  bool operator<(const QuietRun& other) const { return Power < other.Power; }
};

// The kQuietTries quietest runs of the recording that are no digital
// silence, overlapping by half, quietest first: the recording read once,
// only the runs kept.
std::vector<QuietRun> QuietestRuns(SampleArchive& archive) {
  std::vector<QuietRun> quietest;  // a heap, the loudest kept on top
  std::vector<double> last(kQuietRun, 0.0);
  size_t windows = 0;
  double sum = 0;
  ForEachWindowPower(archive, 0, archive.Size(), [&](double power) {
    sum += power - last[windows % kQuietRun];
    last[windows % kQuietRun] = power;
    ++windows;
    if (windows < kQuietRun || windows % (kQuietRun / 2) != 0) return;
    const QuietRun run{sum / kQuietRun, static_cast<int32_t>(windows - kQuietRun) * kWindow};
    if (run.Power < kLeastNoisePower) return;
    if (quietest.size() == kQuietTries && !(run < quietest.front())) return;
    quietest.push_back(run);
    std::push_heap(quietest.begin(), quietest.end());
    if (quietest.size() > kQuietTries) std::pop_heap(quietest.begin(), quietest.end()), quietest.pop_back();
  });
  std::sort_heap(quietest.begin(), quietest.end());
  return quietest;
}

// The noise's power over the quiet stretch around `run` (within kQuietReach
// of it): the windows on either side that stay under twice its power, and
// their median, which the quietest run alone would understate.
double QuietAround(SampleArchive& archive, const QuietRun& run) {
  const int32_t from = std::max(0, run.From - kQuietReach);
  std::vector<double> powers = WindowPowers(archive, from, run.From + static_cast<int32_t>(kQuietRun) * kWindow + kQuietReach);
  size_t first = static_cast<size_t>((run.From - from) / kWindow), last = std::min(powers.size(), first + kQuietRun);
  while (first > 0 && powers[first - 1] < 2 * run.Power) --first;
  while (last < powers.size() && powers[last] < 2 * run.Power) ++last;
  const auto median = powers.begin() + static_cast<long>(first + (last - first) / 2);
  std::nth_element(powers.begin() + static_cast<long>(first), median, powers.begin() + static_cast<long>(last));
  return *median;
}

}  // namespace

std::optional<double> NoisePower(SampleArchive& archive) {
  for (const QuietRun& run : QuietestRuns(archive)) {
    const std::optional<bool> tape = HoldsTapeSignal(archive, run.From, run.From + static_cast<int32_t>(kQuietRun) * kWindow);
    if (tape.has_value() && !*tape) return QuietAround(archive, run);
  }
  return std::nullopt;
}

namespace {

// Per window of the block, the signal's power over the noise's in the copy
// that holds it best (negative where every copy holds noise alone); empty
// where no copy has noise to measure against.
std::vector<double> SignalToNoise(const std::vector<NoisyCopy>& copies, SampleSpan block) {
  std::vector<double> best;
  bool measured = false;
  for (const NoisyCopy& copy : copies) {
    const std::vector<double> powers = WindowPowers(*copy.Samples, block.From, block.To);
    if (!measured) best.assign(powers.size(), -1.0), measured = true;
    best.resize(std::min(best.size(), powers.size()));
    for (size_t i = 0; i < best.size(); ++i) best[i] = std::max(best[i], (powers[i] - copy.Noise) / copy.Noise);
  }
  return best;
}

// The samples of one of the block's bits, on average: the mean of its two
// bit lengths at its own timings, or of the ROM's at its measured speed.
double SamplesPerBit(const DataBlock& block) {
  constexpr double kSamplesPerTState = 48000.0 / 3500000.0;
  if (block.Timed && block.Timing.ZeroPulse > 0 && block.Timing.OnePulse > 0)
    return (block.Timing.ZeroPulse + block.Timing.OnePulse) * kSamplesPerTState;
  const double speed = (block.Info.SpeedFromPercent + block.Info.SpeedToPercent) / 2.0;
  return (Rom::ZeroPulse + Rom::OnePulse) * kSamplesPerTState * 100.0 / (speed > 0 ? speed : 100.0);
}

// The latest block `i` can end: the longest the data block announced by the
// trusted header before it takes; its own end without such a header.
int32_t LatestEnd(const Tape& tape, size_t i) {
  const DataBlock* header = nullptr;
  for (size_t k = i; k > 0 && header == nullptr; --k)
    if (tape[k - 1].IsBlock()) header = &tape[k - 1].Block();
  if (header == nullptr || !IsTrustedHeader(*header)) return tape[i].To();
  return std::max(tape[i].To(), tape[i].From() + LongestSpan(AnnouncedLength(*header)));
}

// Where the signal of block `i` ends: its own end, or that of the signal no
// reader decodes right after it (the rest of it, where its reading broke
// off), within the latest it can end.
int32_t EndOfUnreadRest(const Tape& tape, size_t i) {
  int32_t end = tape[i].To();
  for (size_t k = i + 1; k < tape.size() && tape[k].IsUndecoded() && tape[k].From() == end; ++k) end = tape[k].To();
  return std::min(end, LatestEnd(tape, i));
}

}  // namespace

std::optional<WeakStretch> WeakestStretch(const std::vector<NoisyCopy>& copies, SampleSpan block, int32_t restEnd,
                                          double samplesPerBit) {
  std::vector<double> ratios = SignalToNoise(copies, {block.From, std::max(block.To, restEnd)});
  // The rest ends where the signal last stood over the noise: what follows is the quiet after the block.
  const size_t read = static_cast<size_t>((block.To - block.From) / kWindow);
  while (ratios.size() > read && ratios.back() < 1) ratios.pop_back();
  // A window of the noise's chance peaks over the signal within a run does not break it.
  const auto weakAt = [&ratios](size_t i) {
    return ratios[i] < 1 || (i > 0 && i + 1 < ratios.size() && ratios[i - 1] < 1 && ratios[i + 1] < 1);
  };
  size_t bestFrom = 0, bestLength = 0;
  for (size_t i = 0; i < ratios.size();) {
    if (!weakAt(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < ratios.size() && weakAt(end)) ++end;
    if (end - i > bestLength) bestFrom = i, bestLength = end - i;
    i = end;
  }
  if (bestLength < kShortestRun) return std::nullopt;
  // The run's median window, unbounded (the noise's ups and downs cancel),
  // so that the windows half over its edges do not lift it.
  std::vector<double> run(ratios.begin() + static_cast<long>(bestFrom),
                          ratios.begin() + static_cast<long>(bestFrom + bestLength));
  std::nth_element(run.begin(), run.begin() + static_cast<long>(run.size() / 2), run.end());
  const double ratio = run[run.size() / 2];
  WeakStretch weak;
  weak.From = block.From + static_cast<int32_t>(bestFrom) * kWindow;
  weak.To = weak.From + static_cast<int32_t>(bestLength) * kWindow;
  // The noise's own spread over the run bounds the depth that can be told:
  // twice that of a median of its windows (1.25 times a mean's).
  const double resolved = 2 * 1.25 * kWindowPowerSpread / std::sqrt(static_cast<double>(bestLength));
  weak.Deeper = ratio < resolved;
  weak.DbBelowNoise = -10.0 * std::log10(std::max(ratio, resolved));
  weak.Bits = std::max(1, static_cast<int>(std::lround((weak.To - weak.From) / samplesPerBit)));
  return weak;
}

std::string WeakStretchText(const WeakStretch& weak) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%.0f dB below the noise for %d ms, about %d bit%s", weak.Deeper ? "over " : "",
                weak.DbBelowNoise, static_cast<int>(std::lround((weak.To - weak.From) / 48.0)), weak.Bits,
                weak.Bits == 1 ? "" : "s");
  return text;
}

std::optional<WeakestLoss> NoteWeakStretches(Tape& tape, const std::vector<SampleArchive*>& copies) {
  std::optional<WeakestLoss> weakest;
  std::optional<std::vector<NoisyCopy>> noisy;  // measured at the first block left bad
  for (size_t i = 0; i < tape.size(); ++i) {
    TapeItem& item = tape[i];
    if (!item.IsBlock()) continue;
    DataBlock& block = item.Block();
    if (block.ChecksumOk() || block.ChecksumUnknown) continue;
    if (!noisy) {
      noisy.emplace();
      for (SampleArchive* copy : copies)
        if (const std::optional<double> noise = NoisePower(*copy)) noisy->push_back({copy, *noise});
    }
    if (noisy->empty()) break;
    const std::optional<WeakStretch> weak = WeakestStretch(*noisy, {item.From(), item.To()}, EndOfUnreadRest(tape, i), SamplesPerBit(block));
    if (!weak) continue;
    block.Note("weakest: " + WeakStretchText(*weak));
    if (!weakest || weak->To - weak->From > weakest->Stretch.To - weakest->Stretch.From)
      weakest = WeakestLoss{*weak, block.Info.StartPos};
  }
  return weakest;
}
