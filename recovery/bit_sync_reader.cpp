// The bit-synchronous reader: pilot and sync by half waves, bits by their whole length.
#include "recovery/bit_sync_reader.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/block_judge.h"
#include "core/rom_timing.h"
#include "recovery/trust.h"

namespace {

constexpr int kPilotHalvesNeeded = 200;  // a header's pilot has 8063, a data block's 3223
constexpr int kSilentBitsToEnd = 8;
// How far a bit's measured edge moves the timing from where it was expected.
constexpr double kEdgeWeight = 0.6;

struct HalfWave {
  int32_t Start, Length;
};

// Samples either side of the one smoothed: at the ROM's timings seven in
// all, which keeps a sync pulse (about nine samples) and takes noise 8 dB
// down; fewer for shorter pulses, a third of a zero pulse either side.
int32_t SmoothReach(double zeroHalf) { return std::clamp(static_cast<int32_t>(zeroHalf / 3), 1, 3); }

// The half waves of the signal smoothed over 2 * `reach` + 1
// samples, with hysteresis so that noise about zero does not split them.
std::vector<HalfWave> HalfWaves(const std::vector<int16_t>& x, float threshold, int32_t reach) {
  std::vector<HalfWave> waves;
  const int32_t n = static_cast<int32_t>(x.size());
  int sign = 0;
  int32_t start = 0, lastCrossing = 0;
  float previous = 0;
  double sum = 0;  // of x[i - reach, i + reach]
  for (int32_t i = 0; i < std::min(n, 2 * reach); ++i) sum += x[static_cast<size_t>(i)];
  for (int32_t i = reach; i + reach < n; ++i) {
    sum += x[static_cast<size_t>(i + reach)];
    if (i > reach) sum -= x[static_cast<size_t>(i - reach - 1)];
    const float y = static_cast<float>(sum / (2 * reach + 1));
    if ((y >= 0) != (previous >= 0)) lastCrossing = i;
    previous = y;
    const int now = y > threshold ? 1 : y < -threshold ? -1 : 0;
    if (now == 0 || now == sign) continue;
    if (sign != 0) waves.push_back({start, lastCrossing - start});
    sign = now;
    start = lastCrossing;
  }
  return waves;
}

// A half wave of a pilot of half waves `pilotLength` long, past a break in
// it: within a fifth of it, but nearer it than a one bit's half (at the
// ROM's timings 0.79 of it, which at a slightly low speed lies within that
// fifth too): the one bits after a sync must not carry the pilot on past it.
// `shortest`: the midpoint between a pilot half and a one bit's, in pilot halves.
bool PilotLike(double length, double pilotLength, double shortest) {
  return length >= pilotLength * shortest && length <= pilotLength * 1.2;
}

// Most of the half waves after wave `w` have the pilot's length.
bool PilotGoesOn(const std::vector<HalfWave>& waves, size_t w, double pilotLength, double shortest) {
  constexpr size_t kLook = 8, kMostFit = 6;
  size_t fit = 0;
  for (size_t k = w + 1; k <= w + kLook && k < waves.size(); ++k)
    fit += PilotLike(waves[k].Length, pilotLength, shortest);
  return fit >= kMostFit;
}

float Median(std::vector<float> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

float MeanOfLast(const std::vector<float>& values, size_t count) {
  double sum = 0;
  for (size_t i = values.size() - count; i < values.size(); ++i) sum += values[i];
  return static_cast<float>(sum / static_cast<double>(count));
}

// The bits read so far end on two zero bytes: a cut there keeps the
// checksum, whatever was cut off (zero bytes add nothing to it).
bool EndsOnZeroBytes(const std::vector<uint8_t>& bits) {
  constexpr long kZeroBits = 16;
  return static_cast<long>(bits.size()) >= kZeroBits &&
         std::all_of(bits.end() - kZeroBits, bits.end(), [](uint8_t bit) { return bit == 0; });
}

// Data goes on after `end`: the signal is back within a dropout's length,
// in half waves of zero and one bits (`zeroHalf` and twice that), not in
// the pilot of a block after a pause.
bool DataGoesOnAfter(const std::vector<HalfWave>& waves, double end, double zeroHalf) {
  constexpr double kLongestDropout = 48000 * 0.1;  // far shorter than the pause before a pilot
  constexpr size_t kLook = 16, kMostFit = 12;
  // Halfway between a one bit's half wave and a pilot's.
  constexpr double kLongestDataHalf = (2.0 + static_cast<double>(Rom::PilotPulse) / Rom::ZeroPulse) / 2;
  auto wave = std::lower_bound(waves.begin(), waves.end(), end,
                               [](const HalfWave& each, double at) { return each.Start < at; });
  if (wave == waves.end() || wave->Start > end + kLongestDropout) return false;
  size_t fit = 0;
  for (size_t looked = 0; wave != waves.end() && looked < kLook; ++wave, ++looked)
    fit += wave->Length >= 0.6 * zeroHalf && wave->Length <= kLongestDataHalf * zeroHalf;
  return fit >= kMostFit;
}

class BitReader {
 public:
  BitReader(const std::vector<int16_t>& x, int polarity) : x_(x), p_(static_cast<float>(polarity)) {}

  // p times the sum of the samples in [from, to).
  float Sum(double from, double to) const {
    const int32_t a = std::max<int32_t>(0, static_cast<int32_t>(std::lround(from)));
    const int32_t b = std::min<int32_t>(static_cast<int32_t>(x_.size()), static_cast<int32_t>(std::lround(to)));
    double sum = 0;
    for (int32_t i = a; i < b; ++i) sum += x_[static_cast<size_t>(i)];
    return p_ * static_cast<float>(sum);
  }

  // p times the mean of the samples in [from, to).
  float Mean(double from, double to) const {
    const int32_t a = std::max<int32_t>(0, static_cast<int32_t>(std::lround(from)));
    const int32_t b = std::min<int32_t>(static_cast<int32_t>(x_.size()), static_cast<int32_t>(std::lround(to)));
    if (b <= a) return 0;
    double sum = 0;
    for (int32_t i = a; i < b; ++i) sum += x_[static_cast<size_t>(i)];
    return p_ * static_cast<float>(sum / (b - a));
  }

  // The edge from against to with the polarity nearest `at`, within three samples.
  double Edge(double at, double halfLength) const {
    const double reach = std::max(2.0, halfLength * 0.8);
    double best = at;
    float bestScore = -1e30f;
    for (int d = -3; d <= 3; ++d) {
      const float score = Mean(at + d, at + d + reach) - Mean(at + d - reach, at + d);
      if (score > bestScore) bestScore = score, best = at + d;
    }
    return best;
  }

 private:
  const std::vector<int16_t>& x_;
  float p_;
};

// A block's lead in samples at standard speed: its pilot half wave, its
// sync pulses, and the first pulse of a zero bit.
struct LeadShape {
  double PilotHalf;
  const std::vector<int32_t>& SyncPulses;  // in T-states
  double SyncTotal;
  double ZeroFirst;
  double ShortestPilotHalf;  // see PilotLike
};

struct Sync {
  double Start;
  int Polarity;  // the sign of its first pulse
  float Fit;     // how well the last pilot half, the sync and a bit's first half fit there,
                 // in samples at the pilot's level
};

// Where the sync after a pilot of half waves `speed` times the standard's
// begins, half wave `w` being the first after the pilot: of the places from
// the start of the half wave before it to `to`, the one where the last pilot
// half, the sync pulses and a bit's first half fit the signal best.
// Noise can merge the first sync pulse into the pilot half before it, and
// the half wave after it then passes for the sync.
Sync FindSync(const std::vector<int16_t>& x, const std::vector<HalfWave>& waves, size_t w, const LeadShape& lead,
              double speed, int32_t to) {
  const BitReader signal(x, 1);
  const double pilot = lead.PilotHalf * speed, zero = lead.ZeroFirst * speed;
  Sync best{static_cast<double>(waves[w].Start), 1, -1};
  for (int32_t at = waves[w - 1].Start - 3; at <= to; ++at) {
    // Pulses of alternate signs: the pilot half against the first sync pulse.
    float fit = -signal.Sum(at - pilot, at);
    double from = at;
    float sign = 1;
    for (int32_t pulse : lead.SyncPulses) {
      const double length = pulse * Rom::SamplesPerTState * speed;
      fit += sign * signal.Sum(from, from + length);
      from += length, sign = -sign;
    }
    fit += sign * signal.Sum(from, from + zero);
    if (std::fabs(fit) > best.Fit) best = {static_cast<double>(at), fit >= 0 ? 1 : -1, std::fabs(fit)};
  }
  const float level = std::fabs(signal.Mean(waves[w - 1].Start, waves[w - 1].Start + waves[w - 1].Length));
  if (level > 0) best.Fit /= level;
  return best;
}

// A sync found within a half wave too long for one (noise kept its second
// pulse from crossing back) fits the template over this much of its length:
// silence after the pilot fits half of it.
constexpr double kMergedSyncFit = 0.6;

struct Pilot {
  size_t RunStart;    // its first half wave
  size_t After;       // the half wave after it
  double HalfLength;  // in samples
  Sync Begins;
};

// The first pilot from wave `from` on whose half waves lie in [pilotLow,
// pilotHigh] and which a sync ends: a half wave shorter than a pilot half
// after it, or a sync that fits well within a longer one.
std::optional<Pilot> NextPilot(const std::vector<int16_t>& x, const std::vector<HalfWave>& waves, size_t from,
                               const LeadShape& lead, double pilotLow, double pilotHigh) {
  size_t w = from;
  while (w < waves.size()) {
    // A long run of half waves of one length, within a fifth.
    size_t runStart = w, run = 0;
    double runLength = 0;
    for (; w < waves.size(); ++w) {
      const double length = waves[w].Length;
      const bool fits = length >= lead.PilotHalf * 0.6 && length <= lead.PilotHalf * 1.6 &&
                        (run == 0 || std::fabs(length - runLength) <= runLength * 0.2);
      if (fits) {
        if (run == 0) runStart = w, runLength = length;
        runLength += (length - runLength) / std::min<double>(++run, 64);
        continue;
      }
      // Noise that split or merged a half wave, not the end: the pilot goes on.
      if (run > 0 && PilotGoesOn(waves, w, runLength, lead.ShortestPilotHalf)) continue;
      if (run >= kPilotHalvesNeeded) break;
      run = 0;
    }
    if (w >= waves.size() || run < kPilotHalvesNeeded) return std::nullopt;
    // Not a run of one bits, nor a tone of another speed.
    if (runLength >= pilotLow && runLength <= pilotHigh) {
      const double speed = runLength / lead.PilotHalf;  // samples per standard sample: above 1 is slow
      const HalfWave& after = waves[w];
      if (after.Length <= runLength * 0.75)
        return Pilot{runStart, w, runLength, FindSync(x, waves, w, lead, speed, after.Start + 3)};
      const Sync within = FindSync(x, waves, w, lead, speed, after.Start + after.Length + 3);
      const double templateLength = (lead.PilotHalf + lead.SyncTotal + lead.ZeroFirst) * speed;
      if (within.Fit >= kMergedSyncFit * templateLength) return Pilot{runStart, w, runLength, within};
    }
    ++w;
  }
  return std::nullopt;
}

}  // namespace

// Counted in a table of magnitudes rather than a copy of the samples.
float SignalLevel(const std::vector<int16_t>& x) {
  std::vector<size_t> count(32769, 0);
  for (int16_t sample : x) ++count[static_cast<size_t>(std::abs(static_cast<int>(sample)))];
  const size_t rank = x.size() * 9 / 10;
  size_t below = 0;
  for (size_t magnitude = 0; magnitude < count.size(); ++magnitude) {
    below += count[magnitude];
    if (below > rank) return static_cast<float>(magnitude);
  }
  return 0;
}

std::vector<BitSyncBlock> ReadBitSynchronous(const std::vector<int16_t>& samples, int32_t offset,
                                             int32_t expectedLength, int speedPercent, const BitTiming& timing) {
  // The pulses in samples at standard speed, and the bits' pulses in the
  // zero's first (which the timing follows).
  int32_t syncPulses = 0;
  for (int32_t pulse : timing.Sync) syncPulses += pulse;
  const double standardPilot = timing.PilotPulse * Rom::SamplesPerTState;
  const double standardSync = syncPulses * Rom::SamplesPerTState;
  const double standardZero = timing.Zero[0] * Rom::SamplesPerTState;
  const double zeroSecond = static_cast<double>(timing.Zero[1]) / timing.Zero[0];
  const double oneFirst = static_cast<double>(timing.One[0]) / timing.Zero[0];
  const double oneSecond = static_cast<double>(timing.One[1]) / timing.Zero[0];
  const int32_t oneLonger = std::max(timing.One[0], timing.One[1]);
  const double shortestPilotHalf = (1 + static_cast<double>(oneLonger) / timing.PilotPulse) / 2;
  // A pilot half wave at the speed the tape ran at nearby, or near the
  // standard: a run of one bits (0.79 of a pilot half) must not pass for one.
  const double pilotHalf = speedPercent > 0 ? standardPilot * 100.0 / speedPercent : standardPilot;
  const double pilotLow = pilotHalf * (speedPercent > 0 ? 0.9 : 0.86), pilotHigh = pilotHalf * (speedPercent > 0 ? 1.1 : 1.2);
  std::vector<BitSyncBlock> blocks;
  const std::vector<int16_t>& x = samples;
  if (x.size() < 1000) return blocks;
  const float level = SignalLevel(x);
  if (level <= 0) return blocks;
  const std::vector<HalfWave> waves = HalfWaves(x, level * 0.3f, SmoothReach(standardZero));

  size_t w = 0;
  int32_t expected = expectedLength;
  const LeadShape lead{standardPilot, timing.Sync, standardSync, standardZero, shortestPilotHalf};
  while (const std::optional<Pilot> pilot = NextPilot(x, waves, w, lead, pilotLow, pilotHigh)) {
    w = pilot->After;
    const size_t runStart = pilot->RunStart;
    const double runLength = pilot->HalfLength;
    const double speed = runLength / standardPilot;  // samples per standard sample: above 1 is slow
    const Sync& sync = pilot->Begins;
    // The data start on the level of the sync's first pulse, after an even count of them.
    const BitReader reader(x, timing.Sync.size() % 2 == 0 ? sync.Polarity : -sync.Polarity);
    double h0 = standardZero * speed;
    const float pilotLevel = std::fabs(BitReader(x, 1).Mean(waves[w - 1].Start, waves[w - 1].Start + waves[w - 1].Length));
    double t = reader.Edge(sync.Start + standardSync * speed, h0);

    BitSyncBlock block;
    std::vector<uint8_t> bits;
    std::vector<float> strengths;
    std::vector<double> bitEnds;  // where each bit ends
    float recentStrength = 0;  // the sum of the last kSilentBitsToEnd strengths
    // Weak bits at the end are the silence after the block, not its bits.
    const auto dropWeakEnd = [&] {
      while (!bits.empty() && strengths.back() < pilotLevel * 0.5f) bits.pop_back(), strengths.pop_back();
    };
    // A block of a known length reads on through a dropout, which looks like
    // silence, but not into the next block's pilot: one that slipped bits is
    // short, and what comes after it is another block.
    double readUntil = static_cast<double>(x.size());
    if (expected > 0)
      if (const std::optional<Pilot> next = NextPilot(x, waves, w + 1, lead, pilotLow, pilotHigh))
        readUntil = waves[next->RunStart].Start;
    while (t + 4 * h0 < readUntil) {
      // Where a one's first pulse goes on past a zero's, and where a zero is
      // over and the next bit begins while a one's second pulse goes on.
      const double zero[2] = {h0, zeroSecond * h0}, one[2] = {oneFirst * h0, oneSecond * h0};
      const double zeroEnd = zero[0] + zero[1];
      const float margin = reader.Mean(t + zero[0], t + one[0]) - reader.Mean(t + zeroEnd, t + (zeroEnd + zero[0]));
      const int bit = margin > 0 ? 1 : 0;
      const double* halves = bit == 1 ? one : zero;
      // A bit's strength: how far its halves stand apart.
      const float strength =
          reader.Mean(t, t + halves[0]) - reader.Mean(t + halves[0], t + (halves[0] + halves[1]));
      bits.push_back(static_cast<uint8_t>(bit));
      block.Confidence.push_back(std::fabs(margin) / 2);
      strengths.push_back(strength);
      recentStrength += strength;
      if (strengths.size() > kSilentBitsToEnd) recentStrength -= strengths[strengths.size() - 1 - kSilentBitsToEnd];
      // The bit's end, where its edge is found, pulled towards where the
      // timing so far expects it: noise moves a single edge, not the tape.
      const double predicted = t + (halves[0] + halves[1]);
      const double end = predicted + (reader.Edge(predicted, h0) - predicted) * kEdgeWeight;
      // A timing that no longer moves forward reads no more bits: the block ends.
      if (!(end > t)) break;
      // The speed follows the measured bit, slowly.
      h0 += ((end - t) / (bit == 1 ? oneFirst + oneSecond : 1 + zeroSecond) - h0) * 0.05;
      t = end;
      bitEnds.push_back(t);
      if (expected > 0 && bits.size() >= static_cast<size_t>(expected) * 8) {
        // Read past its end, the block slipped a bit on its way: it is
        // shorter than it must be, however its checksum came out.
        dropWeakEnd();
        break;
      }
      if (expected == 0 && strengths.size() >= kSilentBitsToEnd &&
          recentStrength < kSilentBitsToEnd * pilotLevel * 0.35f) {
        // The signal has ended.
        dropWeakEnd();
        // Bits past the last whole byte that stand out much less than the
        // block's are noise in the silence after it: the block ends on that byte.
        const size_t extra = bits.size() % 8;
        if (extra > 0 && bits.size() > 8 &&
            MeanOfLast(strengths, extra) < 0.5f * Median(strengths))
          bits.resize(bits.size() - extra), strengths.resize(strengths.size() - extra);
        // Two zero bytes straight into more data are no end: a dropout in a
        // run of zero bytes cut the block there, its checksum holding still.
        const bool cutInZeros = EndsOnZeroBytes(bits) && DataGoesOnAfter(waves, bitEnds[bits.size() - 1], h0);
        block.Block.EndsOnByte = !bits.empty() && bits.size() % 8 == 0 && !cutInZeros;
        break;
      }
    }
    // Stopped before the samples ended, at the next pilot or where the timing
    // stalled: what was read last is the silence after the block.
    if (expected > 0 && t + 4 * h0 < static_cast<double>(x.size())) dropWeakEnd();
    std::vector<uint8_t>& bytes = block.Block.Bytes;
    for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
      uint8_t byte = 0;
      for (size_t b = 0; b < 8; ++b) byte = static_cast<uint8_t>(byte << 1 | bits[i + b]);
      bytes.push_back(byte);
    }
    block.Confidence.resize(bytes.size() * 8);
    FinishedBlock& info = block.Block.Info;
    info.StartPos = offset + waves[runStart].Start;
    info.EndPos = offset + static_cast<int32_t>(t);
    info.SpeedFromPercent = info.SpeedToPercent = static_cast<int>(100 / speed);
    // A header read on into the silence after it: its 19 bytes, if they hold.
    if (bytes.size() > HeaderLength && IsHeaderBlock(bytes.data(), HeaderLength) &&
        ChecksumOf(bytes.data(), HeaderLength) == 0) {
      info.OverLength = static_cast<int32_t>(bytes.size()) - HeaderLength;
      // It ends with its last byte, not where the reading stopped (in the
      // data block after it, when no silence came between them).
      info.EndPos = offset + static_cast<int32_t>(bitEnds[HeaderLength * 8 - 1]);
      bytes.resize(HeaderLength);
      block.Confidence.resize(HeaderLength * 8);
    }
    expected = 0;
    if (!bytes.empty()) {
      block.Block.Rejudge();
      // The data block after a trusted header has the length it announces.
      if (IsTrustedHeader(block.Block)) expected = AnnouncedLength(block.Block);
      blocks.push_back(std::move(block));
    }
    // Go on after the block.
    while (w < waves.size() && waves[w].Start < t) ++w;
  }
  return blocks;
}

