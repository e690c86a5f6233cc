// The decoding of a block's data pulses as symbols of two pulses.
#include "recovery/symbol_decoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>

#include "core/block_judge.h"
#include "core/rom_timing.h"

namespace {

constexpr size_t kMinPairs = 8;          // one byte of one-bit symbols
constexpr size_t kMostSymbols = 4;
constexpr size_t kMostSyncPulses = 8;
constexpr size_t kMostGroups = 64;       // more groups of pairs: no scheme at all
// A pair lies in a group when each of its pulses is within this of the
// group's: kSpread samples (a pulse heard to whole samples), or a share of
// its length (a tape's jitter).
constexpr double kSpread = 1.2;
constexpr double kSpreadShare = 0.08;
constexpr double kSymbolShare = 0.01;    // of the pairs: a rarer group is of misheard pairs
constexpr double kClearShare = 0.97;     // of the pairs: the symbols must hold as many
// Two symbols differ in a pulse by this much of the longer at least, and by
// kMinSeparation samples.
constexpr double kSeparationShare = 0.15;
constexpr double kMinSeparation = 1.5;
// Two pulses whose difference is at most this share of their sum play back
// as two of their mean within the image's tolerance (15 %): bits of two equal pulses.
constexpr double kEqualHalves = 0.15;

// A symbol of the scheme (a group of pairs while they are grouped): the
// mean of each of its pulses, and how many pairs are it.
struct Symbol {
  double A = 0, B = 0;
  size_t Pairs = 0;

