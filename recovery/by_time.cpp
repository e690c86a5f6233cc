// Copies of a stretch combined by time: channels by their lag, takes by a map of their moments.
#include "recovery/by_time.h"

#include <algorithm>
#include <cmath>

#include "recovery/bit_sync_reader.h"

namespace {

constexpr int32_t kHeadLagReach = 12;    // samples: how far apart a recording's channels may lie
constexpr int32_t kStrengthReach = 24;   // samples either side of one: a millisecond in all
constexpr double kSameSignal = 0.3;      // the least correlation of stretches of one signal
constexpr float kCombinedLevel = 8000;   // the combined signal's level

// Pieces of a take correlated with the other take's: their length, how far
// apart they lie, and how well they must correlate to fix a moment.
constexpr int32_t kPiece = 1024;
constexpr int32_t kPieceStep = 12000;
constexpr double kPieceCorrelates = 0.5;
constexpr double kMostSpeedApart = 0.03;  // takes play within 3 % of each other's speed
constexpr int32_t kTrackReach = 24;       // samples: how far a moment may lie from where the speed puts it
constexpr int kMostPiecesToStart = 8;

// The correlation of a[from, from + count) with b shifted by `lag` (b[i +
// lag] against a[i]), over the samples both have; 0 where they have none.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int64_t from, int64_t count,
                   int64_t lag) {
  const int64_t first = std::max({from, -lag, int64_t{0}});
  const int64_t last = std::min({from + count, static_cast<int64_t>(b.size()) - lag, static_cast<int64_t>(a.size())});
  double ab = 0, aa = 0, bb = 0;
  for (int64_t i = first; i < last; ++i) {
    const double x = a[static_cast<size_t>(i)], y = b[static_cast<size_t>(i + lag)];
    ab += x * y, aa += x * x, bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The lag within `reach` of `guess` at which a's piece from `at` correlates
// best with b, to a fraction of a sample (the peak of a parabola through the
// best lag and its neighbours), and that correlation.
struct Lag {
  double Samples = 0;
  double Correlation = -1;
};

// A wide search goes in strides of a few samples (narrower than a pulse's
// half), then sample by sample about the best.
Lag BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int64_t at, int64_t count, int64_t guess,
            int64_t reach) {
  const int64_t stride = reach > 8 * kTrackReach ? 3 : 1;
  int64_t best = guess;
  double bestR = -2;
  const auto search = [&](int64_t from, int64_t to, int64_t by) {
    for (int64_t lag = from; lag <= to; lag += by) {
      const double r = Correlation(a, b, at, count, lag);
      if (r > bestR) bestR = r, best = lag;
    }
  };
  search(guess - reach, guess + reach, stride);
  if (stride > 1) search(best - stride + 1, best + stride - 1, 1);
  const double before = Correlation(a, b, at, count, best - 1), after = Correlation(a, b, at, count, best + 1);
  const double bend = before - 2 * bestR + after;
  const double shift = bend < 0 ? std::clamp(0.5 * (before - after) / bend, -0.5, 0.5) : 0;
  return {static_cast<double>(best) + shift, bestR};
}

// The mean magnitude of x about each sample, over kStrengthReach either side.
std::vector<float> Strength(const std::vector<int16_t>& x, int32_t lag) {
  const int64_t n = static_cast<int64_t>(x.size());
  const auto at = [&](int64_t i) {
    const int64_t j = i + lag;
    return j >= 0 && j < n ? std::abs(static_cast<int>(x[static_cast<size_t>(j)])) : 0;
  };
  std::vector<float> strength(x.size());
  double sum = 0;
  for (int64_t i = -kStrengthReach; i < kStrengthReach; ++i) sum += at(i);
  for (int64_t i = 0; i < n; ++i) {
    sum += at(i + kStrengthReach);
    strength[static_cast<size_t>(i)] = static_cast<float>(sum / (2 * kStrengthReach + 1));
    sum -= at(i - kStrengthReach);
  }
  return strength;
}

// A copy as it goes into the combined signal: moved by `Lag` samples, times
// `Gain` (its polarity over its level).
struct Placed {
  const std::vector<int16_t>* Samples;
  int32_t Lag;
  float Gain;
};

}  // namespace

