// Regular signal: the lengths of a stretch's pulses gathered into a few
// lengths, each pulse within kPulseShare of its length's mean.
#include "recovery/regular_signal.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/rom_timing.h"
#include "recovery/playback_check.h"
#include "recovery/turbo_reader.h"

namespace {

// A pulse sequence this long at most (one TZX block of pulses): the bits of
// a scheme no reader decodes run longer, and stay raw.
constexpr size_t kMostSequencePulses = 255;
constexpr size_t kMostLengths = 4;

struct Length {
  double Sum = 0;
  size_t Count = 0;
  double Mean() const { return Sum / static_cast<double>(Count); }
};

// The lengths of sorted `sorted`: a new one where a pulse is longer than
// the one before by more than the tolerance.
std::vector<Length> GatherLengths(const std::vector<double>& sorted) {
  std::vector<Length> lengths;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i == 0 || sorted[i] > sorted[i - 1] * (1 + kPulseShare)) lengths.emplace_back();
    lengths.back().Sum += sorted[i];
    ++lengths.back().Count;
  }
  return lengths;
}

// The mean of the length `pulse` falls in, when it lies within the tolerance of it.
std::optional<double> MeanOf(double pulse, const std::vector<Length>& lengths) {
  for (const Length& length : lengths) {
    const double mean = length.Mean();
    if (std::fabs(pulse - mean) <= kPulseShare * mean) return mean;
  }
  return std::nullopt;
}

int32_t Rounded(double tstates) { return static_cast<int32_t>(std::lround(tstates)); }

// The crossings of samples [from, to) of the line between their two levels,
// a crossing counted only when the signal goes on past a hysteresis beyond
// it: where a tone or a few pulses follow a pause, the follower's centre is
// still settling from the pause's level, and would make the pulses of one
// side longer than the other's.
constexpr double kLevelPercentile = 0.05;  // of the samples either side: their level
constexpr double kCrossingHysteresis = 0.2;  // of the half swing
constexpr double kLeastSwing = 600;          // of 32768, peak to peak

std::vector<double> Crossings(const std::vector<int16_t>& samples, int32_t from) {
  if (samples.size() < 2) return {};
  std::vector<int16_t> sorted = samples;
  const size_t low = static_cast<size_t>(kLevelPercentile * (sorted.size() - 1));
  const size_t high = sorted.size() - 1 - low;
  std::nth_element(sorted.begin(), sorted.begin() + low, sorted.end());
  const double bottom = sorted[low];
  std::nth_element(sorted.begin(), sorted.begin() + high, sorted.end());
  const double top = sorted[high];
  if (top - bottom < kLeastSwing) return {};
  const double centre = (top + bottom) / 2, hysteresis = kCrossingHysteresis * (top - bottom) / 2;
  std::vector<double> crossings;
  int side = 0;
  double crossing = -1;    // the last crossing of the centre
  double lastStrong = -1;  // the last sample beyond the hysteresis
  double afterStrong = -1;  // the first crossing after it
  for (size_t i = 1; i < samples.size(); ++i) {
    const double before = samples[i - 1] - centre, now = samples[i] - centre;
    if ((before > 0) != (now > 0) && before != now) {
      crossing = static_cast<double>(i) - 1 + before / (before - now);
      if (afterStrong < 0) afterStrong = crossing;
    }
    const int nowSide = now > hysteresis ? 1 : now < -hysteresis ? -1 : 0;
    if (nowSide != 0) {
      lastStrong = static_cast<double>(i);
      afterStrong = -1;
    }
    if (nowSide == 0 || nowSide == side) continue;
    // The first pulse starts where the signal left the pause's level.
    if (crossing >= 0 || side != 0) crossings.push_back(from + std::max(crossing, 0.0));
    side = nowSide;
  }
  // The last ends where the signal went back to it, or last stood beyond the hysteresis.
  if (side != 0) crossings.push_back(from + (afterStrong >= 0 ? afterStrong : lastStrong + 1));
  return crossings;
}

// Whether the pulse follower, which reads the recording for every reader
// and for the self-check, hears the same pulses as `written` (in T-states,
// from the first crossing on), each within kPulseShare, but for a few: after
// a pause the follower's level settles over the first pulses, which it
// hears as one long pulse or weak ones, and those are not compared. Else
// the pulses are too short or too weak to tell, and the stretch stays raw.
constexpr double kMostUnheardShare = 0.01;
constexpr size_t kMostUnheard = 2;
constexpr size_t kSettlingPulses = 8;
constexpr double kSettlingShare = 0.5;  // of the median peak: weaker is the follower settling