  void Add(double a, double b) {
    ++Pairs;
    A += (a - A) / static_cast<double>(Pairs);
    B += (b - B) / static_cast<double>(Pairs);
  }
  bool Holds(double a, double b) const {
    const auto near = [](double x, double mean) { return std::fabs(x - mean) <= std::max(kSpread, kSpreadShare * mean); };
    return near(a, A) && near(b, B);
  }
};

// Two pulse lengths no scheme tells apart.
bool SameLength(double x, double y) {
  return std::fabs(x - y) < std::max(kMinSeparation, kSeparationShare * std::max(x, y));
}

double Distance(const Symbol& s, double a, double b) { return std::hypot(a - s.A, b - s.B); }

size_t Nearest(const std::vector<Symbol>& symbols, double a, double b) {
  size_t nearest = 0;
  for (size_t v = 1; v < symbols.size(); ++v)
    if (Distance(symbols[v], a, b) < Distance(symbols[nearest], a, b)) nearest = v;
  return nearest;
}

// The symbols of the pairs of `lengths`, in order of their lengths: the
// frequent groups of pairs (those of the same lengths one), each pair then
// counted to the nearest; none
// when the pairs fall into too many groups or the frequent ones hold too
// few of them.
std::vector<Symbol> FrequentSymbols(const std::vector<double>& lengths) {
  const size_t pairs = lengths.size() / 2;
  std::vector<Symbol> groups;
  for (size_t i = 0; i + 1 < lengths.size(); i += 2) {
    const double a = lengths[i], b = lengths[i + 1];
    const size_t nearest = groups.empty() ? 0 : Nearest(groups, a, b);
    if (!groups.empty() && groups[nearest].Holds(a, b)) {
      groups[nearest].Add(a, b);
      continue;
    }
    if (groups.size() == kMostGroups) return {};
    groups.emplace_back();
    groups.back().Add(a, b);
  }
  std::vector<Symbol> symbols;
  for (const Symbol& g : groups) {
    if (g.Pairs < 2 || static_cast<double>(g.Pairs) < kSymbolShare * static_cast<double>(pairs)) continue;
    // Groups of pulses of the same lengths are one symbol (a group started
    // by a pair far from the symbol's mean).
    const auto same = std::find_if(symbols.begin(), symbols.end(), [&g](const Symbol& s) {
      return SameLength(s.A, g.A) && SameLength(s.B, g.B);
    });
    if (same == symbols.end()) {
      symbols.push_back(g);
      continue;
    }
    const double total = static_cast<double>(same->Pairs + g.Pairs);
    same->A = (same->A * static_cast<double>(same->Pairs) + g.A * static_cast<double>(g.Pairs)) / total;
    same->B = (same->B * static_cast<double>(same->Pairs) + g.B * static_cast<double>(g.Pairs)) / total;
    same->Pairs += g.Pairs;
  }
  if (symbols.empty() || symbols.size() > kMostSymbols) return {};
  // Every pair to its nearest symbol, twice, so that the means are of all of them.
  for (int round = 0; round < 2; ++round) {
    std::vector<Symbol> next(symbols.size());
    for (size_t i = 0; i + 1 < lengths.size(); i += 2)
      next[Nearest(symbols, lengths[i], lengths[i + 1])].Add(lengths[i], lengths[i + 1]);
    for (size_t v = 0; v < symbols.size(); ++v)
      if (next[v].Pairs > 0) symbols[v] = next[v];
  }
  size_t held = 0;
  for (size_t i = 0; i + 1 < lengths.size(); i += 2)
    held += symbols[Nearest(symbols, lengths[i], lengths[i + 1])].Holds(lengths[i], lengths[i + 1]);
  if (static_cast<double>(held) < kClearShare * static_cast<double>(pairs)) return {};
  std::sort(symbols.begin(), symbols.end(),
            [](const Symbol& x, const Symbol& y) { return x.A + x.B != y.A + y.B ? x.A + x.B < y.A + y.B : x.A < y.A; });
  return symbols;
}

bool EqualHalves(const Symbol& s) { return std::fabs(s.A - s.B) <= kEqualHalves * (s.A + s.B); }

// Whether `symbols` make a scheme of their own: two to four, and not bits of two equal pulses, heard as such
// or with pulses misheard (pairs of the same two lengths in every order).
bool IsScheme(const std::vector<Symbol>& symbols) {
  if (symbols.size() < 2) return false;
  if (symbols.size() == 2 && EqualHalves(symbols[0]) && EqualHalves(symbols[1])) return false;
  double shortest = INFINITY, longest = 0;
  for (const Symbol& s : symbols) {
    shortest = std::min({shortest, s.A, s.B});
    longest = std::max({longest, s.A, s.B});
  }
  const auto isAt = [](double x, double length) { return SameLength(x, length); };
  const auto both = [&](const Symbol& s, double length) { return isAt(s.A, length) && isAt(s.B, length); };
  const bool twoLengths = std::all_of(symbols.begin(), symbols.end(), [&](const Symbol& s) {
    return (isAt(s.A, shortest) || isAt(s.A, longest)) && (isAt(s.B, shortest) || isAt(s.B, longest));
  });
  const bool shortBit = std::any_of(symbols.begin(), symbols.end(), [&](const Symbol& s) { return both(s, shortest); });
  const bool longBit = std::any_of(symbols.begin(), symbols.end(), [&](const Symbol& s) { return both(s, longest); });
  return !(twoLengths && shortBit && longBit);
}

// Whether `bytes`, `bits` bits of them, hold a flag byte of the ROM's and
// their XOR: whole bytes, 0xFF first, or a 19-byte header.
bool FlagAndXorHold(const std::vector<uint8_t>& bytes, size_t bits) {
  const auto length = static_cast<int32_t>(bytes.size());
  const bool flag = IsHeaderBlock(bytes.data(), length) || (length >= 2 && bytes[0] == 0xFF);
  return bits % 8 == 0 && flag && ChecksumOf(bytes.data(), length) == 0;
}

// The pairs of pulses of a stretch's data, each to its nearest symbol.
struct Pairs {
  std::vector<Symbol> Symbols;   // in order of their lengths
  std::vector<uint8_t> Nearest;  // each pair's symbol
  std::vector<bool> Doubtful;    // each pair's: far from its symbol
  size_t Dropped = 0;            // pulses left unpaired at the end
};

// The data of `lengths` from `first` on, paired, where they make a scheme;
// a last pulse left over is dropped.
std::optional<Pairs> PairsFrom(const std::vector<double>& lengths, size_t first) {
  if (first >= lengths.size()) return std::nullopt;
  Pairs pairs;
  pairs.Dropped = (lengths.size() - first) % 2;
  const std::vector<double> data(lengths.begin() + static_cast<std::ptrdiff_t>(first),
                                 lengths.end() - static_cast<std::ptrdiff_t>(pairs.Dropped));
  if (data.size() / 2 < kMinPairs) return std::nullopt;
  pairs.Symbols = FrequentSymbols(data);
  if (!IsScheme(pairs.Symbols)) return std::nullopt;
  for (size_t i = 0; i < data.size(); i += 2) {
    const size_t nearest = Nearest(pairs.Symbols, data[i], data[i + 1]);
    pairs.Nearest.push_back(static_cast<uint8_t>(nearest));
    pairs.Doubtful.push_back(!pairs.Symbols[nearest].Holds(data[i], data[i + 1]));
  }
  return pairs;
}

int BitsOf(const std::vector<Symbol>& symbols) { return symbols.size() == 2 ? 1 : 2; }

// The bytes of the pairs from `pair` on, symbol s standing for values[s].
std::vector<uint8_t> Packed(const Pairs& pairs, size_t pair, const std::vector<uint8_t>& values) {
  const int bits = BitsOf(pairs.Symbols);
  std::vector<uint8_t> bytes(((pairs.Nearest.size() - pair) * static_cast<size_t>(bits) + 7) / 8, 0);
  size_t bit = 0;
  for (size_t i = pair; i < pairs.Nearest.size(); ++i)
    for (int k = bits - 1; k >= 0; --k, ++bit) SetBitOf(bytes, bit, values[pairs.Nearest[i]] >> k & 1);
  return bytes;
}

// A reading of a stretch: where its sync ends and what each symbol stands for.
struct Reading {
  const Pairs* Data = nullptr;
  size_t FirstPulse = 0;          // of the data, in the stretch's lengths
  size_t FirstPair = 0;           // of Data's pairs
  std::vector<uint8_t> Values;    // each symbol's value
  bool Holds = false;             // its flag and XOR
};

// Each symbol's value by the order of their lengths: the shortest 0.
std::vector<uint8_t> LengthOrder(size_t symbols) {
  std::vector<uint8_t> values(symbols);
  for (size_t v = 0; v < symbols; ++v) values[v] = static_cast<uint8_t>(v);
  return values;
}

// The values that make the flag and XOR of the pairs from `pair` on hold,
// the symbols in every order of them from that of their lengths; none when
// no order does. Of two symbols one order at most holds (the flag tells
// them apart); of four, the XOR holds in every order that swaps the values
// 1 and 2, and in every order that keeps the flag's symbol's value on an
// even count of bytes: the first of them is kept, nearest that of lengths.
std::optional<std::vector<uint8_t>> ValuesThatHold(const Pairs& pairs, size_t pair) {
  std::vector<uint8_t> values = LengthOrder(pairs.Symbols.size());
  const size_t bits = (pairs.Nearest.size() - pair) * static_cast<size_t>(BitsOf(pairs.Symbols));
  do {
    if (FlagAndXorHold(Packed(pairs, pair, values), bits)) return values;
  } while (std::next_permutation(values.begin(), values.end()));
  return std::nullopt;
}

// The best reading of `pairs`, the data paired from the stretch's pulse
// `first` on, the pulses before it the sync's: the first whose flag and
// XOR hold, the sync taking up to kMostSyncPulses; else the data from their
// first pair near a symbol (a pair of sync pulses is far from every one),
// the symbols in the order of their lengths.
Reading BestReading(const Pairs& pairs, size_t first) {
  const auto syncMayTake = [&](size_t pair) {
    return pair < pairs.Nearest.size() && first + 2 * pair <= kMostSyncPulses;
  };
  for (size_t pair = 0; syncMayTake(pair); ++pair)
    if (std::optional<std::vector<uint8_t>> values = ValuesThatHold(pairs, pair))
      return {&pairs, first + 2 * pair, pair, std::move(*values), true};
  size_t pair = 0;
  while (pairs.Doubtful[pair] && syncMayTake(pair + 1)) ++pair;
  return {&pairs, first + 2 * pair, pair, LengthOrder(pairs.Symbols.size()), false};
}

// Whether reading `a` is the better: its flag and XOR hold, it has fewer
// symbols (pairs of a scheme of two symbols misaligned by a pulse make four),
// or it drops no pulse at the end.
bool Better(const Reading& a, const Reading& b) {
  if (a.Holds != b.Holds) return a.Holds;
  if (a.Data->Symbols.size() != b.Data->Symbols.size()) return a.Data->Symbols.size() < b.Data->Symbols.size();
  return a.Data->Dropped < b.Data->Dropped;
}

// The pilot's symbol: its two pulses where they differ more than the
// image's tolerance lets one length play them; else none (one pulse).
std::vector<int32_t> PilotSymbol(const SymbolStretch& stretch) {
  const Symbol halves{stretch.PilotFirst, stretch.PilotSecond, 0};
  if (stretch.PilotPulses < 2 || EqualHalves(halves)) return {};
  return {Rom::TStatesOf(stretch.PilotFirst), Rom::TStatesOf(stretch.PilotSecond)};
}

// The verdict: OK only where a flag byte of the ROM's and the XOR hold.
void Judge(DataBlock& block) {
  block.Rejudge();
  const size_t bits = block.Bytes.size() * 8 - static_cast<size_t>(8 - block.Timing.UsedBits);
  block.ChecksumUnknown = !FlagAndXorHold(block.Bytes, bits);
}

}  // namespace

