// TZX ID 0x19, byte by byte.
#include "output/tzx_generalized.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr uint32_t kMostWord = 0xFFFF;
constexpr uint8_t kEdge = 0x00;  // a symbol's first pulse starts with a change of level

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
  value = std::min(value, kMostWord);
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutDword(std::vector<uint8_t>& out, uint32_t value) {
  PutWord(out, value & kMostWord);
  PutWord(out, value >> 16);
}

uint32_t Length(int32_t tstates) { return static_cast<uint32_t>(std::max(1, tstates)); }

// A symbol of `width` pulses (a 0 ends a shorter one).
void PutSymbol(std::vector<uint8_t>& out, const std::vector<int32_t>& pulses, size_t width) {
  out.push_back(kEdge);
  for (size_t i = 0; i < width; ++i) PutWord(out, i < pulses.size() ? Length(pulses[i]) : 0);
}

size_t Widest(const std::vector<std::vector<int32_t>>& symbols) {
  size_t width = 0;
  for (const auto& symbol : symbols) width = std::max(width, symbol.size());
  return width;
}

// The pilot's and sync's symbols and their stream (symbol, repeats): the
// pilot's symbol repeated (at most a word's count a time) and the rest of
// its pulses, then the sync once; only those there are.
struct Lead {
  std::vector<std::vector<int32_t>> Symbols;
  std::vector<std::pair<uint8_t, uint32_t>> Stream;

  void Add(std::vector<int32_t> symbol, uint32_t repeats) {
    if (symbol.empty() || repeats == 0) return;
    Symbols.push_back(std::move(symbol));
    for (uint32_t left = repeats; left > 0;) {
      const uint32_t now = std::min(left, kMostWord);
      Stream.emplace_back(static_cast<uint8_t>(Symbols.size() - 1), now);
      left -= now;
    }
  }
};

Lead LeadOf(const BlockTiming& timing, const DataSymbols& symbols) {
  const std::vector<int32_t> cycle = symbols.Pilot.empty() ? std::vector<int32_t>{timing.PilotPulse} : symbols.Pilot;
  const auto pulses = static_cast<uint32_t>(std::max(0, timing.PilotPulses));
  Lead lead;
  lead.Add(cycle, static_cast<uint32_t>(pulses / cycle.size()));
  lead.Add({cycle.begin(), cycle.begin() + static_cast<std::ptrdiff_t>(pulses % cycle.size())}, 1);
  lead.Add(timing.Sync, 1);
  return lead;
}

}  // namespace

std::vector<uint8_t> GeneralizedBlock(const BlockTiming& timing, const DataSymbols& symbols,
                                      const std::vector<uint8_t>& bytes, uint32_t pause) {
  const Lead lead = LeadOf(timing, symbols);
  const size_t bits = bytes.size() * 8 - static_cast<size_t>(8 - timing.UsedBits);
  const size_t dataSymbols = symbols.Bits > 0 ? bits / static_cast<size_t>(symbols.Bits) : 0;

  std::vector<uint8_t> body;
  PutWord(body, pause);
  PutDword(body, static_cast<uint32_t>(lead.Stream.size()));
  body.push_back(static_cast<uint8_t>(Widest(lead.Symbols)));
  body.push_back(static_cast<uint8_t>(lead.Symbols.size()));
  PutDword(body, static_cast<uint32_t>(dataSymbols));
  const size_t width = Widest(symbols.Pulses);
  body.push_back(static_cast<uint8_t>(width));
  body.push_back(static_cast<uint8_t>(symbols.Pulses.size() % 256));  // 0 stands for 256
  // No pilot and no sync: neither the table nor the stream of them.
  for (const auto& symbol : lead.Symbols) PutSymbol(body, symbol, Widest(lead.Symbols));
  for (const auto& [symbol, repeats] : lead.Stream) {
    body.push_back(symbol);
    PutWord(body, repeats);
  }
  for (const auto& symbol : symbols.Pulses) PutSymbol(body, symbol, width);
  body.insert(body.end(), bytes.begin(), bytes.end());

  std::vector<uint8_t> block = {0x19};
  PutDword(block, static_cast<uint32_t>(body.size()));
  block.insert(block.end(), body.begin(), body.end());
  return block;
}
