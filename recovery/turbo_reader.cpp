// The reader of blocks at any timing: the pulse follower, the block finder
// over its pulses, the decoding of a block's pulses, and the merge into the
// plain tape (splice.h).
#include "recovery/turbo_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>

#include "core/block_judge.h"
#include "core/rom_timing.h"
#include "recovery/bit_sync_reader.h"
#include "recovery/readers.h"
#include "recovery/regular_signal.h"
#include "recovery/short_blocks.h"
#include "recovery/symbol_decoding.h"
#include "recovery/trust.h"

namespace {

constexpr int32_t kChunk = 1 << 20;          // samples read from the archive at a time
constexpr int32_t kSettle = 4800;            // samples the follower hears before a stretch, to settle its level
constexpr double kMinHysteresis = 300.0;     // of 32768: quieter is silence
constexpr double kHysteresisShare = 0.2;     // of the level's envelope
constexpr double kDcRate = 1.0 / 1024;       // the level's centre follows over about 20 ms
constexpr double kEnvelopeDecay = 1.0 - 1.0 / 480;  // the envelope falls over about 10 ms
constexpr double kLongestPulse = 96;          // samples (7000 T-states): longer ends a block
constexpr int32_t kSignalGap = 2400;          // samples without a pulse that end a stretch of signal
constexpr int kSignalMinPulses = 16;          // a stretch with fewer is a click
// A pilot: at least this many pulses within kPilotTolerance of their mean,
// each 400 to 3500 T-states long.
constexpr int kMinPilotPulses = kLongPilotPulses;
constexpr double kPilotTolerance = 0.15;   // of the half cycle, between cycles
constexpr double kHalfShare = 0.35;        // how far a half of a pilot cycle may be from its middle
constexpr double kSyncShare = 0.25;        // a pulse this far from the pilot's half cycle is a sync
constexpr double kChainShare = 0.2;        // a pilot in a block's data: this far from both bit lengths
constexpr double kOwnPilotShare = 0.1;     // a bit this near its own lead's pilot pulse may be that pilot
constexpr size_t kChainBitsWindow = 1024;  // data pulses before it that give those lengths
constexpr int kLikePilotPulses = 256;       // a pilot in the data like a bit length: at least this many pulses
constexpr double kShortestPilot = 400 / Rom::TStatesPerSample, kLongestPilot = 3500 / Rom::TStatesPerSample;
constexpr size_t kMostDataPulses = 2 * 8 * 16 * 65536;  // the longest block a run keeps
constexpr int kMinDataPulses = 16;            // one byte
constexpr double kDriftRate = 0.05;           // how fast the bit lengths follow the speed
constexpr double kDoubtShare = 0.2;
constexpr double kMostDisagreeing = 0.1;      // of the pairs: halves on either side of the threshold           // of the gap between the lengths: a doubtful pair
constexpr double kWeakShare = 0.4;            // of the block's peak: a pulse of noise
// Tape signal: a run of at least kTapeRunPulses pulses (or pairs of them)
// without a silence, of which kClusteredShare lie within kClusterTolerance
// of one of one or two lengths, the shorter at least kShortestTapePulse (a
// pilot, a block's bits). Noise spreads its pulses over every length, and
// clicks and the edge of a dropout make a few pulses between silences.
constexpr size_t kTapeRunPulses = 64;
constexpr size_t kTapeRunStep = 8;            // pulses between the windows tried
constexpr double kClusterTolerance = 0.2;     // of the length
constexpr double kClusteredShare = 0.9;
constexpr double kShortestTapePulse = 150 / Rom::TStatesPerSample;
// Or a run of pulses of any lengths at one level, as a tape's square wave
// holds them: in at least half of its windows of kTapeRunPulses, a share of
// kEvenShare of the pulses at least kShortestTapePulse long and within
// kLevelTolerance of the window's upper quartile of peaks. Noise, however
// loud or band-limited, peaks at every level.
constexpr double kLevelTolerance = 0.4;
constexpr double kEvenShare = 0.8;

using Pulse = HeardPulse;

// Zero crossings with a hysteresis: a pulse ends at the last crossing before
// the signal passes the far threshold, so that noise near zero makes none.
class PulseFollower {
 public:
  // `level`: receives the level (0 or 1) of each sample, if given.
  template <typename OnPulse>
  void Feed(const int16_t* samples, size_t count, int64_t position, OnPulse&& onPulse,
            std::vector<uint8_t>* level = nullptr) {
    if (count == 0) return;
    if (!started_) {
      state_.Dc = samples[0];
      started_ = true;
    }
    uint8_t* levels = nullptr;
    if (level != nullptr) {
      level->resize(level->size() + count);
      levels = level->data() + level->size() - count;
    }
    Ended ended;
    for (size_t i = 0; i < count;) {
      i = levels != nullptr ? Follow<true>(samples, i, count, position, ended, levels)
                            : Follow<false>(samples, i, count, position, ended, nullptr);
      for (int k = 0; k < ended.Count; ++k) onPulse(ended.Pulses[k]);
    }
  }

  // Starts centred on `centre`, its envelope `envelope`, where its first
  // samples would leave the centre on a level they start from; `before`:
  // the sample before the first, where the signal crossed the centre.
  void StartCentred(double centre, double envelope, double before) {
    state_.Dc = centre;
    state_.Envelope = envelope;
    state_.Previous = before - centre;
    started_ = true;
  }

  // The end of the recording at `end`: the pulse in hand ends there, or
  // where the signal last crossed zero.
  template <typename OnPulse>
  void Finish(double end, OnPulse&& onPulse) {
    State& s = state_;
    if (s.Side == 0 || s.Boundary < 0) return;
    const double last = s.Crossing > s.Boundary ? s.Crossing : end;
    if (last > s.Boundary) onPulse(Pulse{s.Boundary, last - s.Boundary, s.Peak});
    s.Side = 0;
  }

 private:
  struct State {
    double Dc = 0, Envelope = 0, Previous = 0, Crossing = -1e18, Boundary = -1, Peak = 0, LastStrong = -1e18;
    int Side = 0;
  };
  // The pulses one sample ended (a pulse and the silence after it at most).
  struct Ended {
    Pulse Pulses[2];
    int Count = 0;
  };

  // Follows samples[i, count) until one ends a pulse; the index after it.
  // The state is copied into locals and nothing here calls out, so that it
  // stays in registers: each sample's level depends on the last one's.
  template <bool kLevels>
  size_t Follow(const int16_t* samples, size_t i, size_t count, int64_t position, Ended& ended, uint8_t* levels) {
    State s = state_;
    ended.Count = 0;
    while (i < count) {
      const double x = samples[i];
      const State before = s;
      s.Dc += (x - s.Dc) * kDcRate;
      const double v = x - s.Dc;
      s.Envelope = std::max(std::fabs(v), s.Envelope * kEnvelopeDecay);
      const double at = static_cast<double>(position + static_cast<int64_t>(i));
      if ((v > 0) != (s.Previous > 0) && s.Previous != v) s.Crossing = at - 1 + s.Previous / (s.Previous - v);
      s.Previous = v;
      const double h = std::max(kMinHysteresis, kHysteresisShare * s.Envelope);
      const int side = v > h ? 1 : v < -h ? -1 : 0;
      s.Peak = std::max(s.Peak, std::fabs(v));
      if (side != 0 && side != s.Side) {
        // After silence a pulse starts at its first crossing, or where it rose.
        if (s.Side == 0 && s.Crossing < at - kLongestPulse) s.Crossing = at - 1;
        if (s.Side != 0 && s.Boundary >= 0 && s.Crossing > s.Boundary)
          ended.Pulses[ended.Count++] = Pulse{s.Boundary, s.Crossing - s.Boundary, s.Peak};
        s.Boundary = s.Crossing;
        s.Side = side;
        s.Peak = 0;
      } else if (s.Side != 0 && at - std::max(s.Boundary, s.LastStrong) > kLongestPulse) {
        // Silence: the last pulse ends where the signal last crossed zero
        // (or last stood beyond the hysteresis), and a pulse as long as the
        // silence so far ends whatever came before.
        const double end = s.Crossing > s.Boundary ? s.Crossing : s.LastStrong + 1;
        if (end > s.Boundary) ended.Pulses[ended.Count++] = Pulse{s.Boundary, end - s.Boundary, s.Peak};
        ended.Pulses[ended.Count++] = Pulse{end, at - end, 0};
        s.Side = 0;
        s.Boundary = -1;
      }
      if (side != 0 && side == s.Side) s.LastStrong = at;
      if constexpr (kLevels) levels[i] = s.Side > 0 ? 1 : 0;
      ++i;
      if (ended.Count > 0) break;
      // Silence that stays: a sample that changed nothing changes nothing
      // when it comes again, wherever it comes.
      if (side == 0 && s.Side == 0 && s.Dc == before.Dc && s.Envelope == before.Envelope && v == before.Previous &&
          s.Peak == before.Peak) {
        const size_t same = i;
        while (i < count && samples[i] == samples[i - 1]) ++i;
        if constexpr (kLevels) std::fill(levels + same, levels + i, uint8_t{0});
      }
    }
    state_ = s;
    return i;
  }

