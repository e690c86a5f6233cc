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

#include "core/block_judge.h"
#include "core/rom_timing.h"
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
constexpr int kMinPilotPulses = 100;
constexpr double kPilotTolerance = 0.15;   // of the half cycle, between cycles
constexpr double kHalfShare = 0.35;        // how far a half of a pilot cycle may be from its middle
constexpr double kSyncShare = 0.25;        // a pulse this far from the pilot's half cycle is a sync
constexpr double kShortestPilot = 400 / Rom::TStatesPerSample, kLongestPilot = 3500 / Rom::TStatesPerSample;
constexpr size_t kMostDataPulses = 2 * 8 * 16 * 65536;  // the longest block a run keeps
constexpr int kMinDataPulses = 16;            // one byte
constexpr double kDriftRate = 0.05;           // how fast the bit lengths follow the speed
constexpr double kDoubtShare = 0.2;
constexpr double kMostDisagreeing = 0.1;      // of the pairs: halves on either side of the threshold           // of the gap between the lengths: a doubtful pair
constexpr double kRomTolerance = 0.04;
constexpr double kWeakShare = 0.4;            // of the block's peak: a pulse of noise

struct Pulse {
  double Start = 0;   // sample position of its first zero crossing
  double Length = 0;  // samples
  double Peak = 0;    // its largest magnitude
};

// Zero crossings with a hysteresis: a pulse ends at the last crossing before
// the signal passes the far threshold, so that noise near zero makes none.
class PulseFollower {
 public:
  // `level`: receives the level (0 or 1) of each sample, if given.
  template <typename OnPulse>
  void Feed(const int16_t* samples, size_t count, int64_t position, OnPulse&& onPulse,
            std::vector<uint8_t>* level = nullptr) {
    for (size_t i = 0; i < count; ++i) {
      const double x = samples[i];
      if (!started_) {
        dc_ = x;
        started_ = true;
      }
      dc_ += (x - dc_) * kDcRate;
      const double v = x - dc_;
      envelope_ = std::max(std::fabs(v), envelope_ * kEnvelopeDecay);
      const double at = static_cast<double>(position + static_cast<int64_t>(i));
      if ((v > 0) != (previous_ > 0) && previous_ != v) crossing_ = at - 1 + previous_ / (previous_ - v);
      previous_ = v;
      const double h = std::max(kMinHysteresis, kHysteresisShare * envelope_);
      const int side = v > h ? 1 : v < -h ? -1 : 0;
      peak_ = std::max(peak_, std::fabs(v));
      if (side != 0 && side != state_) {
        // After silence a pulse starts at its first crossing, or where it rose.
        if (state_ == 0 && crossing_ < at - kLongestPulse) crossing_ = at - 1;
        if (state_ != 0 && boundary_ >= 0 && crossing_ > boundary_)
          onPulse(Pulse{boundary_, crossing_ - boundary_, peak_});
        boundary_ = crossing_;
        state_ = side;
        peak_ = 0;
      } else if (state_ != 0 && at - std::max(boundary_, lastStrong_) > kLongestPulse) {
        // Silence: the last pulse ends where the signal last crossed zero
        // (or last stood beyond the hysteresis), and a pulse as long as the
        // silence so far ends whatever came before.
        const double end = crossing_ > boundary_ ? crossing_ : lastStrong_ + 1;
        if (end > boundary_) onPulse(Pulse{boundary_, end - boundary_, peak_});
        onPulse(Pulse{end, at - end, 0});
        state_ = 0;
        boundary_ = -1;
      }
      if (side != 0 && side == state_) lastStrong_ = at;
      if (level != nullptr) level->push_back(state_ > 0 ? 1 : 0);
    }
  }

  // The end of the recording at `end`: the pulse in hand ends there, or
  // where the signal last crossed zero.
  template <typename OnPulse>
  void Finish(double end, OnPulse&& onPulse) {
    if (state_ == 0 || boundary_ < 0) return;
    const double last = crossing_ > boundary_ ? crossing_ : end;
    if (last > boundary_) onPulse(Pulse{boundary_, last - boundary_, peak_});
    state_ = 0;
  }

 private:
  bool started_ = false;
  double dc_ = 0, envelope_ = 0, previous_ = 0, crossing_ = -1e18, boundary_ = -1, peak_ = 0, lastStrong_ = -1e18;
  int state_ = 0;
};