std::vector<int16_t> CombinedByTime(const std::vector<std::vector<int16_t>>& copies) {
  if (copies.size() < 2) return {};
  const std::vector<int16_t>& first = copies.front();
  const int64_t n = static_cast<int64_t>(first.size());
  std::vector<Placed> placed;
  for (const std::vector<int16_t>& copy : copies) {
    const float level = SignalLevel(copy);
    if (copy.size() != first.size() || level <= 0) continue;
    Lag lag{0, 0};
    if (&copy == &first) {
      lag.Correlation = 1;
    } else {
      for (int32_t d = -kHeadLagReach; d <= kHeadLagReach; ++d) {
        const double r = Correlation(first, copy, 0, n, d);
        if (std::fabs(r) > std::fabs(lag.Correlation)) lag = {static_cast<double>(d), r};
      }
    }
    if (std::fabs(lag.Correlation) < kSameSignal) continue;
    placed.push_back({&copy, static_cast<int32_t>(lag.Samples), (lag.Correlation < 0 ? -1.0f : 1.0f) / level});
  }
  if (placed.size() < 2 || placed.front().Samples != &first) return {};
  std::vector<float> sum(first.size(), 0);
  for (const Placed& copy : placed) {
    const std::vector<float> strength = Strength(*copy.Samples, copy.Lag);
    const float magnitude = std::fabs(copy.Gain);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t j = i + copy.Lag;
      if (j < 0 || j >= n) continue;
      const float weight = strength[static_cast<size_t>(i)] * magnitude;
      sum[static_cast<size_t>(i)] += copy.Gain * (*copy.Samples)[static_cast<size_t>(j)] * weight * weight;
    }
  }
  std::vector<int16_t> combined(first.size());
  for (size_t i = 0; i < combined.size(); ++i)
    combined[i] = static_cast<int16_t>(std::clamp(sum[i] * kCombinedLevel, -32767.0f, 32767.0f));
  return combined;
}

bool FindTimeMap(const std::vector<int16_t>& reference, const std::vector<int16_t>& other, int32_t startNear,
                 TimeMap& map) {
  const int64_t length = static_cast<int64_t>(reference.size());
  const int64_t pieces = (length - kPiece) / kPieceStep;
  if (pieces < 3 || other.empty()) return false;
  const auto pieceAt = [](int64_t k) { return k * kPieceStep + kPieceStep / 2; };
  // A first moment, searched for widely, from `startNear` on.
  const int64_t wide = static_cast<int64_t>(std::abs(static_cast<double>(other.size()) - length) +
                                            kMostSpeedApart * static_cast<double>(length)) + kPieceStep;
  int64_t start = std::clamp<int64_t>(startNear / kPieceStep, 0, pieces - 1);
  Lag first;
  for (int tries = 0; start < pieces && tries < kMostPiecesToStart; ++start, ++tries) {
    first = BestLag(reference, other, pieceAt(start), kPiece, 0, wide);
    if (first.Correlation >= kPieceCorrelates) break;
  }
  if (first.Correlation < kPieceCorrelates) return false;
  std::vector<std::pair<double, double>> anchors{{pieceAt(start), pieceAt(start) + first.Samples}};
  // Then piece by piece either way, each where the last two put it.
  for (const int step : {1, -1}) {
    std::vector<std::pair<double, double>> found{anchors.front()};
    for (int64_t k = start + step; k >= 0 && k < pieces; k += step) {
      const auto& last = found.back();
      const double at = static_cast<double>(pieceAt(k));
      double rate = 1;
      int64_t reach = static_cast<int64_t>(kMostSpeedApart * kPieceStep) + kTrackReach;
      if (found.size() >= 2) {
        const auto& earlier = found[found.size() - 2];
        rate = (last.second - earlier.second) / (last.first - earlier.first);
        reach = kTrackReach;
      }
      const double guess = last.second + rate * (at - last.first) - at;
      const Lag lag = BestLag(reference, other, pieceAt(k), kPiece, std::lround(guess), reach);
      if (lag.Correlation >= kPieceCorrelates) found.push_back({at, at + lag.Samples});
    }
    if (step < 0) std::reverse(found.begin(), found.end());
    if (step > 0) anchors = found;
    else anchors.insert(anchors.begin(), found.begin(), found.end() - 1);
  }
  if (anchors.size() < 3) return false;
  // A piece's moment is its middle.
  for (auto& [at, there] : anchors) at += kPiece / 2, there += kPiece / 2;
  map.Anchors = std::move(anchors);
  return true;
}

std::vector<int16_t> Resampled(const std::vector<int16_t>& other, const TimeMap& map, size_t length) {
  std::vector<int16_t> out(length, 0);
  const auto& anchors = map.Anchors;
  if (anchors.size() < 2) return out;
  size_t segment = 0;  // anchors[segment], anchors[segment + 1] hold position i, or the nearest two
  for (size_t i = 0; i < length; ++i) {
    const double at = static_cast<double>(i);
    while (segment + 2 < anchors.size() && at >= anchors[segment + 1].first) ++segment;
    const auto& [a, aThere] = anchors[segment];
    const auto& [b, bThere] = anchors[segment + 1];
    const double there = aThere + (at - a) * (bThere - aThere) / (b - a);
    const double whole = std::floor(there);
    const int64_t j = static_cast<int64_t>(whole);
    if (j < 0 || j + 1 >= static_cast<int64_t>(other.size())) continue;
    const double part = there - whole;
    out[i] = static_cast<int16_t>(std::lround(other[static_cast<size_t>(j)] * (1 - part) +
                                              other[static_cast<size_t>(j + 1)] * part));
  }
  return out;
}