  bool started_ = false;
  State state_;
};

// The pilot and sync before a block's data.
struct Lead {
  double Start = 0;
  double PilotMean = 0;
  int PilotPulses = 0;
  double Sync1 = 0, Sync2 = 0;
  double PilotFirst = 0, PilotSecond = 0;  // the means of its pulses at even and at odd places
};

// Two lengths from sorted lengths: the means of those either side of the
// threshold between them, found by a few rounds of two-means; false when all
// fall on one side (`shorter` and `longer` are then the last means found).
bool TwoMeans(const std::vector<double>& lengths, double& shorter, double& longer) {
  shorter = lengths[lengths.size() / 10];
  longer = lengths[lengths.size() * 9 / 10];
  for (int round = 0; round < 8; ++round) {
    const double threshold = (shorter + longer) / 2;
    double sums[2] = {0, 0};
    size_t counts[2] = {0, 0};
    for (double length : lengths) {
      const int side = length > threshold;
      sums[side] += length;
      ++counts[side];
    }
    if (counts[0] == 0 || counts[1] == 0) return false;
    shorter = sums[0] / counts[0];
    longer = sums[1] / counts[1];
  }
  return true;
}

std::vector<double> Lengths(const std::vector<Pulse>& pulses) {
  std::vector<double> lengths;
  lengths.reserve(pulses.size());
  for (const Pulse& p : pulses) lengths.push_back(p.Length);
  return lengths;
}

// The two lengths of a block's data pulses, far enough apart to be bits.
bool TwoLengths(const std::vector<Pulse>& pulses, double& shorter, double& longer) {
  std::vector<double> lengths = Lengths(pulses);
  std::sort(lengths.begin(), lengths.end());
  if (!TwoMeans(lengths, shorter, longer)) return false;
  return longer / shorter >= 1.3 && longer / shorter <= 4.0;
}

// Pairs whose halves fall on either side of the threshold, pairing from `first`.
size_t Disagreements(const std::vector<Pulse>& pulses, size_t first, double threshold) {
  size_t count = 0;
  for (size_t i = first; i + 1 < pulses.size(); i += 2)
    count += (pulses[i].Length > threshold) != (pulses[i + 1].Length > threshold);
  return count;
}

// The verdict of a block read by its pulses.
void Judge(DataBlock& block) {
  block.Rejudge();
  const bool dataFlag = block.Bytes.size() >= 2 && block.Bytes[0] == 0xFF;
  block.ChecksumUnknown = block.Timing.UsedBits != 8 || !(block.Info.IsHeader || dataFlag);
}

// The sync pulses of a lead whose data pulses pair from `first`. Paired
// from the second on, the first is a sync pulse too: a third one, or the
// second where the lead's first was the pilot's last half, which an offset
// of the level bent more than a sync's share off the pilot's length (but
// not beyond what a half of a pilot cycle may be).
std::vector<int32_t> SyncPulses(const Lead& lead, const std::vector<Pulse>& pulses, size_t first) {
  if (first == 0) return {Rom::TStatesOf(lead.Sync1), Rom::TStatesOf(lead.Sync2)};
  const bool pilotHalf = std::fabs(lead.Sync1 - lead.PilotMean) <= kHalfShare * lead.PilotMean;
  if (pilotHalf) return {Rom::TStatesOf(lead.Sync2), Rom::TStatesOf(pulses[0].Length)};
  return {Rom::TStatesOf(lead.Sync1), Rom::TStatesOf(lead.Sync2), Rom::TStatesOf(pulses[0].Length)};
}

// Nothing in the pulses tells which of the two lengths is a zero: the
// shorter is, unless the XOR checksum fails with it and holds with the
// longer (a loader whose zero is the longer bit; possible for an odd count
// of bytes only), a ROM's flag before it, which the bits then are read with.
void TakeTheLengthsTheChecksumTells(DataBlock& block) {
  if (block.Info.ChecksumOk() || block.Timing.UsedBits != 8) return;
  // The inverted bytes' XOR is theirs, with 0xFF more for an odd count.
  const int32_t length = static_cast<int32_t>(block.Bytes.size());
  if (length % 2 == 0 || ChecksumOf(block.Bytes.data(), length) != 0xFF) return;
  DataBlock inverted = block;
  for (uint8_t& byte : inverted.Bytes) byte = static_cast<uint8_t>(~byte);
  std::swap(inverted.Timing.ZeroPulse, inverted.Timing.OnePulse);
  Judge(inverted);
  if (inverted.ChecksumOk()) block = std::move(inverted);
}

// A lead and its data pulses, for the decoding as symbols.
SymbolStretch StretchOf(const Lead& lead, const std::vector<Pulse>& pulses) {
  SymbolStretch stretch{lead.Start, lead.PilotMean, lead.PilotPulses, lead.PilotFirst, lead.PilotSecond, {}, 0};
  stretch.Lengths = {lead.Sync1, lead.Sync2};
  const std::vector<double> data = Lengths(pulses);
  stretch.Lengths.insert(stretch.Lengths.end(), data.begin(), data.end());
  stretch.End = pulses.back().Start + pulses.back().Length;
  return stretch;
}

// The block of a lead and its data pulses, as symbols where they make a
// scheme of them, else as bits of two lengths; false when they make none.
bool DecodeBlock(const Lead& lead, std::vector<Pulse> pulses, Origin origin, DataBlock& block) {
  if (pulses.size() < kMinDataPulses) return false;
  if (std::optional<DataBlock> symbols = DecodeSymbols(StretchOf(lead, pulses), origin)) {
    block = std::move(*symbols);
    return true;
  }
  double zero = 0, one = 0;
  if (!TwoLengths(pulses, zero, one) && !RomBitLengths(lead.PilotMean, lead.Sync1, lead.Sync2, Lengths(pulses), zero, one))
    return false;
  const double threshold = (zero + one) / 2;
  const size_t disagreeing[2] = {Disagreements(pulses, 0, threshold), Disagreements(pulses, 1, threshold)};
  const size_t first = disagreeing[1] < disagreeing[0] ? 1 : 0;
  // Bits whose two halves differ in length, where they make no clear
  // symbols, are not pulse pairs of two lengths: such a stretch stays raw signal.
  if (disagreeing[first] > kMostDisagreeing * (pulses.size() / 2)) return false;
  std::vector<uint8_t> bytes;
  std::vector<bool> doubtful;
  double zeroSum = 0, oneSum = 0;
  size_t zeros = 0, ones = 0, bits = 0;
  for (size_t i = first; i + 1 < pulses.size(); i += 2, ++bits) {
    const double a = pulses[i].Length, b = pulses[i + 1].Length;
    const double middle = zero + one;
    const int bit = a + b > middle;
    const bool unsure = std::fabs(a + b - middle) < kDoubtShare * 2 * (one - zero) ||
                        (a > middle / 2) != (b > middle / 2);
    if (bits % 8 == 0) bytes.push_back(0);
    if (bit) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
    doubtful.push_back(unsure);
    double& length = bit ? one : zero;
    length += ((a + b) / 2 - length) * kDriftRate;
    (bit ? oneSum : zeroSum) += a + b;
    (bit ? ones : zeros) += 2;
  }
  if (bits < 8) return false;
  doubtful.resize(bytes.size() * 8, false);  // the unused bits of the last byte
  const Pulse& last = pulses[first + 2 * bits - 1];
  FinishedBlock& info = block.Info;
  info.StartPos = static_cast<int32_t>(lead.Start);
  info.EndPos = static_cast<int32_t>(std::ceil(last.Start + last.Length));
  block.Timed = true;
  BlockTiming& timing = block.Timing;
  timing.PilotPulse = Rom::TStatesOf(lead.PilotMean);
  timing.PilotPulses = lead.PilotPulses;
  timing.Sync = SyncPulses(lead, pulses, first);
  timing.ZeroPulse = Rom::TStatesOf(zeros > 0 ? zeroSum / zeros : zero);
  timing.OnePulse = Rom::TStatesOf(ones > 0 ? oneSum / ones : one);
  timing.UsedBits = bits % 8 == 0 ? 8 : static_cast<int>(bits % 8);
  // Speed against the ROM's bit lengths.
  const int speed = static_cast<int>(std::lround(100.0 * (Rom::ZeroPulse + Rom::OnePulse) / std::max(1, timing.ZeroPulse + timing.OnePulse)));
  info.SpeedFromPercent = info.SpeedToPercent = speed;
  block.Bytes = std::move(bytes);
  block.Doubtful = std::move(doubtful);
  block.Source = origin;
  block.Source.Reading = Reader::Pulses;
  Judge(block);
  TakeTheLengthsTheChecksumTells(block);
  return true;
}

// Whether the bits of a block read by two lengths are all one bit whose
// pulse is the lead's pilot pulse (within kOwnPilotShare): a stretch of a
// pilot cut by a dropout, the pulse merged across it read as the other bit.
// A pilot like one of its bits is no sign alone: some loaders have one, and
// their data has both bits.
bool IsPilotGoingOn(const Lead& lead, const DataBlock& block) {
  if (block.Generalized() || block.Bytes.empty()) return false;
  const size_t bits = (block.Bytes.size() - 1) * 8 + static_cast<size_t>(block.Timing.UsedBits);
  size_t ones = 0;
  for (size_t bit = 0; bit < bits; ++bit) ones += block.Bytes[bit / 8] >> (7 - bit % 8) & 1;
  if (ones != 0 && ones != bits) return false;
  const double pulse = ones == 0 ? block.Timing.ZeroPulse : block.Timing.OnePulse;
  const double pilot = Rom::TStatesOf(lead.PilotMean);
  return std::fabs(pulse - pilot) <= kOwnPilotShare * pilot;
}

// The pulses of each of a block's data symbols, in T-states: its symbol
// table, or a bit's two pulses of each length.
using SymbolPulses = std::vector<std::vector<int32_t>>;
SymbolPulses DataSymbolsOf(const DataBlock& block) {
  if (block.Generalized()) return block.Symbols.Pulses;
  return {{block.Timing.ZeroPulse, block.Timing.ZeroPulse}, {block.Timing.OnePulse, block.Timing.OnePulse}};
}

// Whether the pilot's pulse pair is one of `symbols`, its pulses in either
// order each within kChainShare of the symbol's (a pilot of one length: a
// symbol of two pulses of that length).
bool PilotIsADataSymbol(const Lead& lead, const SymbolPulses& symbols) {
  const double first = lead.PilotFirst * Rom::TStatesPerSample, second = lead.PilotSecond * Rom::TStatesPerSample;
  const auto near = [](double length, int32_t symbol) { return std::fabs(length - symbol) <= kChainShare * symbol; };
  return std::any_of(symbols.begin(), symbols.end(), [&](const std::vector<int32_t>& pulses) {
    if (pulses.size() != 2) return false;
    return (near(first, pulses[0]) && near(second, pulses[1])) || (near(first, pulses[1]) && near(second, pulses[0]));
  });
}

// Where an island of pulses begins on a level held still: a pulse too long
// for tape signal right after a silence. Where that silence held the level
// still (a rendered pause), the follower's centre sat on that level, and
// the island's first pulses, a short pilot among them, came out as one.
// Such an island, to the next silence, is for a follower that starts
// centred (IslandAfterHeldLevel).
class HeldLevelWatch {
 public:
  // Hears `p` (a silence too); the island after a held level that it closes, if any.
  std::optional<SampleSpan> Hear(const Pulse& p) {
    const bool silence = p.Peak == 0;
    std::optional<SampleSpan> closed;
    if (silence && from_ >= 0) {
      closed = SampleSpan{static_cast<int32_t>(from_), static_cast<int32_t>(std::ceil(p.Start))};
      from_ = -1;
    } else if (!silence && afterSilence_ && p.Length > kLongestPulse) {
      from_ = p.Start;
    }
    afterSilence_ = silence;
    return closed;
  }
  // The island in hand, if any, closed by the end of what is read at `end`.
  std::optional<SampleSpan> Finish(double end) { return Hear(Pulse{end, 0, 0}); }
  bool InIsland() const { return from_ >= 0; }