std::vector<bool> DoubtfulByConfidence(const std::vector<float>& confidence) {
  std::vector<bool> doubtful(confidence.size(), false);
  if (confidence.empty()) return doubtful;
  std::vector<float> sorted = confidence;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
  const float below = sorted[sorted.size() / 2] * 0.35f;
  for (size_t bit = 0; bit < confidence.size(); ++bit) doubtful[bit] = confidence[bit] < below;
  return doubtful;
}

double ExpectedBitErrors(const std::vector<float>& confidence) {
  if (confidence.empty()) return 0;
  const double signal = Median(confidence);
  if (signal <= 0) return static_cast<double>(confidence.size());
  std::vector<float> deviations(confidence.size());
  for (size_t i = 0; i < confidence.size(); ++i) deviations[i] = static_cast<float>(std::fabs(confidence[i] - signal));
  // The spread as a standard deviation (1.4826 times the median deviation),
  // at least a twentieth of the signal: a clean rendering has none at all.
  const double noise = std::max(1.4826 * Median(deviations), signal / 20);
  // A bit read with margin m, where the signal gives +s and the noise has
  // spread n: wrong with odds exp(-2 m s / n^2).
  double expected = 0;
  for (float margin : confidence) expected += 1 / (1 + std::exp(2 * margin * signal / (noise * noise)));
  return expected;
}