bool HeardAlike(SampleArchive& archive, const std::vector<double>& crossings, const std::vector<double>& written) {
  std::vector<HeardPulse> heard;
  if (!FollowPulses(archive, static_cast<int32_t>(crossings.front()), static_cast<int32_t>(std::ceil(crossings.back())),
                    [&](const HeardPulse& pulse) { heard.push_back(pulse); }) ||
      heard.empty())
    return false;
  std::vector<double> peaks;
  for (const HeardPulse& pulse : heard) peaks.push_back(pulse.Peak);
  std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
  const double median = peaks[peaks.size() / 2];
  size_t first = 0;
  for (size_t i = 0; i < std::min(kSettlingPulses, heard.size()); ++i)
    if (heard[i].Length > kLongestImagePulse || heard[i].Peak < kSettlingShare * median) first = i + 1;
  // The written pulse at the same place as the first heard one compared.
  const double settled = first < heard.size() ? heard[first].Start : crossings.back();
  size_t at = static_cast<size_t>(std::lower_bound(crossings.begin(), crossings.end(), settled - kPulseFloor) -
                                  crossings.begin());
  const size_t compared = std::min(heard.size() - first, written.size() - std::min(at, written.size()));
  size_t differing = (heard.size() - first) - compared + (written.size() - std::min(at, written.size())) - compared;
  for (size_t i = 0; i < compared; ++i, ++at) {
    const double length = heard[first + i].Length * Rom::TStatesPerSample;
    differing += std::fabs(length - written[at]) > std::max(kPulseShare * written[at], kPulseFloor * Rom::TStatesPerSample);
  }
  return differing <= std::max(kMostUnheard, static_cast<size_t>(kMostUnheardShare * static_cast<double>(written.size())));
}

}  // namespace

std::optional<TapeItem> RegularPulses(const std::vector<double>& pulses, int32_t from, int32_t to) {
  if (pulses.empty()) return std::nullopt;
  std::vector<double> sorted = pulses;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<Length> lengths = GatherLengths(sorted);
  if (lengths.size() > kMostLengths) return std::nullopt;
  for (double pulse : sorted)
    if (!MeanOf(pulse, lengths).has_value()) return std::nullopt;
  if (lengths.size() == 1) return Tone{from, to, Rounded(lengths[0].Mean()), static_cast<int32_t>(pulses.size())};
  if (pulses.size() > kMostSequencePulses) return std::nullopt;
  PulseSequence sequence{from, to, {}};
  sequence.Lengths.reserve(pulses.size());
  for (double pulse : pulses) sequence.Lengths.push_back(Rounded(*MeanOf(pulse, lengths)));
  return sequence;
}

std::optional<TapeItem> RegularSignal(SampleArchive& archive, int32_t from, int32_t to) {
  const std::vector<int16_t> samples = archive.Slice(from, to);
  if (samples.size() < static_cast<size_t>(std::max(0, to - from))) return std::nullopt;
  const std::vector<double> crossings = Crossings(samples, from);
  if (crossings.size() < 2) return std::nullopt;
  std::vector<double> lengths;
  lengths.reserve(crossings.size() - 1);
  for (size_t i = 1; i < crossings.size(); ++i) {
    const double length = crossings[i] - crossings[i - 1];
    if (length > kLongestImagePulse) return std::nullopt;  // a silence between the pulses
    lengths.push_back(length * Rom::TStatesPerSample);
  }
  std::optional<TapeItem> regular = RegularPulses(lengths, static_cast<int32_t>(std::floor(crossings.front())),
                                                  static_cast<int32_t>(std::ceil(crossings.back())));
  if (!regular.has_value()) return std::nullopt;
  std::vector<double> written;
  if (regular->IsTone())
    written.assign(static_cast<size_t>(regular->AsTone().Pulses), regular->AsTone().Length);
  else
    written.assign(regular->AsPulseSequence().Lengths.begin(), regular->AsPulseSequence().Lengths.end());
  if (!HeardAlike(archive, crossings, written)) return std::nullopt;
  return regular;
}