 private:
  bool afterSilence_ = true;  // the pulse before was a silence, or none came yet
  double from_ = -1;          // where the island in hand began
};

// The block of an island of pulses between two silences after a short
// lead (ShortLeadOf), where it holds (HoldsAfterShortLead).
std::optional<DataBlock> BlockOfIsland(const std::vector<Pulse>& island, Origin origin) {
  const std::optional<ShortLead> lead = ShortLeadOf(island);
  if (!lead) return std::nullopt;
  std::vector<Pulse> data(island.begin() + static_cast<std::ptrdiff_t>(lead->FirstData), island.end());
  DataBlock block;
  const Lead shortLead{lead->Start, lead->PilotMean, lead->PilotPulses, lead->Sync1, lead->Sync2};
  if (!DecodeBlock(shortLead, std::move(data), origin, block) || !HoldsAfterShortLead(block)) return std::nullopt;
  return block;
}

// A run of pilot cycles: pairs of pulses of about one length, each cycle
// within kPilotTolerance of the run's mean.
struct PilotRun {
  int Count = 0;  // pulses
  double Start = 0, Mean = 0, Sum = 0, Peak = 0;
  double FirstSum = 0;  // of the pulses at even places from the first

  // Hears `p` after `previous`: it goes on the run, starts a new one with
  // `previous` (true), or ends it.
  bool Hear(const Pulse& previous, const Pulse& p) {
    const double half = (previous.Length + p.Length) / 2;
    const bool pilotLike = previous.Length > 0 && half >= kShortestPilot && half <= kLongestPilot &&
                           std::fabs(p.Length - half) <= kHalfShare * half;
    if (Count > 0 && pilotLike && std::fabs(half - Mean) <= kPilotTolerance * Mean) {
      ++Count;
      Sum += p.Length;
      if (Count % 2 != 0) FirstSum += p.Length;
      Mean += (half - Mean) / std::min(Count, 64);
      Peak += (p.Peak - Peak) / std::min(Count, 64);
      return false;
    }
    if (!pilotLike) {
      Count = 0;
      return false;
    }
    *this = PilotRun{2, previous.Start, half, previous.Length + p.Length, std::max(previous.Peak, p.Peak), previous.Length};
    return true;
  }
};

// Finds the blocks in a stream of pulses: a pilot, its sync, then data
// until a pulse too long for it (a pause, the end of the signal).
class BlockFinder {
 public:
  explicit BlockFinder(Origin origin) : origin_(origin) {}

  void Add(const Pulse& p) {
    HearIsland(p);
    NoteSignal(p);
    if (inData_) {
      // Two pulses in a row far weaker than the block's: noise where the signal ended.
      const bool tooShort = p.Peak < kWeakShare * level_;
      if (tooShort && shortBefore_) {
        data_.pop_back();
        EndBlock();
      } else if (!EndsData(p)) {
        if (EndsAtNextPilot(p)) return;
        shortBefore_ = tooShort;
        data_.push_back(p);
        if (!tooShort) Track(p);
        if (!tooShort) level_ += (p.Peak - level_) * kDriftRate;
        return;
      } else {
        if (shortBefore_) data_.pop_back();
        EndBlock();
      }
    }
    Search(p);
  }
  // The signal before `at` (a block's) runs on into the pulses soon after it.
  void SignalBefore(double at) {
    islandOpen_ = false;
    signalPulses_ = kSignalMinPulses;
    signalStart_ = signalEnd_ = at;
  }
  // The end of what is read at `end`; `cut`: the signal runs on past it, and
  // a block in hand there is not read but its lead (or a pilot running to
  // `end`) is PilotAtEnd.
  void Finish(double end, bool cut) {
    const auto leadTo = [this, end](double start) {
      Reading.PilotAtEnd = {static_cast<int32_t>(start), static_cast<int32_t>(std::ceil(end))};
    };
    if (!cut) CloseIsland();
    if (const std::optional<SampleSpan> island = heldLevel_.Finish(end); island && !cut)
      HeldLevelIslands.push_back(*island);
    if (cut && (inData_ || syncCount_ == 1))
      leadTo(lead_.Start);
    else if (cut && run_.Count >= kSignalMinPulses)
      leadTo(run_.Start);
    else if (inData_)
      EndBlock();
    CloseSignal();
  }