// The pilot and sync before a block's data.
struct Lead {
  double Start = 0;
  double PilotMean = 0;
  int PilotPulses = 0;
  double Sync1 = 0, Sync2 = 0;
};

int32_t TStates(double samples) { return static_cast<int32_t>(std::lround(samples * Rom::TStatesPerSample)); }

// Two lengths from pulses: the means of the pulses either side of the
// threshold between them, found by a few rounds of two-means.
bool TwoLengths(const std::vector<Pulse>& pulses, double& shorter, double& longer) {
  std::vector<double> lengths;
  lengths.reserve(pulses.size());
  for (const Pulse& p : pulses) lengths.push_back(p.Length);
  std::sort(lengths.begin(), lengths.end());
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

// The block of a lead and its data pulses; false when they make none.
bool DecodeBlock(const Lead& lead, std::vector<Pulse> pulses, Origin origin, DataBlock& block) {
  if (pulses.size() < kMinDataPulses) return false;
  double zero = 0, one = 0;
  if (!TwoLengths(pulses, zero, one)) return false;
  const double threshold = (zero + one) / 2;
  const size_t disagreeing[2] = {Disagreements(pulses, 0, threshold), Disagreements(pulses, 1, threshold)};
  const size_t first = disagreeing[1] < disagreeing[0] ? 1 : 0;
  // Bits whose two halves differ in length (TZX ID 0x19 schemes) are not
  // pulse pairs of two lengths: such a stretch stays raw signal.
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
  timing.PilotPulse = TStates(lead.PilotMean);
  timing.PilotPulses = lead.PilotPulses;
  timing.Sync1 = TStates(first == 0 ? lead.Sync1 : lead.Sync2);
  timing.Sync2 = TStates(first == 0 ? lead.Sync2 : pulses[0].Length);
  timing.ZeroPulse = TStates(zeros > 0 ? zeroSum / zeros : zero);
  timing.OnePulse = TStates(ones > 0 ? oneSum / ones : one);
  timing.UsedBits = bits % 8 == 0 ? 8 : static_cast<int>(bits % 8);
  // Speed against the ROM's bit lengths.
  const int speed = static_cast<int>(std::lround(100.0 * (Rom::ZeroPulse + Rom::OnePulse) / std::max(1, timing.ZeroPulse + timing.OnePulse)));
  info.SpeedFromPercent = info.SpeedToPercent = speed;
  block.Bytes = std::move(bytes);
  block.Doubtful = std::move(doubtful);
  block.Source = origin;
  block.Source.Reading = Reader::Pulses;
  Judge(block);
  return true;
}

// Finds the blocks in a stream of pulses: a pilot, its sync, then data
// until a pulse too long for it (a pause, the end of the signal).
class BlockFinder {
 public:
  explicit BlockFinder(Origin origin) : origin_(origin) {}

  void Add(const Pulse& p) {
    NoteSignal(p);
    if (inData_) {
      // Two pulses in a row far weaker than the block's: noise where the signal ended.
      const bool tooShort = p.Peak < kWeakShare * level_;
      if (tooShort && shortBefore_) {
        data_.pop_back();
        EndBlock();
      } else if (!EndsData(p)) {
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
    if (cut && (inData_ || syncCount_ == 1))
      leadTo(lead_.Start);
    else if (cut && runCount_ >= kSignalMinPulses)
      leadTo(runStart_);
    else if (inData_)
      EndBlock();
    CloseSignal();
  }

  AnyTimingReading Reading;

 private:
  // Pilot cycles (two pulses, so that an offset of the level, which makes
  // one half longer than the other, does not break the run), then the first
  // pulse far from the pilot's half cycle is the first sync pulse.
  void Search(const Pulse& p) {
    if (syncCount_ == 1) {
      lead_.Sync2 = p.Length;
      syncCount_ = 0;
      runCount_ = 0;
      previous_ = Pulse{};
      inData_ = true;
      shortBefore_ = false;
      level_ = runPeak_;
      data_.clear();
      low_ = 1e9;
      high_ = 0;
      return;
    }
    if (runCount_ >= kMinPilotPulses && std::fabs(p.Length - runMean_) > kSyncShare * runMean_) {
      lead_ = Lead{runStart_, runSum_ / runCount_, runCount_, p.Length, 0};
      syncCount_ = 1;
      return;
    }
    const double half = (previous_.Length + p.Length) / 2;
    const bool pilotLike = previous_.Length > 0 && half >= kShortestPilot && half <= kLongestPilot &&
                           std::fabs(p.Length - half) <= kHalfShare * half;
    if (runCount_ > 0 && pilotLike && std::fabs(half - runMean_) <= kPilotTolerance * runMean_) {
      ++runCount_;
      runSum_ += p.Length;
      runMean_ += (half - runMean_) / std::min(runCount_, 64);
      runPeak_ += (p.Peak - runPeak_) / std::min(runCount_, 64);
    } else if (pilotLike) {
      runCount_ = 2;
      runStart_ = previous_.Start;
      runSum_ = previous_.Length + p.Length;
      runMean_ = half;
      runPeak_ = std::max(previous_.Peak, p.Peak);
    } else {
      runCount_ = 0;
    }
    previous_ = p;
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

  void EndBlock() {
    inData_ = false;
    DataBlock block;
    if (DecodeBlock(lead_, std::move(data_), origin_, block)) Reading.Blocks.push_back(std::move(block));
    data_.clear();
  }

  void NoteSignal(const Pulse& p) {
    if (p.Length > kLongestPulse) return;  // a silence
    const double end = p.Start + p.Length;
    if (signalPulses_ > 0 && p.Start - signalEnd_ > kSignalGap) CloseSignal();
    if (signalPulses_ == 0) signalStart_ = p.Start;
    ++signalPulses_;
    signalEnd_ = end;
  }
  void CloseSignal() {
    if (signalPulses_ >= kSignalMinPulses && signalEnd_ > signalStart_)
      Reading.Signal.push_back({static_cast<int32_t>(signalStart_), static_cast<int32_t>(std::ceil(signalEnd_))});
    signalPulses_ = 0;
  }

  Origin origin_;
  int runCount_ = 0;
  double runStart_ = 0, runMean_ = 0, runSum_ = 0;
  int syncCount_ = 0;
  Pulse previous_;  // the pulse before, while searching
  Lead lead_;
  bool inData_ = false;
  bool shortBefore_ = false;  // the last data pulse was far too weak
  double level_ = 0;          // the data pulses' peak, followed
  double runPeak_ = 0;        // the pilot's
  std::vector<Pulse> data_;
  double low_ = 0, high_ = 0;
  int signalPulses_ = 0;
  double signalStart_ = 0, signalEnd_ = 0;
};

// Only a block read by its pulses gets the pause before it measured again.
bool ReadByPulses(const DataBlock& block) { return block.Source.Reading == Reader::Pulses; }

}  // namespace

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
  return std::move(finder.Reading);
}

bool IsRomTiming(const BlockTiming& t) {
  const auto near = [](int32_t measured, int32_t rom, double tolerance) {
    return std::abs(measured - rom) <= tolerance * rom;
  };
  // The speed of the tape scales every length alike: compare at the bits' speed.
  const double scale = static_cast<double>(Rom::ZeroPulse + Rom::OnePulse) / std::max(1, t.ZeroPulse + t.OnePulse);
  const auto scaled = [scale](int32_t length) { return static_cast<int32_t>(std::lround(length * scale)); };
  return near(scaled(t.ZeroPulse), Rom::ZeroPulse, kRomTolerance) &&
         near(scaled(t.OnePulse), Rom::OnePulse, kRomTolerance) &&
         near(scaled(t.PilotPulse), Rom::PilotPulse, kRomTolerance) && near(scaled(t.Sync1), Rom::Sync1Pulse, 0.25) &&
         near(scaled(t.Sync2), Rom::Sync2Pulse, 0.25) && t.UsedBits == 8;
}

bool FollowPulses(SampleArchive& archive, int32_t from, int32_t to, const std::function<void(const HeardPulse&)>& onPulse) {
  to = std::min(to, archive.Size());
  PulseFollower follower;
  // Pulses before `from`, heard while the level settles, are not the stretch's.
  const auto heard = [&onPulse, from](const Pulse& p) {
    if (p.Start >= from && p.Peak > 0) onPulse(HeardPulse{p.Start, p.Length, p.Peak});
  };
  for (int32_t at = from - std::min(from, kSettle); at < to; at += kChunk) {
    const int32_t end = std::min(to, at + kChunk);
    const std::vector<int16_t> samples = archive.Slice(at, end);
    if (samples.size() < static_cast<size_t>(end - at)) return false;
    follower.Feed(samples.data(), samples.size(), at, heard);
  }
  follower.Finish(to, heard);
  return true;
}

std::optional<std::vector<uint8_t>> SignalLevels(SampleArchive& archive, int32_t from, int32_t to) {
  // The follower starts a little early, so that its level is settled at `from`.
  const int32_t settle = std::min(from, kSettle);
  const std::vector<int16_t> samples = archive.Slice(from - settle, to);
  if (samples.size() < static_cast<size_t>(std::max(0, to - (from - settle)))) return std::nullopt;
  std::vector<uint8_t> level;
  level.reserve(samples.size());
  PulseFollower follower;
  follower.Feed(samples.data(), samples.size(), from - settle, [](const Pulse&) {}, &level);
  std::vector<uint8_t> bits((to - from + 7) / 8, 0);
  for (int32_t i = 0; i < to - from && static_cast<size_t>(settle + i) < level.size(); ++i)
    if (level[settle + i]) bits[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return bits;
}

bool AccountsForItsSignal(const DataBlock* before, const DataBlock& block, const Origin& origin) {
  const auto romSpeed = [](int percent) { return std::abs(percent - 100) <= 100 * kRomTolerance; };
  return block.Source.Reading == Reader::Plain && block.Source.Take == origin.Take && IsTrusted(before, block) &&
         romSpeed(block.Info.SpeedFromPercent) && romSpeed(block.Info.SpeedToPercent);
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
  const int32_t pulses = block.Length() > 0 && block.Bytes[0] < 0x80 ? Rom::HeaderPilotPulses : Rom::DataPilotPulses;
  const double speed = std::max(1, block.Info.SpeedFromPercent) / 100.0;
  return static_cast<int32_t>(pulses * Rom::PilotPulse * Rom::SamplesPerTState / speed);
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

}  // namespace

Tape WithOtherTimings(const Tape& plain, SampleArchive& archive, bool keepRaw, const DecoderSettings& settings,
                      Origin origin, std::vector<SampleSpan>* leftOut) {
  std::vector<SampleSpan> leadIns;
  AnyTimingReading reading = ReadWhereUnaccounted(plain, archive, origin, leadIns);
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
    const bool rom = IsRomTiming(found.Timing);
    bool goodPlain = false;
    for (const TapeItem& item : items)
      goodPlain = goodPlain || (Overlaps(info.StartPos, info.EndPos, item.From(), item.To()) && item.Block().ChecksumOk());
    const DataBlock* announcedPlain = nullptr;
    for (const DataBlock* block : announced)
      if (Overlaps(info.StartPos, info.EndPos, block->Info.StartPos, block->Info.EndPos)) announcedPlain = block;
    // The plain decoding reads a block at the ROM's timings better, unless
    // it failed where this one holds its checksum. A block at other timings
    // whose checksum holds goes in place of any plain reading of it: at the
    // ROM's bit lengths that reading is wrong, whatever its checksum says.
    if (!ReplacesPlainReading(found, rom, goodPlain, announcedPlain)) continue;
    found.Timed = !rom;
    if (const size_t replaced = PutInPlace(items, std::move(found)); replaced > 0)
      items.back().Block().Note("read by its pulses in place of " + Counted(static_cast<int>(replaced), "reading") +
                                " at the ROM's timings");
  }
  // The signal around the blocks that no reader decoded: kept, or told.
  if (keepRaw || leftOut != nullptr) {
    const std::vector<SampleSpan> covered = Covered(items, rules.Decoded);
    for (const SampleSpan& signal : reading.Signal)
      for (const SampleSpan& piece : Uncovered(signal.From, signal.To, covered, 480)) {
        std::optional<std::vector<uint8_t>> levels;
        if (keepRaw) levels = SignalLevels(archive, piece.From, piece.To);
        if (levels.has_value())
          items.push_back(RawSignal{piece.From, piece.To, std::move(*levels)});
        else if (leftOut != nullptr)
          leftOut->push_back(piece);
      }
  }
  return Spliced(plain, std::move(items), rules);
}
