// The decoding of a block's data pulses as symbols of two pulses.
#include "recovery/symbol_decoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "core/rom_timing.h"

namespace {

constexpr size_t kMinPairs = 8;          // one byte of one-bit symbols
constexpr size_t kMostSymbols = 4;
constexpr double kBinWidth = 0.25;       // samples, of the lengths' histogram
constexpr double kEmptyShare = 0.0005;   // of the pulses: a bin with no more is empty
constexpr int kGapBins = 3;              // empty bins in a row that part two levels
constexpr double kSymbolShare = 0.01;    // of the pairs: a rarer symbol is a misheard one
constexpr double kClearShare = 0.97;     // of the pairs: the symbols must hold as many
// Two symbols differ in a pulse by this much of the longer at least, and by
// kMinSeparation samples.
constexpr double kSeparationShare = 0.15;
constexpr double kMinSeparation = 1.5;
// Two pulses whose difference is at most this share of their sum play back
// as two of their mean within the image's tolerance (15 %): bits of two equal pulses.
constexpr double kEqualHalves = 0.15;

// The level of each length: lengths in one run of the histogram's bins, no
// kGapBins empty bins within it, share a level, numbered from the shortest.
std::vector<int> LevelsOf(const std::vector<double>& lengths) {
  const double longest = *std::max_element(lengths.begin(), lengths.end());
  const auto binOf = [](double length) { return static_cast<size_t>(std::max(0.0, length) / kBinWidth); };
  std::vector<size_t> counts(binOf(longest) + 1, 0);
  for (double length : lengths) ++counts[binOf(length)];
  const double empty = kEmptyShare * static_cast<double>(lengths.size());
  std::vector<int> levelOfBin(counts.size(), -1);
  int level = -1, emptyRun = kGapBins;
  for (size_t bin = 0; bin < counts.size(); ++bin) {
    if (counts[bin] <= empty) {
      ++emptyRun;
      continue;
    }
    if (emptyRun >= kGapBins) ++level;
    emptyRun = 0;
    levelOfBin[bin] = level;
  }
  std::vector<int> levels;
  levels.reserve(lengths.size());
  for (double length : lengths) levels.push_back(levelOfBin[binOf(length)]);
  return levels;
}

// A symbol of the scheme: the levels of its two pulses, how many pairs are
// it, and the mean of each pulse.
struct Symbol {
  int First = 0, Second = 0;
  size_t Pairs = 0;
  double A = 0, B = 0;
};

// The frequent symbols among the pairs from `levels`, in order of their
// lengths; empty when they hold too few of the pairs or are too many.
std::vector<Symbol> FrequentSymbols(const std::vector<double>& lengths, const std::vector<int>& levels) {
  const size_t pairs = lengths.size() / 2;
  std::map<std::pair<int, int>, Symbol> all;
  for (size_t i = 0; i + 1 < lengths.size(); i += 2) {
    if (levels[i] < 0 || levels[i + 1] < 0) continue;
    Symbol& s = all[{levels[i], levels[i + 1]}];
    s.First = levels[i];
    s.Second = levels[i + 1];
    ++s.Pairs;
    s.A += lengths[i];
    s.B += lengths[i + 1];
  }
  std::vector<Symbol> frequent;
  size_t held = 0;
  for (auto& [key, s] : all) {
    if (s.Pairs < 2 || static_cast<double>(s.Pairs) < kSymbolShare * static_cast<double>(pairs)) continue;
    s.A /= static_cast<double>(s.Pairs);
    s.B /= static_cast<double>(s.Pairs);
    held += s.Pairs;
    frequent.push_back(s);
  }
  if (frequent.size() > kMostSymbols || static_cast<double>(held) < kClearShare * static_cast<double>(pairs)) return {};
  std::sort(frequent.begin(), frequent.end(),
            [](const Symbol& x, const Symbol& y) { return x.A + x.B != y.A + y.B ? x.A + x.B < y.A + y.B : x.A < y.A; });
  return frequent;
}

bool EqualHalves(const Symbol& s) { return std::fabs(s.A - s.B) <= kEqualHalves * (s.A + s.B); }

bool WellApart(const Symbol& x, const Symbol& y) {
  const auto apart = [](double p, double q) {
    return std::fabs(p - q) >= std::max(kMinSeparation, kSeparationShare * std::max(p, q));
  };
  return apart(x.A, y.A) || apart(x.B, y.B);
}

// Whether `symbols` make a scheme of their own: two to four, each well
// apart from the others, and not bits of two equal pulses, heard as such
// or with pulses misheard (pairs of the same two levels in every order).
bool IsScheme(const std::vector<Symbol>& symbols) {
  if (symbols.size() < 2) return false;
  for (size_t i = 0; i < symbols.size(); ++i)
    for (size_t j = i + 1; j < symbols.size(); ++j)
      if (!WellApart(symbols[i], symbols[j])) return false;
  if (symbols.size() == 2 && EqualHalves(symbols[0]) && EqualHalves(symbols[1])) return false;
  int low = symbols[0].First, high = low;
  for (const Symbol& s : symbols) {
    low = std::min({low, s.First, s.Second});
    high = std::max({high, s.First, s.Second});
  }
  const auto has = [&symbols](int first, int second) {
    return std::any_of(symbols.begin(), symbols.end(),
                       [&](const Symbol& s) { return s.First == first && s.Second == second; });
  };
  const bool twoLevels = std::all_of(symbols.begin(), symbols.end(), [&](const Symbol& s) {
    return (s.First == low || s.First == high) && (s.Second == low || s.Second == high);
  });
  return !(twoLevels && has(low, low) && has(high, high));
}

// The value of the pair (a, b): its symbol's, or the nearest symbol's when
// its levels make none of them (a doubtful decision).
size_t ValueOf(const std::vector<Symbol>& symbols, int first, int second, double a, double b, bool& doubtful) {
  for (size_t v = 0; v < symbols.size(); ++v)
    if (symbols[v].First == first && symbols[v].Second == second) {
      doubtful = false;
      return v;
    }
  doubtful = true;
  size_t nearest = 0;
  double best = INFINITY;
  for (size_t v = 0; v < symbols.size(); ++v) {
    const double distance = std::hypot(a - symbols[v].A, b - symbols[v].B);
    if (distance < best) {
      best = distance;
      nearest = v;
    }
  }
  return nearest;
}

int32_t TStates(double samples) { return static_cast<int32_t>(std::lround(samples * Rom::TStatesPerSample)); }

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
  const std::vector<int> levels = LevelsOf(lengths);
  const std::vector<Symbol> symbols = FrequentSymbols(lengths, levels);
  if (!IsScheme(symbols)) return std::nullopt;