  AnyTimingReading Reading;
  std::vector<SampleSpan> HeldLevelIslands;  // in order (HeldLevelWatch)

 private:
  // Whether `p` after the pilot `run` is its first sync pulse.
  static bool IsSync(const Pulse& p, const PilotRun& run) {
    return run.Count >= kMinPilotPulses && std::fabs(p.Length - run.Mean) > kSyncShare * run.Mean;
  }

  // Pilot cycles (two pulses, so that an offset of the level, which makes
  // one half longer than the other, does not break the run), then the first
  // pulse far from the pilot's half cycle is the first sync pulse.
  void Search(const Pulse& p) {
    if (syncCount_ == 1) {
      lead_.Sync2 = p.Length;
      syncCount_ = 0;
      level_ = run_.Peak;
      run_ = PilotRun{};
      previous_ = Pulse{};
      inData_ = true;
      shortBefore_ = false;
      data_.clear();
      next_ = PilotRun{};
      low_ = 1e9;
      high_ = 0;
      return;
    }
    if (IsSync(p, run_)) {
      lead_ = Lead{run_.Start, run_.Sum / run_.Count, run_.Count, p.Length, 0,
                   run_.FirstSum / ((run_.Count + 1) / 2), (run_.Sum - run_.FirstSum) / (run_.Count / 2)};
      syncCount_ = 1;
      return;
    }
    run_.Hear(previous_, p);
    previous_ = p;
  }

  // A data pulse, heard for the pilot of a block chained with no pause: a
  // long run of pilot cycles in the data ends the block in hand where it
  // began, and the search goes on in it. A run unlike both bit lengths of
  // the data before it is a pilot as it reaches kMinPilotPulses; one like a
  // bit length (a run of zeros or ones) only when a sync ends it, a pulse
  // shorter than any bit. True when `p` went to the search.
  bool EndsAtNextPilot(const Pulse& p) {
    double zero = 0, one = 0;
    if (next_.Count >= kLikePilotPulses && IsSync(p, next_) && p.Peak >= kWeakShare * level_ && BitsBefore(zero, one) &&
        p.Length < (1 - kChainShare) * zero) {
      EndBeforeNextPilot(one);
      Search(p);
      return true;
    }
    if (next_.Hear(data_.empty() ? Pulse{} : data_.back(), p)) nextFirst_ = data_.size() - 1;
    const auto unlike = [this](double length) { return std::fabs(next_.Mean - length) > kChainShare * length; };
    if (next_.Count == kMinPilotPulses && BitsBefore(zero, one) && unlike(zero) && unlike(one)) {
      EndBeforeNextPilot(one);
      previous_ = p;
      return true;
    }
    return false;
  }

  // The bit lengths of the data pulses before the pilot heard in the data.
  bool BitsBefore(double& zero, double& one) const {
    const size_t from = nextFirst_ - std::min(nextFirst_, kChainBitsWindow);
    const std::vector<Pulse> before(data_.begin() + static_cast<std::ptrdiff_t>(from),
                                    data_.begin() + static_cast<std::ptrdiff_t>(nextFirst_));
    return before.size() >= kMinDataPulses && TwoLengths(before, zero, one);
  }

  // Ends the block in hand where the pilot heard in its data began, on a
  // whole byte: a run like a bit length takes in the bits of that length
  // that end the block. Where the level did not turn between them, the
  // block's last pulse and the pilot's first are one, longer than any bit
  // (`one`, the longer bit length): the pilot's part is not the bit's. The
  // pilot is the search's.
  void EndBeforeNextPilot(double one) {
    size_t end = nextFirst_;
    if (end % 16 > 1) end += 16 - end % 16;
    data_.resize(std::min(end, data_.size()));
    if (!data_.empty() && data_.back().Length > (1 + kChainShare) * one && data_.back().Length > next_.Mean)
      data_.back().Length -= next_.Mean;
    const size_t blocks = Reading.Blocks.size();
    EndBlock();
    // Its last pulse ends where the pilot starts: the two meet, no overlap.
    if (Reading.Blocks.size() > blocks) {
      int32_t& blockEnd = Reading.Blocks.back().Info.EndPos;
      blockEnd = std::min(blockEnd, static_cast<int32_t>(next_.Start));
    }
    run_ = next_;
  }

  // The pulses between two silences, kept while they may begin with a pilot
  // too short for the search: such an island, closed by a silence (or the
  // end of the recording), is read as a block after a short lead where the
  // search read none in it and the block holds (HoldsAfterShortLead).
  void HearIsland(const Pulse& p) {
    if (const std::optional<SampleSpan> island = heldLevel_.Hear(p)) HeldLevelIslands.push_back(*island);
    if (p.Length > kLongestPulse || p.Peak == 0) {  // a silence
      CloseIsland();
      islandOpen_ = true;
      return;
    }
    if (!islandOpen_) return;
    island_.push_back(p);
    // By then a short pilot, its sync and a byte have been heard, or none will be.
    constexpr size_t kLeadHeard = kMinPilotPulses + 3 + kMinDataPulses;
    if ((island_.size() == kLeadHeard && !ShortLeadOf(island_)) || island_.size() > kMostDataPulses) {
      island_.clear();
      islandOpen_ = false;
    }
  }
  void CloseIsland() {
    const std::vector<Pulse> island = std::move(island_);
    island_.clear();
    islandOpen_ = false;
    if (island.empty() || inData_ || syncCount_ == 1) return;
    std::optional<DataBlock> block = BlockOfIsland(island, origin_);
    if (block && (Reading.Blocks.empty() || Reading.Blocks.back().Info.EndPos <= block->Info.StartPos))
      Reading.Blocks.push_back(std::move(*block));
  }

  // Follows the data's two lengths roughly, to hear where the data ends.
  void Track(const Pulse& p) {
    if (data_.size() <= kMinDataPulses) {
      low_ = std::min(low_, p.Length);
      high_ = std::max(high_, p.Length);
      return;
    }
    const double middle = (low_ + high_) / 2;
    double& near = p.Length > middle ? high_ : low_;
    near += (p.Length - near) * kDriftRate;
  }

  bool EndsData(const Pulse& p) const {
    if (p.Length > kLongestPulse || data_.size() >= kMostDataPulses) return true;
    if (data_.size() <= kMinDataPulses) return p.Length > 3.5 * lead_.PilotMean;
    return p.Length > 2.5 * high_;
  }

  // The block of the lead and data in hand, unless that data goes on from
  // the data before the lead (DataGoesOn): then the stretch is no block's,
  // and stays raw signal where no block covers it.
  void EndBlock() {
    inData_ = false;
    DataBlock block;
    const bool decoded = DecodeBlock(lead_, std::move(data_), origin_, block);
    data_.clear();
    if (!decoded) return;
    if (IsPilotGoingOn(lead_, block)) return;
    const SymbolPulses symbols = DataSymbolsOf(block);
    const bool goesOn = DataGoesOn(symbols);
    symbolsBefore_ = symbols;
    if (!goesOn) Reading.Blocks.push_back(std::move(block));
  }

  // Whether the lead in hand came in the stretch of signal of a block read
  // before it, its pulses one of that block's data symbols and one of
  // `symbols`, those of its own data: one block's data going on after a
  // break, a run of one symbol heard as a pilot and the next as its sync.
  // A chained block's pilot is unlike the data before it, or its own.
  bool DataGoesOn(const SymbolPulses& symbols) const {
    return PilotIsADataSymbol(lead_, symbolsBefore_) && PilotIsADataSymbol(lead_, symbols);
  }