std::optional<DataBlock> DecodeSymbols(const SymbolStretch& stretch, Origin origin) {
  const std::vector<double>& lengths = stretch.Lengths;
  // After a pilot its first pulse is a sync pulse; then the sync is of
  // either parity: the data paired from the first pulse after it or the second.
  const size_t firstSync = stretch.PilotPulses > 0 ? 1 : 0;
  std::optional<Pairs> phases[2] = {PairsFrom(lengths, firstSync), PairsFrom(lengths, firstSync + 1)};
  std::optional<Reading> best;
  for (size_t phase = 0; phase < 2; ++phase) {
    if (!phases[phase]) continue;
    const Reading reading = BestReading(*phases[phase], firstSync + phase);
    if (!best || Better(reading, *best)) best = reading;
  }
  if (!best) return std::nullopt;
  const Pairs& pairs = *best->Data;
  std::vector<Symbol> symbols(pairs.Symbols.size());
  for (size_t s = 0; s < symbols.size(); ++s) symbols[best->Values[s]] = pairs.Symbols[s];

  DataBlock block;
  const int bits = BitsOf(symbols);
  block.Bytes = Packed(pairs, best->FirstPair, best->Values);
  const size_t totalBits = (pairs.Nearest.size() - best->FirstPair) * static_cast<size_t>(bits);
  block.Doubtful.assign(block.Bytes.size() * 8, false);
  for (size_t i = best->FirstPair; i < pairs.Nearest.size(); ++i)
    for (int k = 0; k < bits; ++k) block.Doubtful[(i - best->FirstPair) * static_cast<size_t>(bits) + static_cast<size_t>(k)] = pairs.Doubtful[i];
  if (std::find(block.Doubtful.begin(), block.Doubtful.end(), true) == block.Doubtful.end()) block.Doubtful.clear();

  block.Symbols.Bits = bits;
  for (const Symbol& s : symbols) block.Symbols.Pulses.push_back({Rom::TStatesOf(s.A), Rom::TStatesOf(s.B)});
  block.Symbols.Pilot = PilotSymbol(stretch);
  block.Timed = true;
  BlockTiming& timing = block.Timing;
  timing.PilotPulse = Rom::TStatesOf(stretch.PilotPulse);
  timing.PilotPulses = stretch.PilotPulses;
  // A leader of an odd count of pulses: its last is the sync's first.
  if (!block.Symbols.Pilot.empty() && stretch.PilotPulses % 2 != 0) {
    timing.PilotPulses -= 1;
    timing.Sync.push_back(block.Symbols.Pilot[0]);
  }
  for (size_t i = 0; i < best->FirstPulse; ++i) timing.Sync.push_back(Rom::TStatesOf(lengths[i]));
  timing.ZeroPulse = timing.OnePulse = 0;  // no bits of two equal pulses
  timing.UsedBits = totalBits % 8 == 0 ? 8 : static_cast<int>(totalBits % 8);
  FinishedBlock& info = block.Info;
  info.StartPos = static_cast<int32_t>(stretch.Start);
  const double end = pairs.Dropped > 0 ? stretch.End - lengths.back() : stretch.End;
  info.EndPos = static_cast<int32_t>(std::ceil(end));
  // Speed against the ROM's bits: the shortest and the longest symbols' mean pulses.
  const Symbol& shortest = pairs.Symbols.front();
  const Symbol& longest = pairs.Symbols.back();
  const double pulses = (shortest.A + shortest.B + longest.A + longest.B) / 2;
  info.SpeedFromPercent = info.SpeedToPercent =
      static_cast<int>(std::lround(100.0 * (Rom::ZeroPulse + Rom::OnePulse) / std::max(1, Rom::TStatesOf(pulses))));
  block.Source = origin;
  block.Source.Reading = Reader::Pulses;
  Judge(block);
  return block;
}