  DataBlock block;
  const int bits = symbols.size() == 2 ? 1 : 2;
  const size_t totalBits = lengths.size() / 2 * static_cast<size_t>(bits);
  block.Bytes.assign((totalBits + 7) / 8, 0);
  block.Doubtful.assign(block.Bytes.size() * 8, false);
  size_t bit = 0;
  for (size_t i = 0; i < lengths.size(); i += 2) {
    bool doubtful = false;
    const size_t value = ValueOf(symbols, levels[i], levels[i + 1], lengths[i], lengths[i + 1], doubtful);
    for (int k = bits - 1; k >= 0; --k, ++bit) {
      SetBitOf(block.Bytes, bit, static_cast<int>(value >> k & 1));
      block.Doubtful[bit] = doubtful;
    }
  }
  if (std::find(block.Doubtful.begin(), block.Doubtful.end(), true) == block.Doubtful.end()) block.Doubtful.clear();

  block.Symbols.Bits = bits;
  for (const Symbol& s : symbols) block.Symbols.Pulses.push_back({TStates(s.A), TStates(s.B)});
  block.Timed = true;
  BlockTiming& timing = block.Timing;
  timing.PilotPulse = TStates(stretch.PilotPulse);
  timing.PilotPulses = stretch.PilotPulses;
  timing.Sync1 = TStates(stretch.Sync1);
  timing.Sync2 = TStates(stretch.Sync2);
  timing.ZeroPulse = timing.OnePulse = 0;  // no bits of two equal pulses
  timing.UsedBits = totalBits % 8 == 0 ? 8 : static_cast<int>(totalBits % 8);
  FinishedBlock& info = block.Info;
  info.StartPos = static_cast<int32_t>(stretch.Start);
  info.EndPos = static_cast<int32_t>(std::ceil(stretch.End));
  // Speed against the ROM's bits: the shortest and the longest symbols' mean pulses.
  const double pulses = (symbols.front().A + symbols.front().B + symbols.back().A + symbols.back().B) / 2;
  info.SpeedFromPercent = info.SpeedToPercent =
      static_cast<int>(std::lround(100.0 * (Rom::ZeroPulse + Rom::OnePulse) / std::max(1, TStates(pulses))));
  block.Source = origin;
  block.Source.Reading = Reader::Pulses;
  Judge(block);
  return block;
}