  void NoteSignal(const Pulse& p) {
    if (p.Length > kLongestPulse) return;  // a silence
    const double end = p.Start + p.Length;
    if (signalPulses_ > 0 && p.Start - signalEnd_ > kSignalGap) CloseSignal();
    if (signalPulses_ == 0) {
      signalStart_ = p.Start;
      symbolsBefore_.clear();
    }
    ++signalPulses_;
    signalEnd_ = end;
  }
  void CloseSignal() {
    if (signalPulses_ >= kSignalMinPulses && signalEnd_ > signalStart_)
      Reading.Signal.push_back({static_cast<int32_t>(signalStart_), static_cast<int32_t>(std::ceil(signalEnd_))});
    signalPulses_ = 0;
  }

  Origin origin_;
  PilotRun run_;  // the pilot heard while searching
  int syncCount_ = 0;
  Pulse previous_;  // the pulse before, while searching
  Lead lead_;
  bool inData_ = false;
  bool shortBefore_ = false;  // the last data pulse was far too weak
  double level_ = 0;          // the data pulses' peak, followed
  std::vector<Pulse> data_;
  double low_ = 0, high_ = 0;
  PilotRun next_;             // a pilot heard in the data
  size_t nextFirst_ = 0;      // where in data_ it begins
  SymbolPulses symbolsBefore_;  // of the last block read in the stretch of signal in hand
  int signalPulses_ = 0;
  double signalStart_ = 0, signalEnd_ = 0;
  std::vector<Pulse> island_;  // the pulses since the last silence (HearIsland)
  bool islandOpen_ = true;     // they may still begin with a short pilot
  HeldLevelWatch heldLevel_;
};

// Whether some kTapeRunPulses lengths in a row of `lengths` lie at one or
// two lengths, the shorter at least `shortest`.
bool HoldsClusteredWindow(const std::vector<double>& lengths, double shortest) {
  const auto near = [](double length, double mean) { return std::fabs(length - mean) <= kClusterTolerance * mean; };
  std::vector<double> window;
  for (size_t first = 0; first + kTapeRunPulses <= lengths.size(); first += kTapeRunStep) {
    // Lengths too short to be near one at least `shortest`: with too many the
    // window holds no tape signal (noise, found without its two-means).
    const auto from = lengths.begin() + first, to = from + kTapeRunPulses;
    const auto tooShort =
        std::count_if(from, to, [&](double length) { return length < (1 - kClusterTolerance) * shortest; });
    if (tooShort > (1 - kClusteredShare) * kTapeRunPulses) continue;
    window.assign(from, to);
    std::sort(window.begin(), window.end());
    double shorter = 0, longer = 0;
    TwoMeans(window, shorter, longer);
    if (shorter < shortest) continue;
    const auto clustered = std::count_if(window.begin(), window.end(), [&](double length) {
      return near(length, shorter) || near(length, longer);
    });
    if (clustered >= kClusteredShare * kTapeRunPulses) return true;
  }
  return false;
}

// The windows of kTapeRunPulses in `run` that begin before `firstEnd`, and
// those of them that hold their pulses at one level (kEvenShare of them).
struct EvenWindows {
  size_t Windows = 0, Even = 0;
};
void CountEvenWindows(const std::vector<Pulse>& run, size_t firstEnd, EvenWindows& count) {
  std::vector<double> peaks;
  for (size_t first = 0; first < firstEnd && first + kTapeRunPulses <= run.size(); first += kTapeRunStep) {
    const auto from = run.begin() + first, to = from + kTapeRunPulses;
    peaks.clear();
    for (auto p = from; p != to; ++p) peaks.push_back(p->Peak);
    std::nth_element(peaks.begin(), peaks.begin() + kTapeRunPulses * 3 / 4, peaks.end());
    const double level = peaks[kTapeRunPulses * 3 / 4];
    const auto atLevel = std::count_if(from, to, [&](const Pulse& p) {
      return p.Length >= kShortestTapePulse && std::fabs(p.Peak - level) <= kLevelTolerance * level;
    });
    ++count.Windows;
    count.Even += atLevel >= kEvenShare * kTapeRunPulses;
  }
}

// Whether some window of pulses of `run`, or of pairs of them from either
// one, lies at one or two lengths (HoldsClusteredWindow): bits of two
// unequal halves cluster as pairs.
bool HoldsClusteredRun(const std::vector<Pulse>& run) {
  const std::vector<double> lengths = Lengths(run);
  if (HoldsClusteredWindow(lengths, kShortestTapePulse)) return true;
  for (size_t first : {0, 1}) {
    std::vector<double> pairs;
    for (size_t i = first; i + 1 < lengths.size(); i += 2) pairs.push_back(lengths[i] + lengths[i + 1]);
    if (HoldsClusteredWindow(pairs, 2 * kShortestTapePulse)) return true;
  }
  return false;
}

// The follower over samples [from, to), settled on those just before
// `from`, the archive read a piece at a time; false when the archive can't
// give them. `levels`: receives the level of each sample of [from, to), 1
// bit a sample, the first in the top bit.
template <typename OnPulse>
bool FollowStretch(SampleArchive& archive, int32_t from, int32_t to, OnPulse&& onPulse,
                   std::vector<uint8_t>* levels = nullptr) {
  if (levels != nullptr) levels->assign(static_cast<size_t>(std::max(0, to - from) + 7) / 8, 0);
  PulseFollower follower;
  std::vector<uint8_t> chunkLevels;
  for (int32_t at = from - std::min(from, kSettle); at < to; at += kChunk) {
    const int32_t end = std::min(to, at + kChunk);
    const std::vector<int16_t> samples = archive.Slice(at, end);
    if (samples.size() < static_cast<size_t>(end - at)) return false;
    if (levels == nullptr) {
      follower.Feed(samples.data(), samples.size(), at, onPulse);
      continue;
    }
    chunkLevels.clear();
    follower.Feed(samples.data(), samples.size(), at, onPulse, &chunkLevels);
    for (int32_t i = std::max(at, from); i < end; ++i)
      if (chunkLevels[static_cast<size_t>(i - at)]) SetBitOf(*levels, static_cast<size_t>(i - from), true);
  }
  follower.Finish(to, onPulse);
  return true;
}

// The pulses of samples [from, to), which begin on a level held still, to
// the first silence: heard from where the signal is half way to the far
// level of its first pulses (the farthest sample from that level among its
// first), by a follower that starts centred between the two. Nothing when
// the archive can't give them.
std::optional<std::vector<Pulse>> PulsesAfterHeldLevel(SampleArchive& archive, int32_t from, int32_t to) {
  const std::vector<int16_t> samples = archive.Slice(from, to);
  if (samples.empty() || samples.size() < static_cast<size_t>(to - from)) return std::nullopt;
  const double held = samples[0];
  const auto head = samples.begin() + std::min(samples.size(), static_cast<size_t>(kLongestPulse));
  const double far = *std::max_element(samples.begin(), head, [held](int16_t a, int16_t b) {
    return std::fabs(a - held) < std::fabs(b - held);
  });
  const auto edge =
      std::find_if(samples.begin(), head, [&](int16_t x) { return std::fabs(x - held) > std::fabs(far - held) / 2; });
  const size_t first = static_cast<size_t>(edge - samples.begin());
  PulseFollower follower;
  follower.StartCentred((held + far) / 2, std::fabs(far - held) / 2, samples[first > 0 ? first - 1 : 0]);
  std::vector<Pulse> island;
  bool silence = false;
  const auto hear = [&](const Pulse& p) {
    silence = silence || p.Length > kLongestPulse || p.Peak == 0;
    if (!silence) island.push_back(p);
  };
  follower.Feed(samples.data() + first, samples.size() - first, from + static_cast<int64_t>(first), hear);
  follower.Finish(to, hear);
  return island;
}

// The pulses of an island that began on a level held still
// (HeldLevelWatch), heard again by a follower that starts centred, its
// samples read to `to` at most, where they begin with a short lead; a
// block of them is BlockOfIsland. Its head first: most such islands hold
// no short lead, and a long one is then not read again whole.
std::optional<std::vector<Pulse>> IslandAfterHeldLevel(SampleArchive& archive, const SampleSpan& island, int32_t to) {
  constexpr int32_t kLeadSamples = static_cast<int32_t>((kLongPilotPulses + 2 + kMinDataPulses) * kLongestPulse);
  const int32_t from = island.From;
  const int32_t end = std::min(to, island.To + static_cast<int32_t>(kLongestPulse) + 2);
  if (end <= from) return std::nullopt;
  const std::optional<std::vector<Pulse>> head =
      PulsesAfterHeldLevel(archive, from, std::min(end, from + kLeadSamples));
  if (!head || !ShortLeadOf(*head)) return std::nullopt;
  return PulsesAfterHeldLevel(archive, from, end);
}

// Adds `block` among `blocks` (in order) where it overlaps none.
void AddInOrder(std::vector<DataBlock>& blocks, DataBlock block) {
  const FinishedBlock& info = block.Info;
  if (std::any_of(blocks.begin(), blocks.end(), [&info](const DataBlock& other) {
        return Overlaps(info.StartPos, info.EndPos, other.Info.StartPos, other.Info.EndPos);
      }))
    return;
  const auto at = std::upper_bound(blocks.begin(), blocks.end(), info.StartPos,
                                   [](int32_t start, const DataBlock& other) { return start < other.Info.StartPos; });
  blocks.insert(at, std::move(block));
}

// Whether [from, to) lies inside one of `spans`.
bool Within(int32_t from, int32_t to, const std::vector<SampleSpan>& spans) {
  return std::any_of(spans.begin(), spans.end(), [&](const SampleSpan& span) { return span.From <= from && to <= span.To; });
}

// Whether measured timings have the ROM's proportions at whatever speed (the
// bits, the pilot and the sync scaled alike): a block the plain decoding,
// which follows the tape's speed, reads as well as the pulses do. Whether
// the block is written at the ROM's timings is another rule: IsRomTiming.
bool HasRomProportions(const BlockTiming& t) {
  const double scale = static_cast<double>(Rom::ZeroPulse + Rom::OnePulse) / std::max(1, t.ZeroPulse + t.OnePulse);
  const auto near = [scale](int32_t measured, int32_t rom, double tolerance) {
    return std::abs(std::lround(measured * scale) - rom) <= tolerance * rom;
  };
  constexpr double kProportionTolerance = 0.04;
  return near(t.ZeroPulse, Rom::ZeroPulse, kProportionTolerance) && near(t.OnePulse, Rom::OnePulse, kProportionTolerance) &&
         near(t.PilotPulse, Rom::PilotPulse, kProportionTolerance) && t.Sync.size() == 2 &&
         near(t.Sync[0], Rom::Sync1Pulse, Rom::SyncTolerance) && near(t.Sync[1], Rom::Sync2Pulse, Rom::SyncTolerance) &&
         t.UsedBits == 8;
}

// Only a block read by its pulses gets the pause before it measured again.
bool ReadByPulses(const DataBlock& block) { return block.Source.Reading == Reader::Pulses; }

}  // namespace

