// Benchmark recordings: tapes of standard blocks (program headers, BASIC and
// code blocks, a Screen$) with pauses, clean or mildly degraded.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

constexpr int32_t kSampleRate = 48000;

// A mildly worn copy: rounded edges, lower level, a DC offset and noise.
// Keeps its filter state from one piece of signal to the next.
class Degrader {
 public:
  explicit Degrader(uint32_t seed) : random_(seed) {}
  void Apply(std::vector<int16_t>& samples);

 private:
  std::mt19937 random_;
  std::normal_distribution<double> noise_{0.0, 250.0};
  double level_ = 0.0;
};

// One block on a tape: its bytes (flag, data, checksum) and the pause after it.
struct TapePiece {
  std::vector<uint8_t> bytes;
  double pauseSeconds;
};

// The blocks of one tape: a BASIC loader, a Screen$ and a code block, each
// with its header. Sizes vary with `random`.
std::vector<TapePiece> MakeTape(std::mt19937& random, int tapeNumber);

// Samples of `pieces` one after another.
std::vector<int16_t> RenderPieces(const std::vector<TapePiece>& pieces, Degrader* degrader);

struct RecordingSummary {
  int64_t samples = 0;
  int blocks = 0;  // whole blocks written
  int tapes = 0;    // tapes begun
};

// Writes `seconds` of tapes as a 48 kHz mono 16-bit WAV file, block by block,
// so only one block's samples are held at a time; silence fills the end.
// Returns false when the file cannot be written.
bool WriteTapeRecording(const std::string& path, double seconds, bool degraded, RecordingSummary& summary);
