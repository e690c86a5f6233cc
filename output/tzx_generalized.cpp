// TZX ID 0x19, byte by byte.
#include "output/tzx_generalized.h"

#include <algorithm>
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

}  // namespace

std::vector<uint8_t> GeneralizedBlock(const BlockTiming& timing, const DataSymbols& symbols,
                                      const std::vector<uint8_t>& bytes, uint32_t pause) {
  // The pilot and sync: symbol 0 repeated (at most a word's count a time), then symbol 1 once.
  const std::vector<std::vector<int32_t>> lead = {{timing.PilotPulse}, timing.Sync};
  std::vector<std::pair<uint8_t, uint32_t>> leadStream;
  for (uint32_t left = static_cast<uint32_t>(std::max(0, timing.PilotPulses)); left > 0;) {
    const uint32_t repeats = std::min(left, kMostWord);
    leadStream.emplace_back(0, repeats);
    left -= repeats;
  }
  leadStream.emplace_back(1, 1);
  const size_t bits = bytes.size() * 8 - static_cast<size_t>(8 - timing.UsedBits);
  const size_t dataSymbols = symbols.Bits > 0 ? bits / static_cast<size_t>(symbols.Bits) : 0;

  std::vector<uint8_t> body;
  PutWord(body, pause);
  PutDword(body, static_cast<uint32_t>(leadStream.size()));
  body.push_back(static_cast<uint8_t>(Widest(lead)));
  body.push_back(static_cast<uint8_t>(lead.size()));
  PutDword(body, static_cast<uint32_t>(dataSymbols));
  const size_t width = Widest(symbols.Pulses);
  body.push_back(static_cast<uint8_t>(width));
  body.push_back(static_cast<uint8_t>(symbols.Pulses.size() % 256));  // 0 stands for 256
  for (const auto& symbol : lead) PutSymbol(body, symbol, Widest(lead));
  for (const auto& [symbol, repeats] : leadStream) {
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