namespace {
// The pulses TapeRunJudge holds before it judges the windows that begin in
// the head of them and lets that head go: a whole number of pair windows'
// steps, so that every window is judged where it lay in the whole run.
constexpr size_t kJudgedAtOnce = 4096;
constexpr size_t kWindowAlign = 2 * kTapeRunStep;
}  // namespace

void TapeRunJudge::Add(const HeardPulse& p) {
  if (clustered_) return;
  pulses_.push_back(p);
  if (pulses_.size() >= kJudgedAtOnce) JudgeHead();
}

bool TapeRunJudge::LooksLikeTape() const {
  if (clustered_ || HoldsClusteredRun(pulses_)) return true;
  EvenWindows count{windows_, even_};
  CountEvenWindows(pulses_, pulses_.size(), count);
  return count.Windows > 0 && 2 * count.Even >= count.Windows;
}

void TapeRunJudge::Clear() { *this = TapeRunJudge(); }

// The windows that run on past the head are judged again with the pulses
// after it, which only the clustered ones (any one will do) may be.
void TapeRunJudge::JudgeHead() {
  if (HoldsClusteredRun(pulses_)) {
    clustered_ = true;
    pulses_.clear();
    return;
  }
  const size_t head = (pulses_.size() - 2 * kTapeRunPulses) / kWindowAlign * kWindowAlign;
  EvenWindows count{windows_, even_};
  CountEvenWindows(pulses_, head, count);
  windows_ = count.Windows;
  even_ = count.Even;
  pulses_.erase(pulses_.begin(), pulses_.begin() + static_cast<std::ptrdiff_t>(head));
}

AnyTimingReading ReadAnyTiming(SampleArchive& archive, Origin origin) {
  return ReadAnyTiming(archive, 0, archive.Size(), origin);
}

AnyTimingReading ReadAnyTiming(SampleArchive& archive, int32_t from, int32_t to, Origin origin) {
  const int32_t size = archive.Size();
  to = std::min(to, size);
  PulseFollower follower;
  BlockFinder finder(origin);
  if (from > 0) finder.SignalBefore(from);
  // The follower starts a little early, so that its level is settled at
  // `from`; the pulses before `from` are not the stretch's.
  const auto add = [&finder, from](const Pulse& p) {
    if (p.Start >= from) finder.Add(p);
  };
  for (int32_t at = from - std::min(from, kSettle); at < to; at += kChunk) {
    const std::vector<int16_t> samples = archive.Slice(at, std::min(to, at + kChunk));
    if (samples.empty()) break;
    follower.Feed(samples.data(), samples.size(), at, add);
  }
  follower.Finish(to, add);
  finder.Finish(to, to < size);
  AnyTimingReading reading = std::move(finder.Reading);
  for (const SampleSpan& island : finder.HeldLevelIslands)
    if (const std::optional<std::vector<Pulse>> pulses = IslandAfterHeldLevel(archive, island, to))
      if (std::optional<DataBlock> block = BlockOfIsland(*pulses, origin))
        AddInOrder(reading.Blocks, std::move(*block));
  return reading;
}

bool FollowPulses(SampleArchive& archive, int32_t from, int32_t to, const std::function<void(const HeardPulse&)>& onPulse) {
  to = std::min(to, archive.Size());
  PulseFollower follower;
  // An island after a held level is heard again, as the reader hears it,
  // where a block is read of it; its pulses are held until then.
  HeldLevelWatch heldLevel;
  std::vector<Pulse> held;
  const auto closeIsland = [&](const SampleSpan& island) {
    const std::optional<std::vector<Pulse>> again = IslandAfterHeldLevel(archive, island, to);
    const bool block = again && BlockOfIsland(*again, Origin{}).has_value();
    for (const Pulse& p : block ? *again : held) onPulse(p);
    held.clear();
  };
  // Pulses before `from`, heard while the level settles, are not the stretch's.
  const auto heard = [&](const Pulse& p) {
    if (p.Start < from) return;
    if (const std::optional<SampleSpan> island = heldLevel.Hear(p)) closeIsland(*island);
    if (p.Peak == 0) return;
    if (heldLevel.InIsland())
      held.push_back(p);
    else
      onPulse(p);
  };
  for (int32_t at = from - std::min(from, kSettle); at < to; at += kChunk) {
    const int32_t end = std::min(to, at + kChunk);
    const std::vector<int16_t> samples = archive.Slice(at, end);
    if (samples.size() < static_cast<size_t>(end - at)) return false;
    follower.Feed(samples.data(), samples.size(), at, heard);
  }
  follower.Finish(to, heard);
  if (const std::optional<SampleSpan> island = heldLevel.Finish(to)) closeIsland(*island);
  return true;
}

std::optional<std::vector<uint8_t>> SignalLevels(SampleArchive& archive, int32_t from, int32_t to) {
  std::vector<uint8_t> bits;
  if (!FollowStretch(archive, from, to, [](const Pulse&) {}, &bits)) return std::nullopt;
  return bits;
}

std::optional<bool> HoldsTapeSignal(SampleArchive& archive, int32_t from, int32_t to) {
  TapeRunJudge run;
  bool tape = false;
  const auto add = [&](const Pulse& p) {
    if (tape || p.Start < from) return;
    if (p.Length <= kLongestPulse) {
      run.Add(p);
      return;
    }
    tape = run.LooksLikeTape();
    run.Clear();
  };
  if (!FollowStretch(archive, from, to, add)) return std::nullopt;
  return tape || run.LooksLikeTape();
}

