// The decoding of a block's data pulses as symbols of two pulses.
#include "recovery/symbol_decoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/rom_timing.h"

namespace {

constexpr size_t kMinPairs = 8;          // one byte of one-bit symbols
constexpr size_t kMostSymbols = 4;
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

// The verdict: OK only where a flag byte of the ROM's and the XOR hold.
void Judge(DataBlock& block) {
  block.Rejudge();
  const bool flag = block.Info.IsHeader || (block.Bytes.size() >= 2 && block.Bytes[0] == 0xFF);
  block.ChecksumUnknown = !(flag && block.Timing.UsedBits == 8 && block.Info.ChecksumOk());
}

}  // namespace

std::optional<DataBlock> DecodeSymbols(const SymbolStretch& stretch, Origin origin) {
  const std::vector<double>& lengths = stretch.Lengths;
  if (lengths.size() % 2 != 0 || lengths.size() / 2 < kMinPairs) return std::nullopt;
  const std::vector<Symbol> symbols = FrequentSymbols(lengths);
  if (!IsScheme(symbols)) return std::nullopt;

  DataBlock block;
  const int bits = symbols.size() == 2 ? 1 : 2;
  const size_t totalBits = lengths.size() / 2 * static_cast<size_t>(bits);
  block.Bytes.assign((totalBits + 7) / 8, 0);
  block.Doubtful.assign(block.Bytes.size() * 8, false);
  size_t bit = 0;
  for (size_t i = 0; i < lengths.size(); i += 2) {
    const size_t value = Nearest(symbols, lengths[i], lengths[i + 1]);
    const bool doubtful = !symbols[value].Holds(lengths[i], lengths[i + 1]);
    for (int k = bits - 1; k >= 0; --k, ++bit) {
      SetBitOf(block.Bytes, bit, static_cast<int>(value >> k & 1));
      block.Doubtful[bit] = doubtful;
    }
  }
  if (std::find(block.Doubtful.begin(), block.Doubtful.end(), true) == block.Doubtful.end()) block.Doubtful.clear();

  block.Symbols.Bits = bits;
  for (const Symbol& s : symbols) block.Symbols.Pulses.push_back({Rom::TStatesOf(s.A), Rom::TStatesOf(s.B)});
  block.Timed = true;
  BlockTiming& timing = block.Timing;
  timing.PilotPulse = Rom::TStatesOf(stretch.PilotPulse);
  timing.PilotPulses = stretch.PilotPulses;
  timing.Sync = {Rom::TStatesOf(stretch.Sync1), Rom::TStatesOf(stretch.Sync2)};
  timing.ZeroPulse = timing.OnePulse = 0;  // no bits of two equal pulses
  timing.UsedBits = totalBits % 8 == 0 ? 8 : static_cast<int>(totalBits % 8);
  FinishedBlock& info = block.Info;
  info.StartPos = static_cast<int32_t>(stretch.Start);
  info.EndPos = static_cast<int32_t>(std::ceil(stretch.End));
  // Speed against the ROM's bits: the shortest and the longest symbols' mean pulses.
  const double pulses = (symbols.front().A + symbols.front().B + symbols.back().A + symbols.back().B) / 2;
  info.SpeedFromPercent = info.SpeedToPercent =
      static_cast<int>(std::lround(100.0 * (Rom::ZeroPulse + Rom::OnePulse) / std::max(1, Rom::TStatesOf(pulses))));
  block.Source = origin;
  block.Source.Reading = Reader::Pulses;
  Judge(block);
  return block;
}