bool AccountsForItsSignal(const DataBlock* before, const DataBlock& block, const Origin& origin) {
  return block.Source.Reading == Reader::Plain && block.Source.Take == origin.Take && IsTrusted(before, block) &&
         AtRomSpeed(block.Info);
}

namespace {

// What ReadAnyTiming finds outside the blocks of `plain` that account for
// their signal, and the spans of the pilots that run into such a block
// (their lead-in, which the plain decoding locked onto after it began).
// How near the end of a stretch before a block its last signal must reach
// to run into the block.
constexpr int32_t kLeadInSlack = 96;

// The longest the ROM's pilot before `block` lasts, in samples: a header's
// pilot or a data block's, at the slowest speed measured over the block.
int32_t LongestPilotBefore(const DataBlock& block) {
  const int32_t pulses = Rom::PilotPulsesBefore(block.Length() > 0 ? block.Bytes[0] : 0xFF);
  const double speed = std::max(1, block.Info.SpeedFromPercent) / 100.0;
  return static_cast<int32_t>(pulses * Rom::PilotPulse * Rom::SamplesPerTState / speed);
}

// The length of a pulse of `block`'s pilot, in samples: as measured, else
// the ROM's at the speed measured over the block.
double PilotPulseOf(const DataBlock& block) {
  if (block.Timing.PilotPulse > 0) return block.Timing.PilotPulse * Rom::SamplesPerTState;
  const double speed = std::max(1, block.Info.SpeedFromPercent + block.Info.SpeedToPercent) / 200.0;
  return Rom::PilotPulse * Rom::SamplesPerTState / speed;
}

AnyTimingReading ReadWhereUnaccounted(const Tape& plain, SampleArchive& archive, Origin origin,
                                      std::vector<SampleSpan>& leadIns) {
  std::vector<SampleSpan> accounted;
  std::vector<const DataBlock*> accountedBlocks;
  const DataBlock* before = nullptr;
  for (const TapeItem& item : plain) {
    if (!item.IsBlock()) continue;
    if (AccountsForItsSignal(before, item.Block(), origin)) {
      accounted.push_back({item.From(), item.To()});
      accountedBlocks.push_back(&item.Block());
    }
    before = &item.Block();
  }
  // The block that starts where a stretch ends.
  const auto blockAt = [&](int32_t start) -> const DataBlock* {
    for (size_t i = 0; i < accounted.size(); ++i)
      if (accounted[i].From == start) return accountedBlocks[i];
    return nullptr;
  };
  const int32_t size = archive.Size();
  AnyTimingReading all;
  for (const SampleSpan& stretch : Uncovered(0, size, accounted, 1)) {
    AnyTimingReading part = ReadAnyTiming(archive, stretch.From, stretch.To, origin);
    std::move(part.Blocks.begin(), part.Blocks.end(), std::back_inserter(all.Blocks));
    all.Signal.insert(all.Signal.end(), part.Signal.begin(), part.Signal.end());
    if (stretch.To == size) continue;
    if (part.PilotAtEnd.To > part.PilotAtEnd.From) leadIns.push_back(part.PilotAtEnd);
    // Signal that runs into the block is its pilot before the session locked
    // onto it, however broken up its pulses (noise, a lossy codec): as much
    // of it as the ROM's pilot of that block lasts.
    const DataBlock* next = blockAt(stretch.To);
    if (next != nullptr && !part.Signal.empty() && part.Signal.back().To >= stretch.To - kLeadInSlack)
      leadIns.push_back({std::max(part.Signal.back().From, stretch.To - LongestPilotBefore(*next)), stretch.To});
  }
  return all;
}

// The pieces of `signal` outside `covered` that hold tape signal, or that
// the archive can't give again to tell: noise, clicks and the ragged edges
// of a dropout are no signal to keep or tell.
std::vector<SampleSpan> TapeSignalOutside(const std::vector<SampleSpan>& signal, const std::vector<SampleSpan>& covered,
                                          SampleArchive& archive) {
  std::vector<SampleSpan> pieces;
  for (const SampleSpan& stretch : signal)
    for (const SampleSpan& piece : Uncovered(stretch.From, stretch.To, covered, 480)) {
      const std::optional<bool> tape = HoldsTapeSignal(archive, piece.From, piece.To);
      if (!tape.has_value() || *tape) pieces.push_back(piece);
    }
  return pieces;
}

// A block read by its pulses that its checksum could vouch for (a data flag
// or a header) but that did not come whole: its bits failed the XOR, or its
// data ended early, a dropout taking the level from under the follower.
bool BrokenWithAFlag(const DataBlock& block) {
  if (block.ChecksumOk() || block.Bytes.empty()) return false;
  return block.Info.IsHeader || block.Bytes[0] == 0xFF;
}

// The stretch of signal that holds the block, if any.
const SampleSpan* SignalOf(const DataBlock& block, const std::vector<SampleSpan>& signal) {
  for (const SampleSpan& span : signal)
    if (span.From <= block.Info.StartPos && block.Info.StartPos < span.To) return &span;
  return nullptr;
}

// The timings of `block`'s bits for the bit-by-bit reader: bits of two
// pulses each, a one's longer (BitTiming); none for other schemes (four
// symbols, a leader's pilot of two lengths).
std::optional<BitTiming> BitTimingOf(const DataBlock& block) {
  const BlockTiming& t = block.Timing;
  BitTiming timing{t.PilotPulse, t.Sync, {t.ZeroPulse, t.ZeroPulse}, {t.OnePulse, t.OnePulse}};
  if (block.Generalized()) {
    const DataSymbols& symbols = block.Symbols;
    if (symbols.Bits != 1 || !symbols.Pilot.empty() || symbols.Pulses.size() != 2) return std::nullopt;
    if (symbols.Pulses[0].size() != 2 || symbols.Pulses[1].size() != 2) return std::nullopt;
    std::copy_n(symbols.Pulses[0].begin(), 2, timing.Zero);
    std::copy_n(symbols.Pulses[1].begin(), 2, timing.One);
  }
  const int32_t* zero = timing.Zero;
  const int32_t* one = timing.One;
  const bool bits = zero[0] > 0 && zero[0] <= one[0] && zero[1] <= one[1] && zero[0] + zero[1] < one[0] + one[1] &&
                    4 * one[0] <= 5 * (zero[0] + zero[1]);
  if (!bits || timing.PilotPulse <= 0 || timing.Sync.empty()) return std::nullopt;
  // The reader tells the pilot from the bits by their lengths: a bit of two
  // pulses as long as the pilot's (most often the pilot itself read as data, its
  // pulses split by noise into "zeros") would carry the pilot into the data.
  const auto likePilot = [&](int32_t pulse) {
    return std::abs(pulse - timing.PilotPulse) <= kOwnPilotShare * timing.PilotPulse;
  };
  if ((likePilot(zero[0]) && likePilot(zero[1])) || (likePilot(one[0]) && likePilot(one[1]))) return std::nullopt;
  return timing;
}

// `broken`'s bits read bit by bit (bit_sync_reader.h) in `samples`, from
// sample `from`: the block that starts near `broken`'s start and that its
// flag, XOR and length vouch for, if any.
std::optional<DataBlock> ReadAgainBitByBit(const std::vector<int16_t>& samples, int32_t from, const DataBlock& broken,
                                           Origin origin) {
  const std::optional<BitTiming> timing = BitTimingOf(broken);
  if (!timing) return std::nullopt;
  // The timings were measured on the tape as it ran: at its own speed.
  for (BitSyncBlock& found : ReadBitSynchronous(samples, from, 0, 100, *timing)) {
    DataBlock block = std::move(found.Block);
    block.Doubtful = DoubtfulByConfidence(found.Confidence);
    block.ExpectedBitErrors = ExpectedBitErrors(found.Confidence);
    if (!Overlaps(block.Info.StartPos, block.Info.EndPos, broken.Info.StartPos, broken.Info.EndPos)) continue;
    block.Timed = true;
    block.Timing = broken.Timing;
    block.Timing.UsedBits = 8;
    block.Symbols = broken.Symbols;
    block.Info.SpeedFromPercent = broken.Info.SpeedFromPercent;
    block.Info.SpeedToPercent = broken.Info.SpeedToPercent;
    block.Source = origin;
    block.Source.Reading = Reader::Pulses;
    // Its verdict as the reader by pulses gives it: a data flag or a header's.
    Judge(block);
    if (VouchedFor(nullptr, block) && block.Length() > broken.Length()) return block;
  }
  return std::nullopt;
}

// The block of samples [from, to) read again bit by bit, where `broken`
// began: as it stands, then with every half wave brought to one peak
// (LevelNormalised), so that a dropout keeps the reader's level.
std::optional<DataBlock> ReadAgainThroughDropouts(SampleArchive& archive, int32_t from, int32_t to,
                                                  const DataBlock& broken, Origin origin) {
  const std::vector<int16_t> samples = archive.Slice(from, to);
  if (samples.size() < static_cast<size_t>(to - from)) return std::nullopt;
  std::optional<DataBlock> mended;
  if ((mended = ReadAgainBitByBit(samples, from, broken, origin)))
    mended->Note("read again bit by bit");
  else if ((mended = ReadAgainBitByBit(LevelNormalised(samples), from, broken, origin)))
    mended->Note("read again bit by bit, level-normalised");
  return mended;
}

// Each block of `reading` broken with a flag (BrokenWithAFlag) read again
// bit by bit at its own timings over the signal that holds it, from its
// pilot to the signal's end, and replaced where that reading holds.
void MendThroughDropouts(AnyTimingReading& reading, SampleArchive& archive, Origin origin) {
  constexpr int32_t kMargin = 480;  // samples read before the pilot and after the signal's end
  std::vector<DataBlock>& blocks = reading.Blocks;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!BrokenWithAFlag(blocks[i])) continue;
    const SampleSpan* signal = SignalOf(blocks[i], reading.Signal);
    if (signal == nullptr) continue;
    const int32_t from = std::max(signal->From, blocks[i].Info.StartPos - kMargin);
    const int32_t to = std::min(archive.Size(), signal->To + kMargin);
    std::optional<DataBlock> mended = ReadAgainThroughDropouts(archive, from, to, blocks[i], origin);
    if (!mended) continue;
    blocks[i] = std::move(*mended);
    // What was read after the break is of the mended block.
    const int32_t end = blocks[i].Info.EndPos;
    const auto next = blocks.begin() + static_cast<std::ptrdiff_t>(i + 1);
    blocks.erase(next, std::find_if(next, blocks.end(), [end](const DataBlock& b) { return b.Info.StartPos >= end; }));
  }
}

}  // namespace

Tape WithOtherTimings(const Tape& plain, SampleArchive& archive, bool keepRaw, const DecoderSettings& settings,
                      Origin origin, std::vector<SampleSpan>* leftOut) {
  std::vector<SampleSpan> leadIns;
  AnyTimingReading reading = ReadWhereUnaccounted(plain, archive, origin, leadIns);
  MendThroughDropouts(reading, archive, origin);
  Tape items;
  for (const TapeItem& item : plain)
    if (item.IsBlock()) items.push_back(item);
  // What some reader decoded: every block found, kept or not, and the
  // pilots' lead-in of the blocks that account for their signal (a plain
  // block's span starts where its pilot was locked, after the pilot began).
  // Pieces of pauses longer than the log's threshold stay (the largest threshold: none).
  const int32_t threshold = settings.PauseLogThreshold;
  SpliceRules rules{PauseCut::Around, threshold < INT32_MAX ? threshold + 1 : INT32_MAX, leadIns, ReadByPulses};
  for (const DataBlock& found : reading.Blocks) rules.Decoded.push_back({found.Info.StartPos, found.Info.EndPos});
  // The blocks of `plain` that hold with the length their trusted header announced.
  std::vector<const DataBlock*> announced;
  const DataBlock* before = nullptr;
  for (const TapeItem& item : plain) {
    if (!item.IsBlock()) continue;
    if (item.Block().ChecksumOk() && HasAnnouncedLength(before, item.Block())) announced.push_back(&item.Block());
    before = &item.Block();
  }
  for (DataBlock& found : reading.Blocks) {
    const FinishedBlock& info = found.Info;
    // A fragment in the pilot of a block that accounts for its signal is
    // that pilot read as bits (broken by a dropout, say).
    if (IsFragment(found) && Within(info.StartPos, info.EndPos, leadIns)) continue;
    const bool romProportions = HasRomProportions(found.Timing);
    bool goodPlain = false;
    for (const TapeItem& item : items)
      goodPlain = goodPlain || (Overlaps(info.StartPos, info.EndPos, item.From(), item.To()) && item.Block().ChecksumOk());
    const DataBlock* announcedPlain = nullptr;
    for (const DataBlock* block : announced)
      if (Overlaps(info.StartPos, info.EndPos, block->Info.StartPos, block->Info.EndPos)) announcedPlain = block;
    // The plain decoding reads a block of the ROM's proportions better, at
    // any speed it follows, unless it failed where this one holds its
    // checksum. A block of other proportions whose checksum holds goes in
    // place of any plain reading of it: at the ROM's bit lengths that
    // reading is wrong, whatever its checksum says.
    // A short block no checksum vouches for is in no plain reading that holds.
    const bool clearShort = IsClearShortBlock(found) && !goodPlain && announcedPlain == nullptr;
    if (!clearShort && !ReplacesPlainReading(found, romProportions, goodPlain, announcedPlain)) continue;
    found.Timed = !IsRomTiming(found.Timing);
    if (const size_t replaced = PutInPlace(items, std::move(found)); replaced > 0)
      items.back().Block().Note("read by its pulses in place of " + Counted(static_cast<int>(replaced), "reading") +
                                " at the ROM's timings");
  }
  // The signal around the blocks that no reader decoded: kept, or told.
  if (keepRaw || leftOut != nullptr)
    for (const SampleSpan& piece : TapeSignalOutside(reading.Signal, Covered(items, rules.Decoded), archive)) {
      if (keepRaw) {
        if (std::optional<TapeItem> regular = RegularSignal(archive, piece.From, piece.To)) {
          items.push_back(std::move(*regular));
          continue;
        }
      }
      std::optional<std::vector<uint8_t>> levels;
      if (keepRaw) levels = SignalLevels(archive, piece.From, piece.To);
      if (levels.has_value())
        items.push_back(RawSignal{piece.From, piece.To, std::move(*levels)});
      else if (leftOut != nullptr)
        leftOut->push_back(piece);
    }
  return Spliced(plain, std::move(items), rules);
}

std::optional<int32_t> LeadInStart(SampleArchive& archive, int32_t from, const DataBlock& block) {
  const int32_t to = block.Info.StartPos;
  if (to <= from) return std::nullopt;
  // Runs of pilot cycles at the block's pilot length, each begun within
  // kSignalGap of the last one's end: a pilot a dropout broke up.
  const double pilot = PilotPulseOf(block);
  PilotRun run;
  Pulse previous;
  double leadStart = -1, leadEnd = -1;
  const auto hear = [&](const Pulse& p) {
    if (p.Start < from) return;
    run.Hear(previous, p);
    previous = p;
    if (run.Count < kSignalMinPulses || std::fabs(run.Mean - pilot) > kPilotTolerance * pilot) return;
    if (leadStart < 0 || run.Start - leadEnd > kSignalGap) leadStart = run.Start;
    leadEnd = p.Start + p.Length;
  };
  if (!FollowStretch(archive, from, to, hear) || leadStart < 0 || leadEnd < to - kLeadInSlack) return std::nullopt;
  return static_cast<int32_t>(leadStart);
}

std::vector<SampleSpan> UndecodedSignal(const Tape& tape, SampleArchive& archive, Origin origin) {
  std::vector<SampleSpan> leadIns;
  const AnyTimingReading reading = ReadWhereUnaccounted(tape, archive, origin, leadIns);
  // The plain reading's pauses are no reading of what they hold.
  std::vector<SampleSpan> covered = std::move(leadIns);
  for (const TapeItem& item : tape)
    if (!item.IsPause()) covered.push_back({item.From(), item.To()});
  std::sort(covered.begin(), covered.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.From < b.From; });
  return TapeSignalOutside(reading.Signal, covered, archive);
}
